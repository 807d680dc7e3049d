// The command tail that DOS's load and execute (function 4B00h) hands a
// program, as the run-time builds it for the command interpreter: a count
// byte, the switch "/C ", the command text, a carriage return. The count
// covers the switch and the text, neither itself nor the carriage return,
// and is at most 127. The run-time writes it and the machines read it by
// these names only.
//
// This header is part of the portable core: it compiles freestanding for the
// 16-bit DOS target as well as for the host.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace zn::command_tail {

constexpr size_t kCount = 0;           // the count byte
constexpr size_t kSwitch = 1;          // where "/C " is
constexpr char kSwitchText[] = "/C ";  // the interpreter's switch to run one command
constexpr size_t kSwitchSize = sizeof kSwitchText - 1;
constexpr size_t kText = kSwitch + kSwitchSize;  // where the command text begins
constexpr size_t kMaxCount = 127;                // the most the count may be
constexpr size_t kMaxText = kMaxCount - kSwitchSize;
constexpr size_t kMaxSize = 1 + kMaxCount + 1;  // the count byte, what it counts, CR

// The command text of a tail, and its length.
constexpr const uint8_t* Text(const uint8_t* tail) { return tail + kText; }
constexpr size_t TextSize(const uint8_t* tail) {
  return tail[kCount] >= kSwitchSize ? tail[kCount] - kSwitchSize : 0;
}
// All the bytes of a tail, its count byte and carriage return included.
constexpr size_t Size(const uint8_t* tail) { return 1 + size_t{tail[kCount]} + 1; }

}  // namespace zn::command_tail
