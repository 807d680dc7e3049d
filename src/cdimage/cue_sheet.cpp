// The descriptor files of CD images, each read in one pass for its first
// data track.
//
// A text sheet (cue, TOC, CloneCD) is read whole, at most kMaxSheetBytes,
// and split into lines (LF or CR LF, a UTF-8 byte-order mark dropped); an
// Alcohol descriptor is read whole too, and every field of it is reached
// through bounds-checked accessors; a Nero image is never read whole: its
// footer and its chunk headers are read one by one, each checked against
// the file before its length is believed, and only the few chunks that
// describe tracks (each at most kMaxSheetBytes) are read. Numbers are read
// with a bounded number of digits, so that no sum or product of them made
// below can overflow 64 bits; lists are bounded by kMaxSheetFiles and by
// the 99 tracks of a CD. Nothing read decides an allocation that is not
// bounded by the sheet's own size.
#include "cdimage/disc_sheets.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "base/ascii.h"
#include "base/endian.h"
#include "base/utf8.h"

namespace zn::hosted {

namespace {

constexpr unsigned kMaxTracks = 99;
constexpr uint32_t kRaw = 2352;

bool Fail(std::string& why, std::string text) {
  why = std::move(text);
  return false;
}

bool SameWord(std::string_view a, std::string_view b) { return ascii::EqualFolded(a, b); }

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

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

// Splits `text` into lines at LF, CR LF or a CR alone (an old Mac's sheet).
// Calls `line(number, text)` until it returns false; returns whether all
// lines were taken.
template <typename Each>
bool EachLine(const std::string& text, Each line) {
  size_t at = 0, number = 1;
  while (at < text.size()) {
    size_t end = text.find_first_of("\r\n", at);
    if (end == std::string::npos) end = text.size();
    std::string_view s(text.data() + at, end - at);
    if (!line(number, s)) return false;
    at = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    ++number;
  }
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

// The layout of a sector form: its size, the offset of its data, and
// whether it is a data track at all.
struct Form {
  uint32_t size;
  uint32_t offset;
  bool data;
};

// ---------------------------------------------------------------- cue sheet

// A cue line's words: quoted strings ("a b") are one word without quotes.
class CueWords {
 public:
  explicit CueWords(std::string_view line) : rest_(line) {}
  // The next word; false at the end or at a quote that is not closed.
  bool Next(std::string_view& word) {
    rest_ = Trim(rest_);
    if (rest_.empty()) return false;
    if (rest_.front() == '"') {
      size_t close = rest_.find('"', 1);
      if (close == std::string_view::npos) return broken_ = true, false;
      word = rest_.substr(1, close - 1);
      rest_.remove_prefix(close + 1);
      return true;
    }
    size_t end = 0;
    while (end < rest_.size() && !IsSpace(rest_[end])) ++end;
    word = rest_.substr(0, end);
    rest_.remove_prefix(end);
    return true;
  }
  std::string_view rest() const { return Trim(rest_); }
  bool broken() const { return broken_; }

 private:
  std::string_view rest_;
  bool broken_ = false;
};

bool CueForm(std::string_view type, Form& form) {
  static const struct {
    const char* name;
    Form form;
  } kForms[] = {
      {"MODE1/2048", {2048, 0, true}}, {"MODE1/2352", {kRaw, 16, true}},
      {"MODE2/2336", {2336, 8, true}}, {"MODE2/2352", {kRaw, 24, true}},
      {"MODE2/2048", {2048, 0, true}}, {"AUDIO", {kRaw, 0, false}},
      {"CDG", {2448, 0, false}},       {"MODE2/2324", {2324, 0, false}},
      {"CDI/2336", {2336, 0, false}},  {"CDI/2352", {kRaw, 0, false}},
  };
  for (const auto& f : kForms) {
    if (SameWord(type, f.name)) {
      form = f.form;
      return true;
    }
  }
  return false;
}

// The FILE line's name: quoted, or every word but the last (the type).
bool CueFileName(std::string_view args, std::string& name) {
  if (args.empty()) return false;
  if (args.front() == '"') {
    size_t close = args.find('"', 1);
    if (close == std::string_view::npos || close == 1) return false;
    name.assign(args.substr(1, close - 1));
    return true;
  }
  size_t last = args.size();
  while (last > 0 && !IsSpace(args[last - 1])) --last;
  std::string_view bare = last == 0 ? args : Trim(args.substr(0, last));
  name.assign(bare);
  return !name.empty();
}

// The walk of a cue sheet: where the current file's bytes stand, the
// current track, and how far the first data track has been found.
struct CueWalk {
  enum Stage { Looking, WantIndex1, WantEnd, Found } stage = Looking;
  bool haveFile = false;
  std::string fileName;
  size_t files = 0;
  unsigned tracks = 0;
  // The current file: the byte where the current track's first index lies
  // (or 0 before it), at frame `segmentFrame`, in sectors of `segmentSize`.
  uint64_t segmentByte = 0, segmentFrame = 0;
  uint32_t segmentSize = 0;
  // The current track.
  bool inTrack = false, trackIndexed = false;
  Form form{};
  uint64_t lastIndexFrame = 0;
  // The data track.
  uint64_t dataFrame = 0;
};

}  // namespace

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

namespace {

// The session a "REM SESSION nn" line starts, or 0 for any other line.
uint64_t CueSession(std::string_view line) {
  CueWords words(line);
  std::string_view rem, session, n;
  uint64_t value;
  if (words.Next(rem) && SameWord(rem, "REM") && words.Next(session) &&
      SameWord(session, "SESSION") && words.Next(n) && Decimal(n, 2, value))
    return value;
  return 0;
}

// The walk of a cue sheet for the first data track of `session` (tracks
// before the first "REM SESSION" line are session 1's); `none` tells that
// the session has no data track.
bool WalkCueSheet(const std::string& text, uint64_t session, DataTrack& track, std::string& why,
                  bool& none);

}  // namespace

// A sheet of several sessions gives the last session's data track, as a
// drive presents the disc: the sessions are walked from the last, and the
// first that has a data track is taken.
bool ReadCueSheet(const ByteSource& sheet, DataTrack& track, std::string& why) {
  std::string text;
  if (!ReadWhole(sheet, "cue sheet", text, why)) return false;
  uint64_t last = 1;
  EachLine(text, [&](size_t, std::string_view s) {
    last = std::max(last, CueSession(s));
    return true;
  });
  for (uint64_t session = last; session >= 1; --session) {
    bool none = false;
    bool read = WalkCueSheet(text, session, track, why, none);
    if (read || !none) return read;
  }
  return Fail(why, "cue sheet has no data track");
}

namespace {

bool WalkCueSheet(const std::string& text, uint64_t session, DataTrack& track, std::string& why,
                  bool& none) {
  CueWalk w;
  uint64_t current = 1;
  DataTrack found;
  std::string failure;
  auto damaged = [&](size_t line) {
    failure = "damaged cue sheet: line " + std::to_string(line);
    return false;
  };
  auto line = [&](size_t number, std::string_view s) {
    CueWords words(s);
    std::string_view keyword;
    if (!words.Next(keyword)) return true;
    if (SameWord(keyword, "FILE")) {
      if (w.stage == CueWalk::WantIndex1) {
        failure = "cue sheet's data track has no INDEX 01";
        return false;
      }
      if (w.stage == CueWalk::WantEnd) {
        w.stage = CueWalk::Found;
        return false;
      }
      if (++w.files > kMaxSheetFiles) {
        failure = "cue sheet names too many files";
        return false;
      }
      if (!CueFileName(words.rest(), w.fileName)) return damaged(number);
      w.haveFile = true;
      w.segmentByte = w.segmentFrame = 0;
      w.segmentSize = 0;
      w.inTrack = false;
      return true;
    }
    if (SameWord(keyword, "TRACK")) {
      std::string_view n, type;
      uint64_t value;
      if (!w.haveFile || !words.Next(n) || !Decimal(n, 2, value) || value < 1 ||
          !words.Next(type) || !CueForm(type, w.form))
        return damaged(number);
      if (++w.tracks > kMaxTracks) {
        failure = "cue sheet has too many tracks";
        return false;
      }
      if (w.stage == CueWalk::WantIndex1) {
        failure = "cue sheet's data track has no INDEX 01";
        return false;
      }
      w.inTrack = true;
      w.trackIndexed = false;
      if (w.stage == CueWalk::Looking && w.form.data && current == session) {
        w.stage = CueWalk::WantIndex1;
        found.sectorSize = w.form.size;
        found.dataOffset = w.form.offset;
        if (!TakeName(w.fileName, "cue sheet", found, failure)) return false;
      }
      return true;
    }
    if (SameWord(keyword, "INDEX")) {
      std::string_view n, time;
      uint64_t index, frame;
      if (!w.inTrack || !words.Next(n) || !Decimal(n, 2, index) || !words.Next(time) ||
          !Msf(time, frame))
        return damaged(number);
      if (!w.trackIndexed) {
        // The track's first index: the previous track of the file ends here.
        if (frame < w.segmentFrame) return damaged(number);
        uint32_t before = w.segmentSize ? w.segmentSize : w.form.size;
        w.segmentByte += (frame - w.segmentFrame) * before;
        w.segmentFrame = frame;
        w.segmentSize = w.form.size;
        w.trackIndexed = true;
        if (w.stage == CueWalk::WantEnd) {
          found.sectorCount = frame - w.dataFrame;
          w.stage = CueWalk::Found;
          return false;
        }
      } else if (frame < w.lastIndexFrame) {
        return damaged(number);
      }
      w.lastIndexFrame = frame;
      if (w.stage == CueWalk::WantIndex1 && index == 1) {
        found.firstByte = w.segmentByte + (frame - w.segmentFrame) * w.form.size;
        w.dataFrame = frame;
        w.stage = CueWalk::WantEnd;
      }
      return true;
    }
    if (SameWord(keyword, "PREGAP") || SameWord(keyword, "POSTGAP")) {
      std::string_view time;
      uint64_t frames;
      if (!w.inTrack || !words.Next(time) || !Msf(time, frames)) return damaged(number);
      return true;
    }
    if (uint64_t next = CueSession(s)) current = next;
    if (words.broken()) return damaged(number);
    return true;  // REM, FLAGS, ISRC, TITLE, PERFORMER, CATALOG, ...: nothing to the track
  };
  EachLine(text, line);
  if (!failure.empty()) return Fail(why, failure);
  none = w.stage == CueWalk::Looking;
  if (none) return Fail(why, "cue sheet has no data track");
  if (w.stage == CueWalk::WantIndex1) return Fail(why, "cue sheet's data track has no INDEX 01");
  track = found;
  return true;
}

}  // namespace

// ---------------------------------------------------------------- cdrdao TOC

namespace {

// One word of a TOC file: a bare word, a string (quotes taken off), or a
// brace; with the line it is on.
struct TocWord {
  enum Kind { Bare, String, Open, Close } kind;
  std::string_view text;
  size_t line;
};

// The words of a TOC file, comments (// to the line's end) left out;
// false at a string that is not closed.
bool TocWords(const std::string& text, std::vector<TocWord>& words, size_t& badLine) {
  size_t line = 1;
  for (size_t i = 0; i < text.size();) {
    char c = text[i];
    if (c == '\n') {
      ++line;
      ++i;
    } else if (IsSpace(c)) {
      ++i;
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
      while (i < text.size() && text[i] != '\n') ++i;
    } else if (c == '"') {
      size_t close = i + 1;
      while (close < text.size() && text[close] != '"' && text[close] != '\n') {
        close += text[close] == '\\' && close + 1 < text.size() && text[close + 1] == '"' ? 2 : 1;
      }
      if (close >= text.size() || text[close] != '"') {
        badLine = line;
        return false;
      }
      words.push_back({TocWord::String, std::string_view(text).substr(i + 1, close - i - 1), line});
      i = close + 1;
    } else if (c == '{' || c == '}') {
      words.push_back({c == '{' ? TocWord::Open : TocWord::Close, std::string_view(), line});
      ++i;
    } else {
      size_t end = i;
      while (end < text.size() && !IsSpace(text[end]) && text[end] != '\n' && text[end] != '"' &&
             text[end] != '{' && text[end] != '}' &&
             !(text[end] == '/' && end + 1 < text.size() && text[end + 1] == '/'))
        ++end;
      words.push_back({TocWord::Bare, std::string_view(text).substr(i, end - i), line});
      i = end;
    }
  }
  return true;
}

// A string of a TOC file with its escaped quotes (\") taken back.
std::string TocString(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == '"') ++i;
    out += s[i];
  }
  return out;
}

bool TocForm(std::string_view mode, Form& form) {
  static const struct {
    const char* name;
    Form form;
  } kForms[] = {
      {"MODE1", {2048, 0, true}},          {"MODE1_RAW", {kRaw, 16, true}},
      {"MODE2", {2336, 8, true}},          {"MODE2_FORM1", {2048, 0, true}},
      {"MODE2_FORM_MIX", {2336, 8, true}}, {"MODE2_RAW", {kRaw, 24, true}},
      {"AUDIO", {kRaw, 0, false}},         {"MODE0", {2336, 0, false}},
      {"MODE2_FORM2", {2324, 0, false}},
  };
  for (const auto& f : kForms) {
    if (SameWord(mode, f.name)) {
      form = f.form;
      return true;
    }
  }
  return false;
}

bool IsTocSubchannel(std::string_view word) {
  return SameWord(word, "RW") || SameWord(word, "RW_RAW");
}

// A length or position of a TOC file: "mm:ss:ff" in sectors, or a plain
// number of `unit` bytes (samples: 4, bytes: 1), in sectors of `size`;
// `bytes` gets the same in bytes.
bool TocLength(std::string_view word, uint32_t unit, uint32_t size, uint64_t& sectors,
               uint64_t& bytes) {
  uint64_t n;
  if (Msf(word, n)) {
    sectors = n;
    bytes = n * size;
    return true;
  }
  if (!Decimal(word, 15, n)) return false;
  bytes = n * unit;
  sectors = bytes / size;
  return true;
}

bool IsNumberWord(const TocWord& w) {
  return w.kind == TocWord::Bare && !w.text.empty() && w.text[0] >= '0' && w.text[0] <= '9';
}

// One piece of a TOC track: `sectors` of a file from `offset`, or of
// nothing (ZERO, SILENCE, PREGAP); `known`: whether its length is given.
struct TocPiece {
  bool inFile;
  std::string file;
  uint64_t offset;
  uint64_t sectors;
  bool known;
};

// The data track from its pieces: where its index 1 (`start`, sectors from
// the track's beginning) lies in a file, and how many sectors of that file
// follow in one run.
bool TocTrackResult(const std::vector<TocPiece>& pieces, uint64_t start, const Form& form,
                    DataTrack& track, std::string& why) {
  uint64_t at = 0;
  for (size_t i = 0; i < pieces.size(); ++i) {
    const TocPiece& p = pieces[i];
    bool holds = !p.known || start < at + p.sectors;
    if (!holds || (p.known && p.sectors == 0)) {
      at += p.sectors;
      continue;
    }
    if (!p.inFile) return Fail(why, "TOC file's data track does not start in a file");
    if (!TakeName(p.file, "TOC file", track, why)) return false;
    track.sectorSize = form.size;
    track.dataOffset = form.offset;
    track.firstByte = p.offset + (start - at) * form.size;
    track.sectorCount = 0;
    if (!p.known) return true;
    uint64_t count = at + p.sectors - start;
    uint64_t next = p.offset + p.sectors * form.size;
    // Pieces of the same file that go on where this one ends extend the run.
    for (size_t j = i + 1; j < pieces.size(); ++j) {
      const TocPiece& q = pieces[j];
      if (!q.inFile || q.file != p.file || q.offset != next) break;
      if (!q.known) return true;
      count += q.sectors;
      next += q.sectors * form.size;
    }
    track.sectorCount = count;
    return true;
  }
  return Fail(why, "TOC file's data track does not start in a file");
}

}  // namespace

