// The ISO 9660 reader: volume descriptors, folder records, Rock Ridge and
// Joliet names, and the extents of one file.
//
// The volume keeps only where the roots of its trees lie; a lookup reads a
// folder's extent one 2048-byte block at a time into a buffer of its own,
// and a Rock Ridge continuation area one block at a time into another, so
// that what a lookup holds is two blocks, the names of the entry it is
// looking at and of the best match so far, whatever the image says. Every
// number read from the image is checked against what holds it before it is
// used: a record against its block and the folder's recorded length, a
// name against its record, a System Use entry against its area, a
// continuation area against its block and the track, a folder's length
// against kMaxFolderBytes and the track, a file's extents against the
// track (and their sum against the track's bytes). Any break makes the
// lookup Damaged, and so does a block that cannot be read; a broken
// extent matters only for the entry that is taken. A folder that Rock
// Ridge moved out of a deep tree (CL and RE entries) is read where its
// link is and not shown where it was moved to, as a mounted CD shows it.
#include "cdimage/iso9660.h"

#include <algorithm>
#include <cstring>

#include "base/ascii.h"
#include "base/endian.h"
#include "base/utf8.h"
#include "cdimage/iso9660_layout.h"

namespace zn::cdimage {

namespace {

constexpr int kMaxDescriptors = 64;
constexpr uint32_t kMaxFolderBytes = 16u << 20;  // no CD has a folder of more records
constexpr int kMaxContinuations = 8;             // Rock Ridge continuation areas per record
constexpr size_t kMaxNameBytes = 255;            // of a Rock Ridge name

using namespace iso::descriptor;  // NOLINT: the descriptor's fields
namespace record = iso::record;
using iso::IsDotRecord;

// Flags of a Rock Ridge NM entry.
constexpr uint8_t kNameContinues = 0x01;
constexpr uint8_t kNameCurrent = 0x02;
constexpr uint8_t kNameParent = 0x04;

using endian::Le16;
using endian::Le32;

// The first block of a record's data: behind its extended attribute record.
uint64_t RecordedExtent(const uint8_t* r) {
  return static_cast<uint64_t>(Le32(r + record::kExtent)) + r[record::kExtendedLength];
}

uint64_t BlocksOf(uint64_t bytes) { return (bytes + kBlockSize - 1) / kBlockSize; }

// Whether `count` blocks from `first` lie inside the track.
bool InsideTrack(const TrackBlocks& blocks, uint64_t first, uint64_t count) {
  return first <= blocks.blocks() && count <= blocks.blocks() - first;
}

// `name` without its version suffix (";" and digits).
void StripVersion(std::string& name) {
  size_t semicolon = name.rfind(';');
  if (semicolon == std::string::npos) return;
  for (size_t i = semicolon + 1; i < name.size(); ++i)
    if (name[i] < '0' || name[i] > '9') return;
  name.resize(semicolon);
}

// A Joliet identifier (UCS-2, big-endian; a surrogate pair taken as one
// character, a lone surrogate as U+FFFD, an odd last byte ignored) in UTF-8.
std::string JolietName(const uint8_t* id, size_t size) {
  std::string name;
  for (size_t i = 0; i + 1 < size; i += 2) {
    uint32_t unit = endian::Be16(id + i);
    if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < size) {
      uint32_t low = endian::Be16(id + i + 2);
      if (low >= 0xDC00 && low < 0xE000) {
        utf8::Append(name, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        i += 2;
        continue;
      }
    }
    utf8::Append(name, unit >= 0xD800 && unit < 0xE000 ? 0xFFFD : unit);
  }
  StripVersion(name);
  return name;
}

// An ISO 9660 identifier as a mounted CD shows it: "README.;1" is "README".
std::string IsoName(const uint8_t* id, size_t size) {
  std::string name(reinterpret_cast<const char*>(id), size);
  StripVersion(name);
  if (!name.empty() && name.back() == '.') name.pop_back();
  return name;
}

// How the names of a tree are read.
struct NameRules {
  bool joliet;
  bool susp;
  uint8_t skip;
};

// One entry of a folder: its first record's names and the extents of all
// of its records.
struct FolderEntry {
  std::string identifier;  // as recorded, to join the records of one file
  std::string name;        // the ISO 9660 (or Joliet) name, stripped
  std::string rockName;    // empty when there is none
  bool folder = false;
  bool usable = true;  // false: interleaved, in too many extents, or a folder in several extents
  bool relocated = false;  // Rock Ridge RE: shown where its CL entry is
  bool childLink = false;  // Rock Ridge CL: a folder whose records lie at `linkBlock`
  uint32_t linkBlock = 0;
  std::vector<IsoExtent> extents;

