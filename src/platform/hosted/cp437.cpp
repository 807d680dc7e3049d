/*
 * Maps bytes to Unicode through two tables indexed by byte, and back through the same pairs sorted
 * by code, built at compile time and searched by halving. Text output sends bytes from 0x80 on
 * through the UTF-8 writer and passes lower ones unchanged. To read UTF-8, a caller takes the
 * sequence length from the lead byte first, then decodes with that length and that many bytes at
 * hand.
 */
#include "platform/hosted/cp437.h"

#include <algorithm>

namespace zn::hosted {
namespace {

constexpr char16_t kLow[32] = {0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
                               0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
                               0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
                               0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};

constexpr char16_t kHigh[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

// The bytes that have a glyph beyond ASCII (0x01-0x1F, 0x7F, 0x80-0xFF),
// sorted by their glyphs, worked out once: the terminal's decoder asks for
// the byte of every character typed.
struct Glyph {
  char16_t code;
  uint8_t byte;
};
struct BytesByGlyph {
  // Room for exactly the 160 pairs that the constructor adds: 31 low bytes, 0x7F and 128 high
  // ones. Add checks no bound, so another pair needs a larger array.
  Glyph glyphs[32 - 1 + 1 + 128] = {};
  int size = 0;
  constexpr void Add(char16_t code, uint8_t byte) {
    int at = size++;
    // Greater codes move up one place until the new one fits, which keeps the array sorted after
    // each call.
    for (; at > 0 && glyphs[at - 1].code > code; --at) glyphs[at] = glyphs[at - 1];
    glyphs[at] = Glyph{code, byte};
  }
  constexpr BytesByGlyph() {
    for (int i = 0; i < 128; ++i) Add(kHigh[i], static_cast<uint8_t>(0x80 + i));
    // Starts at 1 because byte 0x00 shares its blank, 0x0020, with the ASCII space.
    for (int i = 1; i < 32; ++i) Add(kLow[i], static_cast<uint8_t>(i));
    Add(0x2302, 0x7F);
  }
};
constexpr BytesByGlyph kBytesByGlyph;

}  // namespace

char32_t GlyphOf(uint8_t byte) {
  if (byte < 0x20) return kLow[byte];
  if (byte == 0x7F) return 0x2302;
  if (byte < 0x80) return byte;
  return kHigh[byte - 0x80];
}

// Writes at most three bytes, enough for the tables' 16-bit codes: 0x2588 becomes E2 96 88.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

void AppendText(std::string& out, uint8_t byte) {
  if (byte < 0x80) {
    out.push_back(static_cast<char>(byte));
  } else {
    AppendUtf8(out, kHigh[byte - 0x80]);
  }
}

int Cp437Of(char32_t c) {
  if (c < 0x80) return -1;
  const Glyph* end = kBytesByGlyph.glyphs + kBytesByGlyph.size;
  const Glyph* at = std::lower_bound(kBytesByGlyph.glyphs, end, c,
                                     [](const Glyph& g, char32_t code) { return g.code < code; });
  // The search stops at the first code not below `c`, which may be a different character, so
  // equality is tested too.
  return at != end && at->code == c ? at->byte : -1;
}

// Bytes that cannot lead a sequence (0x80-0xC1, 0xF5-0xFF) also give 1, and DecodeUtf8 then
// answers -1 for them.
int Utf8Length(uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 1;
}

long DecodeUtf8(const uint8_t* b, int n) {
  if (n == 1) return b[0] < 0x80 ? b[0] : -1;
  // Keeps the lead byte's payload bits: the mask is 0x1F for two bytes, 0x0F for three, 0x07 for
  // four.
  long c = b[0] & (0xFF >> (n + 1));
  for (int i = 1; i < n; ++i) {
    if ((b[i] & 0xC0) != 0x80) return -1;
    c = (c << 6) | (b[i] & 0x3F);
  }
  // The least value that needs each length, so overlong forms fail: E0 80 80 decodes to 0, below
  // 0x800.
  static const long kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < kMin[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return -1;
  return c;
}

}  // namespace zn::hosted