bool ReadTocFile(const ByteSource& sheet, DataTrack& track, std::string& why) {
  std::string text;
  if (!ReadWhole(sheet, "TOC file", text, why)) return false;
  std::vector<TocWord> words;
  size_t badLine = 0;
  auto damaged = [&](size_t line) {
    return Fail(why, "damaged TOC file: line " + std::to_string(line));
  };
  if (!TocWords(text, words, badLine)) return damaged(badLine);

  size_t at = 0;
  auto more = [&] { return at < words.size(); };
  // Skips a { ... } block (nested); false when it does not close.
  auto skipBlock = [&] {
    if (!more() || words[at].kind != TocWord::Open) return false;
    size_t depth = 0;
    for (; more(); ++at) {
      if (words[at].kind == TocWord::Open) ++depth;
      if (words[at].kind == TocWord::Close && --depth == 0) {
        ++at;
        return true;
      }
    }
    return false;
  };

  unsigned tracks = 0;
  size_t files = 0;
  bool inTrack = false, dataTrack = false;
  Form form{};
  std::vector<TocPiece> pieces;
  uint64_t position = 0, start = 0;
  bool allKnown = true;
  auto finishTrack = [&]() { return TocTrackResult(pieces, start, form, track, why); };

  while (more()) {
    const TocWord& w = words[at];
    size_t line = w.line;
    if (w.kind != TocWord::Bare) {
      if (w.kind == TocWord::Open && skipBlock()) continue;
      return damaged(line);
    }
    ++at;
    if (SameWord(w.text, "TRACK")) {
      if (inTrack && dataTrack) return finishTrack();
      if (++tracks > kMaxTracks) return Fail(why, "TOC file has too many tracks");
      if (!more() || words[at].kind != TocWord::Bare || !TocForm(words[at].text, form))
        return damaged(line);
      ++at;
      if (more() && words[at].kind == TocWord::Bare && IsTocSubchannel(words[at].text)) {
        form.size += 96;
        ++at;
      }
      inTrack = true;
      dataTrack = form.data;
      if (dataTrack && !ValidTrack(DataTrack{"", 0, form.size, form.offset, 0}))
        return Fail(why, "TOC file's data track has sectors of " + std::to_string(form.size) +
                             " bytes with its sub-channel");
      pieces.clear();
      position = start = 0;
      allKnown = true;
      continue;
    }
    if (!inTrack) {
      // Before the first track: the disc's type, catalog number and CD-TEXT.
      if (SameWord(w.text, "CD_DA") || SameWord(w.text, "CD_ROM") ||
          SameWord(w.text, "CD_ROM_XA") || SameWord(w.text, "CD_I"))
        continue;
      if (SameWord(w.text, "CATALOG") && more() && words[at].kind == TocWord::String) {
        ++at;
        continue;
      }
      if (SameWord(w.text, "CD_TEXT") && skipBlock()) continue;
      return damaged(line);
    }
    if (SameWord(w.text, "NO") || SameWord(w.text, "COPY") || SameWord(w.text, "PRE_EMPHASIS") ||
        SameWord(w.text, "TWO_CHANNEL_AUDIO") || SameWord(w.text, "FOUR_CHANNEL_AUDIO"))
      continue;
    if (SameWord(w.text, "ISRC") && more() && words[at].kind == TocWord::String) {
      ++at;
      continue;
    }
    if (SameWord(w.text, "CD_TEXT")) {
      if (!skipBlock()) return damaged(line);
      continue;
    }
    bool isFile = SameWord(w.text, "FILE") || SameWord(w.text, "AUDIOFILE");
    bool isData = SameWord(w.text, "DATAFILE");
    if (isFile || isData || SameWord(w.text, "FIFO")) {
      if (!more() || words[at].kind != TocWord::String) return damaged(line);
      TocPiece piece{true, TocString(words[at].text), 0, 0, false};
      ++at;
      if (++files > kMaxSheetFiles) return Fail(why, "TOC file names too many files");
      if (!isData && !isFile) piece.inFile = false;  // a FIFO: not a file to read
      if (more() && words[at].kind == TocWord::Bare && words[at].text.size() > 1 &&
          words[at].text[0] == '#') {
        if (!Decimal(words[at].text.substr(1), 15, piece.offset)) return damaged(line);
        ++at;
      }
      // FILE and AUDIOFILE count in samples (4 bytes) and give a start;
      // DATAFILE counts in bytes.
      uint32_t unit = isData ? 1 : 4;
      if (isFile) {
        uint64_t sectors, bytes;
        if (!more() || !IsNumberWord(words[at]) ||
            !TocLength(words[at].text, unit, form.size, sectors, bytes))
          return damaged(line);
        piece.offset += bytes;
        ++at;
      }
      if (more() && IsNumberWord(words[at])) {
        uint64_t bytes;
        if (!TocLength(words[at].text, unit, form.size, piece.sectors, bytes)) return damaged(line);
        piece.known = true;
        ++at;
      } else if (!isData && !isFile) {
        return damaged(line);
      }
      if (!allKnown) return damaged(line);  // a piece behind one of no length
      allKnown = piece.known;
      position += piece.sectors;
      pieces.push_back(piece);
      continue;
    }
    if (SameWord(w.text, "ZERO") || SameWord(w.text, "SILENCE") || SameWord(w.text, "PREGAP")) {
      bool pregap = SameWord(w.text, "PREGAP");
      // ZERO may name a data mode and a sub-channel mode first.
      while (!pregap && more() && words[at].kind == TocWord::Bare && !IsNumberWord(words[at])) {
        Form ignored;
        if (!TocForm(words[at].text, ignored) && !IsTocSubchannel(words[at].text)) break;
        ++at;
      }
      TocPiece piece{false, std::string(), 0, 0, true};
      uint64_t bytes;
      uint32_t unit = form.data ? 1 : 4;
      if (!more() || !IsNumberWord(words[at]) ||
          (pregap ? !Msf(words[at].text, piece.sectors)
                  : !TocLength(words[at].text, unit, form.size, piece.sectors, bytes)))
        return damaged(line);
      ++at;
      if (!allKnown) return damaged(line);
      position += piece.sectors;
      pieces.push_back(piece);
      if (pregap) start = position;
      continue;
    }
    if (SameWord(w.text, "START") || SameWord(w.text, "INDEX")) {
      bool isStart = SameWord(w.text, "START");
      uint64_t frames = position;
      if (more() && IsNumberWord(words[at])) {
        if (!Msf(words[at].text, frames)) return damaged(line);
        ++at;
      } else if (!isStart || !allKnown) {
        return damaged(line);
      }
      if (isStart) start = frames;
      continue;
    }
    return damaged(line);
  }
  if (inTrack && dataTrack) return finishTrack();
  return Fail(why, "TOC file has no data track");
}

