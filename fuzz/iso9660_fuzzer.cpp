// The ISO 9660 reader, fed any bytes as an image (its last block padded
// with zeros; an input that opens with a volume descriptor is the image
// from block 16 on, the system area before it, which the reader never
// reads, left out to keep the inputs small): no sanitizer report; every
// entry found has at most kMaxExtents extents, all inside the image (but
// for those of no bytes), whose
// bytes sum to its size (so no entry is larger than the image), and a file
// found is read whole, in pieces, without a fault, since every block of the
// image can be read; every name that the root's listing shows is found, or
// the lookup says that it is damaged.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cdimage/byte_source.h"
#include "cdimage/data_track.h"
#include "cdimage/iso9660.h"
#include "fuzz_input.h"

namespace {

using zn::cdimage::CdPath;
using zn::cdimage::IsoEntry;
using zn::cdimage::IsoExtent;
using zn::cdimage::IsoLookup;
using zn::cdimage::IsoVolume;
using zn::cdimage::kBlockSize;
using zn::cdimage::TrackBlocks;

const CdPath kPaths[] = {
    {"install", "local.mix"},
    {"readme.txt"},
    {"a", "b", "c", "d", "e", "f", "g", "h", "i", "file.txt"},
};

void CheckEntry(const IsoVolume& volume, const TrackBlocks& blocks, const IsoEntry& entry) {
  FUZZ_CHECK(entry.extents.size() <= IsoVolume::kMaxExtents);
  FUZZ_CHECK(!entry.extents.empty() || entry.size == 0);
  uint64_t total = 0;
  for (const IsoExtent& extent : entry.extents) {
    uint64_t used = (extent.bytes + kBlockSize - 1) / kBlockSize;
    FUZZ_CHECK(used == 0 ||
               (extent.block < blocks.blocks() && used <= blocks.blocks() - extent.block));
    total += extent.bytes;
  }
  FUZZ_CHECK(total == entry.size);
  FUZZ_CHECK(entry.size <= blocks.blocks() * kBlockSize);
  if (entry.folder) return;
  // Pieces of an odd size, over the ends of blocks and of extents.
  std::vector<uint8_t> piece(3001);
  for (uint64_t at = 0; at < entry.size; at += piece.size()) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(piece.size(), entry.size - at));
    FUZZ_CHECK(volume.ReadFile(entry, at, piece.data(), n) == TrackBlocks::Read::Done);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> image;
  if (size >= 6 && std::memcmp(data + 1, "CD001", 5) == 0) image.resize(16 * kBlockSize);
  image.insert(image.end(), data, data + size);
  image.resize((image.size() + kBlockSize - 1) / kBlockSize * kBlockSize);
  zn::cdimage::MemoryBytes bytes(image);
  TrackBlocks blocks(zn::cdimage::DataTrack{"", 0, 2048, 0, 0}, bytes);
  std::string why;
  std::unique_ptr<IsoVolume> volume = IsoVolume::Open(blocks, why);
  if (!volume) {
    FUZZ_CHECK(!why.empty());
    return 0;
  }
  for (const CdPath& path : kPaths) {
    IsoEntry entry;
    if (volume->Find(path, entry) == IsoLookup::Found) CheckEntry(*volume, blocks, entry);
  }
  std::vector<std::string> names;
  IsoLookup listed = volume->List({}, names);
  FUZZ_CHECK(listed != IsoLookup::NotFound);
  FUZZ_CHECK(names.size() <= image.size() / 34);
  for (size_t i = 0; i < names.size() && i < 16; ++i) {
    IsoEntry entry;
    IsoLookup found = volume->Find({names[i]}, entry);
    FUZZ_CHECK(found != IsoLookup::NotFound);
    if (found == IsoLookup::Found) CheckEntry(*volume, blocks, entry);
  }
  return 0;
}
