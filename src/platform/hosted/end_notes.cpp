#include "platform/hosted/end_notes.h"

#include <algorithm>
#include <cstdio>

namespace zn::hosted {
namespace {

std::vector<std::string>& Notes() {
  static std::vector<std::string> notes;
  return notes;
}

// The length of the valid UTF-8 sequence at `at` (shortest form, no
// surrogates, at most U+10FFFF), or 0.
size_t Utf8Length(const std::string& s, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char lead = byte(at);
  size_t n = lead < 0x80                    ? 1
             : lead >= 0xC2 && lead <= 0xDF ? 2
             : lead >= 0xE0 && lead <= 0xEF ? 3
             : lead >= 0xF0 && lead <= 0xF4 ? 4
                                            : 0;
  if (n == 0 || at + n > s.size()) return 0;
  for (size_t i = 1; i < n; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
  }
  unsigned char second = n > 1 ? byte(at + 1) : 0;
  if (lead == 0xE0 && second < 0xA0) return 0;   // overlong
  if (lead == 0xED && second >= 0xA0) return 0;  // a surrogate
  if (lead == 0xF0 && second < 0x90) return 0;   // overlong
  if (lead == 0xF4 && second >= 0x90) return 0;  // beyond U+10FFFF
  return n;
}

}  // namespace

void NoteAfterEnd(const std::string& line) {
  std::vector<std::string>& notes = Notes();
  if (std::find(notes.begin(), notes.end(), line) == notes.end()) notes.push_back(line);
}

std::vector<std::string> TakeNotesAfterEnd() {
  std::vector<std::string> taken;
  taken.swap(Notes());
  return taken;
}

std::string Quoted(const std::string& name) {
  std::string shown;
  for (size_t at = 0; at < name.size();) {
    size_t n = Utf8Length(name, at);
    unsigned char c = static_cast<unsigned char>(name[at]);
    // C1 controls are U+0080..U+009F: C2 80..C2 9F.
    bool control = n == 1 ? c < 0x20 || c == 0x7F
                          : n == 2 && c == 0xC2 && static_cast<unsigned char>(name[at + 1]) < 0xA0;
    if (n == 0 || control) {
      size_t count = n == 0 ? 1 : n;
      for (size_t i = 0; i < count; ++i) {
        char hex[5];
        std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(name[at + i]));
        shown += hex;
      }
      at += count;
      continue;
    }
    shown.append(name, at, n);
    at += n;
  }
  return shown;
}

}  // namespace zn::hosted