// ---------------------------------------------------------------- CloneCD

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

}  // namespace

bool ReadCcdSheet(const ByteSource& sheet, const std::string& imageName, DataTrack& track,
                  std::string& why) {
  std::string text;
  if (!ReadWhole(sheet, "CloneCD sheet", text, why)) return false;
  std::vector<CcdSection> sections;
  size_t badLine = 0;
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
  auto damaged = [&](size_t line) {
    return Fail(why, "damaged CloneCD sheet: line " + std::to_string(line));
  };
  if (badLine) return damaged(badLine);
  if (sections.empty() || !SameWord(sections.front().name, "CloneCD"))
    return Fail(why, "not a CloneCD sheet");

  struct Entry {
    int64_t session, point, lba;
  };
  std::vector<Entry> entries;
  const CcdSection* data = nullptr;
  Entry dataEntry{};
  for (const CcdSection& section : sections) {
    int64_t n;
    if (SameWord(section.name, "Disc")) {
      int64_t scrambled;
      if (!CcdKey(section, "DataTracksScrambled", 0, scrambled)) return damaged(section.line);
      if (scrambled) return Fail(why, "CloneCD sheet's data tracks are scrambled");
    }
    if (!NumberedSection(section.name, "Entry", n)) continue;
    Entry e;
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
  if (!data) return Fail(why, "CloneCD sheet has no data track");

  // The mode, and where the next track's pregap begins, from the [TRACK n] sections.
  int64_t mode = 1;
  int64_t end = -1;
  for (const Entry& e : entries) {
    if (e.session == dataEntry.session && e.lba > dataEntry.lba && (end < 0 || e.lba < end))
      end = e.lba;
  }
  for (const CcdSection& section : sections) {
    int64_t n, index0;
    if (!NumberedSection(section.name, "TRACK", n)) continue;
    if (n == dataEntry.point && !CcdKey(section, "MODE", 1, mode)) return damaged(section.line);
    if (n == dataEntry.point + 1) {
      if (!CcdKey(section, "INDEX 0", -1, index0)) return damaged(section.line);
      if (index0 > dataEntry.lba && (end < 0 || index0 < end)) end = index0;
    }
  }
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

// ---------------------------------------------------------------- Alcohol

namespace {

// The bytes of a descriptor, read through accessors that say whether the
// field lies inside.
class Fields {
 public:
  explicit Fields(const std::string& bytes) : b_(bytes) {}
  bool Has(uint64_t at, uint64_t count) const { return at <= b_.size() && count <= b_.size() - at; }
  uint8_t U8(uint64_t at) const { return static_cast<uint8_t>(b_[at]); }
  uint32_t U16(uint64_t at) const { return endian::Le16(At(at)); }
  uint32_t U32(uint64_t at) const { return endian::Le32(At(at)); }
  uint64_t U64(uint64_t at) const { return endian::Le64(At(at)); }
  size_t size() const { return b_.size(); }

 private:
  const uint8_t* At(uint64_t at) const { return reinterpret_cast<const uint8_t*>(b_.data()) + at; }
  const std::string& b_;
};

// The NUL-terminated name at `at`: bytes, or UTF-16LE code units when
// `wide`; false when it runs past the descriptor.
bool MdsName(const Fields& f, uint64_t at, bool wide, std::string& name) {
  name.clear();
  if (!wide) {
    for (;; ++at) {
      if (!f.Has(at, 1)) return false;
      if (f.U8(at) == 0) return true;
      name += static_cast<char>(f.U8(at));
    }
  }
  for (;; at += 2) {
    if (!f.Has(at, 2)) return false;
    uint32_t unit = f.U16(at);
    if (unit == 0) return true;
    if (unit >= 0xD800 && unit < 0xDC00 && f.Has(at + 2, 2) && f.U16(at + 2) >= 0xDC00 &&
        f.U16(at + 2) < 0xE000) {
      unit = 0x10000 + ((unit - 0xD800) << 10) + (f.U16(at + 2) - 0xDC00);
      at += 2;
    } else if (unit >= 0xD800 && unit < 0xE000) {
      unit = '?';
    }
    utf8::Append(name, unit);
  }
}

constexpr uint64_t kMdsHeader = 0x58, kMdsSession = 24, kMdsTrack = 80;

}  // namespace

bool ReadMdsFile(const ByteSource& sheet, const std::string& mdsBaseName, DataTrack& track,
                 std::string& why) {
  std::string bytes;
  if (!ReadWhole(sheet, "Alcohol descriptor", bytes, why)) return false;
  Fields f(bytes);
  if (!f.Has(0, kMdsHeader) || bytes.compare(0, 16, "MEDIA DESCRIPTOR") != 0)
    return Fail(why, "not an Alcohol descriptor");
  if (f.U8(0x10) != 1)
    return Fail(why,
                "Alcohol descriptor of version " + std::to_string(f.U8(0x10)) + " is not read");
  auto damaged = [&](const char* what) {
    return Fail(why, std::string("damaged Alcohol descriptor: ") + what);
  };
  uint32_t sessions = f.U16(0x14);
  uint64_t sessionsAt = f.U32(0x50);
  if (sessions > kMaxTracks || !f.Has(sessionsAt, sessions * kMdsSession))
    return damaged("sessions");
  for (uint32_t s = 0; s < sessions; ++s) {
    uint64_t session = sessionsAt + s * kMdsSession;
    uint32_t blocks = f.U8(session + 0x0A);
    uint64_t blocksAt = f.U32(session + 0x14);
    if (!f.Has(blocksAt, blocks * kMdsTrack)) return damaged("track blocks");
    for (uint32_t b = 0; b < blocks; ++b) {
      uint64_t block = blocksAt + b * kMdsTrack;
      uint32_t point = f.U8(block + 4);
      if (point < 1 || point > kMaxTracks) continue;
      uint32_t mode = f.U8(block) & 0x0F;
      uint32_t size = f.U16(block + 0x10);
      // 0xA: Mode 1; 0xB: Mode 2; 0xC: Mode 2 Form 1 (0x9 audio, 0xD Form 2).
      if (mode != 0xA && mode != 0xB && mode != 0xC) continue;
      DataTrack result;
      result.sectorSize = size;
      result.dataOffset = size == 2048 ? 0 : size == 2336 ? 8 : mode == 0xA ? 16 : 24;
      if (!ValidTrack(result)) return damaged("sector size");
      result.firstByte = f.U64(block + 0x28);
      if (result.firstByte >> 62) return damaged("track offset");
      uint64_t start = f.U32(block + 0x24);
      // The length: the extra block's, else up to the session's next track.
      uint64_t extra = f.U32(block + 0x0C);
      if (extra != 0) {
        if (!f.Has(extra, 8)) return damaged("extra block");
        result.sectorCount = f.U32(extra + 4);
      }
      for (uint32_t n = b + 1; result.sectorCount == 0 && n < blocks; ++n) {
        uint64_t next = blocksAt + n * kMdsTrack;
        uint32_t nextPoint = f.U8(next + 4);
        uint64_t nextStart = f.U32(next + 0x24);
        if (nextPoint > point && nextPoint <= kMaxTracks && nextStart > start)
          result.sectorCount = nextStart - start;
      }
      // The file: the footer's name, "*.mdf" for the descriptor's own name.
      std::string name = "*.mdf";
      uint64_t files = f.U32(block + 0x30), footer = f.U32(block + 0x34);
      if (files != 0 && footer != 0) {
        if (!f.Has(footer, 16)) return damaged("file name block");
        if (!MdsName(f, f.U32(footer), (f.U32(footer + 4) & 1) != 0, name))
          return damaged("file name");
      }
      if (name.size() >= 1 && name[0] == '*') name = mdsBaseName + name.substr(1);
      if (!TakeName(name, "Alcohol descriptor", result, why)) return false;
      track = result;
      return true;
    }
  }
  return Fail(why, "Alcohol descriptor has no data track");
}

// ---------------------------------------------------------------- Nero

namespace {

constexpr unsigned kMaxNrgChunks = 256;

using endian::Be32;
using endian::Be64;

// Where the chunks of a Nero image begin and where the footer begins.
struct NrgFooter {
  uint64_t chunks = 0;
  uint64_t end = 0;
};

bool FindNrgFooter(const ByteSource& image, NrgFooter& footer) {
  uint64_t size = image.size();
  uint8_t tail[12];
  if (size >= 12 && image.ReadAt(size - 12, tail, 12) && std::memcmp(tail, "NER5", 4) == 0) {
    footer = {Be64(tail + 4), size - 12};
  } else if (size >= 8 && image.ReadAt(size - 8, tail, 8) && std::memcmp(tail, "NERO", 4) == 0) {
    footer = {Be32(tail + 4), size - 8};
  } else {
    return false;
  }
  return footer.chunks < footer.end && footer.end - footer.chunks >= 8;
}

bool ChunkNamed(const uint8_t* id) {
  for (int i = 0; i < 4; ++i) {
    uint8_t c = id[i];
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '!')) return false;
  }
  return true;
}

// A Nero track mode: its sector form (data or audio); false for a mode
// that is not known.
bool NrgForm(uint32_t mode, Form& form) {
  switch (mode) {
    case 0x00: form = {2048, 0, true}; return true;   // Mode 1
    case 0x02: form = {2048, 0, true}; return true;   // Mode 2 Form 1
    case 0x03: form = {2336, 8, true}; return true;   // Mode 2
    case 0x05: form = {kRaw, 16, true}; return true;  // Mode 1, raw
    case 0x06: form = {kRaw, 24, true}; return true;  // Mode 2, raw
    case 0x07: form = {kRaw, 0, false}; return true;  // audio
    case 0x0F: form = {2448, 16, true}; return true;  // Mode 1, raw, sub-channel
    case 0x10: form = {2448, 0, false}; return true;  // audio, sub-channel
    case 0x11: form = {2448, 24, true}; return true;  // Mode 2, raw, sub-channel
    default: return false;
  }
}

// The first data track of a DAOI/DAOX chunk (`wide`: 64-bit offsets) or an
// ETNF/ETN2 chunk; `found` false when it has none. The track must lie in
// front of the chunks.
bool NrgChunkTrack(const char* id, const std::vector<uint8_t>& body, bool dao, bool wide,
                   uint64_t dataEnd, DataTrack& track, bool& found, std::string& why) {
  found = false;
  auto damaged = [&] { return Fail(why, std::string("damaged Nero image: chunk ") + id); };
  const uint8_t* b = body.data();
  size_t w = wide ? 8 : 4;
  if (dao) {
    // Size (4), catalog number (14), TOC type (2), first and last track; then the tracks.
    constexpr size_t kHead = 22;
    size_t entry = 18 + 3 * w;
    if (body.size() < kHead) return damaged();
    unsigned first = b[20], last = b[21];
    if (first < 1 || last < first || last > kMaxTracks) return damaged();
    size_t count = last - first + 1;
    if (count > (body.size() - kHead) / entry) return damaged();
    for (size_t i = 0; i < count; ++i) {
      const uint8_t* e = b + kHead + i * entry;
      uint32_t size = endian::Be16(e + 12);
      Form form;
      if (!NrgForm(e[14], form)) return damaged();
      if (!form.data) continue;
      if (form.size != size) return damaged();
      uint64_t index0 = wide ? Be64(e + 18) : Be32(e + 18);
      uint64_t index1 = wide ? Be64(e + 18 + w) : Be32(e + 18 + w);
      uint64_t end = wide ? Be64(e + 18 + 2 * w) : Be32(e + 18 + 2 * w);
      if (index0 > index1 || index1 > end || end > dataEnd) return damaged();
      track = DataTrack{"", index1, form.size, form.offset, (end - index1) / form.size};
      found = true;
      return true;
    }
    return true;
  }
  // Track at once: offset, length (bytes), mode, start address, and one more.
  size_t entry = wide ? 32 : 20;
  size_t count = body.size() / entry;
  if (count > kMaxTracks || body.size() % entry != 0) return damaged();
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* e = b + i * entry;
    uint64_t offset = wide ? Be64(e) : Be32(e);
    uint64_t length = wide ? Be64(e + 8) : Be32(e + 4);
    uint32_t mode = Be32(e + 2 * w);
    Form form;
    if (!NrgForm(mode, form)) return damaged();
    if (!form.data) continue;
    if (offset > dataEnd || length > dataEnd - offset) return damaged();
    track = DataTrack{"", offset, form.size, form.offset, length / form.size};
    found = true;
    return true;
  }
  return true;
}

}  // namespace

