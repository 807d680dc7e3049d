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

}  // namespace zn::cdimage
