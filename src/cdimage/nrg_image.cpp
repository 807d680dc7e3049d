// A Nero image, never read whole: its footer and its chunk headers are
// read one by one, each checked against the file before its length is
// believed, and only the few chunks that describe tracks (each at most
// kMaxSheetBytes) are read.
#include <cstring>
#include <vector>

#include "base/endian.h"
#include "cdimage/disc_sheets.h"
#include "cdimage/sheet_text.h"

namespace zn::cdimage {

using namespace sheet;  // NOLINT: the readers' shared words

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

// A Nero track mode: its sector layout (data or audio); false for a mode
// that is not known.
bool NrgLayout(uint32_t mode, SectorLayout& layout) {
  switch (mode) {
    case 0x00: layout = {2048, 0, true}; return true;   // Mode 1
    case 0x02: layout = {2048, 0, true}; return true;   // Mode 2 Form 1
    case 0x03: layout = {2336, 8, true}; return true;   // Mode 2
    case 0x05: layout = {kRaw, 16, true}; return true;  // Mode 1, raw
    case 0x06: layout = {kRaw, 24, true}; return true;  // Mode 2, raw
    case 0x07: layout = {kRaw, 0, false}; return true;  // audio
    case 0x0F: layout = {2448, 16, true}; return true;  // Mode 1, raw, sub-channel
    case 0x10: layout = {2448, 0, false}; return true;  // audio, sub-channel
    case 0x11: layout = {2448, 24, true}; return true;  // Mode 2, raw, sub-channel
    default: return false;
  }
}

// The structures of the chunks that describe tracks (big-endian). `w`,
// the width of an offset: 4 bytes (DAOI, ETNF) or 8 (DAOX, ETN2).
namespace dao {
// The chunk's head: its size (4), the catalog number (14), the TOC type
// (2), the first and the last track; then one entry per track.
constexpr size_t kHead = 22;
constexpr size_t kFirstTrack = 20;  // 1 byte
constexpr size_t kLastTrack = 21;   // 1 byte
// An entry: ISRC (12), the sector size, the mode, 2 bytes more, then the
// offsets of its index 0, its index 1 and its end in the image.
constexpr size_t kSectorSize = 12;  // 16 bits
constexpr size_t kMode = 14;        // 1 byte
constexpr size_t kIndex0 = 18;
constexpr size_t EntrySize(size_t w) { return kIndex0 + 3 * w; }
}  // namespace dao
namespace tao {
// An entry: the offset in the image and the length in bytes (of width w),
// the mode and the start address (32 bits each), and one more (of width w).
constexpr size_t kOffset = 0;
constexpr size_t Length(size_t w) { return w; }
constexpr size_t Mode(size_t w) { return 2 * w; }
constexpr size_t EntrySize(size_t w) { return 3 * w + 8; }
}  // namespace tao

// An offset of width `w` at `at`.
uint64_t NrgOffset(const uint8_t* at, size_t w) { return w == 8 ? Be64(at) : Be32(at); }

// The first data track of a DAOI/DAOX chunk; `found` false when it has
// none. The track must lie in front of the chunks (before `dataEnd`).
bool DaoTrack(const std::vector<uint8_t>& body, size_t w, uint64_t dataEnd, DataTrack& track,
              bool& found) {
  const uint8_t* b = body.data();
  if (body.size() < dao::kHead) return false;
  unsigned first = b[dao::kFirstTrack], last = b[dao::kLastTrack];
  if (first < 1 || last < first || last > kMaxTracks) return false;
  size_t count = last - first + 1;
  if (count > (body.size() - dao::kHead) / dao::EntrySize(w)) return false;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* e = b + dao::kHead + i * dao::EntrySize(w);
    SectorLayout layout;
    if (!NrgLayout(e[dao::kMode], layout)) return false;
    if (!layout.data) continue;
    if (layout.size != endian::Be16(e + dao::kSectorSize)) return false;
    uint64_t index0 = NrgOffset(e + dao::kIndex0, w);
    uint64_t index1 = NrgOffset(e + dao::kIndex0 + w, w);
    uint64_t end = NrgOffset(e + dao::kIndex0 + 2 * w, w);
    if (index0 > index1 || index1 > end || end > dataEnd) return false;
    track = DataTrack{"", index1, layout.size, layout.offset, (end - index1) / layout.size};
    found = true;
    return true;
  }
  return true;
}

// The same for an ETNF/ETN2 chunk (track at once).
bool TaoTrack(const std::vector<uint8_t>& body, size_t w, uint64_t dataEnd, DataTrack& track,
              bool& found) {
  const size_t entry = tao::EntrySize(w);
  size_t count = body.size() / entry;
  if (count > kMaxTracks || body.size() % entry != 0) return false;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* e = body.data() + i * entry;
    uint64_t offset = NrgOffset(e + tao::kOffset, w);
    uint64_t length = NrgOffset(e + tao::Length(w), w);
    SectorLayout layout;
    if (!NrgLayout(Be32(e + tao::Mode(w)), layout)) return false;
    if (!layout.data) continue;
    if (offset > dataEnd || length > dataEnd - offset) return false;
    track = DataTrack{"", offset, layout.size, layout.offset, length / layout.size};
    found = true;
    return true;
  }
  return true;
}

// The first data track of a DAOI/DAOX chunk (`wide`: 64-bit offsets) or an
// ETNF/ETN2 chunk; `found` false when it has none.
bool NrgChunkTrack(const char* id, const std::vector<uint8_t>& body, bool dao, bool wide,
                   uint64_t dataEnd, DataTrack& track, bool& found, std::string& why) {
  found = false;
  const size_t w = wide ? 8 : 4;
  if (dao ? DaoTrack(body, w, dataEnd, track, found) : TaoTrack(body, w, dataEnd, track, found))
    return true;
  return Fail(why, std::string("damaged Nero image: chunk ") + id);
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

}  // namespace zn::cdimage
