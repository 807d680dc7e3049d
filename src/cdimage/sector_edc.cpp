// The sector EDC two ways: by tables, and by carry-less multiplication.
//
// The tables (slice-by-8): t[0] the byte-at-a-time table, t[k][i] the CRC
// of byte i followed by k zero bytes; eight bytes a step.
//
// The carry-less way folds the message in the reflected domain, as Intel's
// "Fast CRC Computation for Generic Polynomials Using PCLMULQDQ" lays it
// out: four 128-bit lanes are each multiplied by x^(512+32) and x^(512-32)
// mod P and added to the next 64 bytes, then folded into one lane (by
// x^(128+32), x^(128-32)), that lane cut to 64 bits (x^64) and reduced to
// 32 by Barrett's rule (u = x^64 / P). Every constant is the 33-bit
// reflection of its value, shifted left by one, as that scheme wants them;
// they were computed from the polynomial, and the tests hold the result
// against the tables for every length and alignment. The instructions are
// used only where the running processor reports them; the whole of it
// builds for any x86-64 (the functions carry their own target), and on
// other processors only the tables are built.
#include "cdimage/sector_edc.h"

#include "base/endian.h"

#if defined(__x86_64__) && defined(__GNUC__)
#define ZN_EDC_CLMUL 1
#include <immintrin.h>
#endif

namespace zn::cdimage {
namespace {

constexpr uint32_t kPolynomial = 0xD8018001u;  // reflected

struct EdcTables {
  uint32_t t[8][256];
  constexpr EdcTables() : t() {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t crc = i;
      for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1) ? kPolynomial : 0u);
      t[0][i] = crc;
    }
    for (int k = 1; k < 8; ++k)
      for (uint32_t i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
  }
};

constexpr EdcTables kEdc;

using endian::Le32;

// Goes on from `crc` over `count` bytes.
uint32_t ByTable(uint32_t crc, const uint8_t* bytes, size_t count) {
  const auto& t = kEdc.t;
  while (count >= 8) {
    crc ^= Le32(bytes);
    crc = t[7][crc & 0xFF] ^ t[6][(crc >> 8) & 0xFF] ^ t[5][(crc >> 16) & 0xFF] ^ t[4][crc >> 24] ^
          t[3][bytes[4]] ^ t[2][bytes[5]] ^ t[1][bytes[6]] ^ t[0][bytes[7]];
    bytes += 8;
    count -= 8;
  }
  while (count--) crc = t[0][(crc ^ *bytes++) & 0xFF] ^ (crc >> 8);
  return crc;
}

#ifdef ZN_EDC_CLMUL

// The folding constants of this polynomial (see the opening).
constexpr long long kX544 = 0x1F8931102, kX480 = 0x12E7928A2;  // the four lanes' step
constexpr long long kX160 = 0x06C90C100, kX96 = 0x1D5934102;   // one lane's step
constexpr long long kX64 = 0x1F1030002;                        // 128 bits to 64
constexpr long long kP = 0x1B0030003, kU = 0x17000FFFF;        // Barrett: P and x^64 / P

// One lane folded over 128 bits and added to `next`.
__attribute__((target("pclmul"))) inline __m128i Fold(__m128i lane, __m128i k, __m128i next) {
  __m128i low = _mm_clmulepi64_si128(lane, k, 0x00);
  __m128i high = _mm_clmulepi64_si128(lane, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(high, low), next);
}

// Goes on from `crc` over `count` bytes: at least 64, a multiple of 16.
__attribute__((target("pclmul"))) uint32_t ByClmul(uint32_t crc, const uint8_t* bytes,
                                                   size_t count) {
  auto load = [](const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
  __m128i x1 = _mm_xor_si128(load(bytes), _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i x2 = load(bytes + 16), x3 = load(bytes + 32), x4 = load(bytes + 48);
  bytes += 64;
  count -= 64;
  const __m128i four = _mm_set_epi64x(kX480, kX544);
  for (; count >= 64; bytes += 64, count -= 64) {
    x1 = Fold(x1, four, load(bytes));
    x2 = Fold(x2, four, load(bytes + 16));
    x3 = Fold(x3, four, load(bytes + 32));
    x4 = Fold(x4, four, load(bytes + 48));
  }
  const __m128i one = _mm_set_epi64x(kX96, kX160);
  x1 = Fold(x1, one, x2);
  x1 = Fold(x1, one, x3);
  x1 = Fold(x1, one, x4);
  for (; count >= 16; bytes += 16, count -= 16) x1 = Fold(x1, one, load(bytes));

  // 128 bits to 64, then Barrett's reduction to 32.
  const __m128i low32 = _mm_setr_epi32(-1, 0, -1, 0);
  __m128i x = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, one, 0x10));
  x = _mm_xor_si128(_mm_srli_si128(x, 4),
                    _mm_clmulepi64_si128(_mm_and_si128(x, low32), _mm_set_epi64x(0, kX64), 0x00));
  const __m128i barrett = _mm_set_epi64x(kU, kP);
  __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x, low32), barrett, 0x10);
  t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), barrett, 0x00);
  x = _mm_xor_si128(x, t);
  return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(x, 4)));
}

bool HasClmul() {
  static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
  return has;
}

#endif

}  // namespace

uint32_t SectorEdcByTable(const uint8_t* bytes, size_t count) { return ByTable(0, bytes, count); }

bool SectorEdcByClmul() {
#ifdef ZN_EDC_CLMUL
  return HasClmul();
#else
  return false;
#endif
}

uint32_t SectorEdc(const uint8_t* bytes, size_t count) {
  uint32_t crc = 0;
#ifdef ZN_EDC_CLMUL
  if (count >= 64 && HasClmul()) {
    size_t folded = count & ~size_t{15};
    crc = ByClmul(crc, bytes, folded);
    bytes += folded;
    count -= folded;
  }
#endif
  return ByTable(crc, bytes, count);
}

}  // namespace zn::cdimage
