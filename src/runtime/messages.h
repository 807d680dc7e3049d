// The German message table: every text that the run-time itself prints, and
// the names of the codes that select them.
//
// An error code is a run-time error number (1 to 255, `error`) or one of the
// fixed codes beyond them (`code`). Its message has the key `MessageKey`
// makes of it; the report pieces and the prompts have keys of their own
// (`msg`). A key is looked up by exact match, the first match wins.
#pragma once

#include <stdint.h>

#include "runtime/text.h"

namespace zn {

namespace error {  // run-time error numbers
constexpr uint8_t kIllegalFunctionCall = 5;
constexpr uint8_t kOverflow = 6;
constexpr uint8_t kOutOfMemory = 7;
constexpr uint8_t kDivisionByZero = 11;
constexpr uint8_t kOutOfStringSpace = 14;
constexpr uint8_t kDeviceTimeout = 24;  // a character device is not ready
constexpr uint8_t kDeviceFault = 25;    // a write fault
constexpr uint8_t kOutOfPaper = 27;
constexpr uint8_t kBadFileNameOrNumber = 52;
constexpr uint8_t kFileNotFound = 53;
constexpr uint8_t kFileAlreadyOpen = 55;
constexpr uint8_t kDeviceIoError = 57;
constexpr uint8_t kDiskFull = 61;
constexpr uint8_t kInputPastEnd = 62;  // redirected standard input used up inside a line
constexpr uint8_t kBadRecordNumber = 63;
constexpr uint8_t kBadFileName = 64;
constexpr uint8_t kTooManyFiles = 67;
constexpr uint8_t kDeviceUnavailable = 68;
constexpr uint8_t kPermissionDenied = 70;
constexpr uint8_t kDiskNotReady = 71;
constexpr uint8_t kDiskMediaError = 72;
constexpr uint8_t kPathFileAccessError = 75;
constexpr uint8_t kPathNotFound = 76;
}  // namespace error

namespace code {  // the fixed codes beyond the run-time errors
constexpr uint16_t kBreak = 0x800D;
constexpr uint16_t kStringStoreDamaged = 0x9000;
constexpr uint16_t kFirstWithoutIn = 0x9400;  // the reports from here on have no " in "
constexpr uint16_t kDosTooOld = 0x9800;       // this and the codes above: start-up reports
constexpr uint16_t kNoMemoryAtStart = 0x9802;
constexpr uint16_t kArenaDestroyed = 0x9803;
constexpr uint16_t kFarHeapDamaged = 0x9804;
}  // namespace code

namespace msg {                                    // keys of the texts that are not a code's
constexpr uint16_t kRetype = 0x8000;               // a typed line is refused
constexpr uint16_t kKeyPrompt = 0x8007;            // after an error or a break
constexpr uint16_t kIn = 0x8008;                   // report piece
constexpr uint16_t kModule = 0x800B;               // report piece
constexpr uint16_t kAtAddress = 0x800C;            // report piece
constexpr uint16_t kCannotReport = 0x10FF;         // every key without a row
constexpr uint16_t kFloatingPoint = 0x9A02;        // the floating-point support cannot start
constexpr uint16_t kFloatingPointPrefix = 0x9AFF;  // before that report
}  // namespace msg

// The key of a code's message: 0x1000 + n for run-time error n, the code
// itself for the codes beyond 255.
constexpr uint16_t MessageKey(uint16_t code) {
  return (code >> 8) == 0 ? static_cast<uint16_t>(0x1000 + code) : code;
}

struct Message {
  uint16_t key;
  TextRef text;
};

// The text of a key, or an empty view with a null data pointer when the
// table has no row for it.
TextRef LookUpMessage(uint16_t key);

}  // namespace zn
