// Fields of binary formats read from their bytes: little-endian (ISO 9660's
// and Alcohol's fields, a sector's EDC) and big-endian (Nero's chunks,
// Joliet's UCS-2 and the System Use entries' signatures). The bytes need no
// alignment. Freestanding: nothing but the compiler's own headers.
#pragma once

#include <stdint.h>

namespace zn::endian {

constexpr uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
constexpr uint32_t Le32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
constexpr uint64_t Le64(const uint8_t* p) { return Le32(p) | uint64_t{Le32(p + 4)} << 32; }

constexpr uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
constexpr uint32_t Be32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}
constexpr uint64_t Be64(const uint8_t* p) { return uint64_t{Be32(p)} << 32 | Be32(p + 4); }

}  // namespace zn::endian
