// UTF-8: a code point written, one read whole, and one read a byte at a time.
//
// Only what RFC 3629 allows is read: the shortest form of a code point up to
// U+10FFFF that is no surrogate. A value that UTF-8 cannot hold (a
// surrogate, or beyond U+10FFFF) is written as U+FFFD. Freestanding: nothing
// but the compiler's own headers.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace zn::utf8 {

constexpr char32_t kReplacement = 0xFFFD;

// Writes `c` into `out` and returns the number of bytes (1 to 4).
constexpr size_t Encode(char32_t c, char (&out)[4]) {
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = kReplacement;
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  size_t n = c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
  for (size_t i = n - 1; i > 0; --i) {
    out[i] = static_cast<char>(0x80 | (c & 0x3F));
    c >>= 6;
  }
  out[0] = static_cast<char>((0xF00 >> n) | c);  // 0xC0, 0xE0 or 0xF0 and the top bits
  return n;
}

// Appends `c` to `text` (anything with push_back(char), as std::string).
template <class Text>
void Append(Text& text, char32_t c) {
  char bytes[4] = {};
  size_t n = Encode(c, bytes);
  for (size_t i = 0; i < n; ++i) text.push_back(bytes[i]);
}

// The length of the sequence that `lead` begins: 2 to 4, or 1 for ASCII and
// for a byte that begins none.
constexpr int LengthOf(uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 1;
}

// Whether `b` can be the first byte of a character (ASCII or a lead byte).
constexpr bool BeginsCharacter(uint8_t b) { return b < 0x80 || LengthOf(b) > 1; }

// Decodes one sequence of `n` bytes; -1 when it is malformed.
constexpr long Decode(const uint8_t* b, int n) {
  if (n == 1) return b[0] < 0x80 ? b[0] : -1;
  long c = b[0] & (0xFF >> (n + 1));
  for (int i = 1; i < n; ++i) {
    if ((b[i] & 0xC0) != 0x80) return -1;
    c = (c << 6) | (b[i] & 0x3F);
  }
  const long least = n == 2 ? 0x80 : n == 3 ? 0x800 : 0x10000;
  if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return -1;
  return c;
}

// The length of the well-formed sequence at the start of the `size` bytes
// at `s` (1 to 4), or 0 when it begins none there (a continuation byte, an
// overlong form, a surrogate, beyond U+10FFFF, a sequence cut short).
constexpr size_t SequenceLength(const char* s, size_t size) {
  const uint8_t lead = static_cast<uint8_t>(s[0]);
  if (lead < 0x80) return 1;
  const int length = LengthOf(lead);
  if (length == 1 || size < static_cast<size_t>(length)) return 0;
  const uint8_t low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
  const uint8_t high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
  const uint8_t second = static_cast<uint8_t>(s[1]);
  if (second < low || second > high) return 0;
  for (int i = 2; i < length; ++i) {
    const uint8_t b = static_cast<uint8_t>(s[i]);
    if (b < 0x80 || b > 0xBF) return 0;
  }
  return static_cast<size_t>(length);
}

// Whether the `size` bytes at `s` are well-formed UTF-8 (RFC 3629).
constexpr bool IsWellFormed(const char* s, size_t size) {
  for (size_t at = 0; at < size;) {
    const size_t length = SequenceLength(s + at, size - at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

// Characters read a byte at a time, each continuation byte checked against
// the range its place allows (so that no overlong form and no surrogate is
// ever begun).
class Reader {
 public:
  enum class Step : uint8_t {
    Character,    // a whole character, in `c`
    Partial,      // a character under way
    Invalid,      // a byte that is no part of one (with the one it cut short)
    Interrupted,  // the byte cut short the character under way; it begins another
  };

  bool pending() const { return needed_ > 0; }
  void Reset() { needed_ = 0; }

  Step Take(uint8_t b, char32_t& c) {
    if (needed_ > 0) {
      if (b < low_ || b > high_) {
        needed_ = 0;  // cut short: the character is dropped
        return BeginsCharacter(b) ? Step::Interrupted : Step::Invalid;
      }
      bits_ = bits_ << 6 | (b & 0x3F);
      low_ = 0x80;
      high_ = 0xBF;
      if (--needed_ > 0) return Step::Partial;
      c = bits_;
      return Step::Character;
    }
    if (b < 0x80) {
      c = b;
      return Step::Character;
    }
    int length = LengthOf(b);
    if (length == 1) return Step::Invalid;
    needed_ = static_cast<uint8_t>(length - 1);
    bits_ = b & (0x3F >> needed_);
    low_ = b == 0xE0 ? 0xA0 : b == 0xF0 ? 0x90 : 0x80;
    high_ = b == 0xED ? 0x9F : b == 0xF4 ? 0x8F : 0xBF;
    return Step::Partial;
  }

 private:
  char32_t bits_ = 0;                 // the bits of the character so far
  uint8_t needed_ = 0;                // the continuation bytes it still needs
  uint8_t low_ = 0x80, high_ = 0xBF;  // the range of its next byte
};

}  // namespace zn::utf8
