// The reading of text sheets that the descriptor readers share, and the
// names a sheet gives for its files.
#include "cdimage/sheet_text.h"

#include "base/utf8.h"
#include "cdimage/disc_sheets.h"

namespace zn::cdimage {
namespace sheet {

bool Fail(std::string& why, std::string text) {
  why = std::move(text);
  return false;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

// The whole sheet, when it is at most kMaxSheetBytes; `noun` names it in `why`.
bool ReadWhole(const ByteSource& sheet, const char* noun, std::string& text, std::string& why) {
  uint64_t size = sheet.size();
  if (size > kMaxSheetBytes) return Fail(why, std::string(noun) + " is too large");
  text.assign(static_cast<size_t>(size), '\0');
  if (size && !sheet.ReadAt(0, reinterpret_cast<uint8_t*>(text.data()), text.size()))
    return Fail(why, std::string(noun) + " could not be read");
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  return true;
}

// An unsigned decimal of 1 to `maxDigits` digits (at most 15, so that it
// stays below 10^15).
bool Decimal(std::string_view s, size_t maxDigits, uint64_t& value) {
  if (s.empty() || s.size() > maxDigits) return false;
  value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  return true;
}

// "mm:ss:ff" (minutes of up to 9 digits, seconds below 60, frames below 75)
// as frames.
bool Msf(std::string_view s, uint64_t& frames) {
  size_t first = s.find(':');
  if (first == std::string_view::npos) return false;
  size_t second = s.find(':', first + 1);
  if (second == std::string_view::npos) return false;
  uint64_t m, sec, f;
  if (!Decimal(s.substr(0, first), 9, m) ||
      !Decimal(s.substr(first + 1, second - first - 1), 2, sec) ||
      !Decimal(s.substr(second + 1), 2, f) || sec >= 60 || f >= 75)
    return false;
  frames = (m * 60 + sec) * 75 + f;
  return true;
}

// The track file's name, checked by ConfinedName and given with '/'.
bool TakeName(const std::string& name, const char* noun, DataTrack& track, std::string& why) {
  std::vector<std::string> parts;
  if (!ConfinedName(name, parts))
    return Fail(why, std::string(noun) + " names a file outside its folder: " + name);
  track.file.clear();
  for (const std::string& part : parts) {
    if (!track.file.empty()) track.file += '/';
    track.file += part;
  }
  return true;
}

}  // namespace sheet

std::string Windows1252Name(const std::string& name) {
  // 0x80 to 0x9F; the five bytes the code page leaves open keep their C1
  // code points, as Windows itself maps them.
  static constexpr uint16_t kHigh[32] = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  std::string utf8;
  for (char c : name) {
    uint8_t byte = static_cast<uint8_t>(c);
    utf8::Append(utf8, byte >= 0x80 && byte < 0xA0 ? kHigh[byte - 0x80] : byte);
  }
  return utf8;
}

bool ConfinedName(const std::string& name, std::vector<std::string>& parts) {
  parts.clear();
  if (name.empty() || name.front() == '/' || name.front() == '\\') return false;
  if (name.size() >= 2 && name[1] == ':' && ascii::IsLetter(name[0])) return false;
  std::string part;
  for (size_t i = 0; i <= name.size(); ++i) {
    char c = i < name.size() ? name[i] : '/';
    if (c == '\0') return false;
    if (c != '/' && c != '\\') {
      part += c;
      continue;
    }
    // Empty, "." and ".." (and, as Windows reads names, any run of dots and
    // spaces, which it trims to one of those) stay out.
    if (part.find_first_not_of(". ") == std::string::npos) return false;
    parts.push_back(part);
    part.clear();
  }
  return true;
}

}  // namespace zn::cdimage
