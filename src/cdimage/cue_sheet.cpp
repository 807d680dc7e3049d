// A cue sheet (and GOG's .ins), read for the first data track of the last
// session that has one: the keywords of each line decide, the rest is
// skipped.
#include <algorithm>

#include "cdimage/disc_sheets.h"
#include "cdimage/sheet_text.h"

namespace zn::cdimage {

using namespace sheet;  // NOLINT: the readers' shared words

namespace {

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

bool CueLayout(std::string_view type, SectorLayout& layout) {
  static const struct {
    const char* name;
    SectorLayout layout;
  } kLayouts[] = {
      {"MODE1/2048", {2048, 0, true}}, {"MODE1/2352", {kRaw, 16, true}},
      {"MODE2/2336", {2336, 8, true}}, {"MODE2/2352", {kRaw, 24, true}},
      {"MODE2/2048", {2048, 0, true}}, {"AUDIO", {kRaw, 0, false}},
      {"CDG", {2448, 0, false}},       {"MODE2/2324", {2324, 0, false}},
      {"CDI/2336", {2336, 0, false}},  {"CDI/2352", {kRaw, 0, false}},
  };
  for (const auto& f : kLayouts) {
    if (SameWord(type, f.name)) {
      layout = f.layout;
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

// The walk of a cue sheet for the first data track of `session` (tracks
// before the first "REM SESSION" line are session 1's): where the current
// file's bytes stand, the current track, and how far the data track has
// been found.
struct CueWalk {
  explicit CueWalk(uint64_t wanted) : session(wanted) {}
  enum Stage { Looking, WantIndex1, WantEnd, Found } stage = Looking;
  uint64_t session;      // the session whose data track is looked for
  uint64_t current = 1;  // the session of the lines being read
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
  SectorLayout layout{};
  uint64_t lastIndexFrame = 0;
  // The data track, and where its index 1 lies.
  DataTrack found;
  uint64_t dataFrame = 0;
  std::string failure;  // why the walk stopped, when it stopped short

  // Ends the walk with `why`.
  bool Stop(std::string why) {
    failure = std::move(why);
    return false;
  }
  bool Damaged(size_t line) { return Stop("damaged cue sheet: line " + std::to_string(line)); }
};

// One line of a sheet: its number and its words behind the keyword.
struct CueLine {
  size_t number;
  std::string_view text;
  CueWords& words;
};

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

// The keywords' handlers: each takes its line, and returns false to end
// the walk (found, or `failure` set).

// FILE "name" type: the tracks that follow lie in this file, from its start.
bool CueFile(CueWalk& w, const CueLine& line) {
  if (w.stage == CueWalk::WantIndex1) return w.Stop("cue sheet's data track has no INDEX 01");
  if (w.stage == CueWalk::WantEnd) {
    w.stage = CueWalk::Found;  // the data track runs to its file's end
    return false;
  }
  if (++w.files > kMaxSheetFiles) return w.Stop("cue sheet names too many files");
  if (!CueFileName(line.words.rest(), w.fileName)) return w.Damaged(line.number);
  w.haveFile = true;
  w.segmentByte = w.segmentFrame = 0;
  w.segmentSize = 0;
  w.inTrack = false;
  return true;
}

// TRACK nn type: a track begins; the first data track of the session wanted
// is the one looked for.
bool CueTrack(CueWalk& w, const CueLine& line) {
  std::string_view n, type;
  uint64_t value;
  if (!w.haveFile || !line.words.Next(n) || !Decimal(n, 2, value) || value < 1 ||
      !line.words.Next(type) || !CueLayout(type, w.layout))
    return w.Damaged(line.number);
  if (++w.tracks > kMaxTracks) return w.Stop("cue sheet has too many tracks");
  if (w.stage == CueWalk::WantIndex1) return w.Stop("cue sheet's data track has no INDEX 01");
  w.inTrack = true;
  w.trackIndexed = false;
  if (w.stage == CueWalk::Looking && w.layout.data && w.current == w.session) {
    w.stage = CueWalk::WantIndex1;
    w.found.sectorSize = w.layout.size;
    w.found.dataOffset = w.layout.offset;
    if (!TakeName(w.fileName, "cue sheet", w.found, w.failure)) return false;
  }
  return true;
}

// INDEX nn mm:ss:ff: a track's first index ends the file's previous track;
// the data track's index 1 is its first byte.
bool CueIndex(CueWalk& w, const CueLine& line) {
  std::string_view n, time;
  uint64_t index, frame;
  if (!w.inTrack || !line.words.Next(n) || !Decimal(n, 2, index) || !line.words.Next(time) ||
      !Msf(time, frame))
    return w.Damaged(line.number);
  if (!w.trackIndexed) {
    if (frame < w.segmentFrame) return w.Damaged(line.number);
    uint32_t before = w.segmentSize ? w.segmentSize : w.layout.size;
    w.segmentByte += (frame - w.segmentFrame) * before;
    w.segmentFrame = frame;
    w.segmentSize = w.layout.size;
    w.trackIndexed = true;
    if (w.stage == CueWalk::WantEnd) {
      w.found.sectorCount = frame - w.dataFrame;
      w.stage = CueWalk::Found;
      return false;
    }
  } else if (frame < w.lastIndexFrame) {
    return w.Damaged(line.number);
  }
  w.lastIndexFrame = frame;
  if (w.stage == CueWalk::WantIndex1 && index == 1) {
    w.found.firstByte = w.segmentByte + (frame - w.segmentFrame) * w.layout.size;
    w.dataFrame = frame;
    w.stage = CueWalk::WantEnd;
  }
  return true;
}

// PREGAP and POSTGAP mm:ss:ff: sectors that are not in the file.
bool CueGap(CueWalk& w, const CueLine& line) {
  std::string_view time;
  uint64_t frames;
  if (!w.inTrack || !line.words.Next(time) || !Msf(time, frames)) return w.Damaged(line.number);
  return true;
}

// REM SESSION nn starts a session; REM, FLAGS, ISRC, TITLE, PERFORMER,
// CATALOG and the rest are nothing to the track.
bool CueOther(CueWalk& w, const CueLine& line) {
  if (uint64_t next = CueSession(line.text)) w.current = next;
  if (line.words.broken()) return w.Damaged(line.number);
  return true;
}

constexpr struct {
  const char* keyword;
  bool (*handle)(CueWalk&, const CueLine&);
} kCueKeywords[] = {
    {"FILE", CueFile},  {"TRACK", CueTrack}, {"INDEX", CueIndex},
    {"PREGAP", CueGap}, {"POSTGAP", CueGap},
};

// One line of the walk: its keyword's handler, or CueOther.
bool CueStep(CueWalk& w, size_t number, std::string_view text) {
  CueWords words(text);
  std::string_view keyword;
  if (!words.Next(keyword)) return true;
  const CueLine line{number, text, words};
  for (const auto& k : kCueKeywords) {
    if (SameWord(keyword, k.keyword)) return k.handle(w, line);
  }
  return CueOther(w, line);
}

// The first data track of `session`; `none` tells that the session has no
// data track.
bool WalkCueSheet(const std::string& text, uint64_t session, DataTrack& track, std::string& why,
                  bool& none) {
  CueWalk w(session);
  EachLine(text, [&w](size_t number, std::string_view s) { return CueStep(w, number, s); });
  if (!w.failure.empty()) return Fail(why, w.failure);
  none = w.stage == CueWalk::Looking;
  if (none) return Fail(why, "cue sheet has no data track");
  if (w.stage == CueWalk::WantIndex1) return Fail(why, "cue sheet's data track has no INDEX 01");
  track = w.found;
  return true;
}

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

}  // namespace zn::cdimage
