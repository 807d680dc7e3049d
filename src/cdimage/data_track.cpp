// A data track's logical blocks, read out of its sectors and checked.
//
// The track is a run of equal sectors in one file. A read asks the file for
// whole sectors, at most kBatchSectors of them per ReadAt into one buffer of
// its own, and copies the 2048 data bytes of each out. A raw sector is
// checked on the way: its sync pattern (2352 and 2448); its header's
// address, BCD minutes, seconds and frames of its own block + 150 (two
// sectors swapped or one sector twice, as a bad rip leaves them, each with
// a sound EDC, tell by it); its mode byte (1 for data at byte 16, 2 for
// data at byte 24); for Mode 2 the subheader (its two copies the same, and
// its form bit Form 1: Form 2 holds 2324 bytes, not a logical block); and
// its EDC (ECMA-130 14.3). What the standard leaves unrecorded is not
// checked: a Mode 2 Form 1 EDC of four zero bytes ("not computed"), and a
// Mode 1 sector whose EDC and ECC are all zero (as tools that turn 2048-byte
// blocks into raw sectors write them). The 96 subchannel bytes of a
// 2448-byte sector are not looked at. 2048-byte sectors carry nothing to
// check. No size read from anywhere decides an allocation: the buffer is
// bounded by the batch.
#include "cdimage/data_track.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/endian.h"
#include "cdimage/iso9660_layout.h"

