// The EDC of a raw CD sector (ECMA-130 14.3): CRC-32 with the polynomial
// x^32 + x^31 + x^16 + x^15 + x^4 + x^3 + x + 1 (0xD8018001 reflected),
// initial 0, no final xor.
//
// Computed by carry-less multiplication (PCLMULQDQ), 64 bytes folded at a
// time, where the processor has it, as the running processor tells when
// first asked; by tables of 8 bytes a step everywhere else. The two give
// the same value for every input; the table stays as the tests' oracle.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zn::cdimage {

// The EDC of `count` bytes, by the fastest way this processor has.
uint32_t SectorEdc(const uint8_t* bytes, size_t count);

// The same by the tables alone.
uint32_t SectorEdcByTable(const uint8_t* bytes, size_t count);

// Whether SectorEdc uses carry-less multiplication on this processor.
bool SectorEdcByClmul();

}  // namespace zn::cdimage
