// The ISO 9660 file system of a data track, read only as far as one path.
//
// The volume descriptors from block 16 on give the primary tree and, where
// there is one, the Joliet tree (UCS-2 names). A path is walked one
// component at a time: in each folder only the records are read, sector by
// sector, and each name is compared as on a mounted CD: without regard to
// ASCII case, without the version suffix (";1") and without the dot ISO
// 9660 writes behind a name with no extension ("README.;1"); in the
// primary tree a record's Rock Ridge name (NM) matches as well where it has
// one. Of the records that match, the first in byte order of its shown
// name (Rock Ridge or Joliet where there is one) is taken, as in a game
// folder. The primary tree is tried first, then the Joliet tree.
//
// Nothing is trusted: every record is bounded by its sector and its folder,
// every extent by the track, a file of several extents (the multi-extent
// flag) by the sum of its parts, and no size read from the image decides
// an allocation; a folder's records are read at most once per lookup.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cdimage/cd_source.h"
#include "cdimage/data_track.h"

namespace zn::cdimage {

struct IsoExtent {
  uint64_t block;  // the first logical block
  uint64_t bytes;  // the bytes of the file in it
};

struct IsoEntry {
  bool folder = false;
  uint64_t size = 0;               // the sum of its extents' bytes
  std::vector<IsoExtent> extents;  // in the file's order; at most kMaxExtents
};

enum class IsoLookup : uint8_t {
  Found,
  NotFound,  // no such name, or a file where a folder was asked for
  Damaged,   // a record or extent that breaks its bounds, or a read fault
};

class IsoVolume {
 public:
  static constexpr size_t kMaxExtents = 64;

  // Reads the volume descriptors of `blocks` (which must outlive the
  // volume); null when the track holds no ISO 9660 volume, `why` then
  // saying so in one phrase ("no CD file system", or what is damaged).
  static std::unique_ptr<IsoVolume> Open(const TrackBlocks& blocks, std::string& why);

  // The entry at `path` (one name per component; empty: none).
  IsoLookup Find(const CdPath& path, IsoEntry& entry) const;

  // The shown names of the folder at `path` (empty path: the root), in the
  // order of its records, without the dot entries; for the tests that
  // compare listings with other tools.
  IsoLookup List(const CdPath& path, std::vector<std::string>& names) const;

  // `count` bytes of `file` from `offset` (offset + count <= file.size).
  TrackBlocks::Read ReadFile(const IsoEntry& file, uint64_t offset, uint8_t* out,
                             size_t count) const;

 private:
  // Where one tree's root folder lies, and how its names are read.
  struct Tree {
    uint64_t block = 0;
    uint32_t bytes = 0;
    bool joliet = false;  // UCS-2 names
    bool susp = false;    // System Use entries (Rock Ridge) behind `skip` bytes of each area
    uint8_t skip = 0;
  };

  explicit IsoVolume(const TrackBlocks& blocks) : blocks_(blocks) {}
  // Walks `path` down `tree`: the entry at its end, or with `names` the
  // shown names of the folder there.
  IsoLookup Walk(const Tree& tree, const CdPath& path, IsoEntry* entry,
                 std::vector<std::string>* names) const;

  const TrackBlocks& blocks_;
  Tree primary_;
  Tree joliet_;
  bool hasJoliet_ = false;
};

}  // namespace zn::cdimage