namespace zn::cdimage {

namespace {

constexpr uint32_t kBatchSectors = 64;
constexpr uint32_t kRawSector = 2352;
constexpr uint8_t kSync[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                               0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

using endian::Le32;

constexpr uint32_t kPregap = 150;  // the disc's first pregap, in front of block 0

uint8_t Bcd(uint64_t v) { return static_cast<uint8_t>((v / 10) << 4 | v % 10); }

// Whether a raw sector's header gives block `block` as its address. A
// block beyond 99:59:74, where no CD reaches, has no address to compare.
bool AddressMatches(const uint8_t* s, uint64_t block) {
  uint64_t a = block + kPregap;
  if (a >= 100 * 60 * 75) return true;
  return s[12] == Bcd(a / (60 * 75)) && s[13] == Bcd(a / 75 % 60) && s[14] == Bcd(a % 75);
}

// Whether the EDC stored at `edcAt` is that of bytes `from` to `edcAt - 1`;
// `zeroMeansNone`: four zero bytes mean the EDC was not computed.
bool EdcMatches(const uint8_t* sector, size_t from, size_t edcAt, bool zeroMeansNone) {
  uint32_t stored = Le32(sector + edcAt);
  if (stored == 0 && zeroMeansNone) return true;
  return SectorEdc(sector + from, edcAt - from) == stored;
}

// Whether a Mode 1 sector's EDC, its zero bytes and its ECC (2064-2351)
// are all zero: not recorded.
bool Mode1Unrecorded(const uint8_t* s) {
  if (Le32(s + 2064) != 0) return false;
  for (uint32_t i = 2068; i < kRawSector; ++i)
    if (s[i] != 0) return false;
  return true;
}

// What is wrong with one sector of the track's form, at disc block
// `block` (see the opening), or null when it is sound.
const char* SectorFault(const DataTrack& track, const uint8_t* s, uint64_t block) {
  switch (track.sectorSize) {
    case 2336:  // Mode 2 without sync and header: subheader 0-7, data 8-2055
      if (std::memcmp(s, s + 4, 4) != 0) return "its subheader's two copies differ";
      if (s[2] & 0x20) return "it is a Form 2 sector";
      return EdcMatches(s, 0, 2056, true) ? nullptr : "its EDC does not match";
    case 2352:
    case 2448:
      if (std::memcmp(s, kSync, sizeof kSync) != 0) return "it has no sync pattern";
      if (!AddressMatches(s, block)) return "its header gives the address of another sector";
      if (track.dataOffset == 16) {
        if (s[15] != 1) return "its mode byte is not 1";
        if (Mode1Unrecorded(s)) return nullptr;
        return EdcMatches(s, 0, 2064, false) ? nullptr : "its EDC does not match";
      }
      if (s[15] != 2) return "its mode byte is not 2";
      if (std::memcmp(s + 16, s + 20, 4) != 0) return "its subheader's two copies differ";
      if (s[18] & 0x20) return "it is a Form 2 sector";
      return EdcMatches(s, 16, 2072, true) ? nullptr : "its EDC does not match";
    default: return nullptr;
  }
}

}  // namespace

bool ValidTrack(const DataTrack& track) {
  switch (track.sectorSize) {
    case 2048: return track.dataOffset == 0;
    case 2336: return track.dataOffset == 8;
    case 2352:
    case 2448: return track.dataOffset == 16 || track.dataOffset == 24;
    default: return false;
  }
}

TrackBlocks::TrackBlocks(const DataTrack& track, const ByteSource& file)
    : track_(track), file_(file), blocks_(0) {
  uint64_t size = file.size();
  if (!ValidTrack(track) || track.firstByte > size) return;
  blocks_ = (size - track.firstByte) / track.sectorSize;
  if (track.sectorCount != 0) blocks_ = std::min(blocks_, track.sectorCount);
}

TrackBlocks::Read TrackBlocks::ReadBlocks(uint64_t first, uint32_t count, uint8_t* out) const {
  if (first < track_.firstBlock) return Read::Missing;
  first -= track_.firstBlock;
  if (first > blocks_ || count > blocks_ - first) return Read::Missing;
  if (count == 0) return Read::Done;
  const uint32_t size = track_.sectorSize;
  // blocks_ * size fits in the file's size, so no offset below overflows.
  uint64_t at = track_.firstByte + first * size;
  if (size == kBlockSize) {
    return file_.ReadAt(at, out, size_t{count} * kBlockSize) ? Read::Done : Read::Missing;
  }
  std::vector<uint8_t> batch(size_t{std::min(count, kBatchSectors)} * size);
  while (count > 0) {
    uint32_t n = std::min(count, kBatchSectors);
    if (!file_.ReadAt(at, batch.data(), size_t{n} * size)) return Read::Missing;
    for (uint32_t i = 0; i < n; ++i) {
      const uint8_t* sector = batch.data() + size_t{i} * size;
      if (const char* what = SectorFault(track_, sector, track_.firstBlock + first + i)) {
        fault_ = Fault{first + i, what};
        return Read::Damaged;
      }
      std::memcpy(out, sector + track_.dataOffset, kBlockSize);
      out += kBlockSize;
    }
    at += uint64_t{n} * size;
    first += n;
    count -= n;
  }
  return Read::Done;
}

std::string TrackBlocks::FaultText() const {
  if (!fault_.what) return std::string();
  return "sector " + std::to_string(fault_.sector) + " of the track, at byte " +
         std::to_string(track_.firstByte + fault_.sector * track_.sectorSize) +
         " of its file: " + fault_.what;
}

uint64_t RecordedFirstBlock(const TrackBlocks& blocks, const DataTrack& track,
                            const ByteSource& file) {
  constexpr uint64_t kDescriptor = iso::kFirstDescriptor;
  if (track.sectorSize == kRawSector || track.sectorSize == 2448) {
    uint8_t head[16];
    if (file.ReadAt(track.firstByte + kDescriptor * track.sectorSize, head, sizeof head) &&
        std::memcmp(head, kSync, sizeof kSync) == 0) {
      auto bcd = [](uint8_t b) { return static_cast<uint64_t>((b >> 4) * 10 + (b & 0x0F)); };
      uint64_t address = (bcd(head[12]) * 60 + bcd(head[13])) * 75 + bcd(head[14]);
      if (address > kPregap + kDescriptor) return address - kPregap - kDescriptor;
    }
  }
  // Else the root folder's own record, looked for in the blocks behind the
  // descriptors: the root's recorded block less the block it lies in.
  uint8_t d[kBlockSize];
  const uint64_t start = blocks.firstBlock();
  if (blocks.ReadBlocks(start + kDescriptor, 1, d) != TrackBlocks::Read::Done ||
      d[iso::descriptor::kType] != iso::descriptor::kPrimary || !iso::IsDescriptor(d))
    return 0;
  const uint64_t root = Le32(d + iso::descriptor::kRootRecord + iso::record::kExtent);
  for (uint64_t at = kDescriptor + 1; at < kDescriptor + 64 && at < root; ++at) {
    if (blocks.ReadBlocks(start + at, 1, d) != TrackBlocks::Read::Done) return 0;
    if (iso::IsOwnRecord(d, root)) return root - at;
  }
  return 0;
}

bool DetectBareTrack(const ByteSource& file, DataTrack& track) {
  static constexpr uint8_t kVolume[6] = {0x01, 'C', 'D', '0', '0', '1'};
  // Sector 16's first bytes in each form: sync, header, subheader, data;
  // from the file's start, then behind a stored pregap.
  for (uint64_t pregap : {uint64_t{0}, uint64_t{kPregap}}) {
    for (uint32_t size : {2048u, kRawSector, 2336u, 2448u}) {
      uint8_t head[24 + sizeof kVolume];
      const uint64_t first = pregap * size;
      if (!file.ReadAt(first + uint64_t{16} * size, head, sizeof head)) continue;
      uint32_t offset = 0;
      if (size == 2336) {
        offset = 8;
      } else if (size != 2048) {
        if (std::memcmp(head, kSync, sizeof kSync) != 0) continue;
        if (head[15] == 1)
          offset = 16;
        else if (head[15] == 2)
          offset = 24;
        else
          continue;
      }
      if (std::memcmp(head + offset, kVolume, sizeof kVolume) != 0) continue;
      track = DataTrack{};
      track.firstByte = first;
      track.sectorSize = size;
      track.dataOffset = offset;
      return true;
    }
  }
  return false;
}

}  // namespace zn::cdimage
