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

// A TOC file read word by word: where the reading stands, the current
// track and its pieces so far, and how it ended.
struct TocReader {
  TocReader(const std::vector<TocWord>& all, DataTrack& out, std::string& reason)
      : words(all), track(out), why(reason) {}
  const std::vector<TocWord>& words;
  DataTrack& track;
  std::string& why;
  size_t at = 0;    // the next word
  size_t line = 0;  // the keyword's line
  unsigned tracks = 0;
  size_t files = 0;
  bool inTrack = false, dataTrack = false;
  SectorLayout layout{};
  std::vector<TocPiece> pieces;
  uint64_t position = 0, start = 0;  // sectors of the pieces so far; where index 1 lies
  bool allKnown = true;              // every piece so far has a length
  bool result = false;               // how the reading ended, once it has

  bool more() const { return at < words.size(); }
  // Whether the next word is a bare word, a number, a string.
  bool NextBare() const { return more() && words[at].kind == TocWord::Bare; }
  bool NextNumber() const { return more() && IsNumberWord(words[at]); }
  bool NextString() const { return more() && words[at].kind == TocWord::String; }
  // Ends the reading with `read`.
  bool Stop(bool read) {
    result = read;
    return false;
  }
  bool Damaged() { return Stop(Fail(why, "damaged TOC file: line " + std::to_string(line))); }
  bool Finish() { return Stop(TocTrackResult(pieces, start, layout, track, why)); }

  // Skips a { ... } block (nested); false when it does not close.
  bool SkipBlock() {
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
  }
};

// The keywords' handlers: each reads the words behind its keyword and
// returns false to end the reading (its result set).

// TRACK mode [sub-channel mode]: the data track read so far is the one.
bool TocTrack(TocReader& r, std::string_view) {
  if (r.inTrack && r.dataTrack) return r.Finish();
  if (++r.tracks > kMaxTracks) return r.Stop(Fail(r.why, "TOC file has too many tracks"));
  if (!r.NextBare() || !TocLayout(r.words[r.at].text, r.layout)) return r.Damaged();
  ++r.at;
  if (r.NextBare() && IsTocSubchannel(r.words[r.at].text)) {
    r.layout.size += 96;
    ++r.at;
  }
  r.inTrack = true;
  r.dataTrack = r.layout.data;
  if (r.dataTrack && !ValidTrack(DataTrack{"", 0, r.layout.size, r.layout.offset, 0}))
    return r.Stop(Fail(r.why, "TOC file's data track has sectors of " +
                                  std::to_string(r.layout.size) + " bytes with its sub-channel"));
  r.pieces.clear();
  r.position = r.start = 0;
  r.allKnown = true;
  return true;
}

// A keyword of nothing to the track (the disc's type, a track's flags).
bool TocFlag(TocReader&, std::string_view) { return true; }

// CATALOG and ISRC "string".
bool TocQuoted(TocReader& r, std::string_view) {
  if (!r.NextString()) return r.Damaged();
  ++r.at;
  return true;
}

// CD_TEXT { ... }.
bool TocText(TocReader& r, std::string_view) { return r.SkipBlock() || r.Damaged(); }

// FILE, AUDIOFILE "name" [#offset] start [length], DATAFILE "name"
// [#offset] [length], FIFO "name" length: a piece of the track from a file.
bool TocFile(TocReader& r, std::string_view keyword) {
  const bool isFile = SameWord(keyword, "FILE") || SameWord(keyword, "AUDIOFILE");
  const bool isData = SameWord(keyword, "DATAFILE");
  if (!r.NextString()) return r.Damaged();
  TocPiece piece{isFile || isData, TocString(r.words[r.at].text), 0, 0, false};
  ++r.at;
  if (++r.files > kMaxSheetFiles) return r.Stop(Fail(r.why, "TOC file names too many files"));
  if (r.NextBare() && r.words[r.at].text.size() > 1 && r.words[r.at].text[0] == '#') {
    if (!Decimal(r.words[r.at].text.substr(1), 15, piece.offset)) return r.Damaged();
    ++r.at;
  }
  // FILE and AUDIOFILE count in samples (4 bytes) and give a start;
  // DATAFILE counts in bytes.
  const uint32_t unit = isData ? 1 : 4;
  uint64_t sectors, bytes;
  if (isFile) {
    if (!r.NextNumber() || !TocLength(r.words[r.at].text, unit, r.layout.size, sectors, bytes))
      return r.Damaged();
    piece.offset += bytes;
    ++r.at;
  }
  if (r.NextNumber()) {
    if (!TocLength(r.words[r.at].text, unit, r.layout.size, piece.sectors, bytes))
      return r.Damaged();
    piece.known = true;
    ++r.at;
  } else if (!isData && !isFile) {
    return r.Damaged();  // a FIFO needs its length
  }
  if (!r.allKnown) return r.Damaged();  // a piece behind one of no length
  r.allKnown = piece.known;
  r.position += piece.sectors;
  r.pieces.push_back(piece);
  return true;
}

