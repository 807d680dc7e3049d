// A CloneCD sheet, read for its first data track: [sections] of keys, the
// [Entry n] of the table of contents, the [TRACK n] modes.
#include <vector>

#include "cdimage/disc_sheets.h"
#include "cdimage/sheet_text.h"

namespace zn::cdimage {

using namespace sheet;  // NOLINT: the readers' shared words

namespace {

// One [section] of a CloneCD sheet: its name and its keys, as written.
struct CcdSection {
  std::string_view name;
  size_t line;
  std::vector<std::pair<std::string_view, std::string_view>> keys;

  const std::string_view* Find(std::string_view key) const {
    for (const auto& k : keys)
      if (SameWord(k.first, key)) return &k.second;
    return nullptr;
  }
};

// A CloneCD number: decimal with an optional '-', or 0x and hex digits; at
// most nine decimal or eight hex digits.
bool CcdNumber(std::string_view s, int64_t& value) {
  bool negative = !s.empty() && s.front() == '-';
  if (negative) s.remove_prefix(1);
  uint64_t n = 0;
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    s.remove_prefix(2);
    if (s.empty() || s.size() > 8) return false;
    for (char c : s) {
      int digit = c >= '0' && c <= '9'                     ? c - '0'
                  : (c | 0x20) >= 'a' && (c | 0x20) <= 'f' ? (c | 0x20) - 'a' + 10
                                                           : -1;
      if (digit < 0) return false;
      n = n * 16 + static_cast<uint64_t>(digit);
    }
  } else if (!Decimal(s, 9, n)) {
    return false;
  }
  value = negative ? -static_cast<int64_t>(n) : static_cast<int64_t>(n);
  return true;
}

// The number of key `key` in `section`; `fallback` when it is not there;
// false when it is there but not a number.
bool CcdKey(const CcdSection& section, std::string_view key, int64_t fallback, int64_t& value) {
  const std::string_view* text = section.Find(key);
  if (!text) {
    value = fallback;
    return true;
  }
  return CcdNumber(*text, value);
}

// Whether `name` is "<prefix> <number>"; the number in `n`.
bool NumberedSection(std::string_view name, std::string_view prefix, int64_t& n) {
  if (name.size() <= prefix.size() + 1 || !SameWord(name.substr(0, prefix.size()), prefix) ||
      name[prefix.size()] != ' ')
    return false;
  return CcdNumber(Trim(name.substr(prefix.size() + 1)), n);
}

// The [sections] of a sheet and their keys; false with the line of one
// that is neither a section, a key nor a comment.
bool CcdSections(const std::string& text, std::vector<CcdSection>& sections, size_t& badLine) {
  badLine = 0;
  EachLine(text, [&](size_t number, std::string_view s) {
    s = Trim(s);
    if (s.empty() || s.front() == ';' || s.front() == '#') return true;
    if (s.front() == '[') {
      if (s.back() != ']') return badLine = number, false;
      sections.push_back({Trim(s.substr(1, s.size() - 2)), number, {}});
      return true;
    }
    size_t equals = s.find('=');
    if (equals == std::string_view::npos || sections.empty()) return badLine = number, false;
    sections.back().keys.emplace_back(Trim(s.substr(0, equals)), Trim(s.substr(equals + 1)));
    return true;
  });
  return badLine == 0;
}

// An [Entry n] of the table of contents: a track's start or the lead-out.
struct CcdEntry {
  int64_t session, point, lba;
};

// The sheet's entries of tracks and lead-outs, and the first data track's
// (`data`: its section); false with `why` for a damaged sheet.
bool CcdEntries(const std::vector<CcdSection>& sections, std::vector<CcdEntry>& entries,
                const CcdSection*& data, CcdEntry& dataEntry, std::string& why) {
  auto damaged = [&](size_t line) {
    return Fail(why, "damaged CloneCD sheet: line " + std::to_string(line));
  };
  for (const CcdSection& section : sections) {
    int64_t n;
    if (SameWord(section.name, "Disc")) {
      int64_t scrambled;
      if (!CcdKey(section, "DataTracksScrambled", 0, scrambled)) return damaged(section.line);
      if (scrambled) return Fail(why, "CloneCD sheet's data tracks are scrambled");
    }
    if (!NumberedSection(section.name, "Entry", n)) continue;
    CcdEntry e;
    int64_t adr, control, m, s, f;
    if (!CcdKey(section, "Session", 1, e.session) || !CcdKey(section, "Point", -1, e.point) ||
        !CcdKey(section, "ADR", 1, adr) || !CcdKey(section, "Control", 0, control) ||
        !CcdKey(section, "PMin", 0, m) || !CcdKey(section, "PSec", 0, s) ||
        !CcdKey(section, "PFrame", 0, f) ||
        !CcdKey(section, "PLBA", (m * 60 + s) * 75 + f - 150, e.lba))
      return damaged(section.line);
    if (entries.size() >= 4 * kMaxTracks) return Fail(why, "CloneCD sheet has too many entries");
    if (adr != 1) continue;
    bool isTrack = e.point >= 1 && e.point <= kMaxTracks;
    if (!isTrack && e.point != 0xA2) continue;
    entries.push_back(e);
    if (!data && isTrack && (control & 0x04)) {
      if (e.lba < 0) return damaged(section.line);
      data = &section;
      dataEntry = e;
    }
  }
  return data || Fail(why, "CloneCD sheet has no data track");
}

// The data track's mode and where the next track's pregap begins (-1: the
// file's end), from the entries and the [TRACK n] sections; false with the
// line of a damaged section.
bool CcdModeAndEnd(const std::vector<CcdSection>& sections, const std::vector<CcdEntry>& entries,
                   const CcdEntry& data, int64_t& mode, int64_t& end, size_t& badLine) {
  mode = 1;
  end = -1;
  for (const CcdEntry& e : entries) {
    if (e.session == data.session && e.lba > data.lba && (end < 0 || e.lba < end)) end = e.lba;
  }
  for (const CcdSection& section : sections) {
    int64_t n, index0;
    if (!NumberedSection(section.name, "TRACK", n)) continue;
    badLine = section.line;
    if (n == data.point && !CcdKey(section, "MODE", 1, mode)) return false;
    if (n == data.point + 1) {
      if (!CcdKey(section, "INDEX 0", -1, index0)) return false;
      if (index0 > data.lba && (end < 0 || index0 < end)) end = index0;
    }
  }
  return true;
}

}  // namespace

