// The data track of a CD image: where its sectors lie in which file, and
// how its 2048-byte logical blocks are read out of them, checked.
//
// Every image form comes down to one rule: a file, the byte where the
// track's sector 0 starts, the sector size (2048, 2336, 2352 or 2448), the
// offset of the 2048 data bytes in a sector, and the number of sectors.
// A raw sector that carries an error detection code (Mode 1, Mode 2 Form 1)
// is checked as it is read: its sync pattern, its header's address (the
// sector's own place on the disc), its mode byte (and form), and its EDC;
// any mismatch is a read fault, as a scratched CD or a bad rip gives.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "cdimage/byte_source.h"
#include "cdimage/sector_edc.h"

namespace zn::cdimage {

constexpr uint32_t kBlockSize = 2048;

struct DataTrack {
  // The track's file: relative to the sheet's folder, as the sheet names it
  // (one component or several, '/' between them); empty for the file that
  // was opened itself (an ISO, a raw track, an NRG or an MDF image).
  std::string file;
  uint64_t firstByte = 0;    // where sector 0 of the track starts in the file
  uint32_t sectorSize = 0;   // 2048, 2336, 2352 or 2448
  uint32_t dataOffset = 0;   // of the 2048 data bytes: 0 (2048), 8 (2336), 16 or 24 (raw)
  uint64_t sectorCount = 0;  // sectors of the track; 0: up to the file's end
  // The logical block number of sector 0: 0 for a file system that counts
  // from its track's start; the track's place on the disc for one that
  // counts from the disc's (a later session's, a data track behind audio).
  // A raw sector's header must give its own block: firstBlock + its place
  // in the track, plus the 150 sectors of the disc's first pregap.
  uint64_t firstBlock = 0;
};

// Whether the track's numbers are one of the forms above (sizes and
// offsets that go together: 2048/0, 2336/8, 2352/16, 2352/24, 2448/16,
// 2448/24).
bool ValidTrack(const DataTrack& track);

// The 2048-byte logical blocks of one data track over the bytes of its
// file (which it does not own).
class TrackBlocks {
 public:
  TrackBlocks(const DataTrack& track, const ByteSource& file);

  // The end of the track's blocks: its first block and its sector count,
  // bounded by the whole sectors the file holds from the track's first byte.
  uint64_t blocks() const { return track_.firstBlock + blocks_; }
  uint64_t firstBlock() const { return track_.firstBlock; }

  enum class Read : uint8_t {
    Done,
    Missing,  // past the track's end, or the file could not give the bytes
    Damaged,  // a raw sector whose sync, address, mode or EDC does not match
  };
  // Blocks `first` to `first + count - 1` into `out` (count * 2048 bytes).
  Read ReadBlocks(uint64_t first, uint32_t count, uint8_t* out) const;
  // Which sector the last Damaged read found damaged and why ("sector 16
  // of the track, at byte 37632 of its file: its EDC does not match");
  // empty before any.
  std::string FaultText() const;

 private:
  struct Fault {
    uint64_t sector = 0;  // counted from the track's sector 0
    const char* what = nullptr;
  };
  DataTrack track_;
  const ByteSource& file_;
  uint64_t blocks_;
  mutable Fault fault_;
};

// Where a track's file system may count its blocks from, when the track
// itself tells: a raw sector's header address (sector 16's, less 16), or
// else the block that holds the root folder's own record, behind the
// volume descriptors, against the block the descriptor records for it; 0
// when neither tells more.
uint64_t RecordedFirstBlock(const TrackBlocks& blocks, const DataTrack& track,
                            const ByteSource& file);

// The layout of a track file that comes with no sheet (an ISO, a raw
// .bin/.img/.gog, an .mdf without its .mds): found by the volume
// descriptor "CD001" at sector 16 of a track that starts at the file's
// first byte, or behind the 150 sectors of a first track's pregap that the
// file stores (a sheet's INDEX 00), in each sector size (and for raw
// sectors, either mode, with the sync pattern in front); nothing when
// there is none.
bool DetectBareTrack(const ByteSource& file, DataTrack& track);

}  // namespace zn::cdimage