// ZERO [modes] length, SILENCE length, PREGAP mm:ss:ff: a piece of nothing
// (behind a PREGAP, the track's index 1).
bool TocSilence(TocReader& r, std::string_view keyword) {
  const bool pregap = SameWord(keyword, "PREGAP");
  // ZERO may name a data mode and a sub-channel mode first.
  while (!pregap && r.NextBare() && !IsNumberWord(r.words[r.at])) {
    SectorLayout ignored;
    const std::string_view word = r.words[r.at].text;
    if (!TocLayout(word, ignored) && !IsTocSubchannel(word)) break;
    ++r.at;
  }
  TocPiece piece{false, std::string(), 0, 0, true};
  uint64_t bytes;
  const uint32_t unit = r.layout.data ? 1 : 4;
  if (!r.NextNumber() ||
      (pregap ? !Msf(r.words[r.at].text, piece.sectors)
              : !TocLength(r.words[r.at].text, unit, r.layout.size, piece.sectors, bytes)))
    return r.Damaged();
  ++r.at;
  if (!r.allKnown) return r.Damaged();
  r.position += piece.sectors;
  r.pieces.push_back(piece);
  if (pregap) r.start = r.position;
  return true;
}

// START [mm:ss:ff] (where index 1 lies; without a time, here), INDEX mm:ss:ff.
bool TocStart(TocReader& r, std::string_view keyword) {
  const bool isStart = SameWord(keyword, "START");
  uint64_t frames = r.position;
  if (r.NextNumber()) {
    if (!Msf(r.words[r.at].text, frames)) return r.Damaged();
    ++r.at;
  } else if (!isStart || !r.allKnown) {
    return r.Damaged();
  }
  if (isStart) r.start = frames;
  return true;
}

// Where in the file a keyword may stand.
enum class TocPlace : uint8_t { Anywhere, BeforeTracks, InTrack };

constexpr struct {
  const char* keyword;
  TocPlace place;
  bool (*handle)(TocReader&, std::string_view);
} kTocKeywords[] = {
    {"TRACK", TocPlace::Anywhere, TocTrack},
    {"CD_TEXT", TocPlace::Anywhere, TocText},
    {"CD_DA", TocPlace::BeforeTracks, TocFlag},
    {"CD_ROM", TocPlace::BeforeTracks, TocFlag},
    {"CD_ROM_XA", TocPlace::BeforeTracks, TocFlag},
    {"CD_I", TocPlace::BeforeTracks, TocFlag},
    {"CATALOG", TocPlace::BeforeTracks, TocQuoted},
    {"NO", TocPlace::InTrack, TocFlag},
    {"COPY", TocPlace::InTrack, TocFlag},
    {"PRE_EMPHASIS", TocPlace::InTrack, TocFlag},
    {"TWO_CHANNEL_AUDIO", TocPlace::InTrack, TocFlag},
    {"FOUR_CHANNEL_AUDIO", TocPlace::InTrack, TocFlag},
    {"ISRC", TocPlace::InTrack, TocQuoted},
    {"FILE", TocPlace::InTrack, TocFile},
    {"AUDIOFILE", TocPlace::InTrack, TocFile},
    {"DATAFILE", TocPlace::InTrack, TocFile},
    {"FIFO", TocPlace::InTrack, TocFile},
    {"ZERO", TocPlace::InTrack, TocSilence},
    {"SILENCE", TocPlace::InTrack, TocSilence},
    {"PREGAP", TocPlace::InTrack, TocSilence},
    {"START", TocPlace::InTrack, TocStart},
    {"INDEX", TocPlace::InTrack, TocStart},
};

// The word at `r.at`: a block is skipped, a keyword goes to its handler.
bool TocStep(TocReader& r) {
  const TocWord& w = r.words[r.at];
  r.line = w.line;
  if (w.kind != TocWord::Bare) return (w.kind == TocWord::Open && r.SkipBlock()) || r.Damaged();
  ++r.at;
  for (const auto& k : kTocKeywords) {
    if (!SameWord(w.text, k.keyword)) continue;
    if ((k.place == TocPlace::BeforeTracks && r.inTrack) ||
        (k.place == TocPlace::InTrack && !r.inTrack))
      break;
    return k.handle(r, w.text);
  }
  return r.Damaged();
}

}  // namespace

bool ReadTocFile(const ByteSource& sheet, DataTrack& track, std::string& why) {
  std::string text;
  if (!ReadWhole(sheet, "TOC file", text, why)) return false;
  std::vector<TocWord> words;
  size_t badLine = 0;
  if (!TocWords(text, words, badLine))
    return Fail(why, "damaged TOC file: line " + std::to_string(badLine));
  TocReader r(words, track, why);
  while (r.more()) {
    if (!TocStep(r)) return r.result;
  }
  if (r.inTrack && r.dataTrack) {
    r.Finish();
    return r.result;
  }
  return Fail(why, "TOC file has no data track");
}

}  // namespace zn::cdimage
