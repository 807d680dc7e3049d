/*
 * Walks a string one UTF-8 sequence at a time and either copies the sequence through or spells out
 * its bytes, so no raw control byte reaches the output.
 */
#include "platform/hosted/escaped_text.h"

#include <cstdint>

#include "base/utf8.h"

namespace zn::hosted {
namespace {

void AppendEscaped(std::string& out, uint8_t byte) {
  static const char kHex[] = "0123456789abcdef";
  out += "\\x";
  // The byte 0x1B becomes \x1b: the high four bits give 1, the low four give b.
  out += kHex[byte >> 4];
  out += kHex[byte & 0x0F];
}

#ifdef _WIN32
constexpr bool kBackslashIsAName = false;  // it separates folders
#else
constexpr bool kBackslashIsAName = true;
#endif

}  // namespace

std::string EscapedText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const uint8_t byte = static_cast<uint8_t>(text[at]);
    size_t length = utf8::SequenceLength(text.data() + at, text.size() - at);
    // A C1 control is C2 80 to C2 9F.
    bool c1 = length == 2 && byte == 0xC2 && static_cast<uint8_t>(text[at + 1]) < 0xA0;
    if (length == 0 || byte < 0x20 || byte == 0x7F || c1) {
      // Length 0 means no well-formed sequence starts here. Taking just one byte keeps the loop
      // moving and lets the next byte be judged afresh.
      size_t n = length == 0 ? 1 : length;
      for (size_t i = 0; i < n; ++i) AppendEscaped(out, static_cast<uint8_t>(text[at + i]));
      at += n;
      continue;
    }
    if (kBackslashIsAName && byte == '\\') {
      out += "\\\\";
      ++at;
      continue;
    }
    out.append(text.substr(at, length));
    at += length;
  }
  return out;
}

}  // namespace zn::hosted
