// Where the patcher called a run-time operation.
//
// Error reports name the place behind the patcher's call of the failing
// operation as two groups of four hex digits. The numbering is stable for the
// same source in every build: the first group is a 16-bit FNV-1a hash of the
// base name of the patcher's source file, the second the line of the call.
// Every operation that the patcher calls takes a `CallSite` that defaults to
// the caller's place, so the patcher writes plain calls.
#pragma once

#include <stdint.h>

namespace zn {

struct CallSite {
  uint16_t segment = 0;
  uint16_t offset = 0;

  static constexpr CallSite Here(const char* file = __builtin_FILE(),
                                 unsigned line = __builtin_LINE()) {
    return CallSite{HashBaseName(file), static_cast<uint16_t>(line)};
  }

  static constexpr uint16_t HashBaseName(const char* path) {
    const char* base = path;
    for (const char* p = path; *p; ++p) {
      if (*p == '/' || *p == '\\') base = p + 1;
    }
    uint32_t h = 2166136261u;
    for (const char* p = base; *p; ++p) h = (h ^ static_cast<uint8_t>(*p)) * 16777619u;
    return static_cast<uint16_t>((h >> 16) ^ (h & 0xFFFF));
  }
};

}  // namespace zn