  const std::string& shown() const { return rockName.empty() ? name : rockName; }
};

// Reads the entries of folders of one tree.
class FolderScan {
 public:
  FolderScan(const TrackBlocks& blocks, NameRules rules) : blocks_(blocks), rules_(rules) {}

  // Calls `visit` with each entry of the folder whose records are the
  // `bytes` bytes from `block`, in the order of the records, dot entries,
  // associated files and relocated folders left out.
  template <class Visit>
  IsoLookup Run(uint64_t block, uint32_t bytes, Visit visit);

  // The recorded length of the folder at `block`, from its "." record (the
  // folder that a Rock Ridge CL entry links to).
  IsoLookup LinkedFolderBytes(uint64_t block, uint32_t& bytes);

 private:
  // Starts `entry_` from the first record of a file (`size` bytes, its
  // name checked), with its Rock Ridge entries.
  IsoLookup BeginEntry(const uint8_t* record, size_t size);

  // The Rock Ridge entries of one record's System Use area, with its
  // continuation areas.
  IsoLookup ReadSystemUse(const uint8_t* area, size_t size, FolderEntry& entry);

  // Reads one block, while the lookup's budget of reads lasts: a folder
  // made to cost millions of reads (continuation areas of every record)
  // is damaged, not slow.
  bool ReadBlock(uint64_t block, uint8_t* out) {
    if (readsLeft_ == 0) return false;
    --readsLeft_;
    return blocks_.ReadBlocks(block, 1, out) == TrackBlocks::Read::Done;
  }

  static constexpr uint32_t kMaxReads = 1u << 16;  // 128 MiB: far more than a CD's folders

