// An Alcohol descriptor, read whole (at most kMaxSheetBytes), every field
// of it reached through bounds-checked accessors.
#include "base/endian.h"
#include "base/utf8.h"
#include "cdimage/disc_sheets.h"
#include "cdimage/sheet_text.h"

namespace zn::cdimage {

using namespace sheet;  // NOLINT: the readers' shared words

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

// The structures of a descriptor (little-endian), at the offsets below.
namespace header {
constexpr uint64_t kSize = 0x58;
constexpr uint64_t kSignature = 0x00;   // "MEDIA DESCRIPTOR"
constexpr uint64_t kVersion = 0x10;     // 1 byte: the major version
constexpr uint64_t kSessions = 0x14;    // 16 bits: the number of sessions
constexpr uint64_t kSessionsAt = 0x50;  // 32 bits: where the session blocks begin
}  // namespace header
namespace session {
constexpr uint64_t kSize = 24;
constexpr uint64_t kBlocks = 0x0A;    // 1 byte: the track blocks of the session
constexpr uint64_t kBlocksAt = 0x14;  // 32 bits: where they begin
}  // namespace session
namespace trackblock {
constexpr uint64_t kSize = 80;
constexpr uint64_t kMode = 0x00;        // low 4 bits: 0xA Mode 1, 0xB Mode 2, 0xC Mode 2 Form 1
constexpr uint64_t kPoint = 0x04;       // 1 byte: the track number, or a lead-in point
constexpr uint64_t kExtraAt = 0x0C;     // 32 bits: the extra block (pregap, length), or 0
constexpr uint64_t kSectorSize = 0x10;  // 16 bits
constexpr uint64_t kStart = 0x24;       // 32 bits: the track's first sector on the disc
constexpr uint64_t kOffset = 0x28;      // 64 bits: its first byte in the track file
constexpr uint64_t kFiles = 0x30;       // 32 bits: the number of its files
constexpr uint64_t kFooterAt = 0x34;    // 32 bits: its footer (the file name block)
}  // namespace trackblock
namespace extra {
constexpr uint64_t kSize = 8;
constexpr uint64_t kLength = 4;  // 32 bits: the track's sectors
}  // namespace extra
namespace footer {
constexpr uint64_t kSize = 16;
constexpr uint64_t kNameAt = 0;  // 32 bits: where the file's name lies
constexpr uint64_t kFlags = 4;   // 32 bits: bit 0, a name of UTF-16 units
}  // namespace footer

constexpr uint32_t kMode1 = 0xA, kMode2 = 0xB, kMode2Form1 = 0xC;  // 0x9 audio, 0xD Form 2

// The track blocks of one session: `count` of them from `at`.
struct TrackBlockList {
  const Fields& f;
  uint64_t at;
  uint32_t count;
  uint64_t Block(uint32_t n) const { return at + n * trackblock::kSize; }
};

// The length of the track of block `b`: its extra block's, else up to the
// session's next track; 0 when neither tells.
bool MdsLength(const TrackBlockList& list, uint32_t b, uint64_t& sectors) {
  const Fields& f = list.f;
  const uint64_t block = list.Block(b);
  sectors = 0;
  if (uint64_t extraAt = f.U32(block + trackblock::kExtraAt)) {
    if (!f.Has(extraAt, extra::kSize)) return false;
    sectors = f.U32(extraAt + extra::kLength);
  }
  const uint32_t point = f.U8(block + trackblock::kPoint);
  const uint64_t start = f.U32(block + trackblock::kStart);
  for (uint32_t n = b + 1; sectors == 0 && n < list.count; ++n) {
    uint32_t nextPoint = f.U8(list.Block(n) + trackblock::kPoint);
    uint64_t nextStart = f.U32(list.Block(n) + trackblock::kStart);
    if (nextPoint > point && nextPoint <= kMaxTracks && nextStart > start)
      sectors = nextStart - start;
  }
  return true;
}

// The data track of block `b`, its file named by the footer ("*.mdf": the
// descriptor's own name); `found` false for a block of no data track.
bool MdsTrack(const TrackBlockList& list, uint32_t b, const std::string& mdsBaseName,
              DataTrack& result, bool& found, std::string& why) {
  auto damaged = [&](const char* what) {
    return Fail(why, std::string("damaged Alcohol descriptor: ") + what);
  };
  const Fields& f = list.f;
  const uint64_t block = list.Block(b);
  const uint32_t point = f.U8(block + trackblock::kPoint),
                 mode = f.U8(block + trackblock::kMode) & 0x0F;
  found = point >= 1 && point <= kMaxTracks &&
          (mode == kMode1 || mode == kMode2 || mode == kMode2Form1);
  if (!found) return true;
  const uint32_t size = f.U16(block + trackblock::kSectorSize);
  result.sectorSize = size;
  result.dataOffset = size == 2048 ? 0 : size == 2336 ? 8 : mode == kMode1 ? 16 : 24;
  if (!ValidTrack(result)) return damaged("sector size");
  result.firstByte = f.U64(block + trackblock::kOffset);
  if (result.firstByte >> 62) return damaged("track offset");
  if (!MdsLength(list, b, result.sectorCount)) return damaged("extra block");
  std::string name = "*.mdf";
  uint64_t files = f.U32(block + trackblock::kFiles),
           footerAt = f.U32(block + trackblock::kFooterAt);
  if (files != 0 && footerAt != 0) {
    if (!f.Has(footerAt, footer::kSize)) return damaged("file name block");
    bool wide = (f.U32(footerAt + footer::kFlags) & 1) != 0;
    if (!MdsName(f, f.U32(footerAt + footer::kNameAt), wide, name)) return damaged("file name");
  }
  if (name.size() >= 1 && name[0] == '*') name = mdsBaseName + name.substr(1);
  return TakeName(name, "Alcohol descriptor", result, why);
}

}  // namespace

bool ReadMdsFile(const ByteSource& sheet, const std::string& mdsBaseName, DataTrack& track,
                 std::string& why) {
  std::string bytes;
  if (!ReadWhole(sheet, "Alcohol descriptor", bytes, why)) return false;
  Fields f(bytes);
  if (!f.Has(0, header::kSize) || bytes.compare(header::kSignature, 16, "MEDIA DESCRIPTOR") != 0)
    return Fail(why, "not an Alcohol descriptor");
  if (f.U8(header::kVersion) != 1)
    return Fail(why, "Alcohol descriptor of version " + std::to_string(f.U8(header::kVersion)) +
                         " is not read");
  uint32_t sessions = f.U16(header::kSessions);
  uint64_t sessionsAt = f.U32(header::kSessionsAt);
  if (sessions > kMaxTracks || !f.Has(sessionsAt, sessions * session::kSize))
    return Fail(why, "damaged Alcohol descriptor: sessions");
  for (uint32_t s = 0; s < sessions; ++s) {
    uint64_t at = sessionsAt + s * session::kSize;
    TrackBlockList list{f, f.U32(at + session::kBlocksAt), f.U8(at + session::kBlocks)};
    if (!f.Has(list.at, list.count * trackblock::kSize))
      return Fail(why, "damaged Alcohol descriptor: track blocks");
    for (uint32_t b = 0; b < list.count; ++b) {
      DataTrack result;
      bool found = false;
      if (!MdsTrack(list, b, mdsBaseName, result, found, why)) return false;
      if (!found) continue;
      track = result;
      return true;
    }
  }
  return Fail(why, "Alcohol descriptor has no data track");
}

}  // namespace zn::cdimage