bool ReadCcdSheet(const ByteSource& sheet, const std::string& imageName, DataTrack& track,
                  std::string& why) {
  std::string text;
  if (!ReadWhole(sheet, "CloneCD sheet", text, why)) return false;
  auto damaged = [&](size_t line) {
    return Fail(why, "damaged CloneCD sheet: line " + std::to_string(line));
  };
  std::vector<CcdSection> sections;
  size_t badLine = 0;
  if (!CcdSections(text, sections, badLine)) return damaged(badLine);
  if (sections.empty() || !SameWord(sections.front().name, "CloneCD"))
    return Fail(why, "not a CloneCD sheet");
  std::vector<CcdEntry> entries;
  const CcdSection* data = nullptr;
  CcdEntry dataEntry{};
  if (!CcdEntries(sections, entries, data, dataEntry, why)) return false;
  int64_t mode, end;
  if (!CcdModeAndEnd(sections, entries, dataEntry, mode, end, badLine)) return damaged(badLine);
  if (mode != 1 && mode != 2) return damaged(data->line);
  DataTrack result;
  if (!TakeName(imageName, "CloneCD sheet", result, why)) return false;
  result.sectorSize = kRaw;
  result.dataOffset = mode == 2 ? 24 : 16;
  result.firstByte = static_cast<uint64_t>(dataEntry.lba) * kRaw;
  result.sectorCount = end < 0 ? 0 : static_cast<uint64_t>(end - dataEntry.lba);
  track = result;
  return true;
}

}  // namespace zn::cdimage