  const TrackBlocks& blocks_;
  NameRules rules_;
  uint32_t readsLeft_ = kMaxReads;
  uint8_t sector_[kBlockSize];
  uint8_t continuation_[kBlockSize];
  uint64_t continuationBlock_ = UINT64_MAX;  // the block in `continuation_`
  FolderEntry entry_;
};

// The System Use area of a record whose name fits in it.
void SystemUseArea(const uint8_t* record, size_t size, const uint8_t*& area, size_t& areaSize) {
  const size_t nameSize = record[record::kNameLength];
  size_t start = record::kHead + nameSize + (nameSize % 2 == 0 ? 1 : 0);
  if (start > size) start = size;
  area = record + start;
  areaSize = size - start;
}

IsoLookup FolderScan::BeginEntry(const uint8_t* record, size_t size) {
  FolderEntry& e = entry_;
  const size_t nameSize = record[record::kNameLength];
  e.identifier.assign(reinterpret_cast<const char*>(record + record::kName), nameSize);
  e.name = rules_.joliet ? JolietName(record + record::kName, nameSize)
                         : IsoName(record + record::kName, nameSize);
  e.rockName.clear();
  e.folder = (record[record::kFlags] & record::kFolderFlag) != 0;
  e.usable = true;
  e.relocated = e.childLink = false;
  e.extents.clear();
  if (!rules_.susp) return IsoLookup::Found;
  const uint8_t* area;
  size_t areaSize;
  SystemUseArea(record, size, area, areaSize);
  if (areaSize <= rules_.skip) return IsoLookup::Found;
  return ReadSystemUse(area + rules_.skip, areaSize - rules_.skip, e);
}

template <class Visit>
IsoLookup FolderScan::Run(uint64_t block, uint32_t bytes, Visit visit) {
  if (bytes > kMaxFolderBytes || !InsideTrack(blocks_, block, BlocksOf(bytes)))
    return IsoLookup::Damaged;
  bool open = false;  // a file's earlier records were multi-extent
  for (uint64_t i = 0; i < BlocksOf(bytes); ++i) {
    if (!ReadBlock(block + i, sector_)) return IsoLookup::Damaged;
    size_t end = static_cast<size_t>(std::min<uint64_t>(kBlockSize, bytes - i * kBlockSize));
    size_t at = 0;
    while (at < end && sector_[at] != 0) {
      const uint8_t* record = sector_ + at;
      size_t size = record[record::kLength];
      if (size < record::kLeast || size > end - at) return IsoLookup::Damaged;
      size_t nameSize = record[record::kNameLength];
      if (nameSize == 0 || nameSize > size - record::kHead) return IsoLookup::Damaged;
      at += size;
      uint8_t flags = record[record::kFlags];
      if (IsDotRecord(record) || (flags & record::kAssociated)) {
        if (open) return IsoLookup::Damaged;
        continue;
      }
      const char* id = reinterpret_cast<const char*>(record + record::kName);
      FolderEntry& e = entry_;
      if (open) {
        if (e.identifier.size() != nameSize || std::memcmp(e.identifier.data(), id, nameSize) != 0)
          return IsoLookup::Damaged;
      } else if (IsoLookup r = BeginEntry(record, size); r != IsoLookup::Found) {
        return r;
      }
      IsoExtent extent{RecordedExtent(record), Le32(record + record::kDataLength)};
      if (e.extents.size() < IsoVolume::kMaxExtents)
        e.extents.push_back(extent);
      else
        e.usable = false;
      if (record[record::kUnitSize] != 0 || record[record::kGapSize] != 0)
        e.usable = false;  // interleaved
      open = (flags & record::kMultiExtent) != 0;
      if (open) {
        if (e.folder) e.usable = false;
        continue;
      }
      if (!e.relocated) visit(static_cast<const FolderEntry&>(e));
    }
  }
  return open ? IsoLookup::Damaged : IsoLookup::Found;
}

IsoLookup FolderScan::ReadSystemUse(const uint8_t* area, size_t size, FolderEntry& entry) {
  bool named = false;  // an NM entry without the CONTINUE flag was read
  for (int continuations = 0;; ++continuations) {
    bool more = false;
    uint64_t nextBlock = 0;
    uint32_t nextOffset = 0, nextSize = 0;
    while (size >= 4) {
      size_t length = area[2];
      if (length == 0) break;  // padding to the end of the area
      if (length < 4 || length > size) return IsoLookup::Damaged;
      uint16_t signature = endian::Be16(area);
      if (signature == ('S' << 8 | 'T')) break;
      if (signature == ('C' << 8 | 'E') && length >= 28) {
        more = true;
        nextBlock = Le32(area + 4);
        nextOffset = Le32(area + 12);
        nextSize = Le32(area + 20);
      } else if (signature == ('N' << 8 | 'M') && length >= 5 && !named) {
        uint8_t flags = area[4];
        if (!(flags & (kNameCurrent | kNameParent))) {
          entry.rockName.append(reinterpret_cast<const char*>(area + 5), length - 5);
          if (entry.rockName.size() > kMaxNameBytes) return IsoLookup::Damaged;
          named = !(flags & kNameContinues);
        }
      } else if (signature == ('C' << 8 | 'L') && length >= 12) {
        entry.childLink = true;
        entry.linkBlock = Le32(area + 4);
      } else if (signature == ('R' << 8 | 'E')) {
        entry.relocated = true;
      }
      area += length;
      size -= length;
    }
    if (!more) return IsoLookup::Found;
    if (continuations == kMaxContinuations || nextOffset >= kBlockSize ||
        nextSize > kBlockSize - nextOffset || nextBlock >= blocks_.blocks())
      return IsoLookup::Damaged;
    if (continuationBlock_ != nextBlock) {
      continuationBlock_ = UINT64_MAX;
      if (!ReadBlock(nextBlock, continuation_)) return IsoLookup::Damaged;
      continuationBlock_ = nextBlock;
    }
    area = continuation_ + nextOffset;
    size = nextSize;
  }
}

IsoLookup FolderScan::LinkedFolderBytes(uint64_t block, uint32_t& bytes) {
  if (block >= blocks_.blocks() || !ReadBlock(block, sector_)) return IsoLookup::Damaged;
  if (!iso::IsOwnRecord(sector_, block)) return IsoLookup::Damaged;
  bytes = Le32(sector_ + record::kDataLength);
  return IsoLookup::Found;
}

// The entry that `found` describes, its extents checked against the track
// (an extent of no bytes holds no block) and a folder's length against
// kMaxFolderBytes.
IsoLookup Resolve(FolderScan& scan, const TrackBlocks& blocks, const FolderEntry& found,
                  IsoEntry& entry) {
  entry = IsoEntry{};
  if (found.childLink) {
    uint32_t bytes = 0;
    IsoLookup r = scan.LinkedFolderBytes(found.linkBlock, bytes);
    if (r != IsoLookup::Found) return r;
    entry.folder = true;
    entry.extents.push_back({found.linkBlock, bytes});
  } else {
    if (!found.usable) return IsoLookup::Damaged;
    entry.folder = found.folder;
    entry.extents = found.extents;
  }
  uint64_t total = 0;
  for (const IsoExtent& extent : entry.extents) {
    if (extent.bytes > 0 && !InsideTrack(blocks, extent.block, BlocksOf(extent.bytes)))
      return IsoLookup::Damaged;
    total += extent.bytes;
  }
  if (total > blocks.blocks() * kBlockSize) return IsoLookup::Damaged;
  if (entry.folder && total > kMaxFolderBytes) return IsoLookup::Damaged;
  entry.size = total;
  return IsoLookup::Found;
}

// The root folder of the tree of descriptor `d`; false when its record
// breaks its bounds.
bool ReadRoot(const TrackBlocks& blocks, const uint8_t* d, uint64_t& block, uint32_t& bytes) {
  const uint8_t* root = d + kRootRecord;
  if (root[record::kLength] < record::kLeast || !IsDotRecord(root) ||
      !(root[record::kFlags] & record::kFolderFlag))
    return false;
  block = RecordedExtent(root);
  bytes = Le32(root + record::kDataLength);
  return bytes >= record::kLeast && bytes <= kMaxFolderBytes &&
         InsideTrack(blocks, block, BlocksOf(bytes));
}

// Whether the root folder's "." record (at the start of `first`, the
// folder's first block) starts its System Use area with an SP entry: then
// the tree has System Use entries, behind `skip` bytes of every area.
bool ReadSuspIndicator(const uint8_t* first, uint8_t& skip) {
  size_t size = first[record::kLength], nameSize = first[record::kNameLength];
  if (size < record::kLeast || nameSize == 0 || nameSize > size - record::kHead) return false;
  const uint8_t* area;
  size_t areaSize;
  SystemUseArea(first, size, area, areaSize);
  if (areaSize < 7 || area[0] != 'S' || area[1] != 'P' || area[2] < 7 || area[4] != 0xBE ||
      area[5] != 0xEF)
    return false;
  skip = area[6];
  return true;
}

}  // namespace

std::unique_ptr<IsoVolume> IsoVolume::Open(const TrackBlocks& blocks, std::string& why) {
  std::unique_ptr<IsoVolume> volume(new IsoVolume(blocks));
  bool primary = false;
  uint8_t d[kBlockSize];
  for (int i = 0; i < kMaxDescriptors; ++i) {
    TrackBlocks::Read read =
        blocks.ReadBlocks(blocks.firstBlock() + iso::kFirstDescriptor + i, 1, d);
    if (read == TrackBlocks::Read::Damaged) {
      why = "damaged volume descriptors: " + blocks.FaultText();
      return nullptr;
    }
    // The set ends at its terminator; a track that ends first, or a block
    // that is no descriptor, ends it as well.
    if (read == TrackBlocks::Read::Missing || !iso::IsDescriptor(d) || d[kType] == kTerminator)
      break;
    if (d[kType] == kPrimary && !primary) {
      if (Le16(d + kLogicalBlockSize) != kBlockSize) {
        why = "logical blocks that are not 2048 bytes";
        return nullptr;
      }
      if (!ReadRoot(blocks, d, volume->primary_.block, volume->primary_.bytes)) {
        why = "damaged root folder";
        return nullptr;
      }
      primary = true;
    } else if (d[kType] == kSupplementary && !volume->hasJoliet_ && d[kEscapes] == '%' &&
               d[kEscapes + 1] == '/' &&
               (d[kEscapes + 2] == '@' || d[kEscapes + 2] == 'C' || d[kEscapes + 2] == 'E') &&
               Le16(d + kLogicalBlockSize) == kBlockSize) {
      // A Joliet tree that breaks its bounds is passed over: the primary
      // tree is still there.
      volume->hasJoliet_ = ReadRoot(blocks, d, volume->joliet_.block, volume->joliet_.bytes);
      volume->joliet_.joliet = true;
    }
  }
  if (!primary) {
    why = "no CD file system";
    return nullptr;
  }
  if (blocks.ReadBlocks(volume->primary_.block, 1, d) != TrackBlocks::Read::Done) {
    why = "unreadable root folder";
    return nullptr;
  }
  // Its first record is "." and names the root itself: else the blocks are
  // counted from elsewhere than this track's start, or it is no folder.
  if (!iso::IsOwnRecord(d, volume->primary_.block)) {
    why = "damaged root folder";
    return nullptr;
  }
  volume->primary_.susp = ReadSuspIndicator(d, volume->primary_.skip);
  return volume;
}

IsoLookup IsoVolume::Walk(const Tree& tree, const CdPath& path, IsoEntry* entry,
                          std::vector<std::string>* names) const {
  FolderScan scan(blocks_, NameRules{tree.joliet, tree.susp, tree.skip});
  uint64_t block = tree.block;
  uint32_t bytes = tree.bytes;
  FolderEntry best;
  IsoEntry found;
  for (size_t i = 0; i < path.size(); ++i) {
    const std::string& wanted = path[i];
    bool any = false;
    IsoLookup r = scan.Run(block, bytes, [&](const FolderEntry& e) {
      if (!ascii::EqualFolded(e.rockName, wanted) && !ascii::EqualFolded(e.name, wanted)) return;
      if (any && !(e.shown() < best.shown())) return;
      best = e;
      any = true;
    });
    if (r != IsoLookup::Found) return r;
    if (!any) return IsoLookup::NotFound;
    bool last = i + 1 == path.size();
    if (!last || names) {
      if (!best.folder && !best.childLink) return IsoLookup::NotFound;
    }
    r = Resolve(scan, blocks_, best, found);
    if (r != IsoLookup::Found) return r;
    block = found.extents[0].block;
    bytes = static_cast<uint32_t>(found.size);
  }
  if (names) {
    return scan.Run(block, bytes, [&](const FolderEntry& e) { names->push_back(e.shown()); });
  }
  if (path.empty()) return IsoLookup::NotFound;
  *entry = std::move(found);
  return IsoLookup::Found;
}

IsoLookup IsoVolume::Find(const CdPath& path, IsoEntry& entry) const {
  IsoLookup r = Walk(primary_, path, &entry, nullptr);
  if (r == IsoLookup::NotFound && hasJoliet_) r = Walk(joliet_, path, &entry, nullptr);
  return r;
}

IsoLookup IsoVolume::List(const CdPath& path, std::vector<std::string>& names) const {
  names.clear();
  IsoLookup r = Walk(primary_, path, nullptr, &names);
  if (r == IsoLookup::NotFound && hasJoliet_) {
    names.clear();
    r = Walk(joliet_, path, nullptr, &names);
  }
  if (r != IsoLookup::Found) names.clear();
  return r;
}

TrackBlocks::Read IsoVolume::ReadFile(const IsoEntry& file, uint64_t offset, uint8_t* out,
                                      size_t count) const {
  if (offset > file.size || count > file.size - offset) return TrackBlocks::Read::Missing;
  constexpr uint32_t kBatch = 32;  // blocks read straight into `out` at once
  uint8_t block[kBlockSize];
  uint64_t start = 0;  // where the extent starts in the file
  for (const IsoExtent& extent : file.extents) {
    if (count == 0) break;
    if (offset - start >= extent.bytes) {
      start += extent.bytes;
      continue;
    }
    uint64_t inside = offset - start;
    uint64_t left = std::min<uint64_t>(count, extent.bytes - inside);
    while (left > 0) {
      uint64_t at = extent.block + inside / kBlockSize;
      size_t skip = static_cast<size_t>(inside % kBlockSize);
      size_t done;
      if (skip == 0 && left >= kBlockSize) {
        uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(left / kBlockSize, kBatch));
        TrackBlocks::Read r = blocks_.ReadBlocks(at, n, out);
        if (r != TrackBlocks::Read::Done) return r;
        done = static_cast<size_t>(n) * kBlockSize;
      } else {
        TrackBlocks::Read r = blocks_.ReadBlocks(at, 1, block);
        if (r != TrackBlocks::Read::Done) return r;
        done = static_cast<size_t>(std::min<uint64_t>(kBlockSize - skip, left));
        std::memcpy(out, block + skip, done);
      }
      out += done;
      count -= done;
      offset += done;
      inside += done;
      left -= done;
    }
    start += extent.bytes;
  }
  return count == 0 ? TrackBlocks::Read::Done : TrackBlocks::Read::Missing;
}

}  // namespace zn::cdimage
