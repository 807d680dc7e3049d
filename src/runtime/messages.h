// The German message table: every text that the run-time itself prints.
//
// Run-time error n has the key 0x1000 + n; the report pieces, the key prompt,
// the break and the start-up reports have keys of their own. A key is looked
// up by exact match, the first match wins.
#pragma once

#include <stdint.h>

#include "runtime/text.h"

namespace zn {

namespace msg {
constexpr uint16_t kRetype = 0x8000;        // a typed line is refused
constexpr uint16_t kKeyPrompt = 0x8007;     // after an error or a break
constexpr uint16_t kIn = 0x8008;            // report piece
constexpr uint16_t kModule = 0x800B;        // report piece
constexpr uint16_t kAtAddress = 0x800C;     // report piece
constexpr uint16_t kInterrupted = 0x800D;   // the break report
constexpr uint16_t kCannotReport = 0x10FF;  // every key without a row
}  // namespace msg

struct Message {
  uint16_t key;
  TextRef text;
};

// The text of a key, or an empty view with a null data pointer when the
// table has no row for it.
TextRef LookUpMessage(uint16_t key);

}  // namespace zn
