// Windows' error codes as DOS's error classes.
//
// What `GetLastError` reports after a file or process call is answered in
// one of three ways, from one table: most codes are a DOS error class that
// the call returns (file not found, access denied, the sharing and lock
// violations that Windows raises when another program holds the file); the
// codes of a failing device (write-protected, not ready, a CD that cannot be
// read) are DOS critical errors with the driver's code, which the program's
// critical-error handler answers; a full disk is no error but a short write.
// Codes that the table does not know are a general failure.
//
// Pure: the code numbers are Windows' own (most are DOS's, which Windows
// kept), so the unit and its test build on any host.
#pragma once

#include <stdint.h>

#include "runtime/platform.h"

namespace zn::windows {

struct WindowsError {
  enum class Kind : uint8_t { Class, Critical, DiskFull };
  Kind kind;
  DosError error;        // the class; for a critical error, the class DOS gives it
  uint8_t criticalCode;  // a `critical::` driver code when kind is Critical
};

WindowsError MapWindowsError(uint32_t code);

}  // namespace zn::windows
