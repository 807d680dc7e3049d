// A cdrdao TOC file, read for its first data track: its words (strings,
// braces, comments left out), then the tracks, each a list of pieces of
// files or of nothing, whose data track's index 1 must lie in a file.
#include <vector>

#include "cdimage/disc_sheets.h"
#include "cdimage/sheet_text.h"

namespace zn::cdimage {

using namespace sheet;  // NOLINT: the readers' shared words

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

bool TocLayout(std::string_view mode, SectorLayout& layout) {
  static const struct {
    const char* name;
    SectorLayout layout;
  } kLayouts[] = {
      {"MODE1", {2048, 0, true}},          {"MODE1_RAW", {kRaw, 16, true}},
      {"MODE2", {2336, 8, true}},          {"MODE2_FORM1", {2048, 0, true}},
      {"MODE2_FORM_MIX", {2336, 8, true}}, {"MODE2_RAW", {kRaw, 24, true}},
      {"AUDIO", {kRaw, 0, false}},         {"MODE0", {2336, 0, false}},
      {"MODE2_FORM2", {2324, 0, false}},
  };
  for (const auto& f : kLayouts) {
    if (SameWord(mode, f.name)) {
      layout = f.layout;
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
bool TocTrackResult(const std::vector<TocPiece>& pieces, uint64_t start, const SectorLayout& layout,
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
    track.sectorSize = layout.size;
    track.dataOffset = layout.offset;
    track.firstByte = p.offset + (start - at) * layout.size;
    track.sectorCount = 0;
    if (!p.known) return true;
    uint64_t count = at + p.sectors - start;
    uint64_t next = p.offset + p.sectors * layout.size;
    // Pieces of the same file that go on where this one ends extend the run.
    for (size_t j = i + 1; j < pieces.size(); ++j) {
      const TocPiece& q = pieces[j];
      if (!q.inFile || q.file != p.file || q.offset != next) break;
      if (!q.known) return true;
      count += q.sectors;
      next += q.sectors * layout.size;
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
  SectorLayout layout{};
  std::vector<TocPiece> pieces;
  uint64_t position = 0, start = 0;
  bool allKnown = true;
  auto finishTrack = [&]() { return TocTrackResult(pieces, start, layout, track, why); };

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
      if (!more() || words[at].kind != TocWord::Bare || !TocLayout(words[at].text, layout))
        return damaged(line);
      ++at;
      if (more() && words[at].kind == TocWord::Bare && IsTocSubchannel(words[at].text)) {
        layout.size += 96;
        ++at;
      }
      inTrack = true;
      dataTrack = layout.data;
      if (dataTrack && !ValidTrack(DataTrack{"", 0, layout.size, layout.offset, 0}))
        return Fail(why, "TOC file's data track has sectors of " + std::to_string(layout.size) +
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
            !TocLength(words[at].text, unit, layout.size, sectors, bytes))
          return damaged(line);
        piece.offset += bytes;
        ++at;
      }
      if (more() && IsNumberWord(words[at])) {
        uint64_t bytes;
        if (!TocLength(words[at].text, unit, layout.size, piece.sectors, bytes))
          return damaged(line);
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
        SectorLayout ignored;
        if (!TocLayout(words[at].text, ignored) && !IsTocSubchannel(words[at].text)) break;
        ++at;
      }
      TocPiece piece{false, std::string(), 0, 0, true};
      uint64_t bytes;
      uint32_t unit = layout.data ? 1 : 4;
      if (!more() || !IsNumberWord(words[at]) ||
          (pregap ? !Msf(words[at].text, piece.sectors)
                  : !TocLength(words[at].text, unit, layout.size, piece.sectors, bytes)))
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

}  // namespace zn::cdimage