bool LooksLikeNrg(const ByteSource& image) {
  NrgFooter footer;
  uint8_t id[4];
  return FindNrgFooter(image, footer) && image.ReadAt(footer.chunks, id, 4) && ChunkNamed(id);
}

bool ReadNrgImage(const ByteSource& image, DataTrack& track, std::string& why) {
  NrgFooter footer;
  if (!FindNrgFooter(image, footer)) return Fail(why, "not a Nero image");
  uint64_t at = footer.chunks;
  for (unsigned n = 0; n < kMaxNrgChunks; ++n) {
    if (at == footer.end) break;
    uint8_t head[8];
    if (footer.end - at < 8 || !image.ReadAt(at, head, 8))
      return Fail(why, "damaged Nero image: chunks run past the file");
    char id[5] = {static_cast<char>(head[0]), static_cast<char>(head[1]),
                  static_cast<char>(head[2]), static_cast<char>(head[3]), 0};
    if (!ChunkNamed(head))
      return Fail(why, "damaged Nero image: no chunk at byte " + std::to_string(at));
    uint64_t length = Be32(head + 4);
    if (length > footer.end - at - 8)
      return Fail(why, std::string("damaged Nero image: chunk ") + id + " runs past the file");
    if (std::strcmp(id, "END!") == 0) break;
    bool dao = std::strcmp(id, "DAOI") == 0 || std::strcmp(id, "DAOX") == 0;
    bool tao = std::strcmp(id, "ETNF") == 0 || std::strcmp(id, "ETN2") == 0;
    if (dao || tao) {
      if (length > kMaxSheetBytes)
        return Fail(why, std::string("damaged Nero image: chunk ") + id + " is too large");
      std::vector<uint8_t> body(static_cast<size_t>(length));
      if (length && !image.ReadAt(at + 8, body.data(), body.size()))
        return Fail(why, std::string("damaged Nero image: chunk ") + id + " runs past the file");
      bool wide = id[3] == 'X' || id[3] == '2';
      bool found;
      if (!NrgChunkTrack(id, body, dao, wide, footer.chunks, track, found, why)) return false;
      if (found) return true;
    }
    at += 8 + length;
    if (n + 1 == kMaxNrgChunks) return Fail(why, "damaged Nero image: too many chunks");
  }
  return Fail(why, "Nero image has no data track");
}

}  // namespace zn::hosted
