// The descriptor readers and the data track's checked blocks, fed any
// bytes: no sanitizer report; every reader answers at once (each is one
// bounded pass); a track a reader finds is one of the forms ValidTrack
// takes, in a file that ConfinedName keeps in the sheet's folder (or the
// image itself), and a failure says why; a Nero track lies inside its
// image; and a track's blocks read in one call give what they give one at
// a time.
//
// Input: the first byte picks the reader (its value modulo 6: cue sheet,
// TOC file, CloneCD sheet, Alcohol descriptor, Nero image, raw track); the
// rest is the file. For a raw track, three more bytes come first: the
// track's form (modulo the six forms), its first byte and its sector count.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "cdimage/data_track.h"
#include "cdimage/disc_sheets.h"
#include "fuzz_input.h"

namespace {

using zn::cdimage::ByteSource;
using zn::cdimage::DataTrack;
using zn::cdimage::kBlockSize;
using zn::cdimage::MemoryBytes;
using zn::cdimage::TrackBlocks;

// Reads every block of `track` over `file`, all at once and one at a time:
// the same outcome, and where it is Done the same bytes.
void CheckBlocks(const DataTrack& track, const ByteSource& file) {
  TrackBlocks blocks(track, file);
  uint64_t size = file.size();
  if (!zn::cdimage::ValidTrack(track) || track.firstByte > size) {
    FUZZ_CHECK(blocks.blocks() == 0);
    return;
  }
  FUZZ_CHECK(blocks.blocks() <= (size - track.firstByte) / track.sectorSize);
  if (track.sectorCount) FUZZ_CHECK(blocks.blocks() <= track.sectorCount);
  uint32_t n = static_cast<uint32_t>(blocks.blocks());
  std::vector<uint8_t> all(size_t{n} * kBlockSize), one(kBlockSize);
  TrackBlocks::Read whole = blocks.ReadBlocks(0, n, all.data());
  bool allDone = true;
  for (uint32_t b = 0; b < n; ++b) {
    TrackBlocks::Read read = blocks.ReadBlocks(b, 1, one.data());
    FUZZ_CHECK(read != TrackBlocks::Read::Missing);
    if (read != TrackBlocks::Read::Done) allDone = false;
    if (whole == TrackBlocks::Read::Done)
      FUZZ_CHECK(std::memcmp(one.data(), all.data() + size_t{b} * kBlockSize, kBlockSize) == 0);
  }
  FUZZ_CHECK((whole == TrackBlocks::Read::Done) == allDone);
  FUZZ_CHECK(blocks.ReadBlocks(n, 1, one.data()) == TrackBlocks::Read::Missing);
}

void CheckFound(bool ok, const DataTrack& track, const std::string& why, bool inImage) {
  if (!ok) {
    FUZZ_CHECK(!why.empty());
    return;
  }
  FUZZ_CHECK(zn::cdimage::ValidTrack(track));
  std::vector<std::string> parts;
  if (inImage) {
    FUZZ_CHECK(track.file.empty());
  } else {
    FUZZ_CHECK(zn::cdimage::ConfinedName(track.file, parts));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zn::fuzz::Input in(data, size);
  uint8_t pick = in.Byte() % 6;
  DataTrack forced;
  if (pick == 5) {
    static const uint32_t kForms[6][2] = {{2048, 0},  {2336, 8},  {2352, 16},
                                          {2352, 24}, {2448, 16}, {2448, 24}};
    const uint32_t* form = kForms[in.Byte() % 6];
    forced.sectorSize = form[0];
    forced.dataOffset = form[1];
    forced.firstByte = in.Byte();
    forced.sectorCount = in.Byte() % 8;
  }
  std::string rest = in.Rest();
  MemoryBytes file(reinterpret_cast<const uint8_t*>(rest.data()), rest.size());
  DataTrack track;
  std::string why;
  switch (pick) {
    case 0: CheckFound(zn::cdimage::ReadCueSheet(file, track, why), track, why, false); break;
    case 1: CheckFound(zn::cdimage::ReadTocFile(file, track, why), track, why, false); break;
    case 2:
      CheckFound(zn::cdimage::ReadCcdSheet(file, "disc.img", track, why), track, why, false);
      break;
    case 3:
      CheckFound(zn::cdimage::ReadMdsFile(file, "disc", track, why), track, why, false);
      break;
    case 4: {
      bool ok = zn::cdimage::ReadNrgImage(file, track, why);
      CheckFound(ok, track, why, true);
      if (ok) {
        FUZZ_CHECK(zn::cdimage::LooksLikeNrg(file));
        FUZZ_CHECK(track.firstByte <= file.size());
        FUZZ_CHECK(track.sectorCount <= (file.size() - track.firstByte) / track.sectorSize);
        CheckBlocks(track, file);
      }
      break;
    }
    default:
      if (zn::cdimage::DetectBareTrack(file, track)) {
        FUZZ_CHECK(zn::cdimage::ValidTrack(track) && track.firstByte == 0 && track.file.empty());
        CheckBlocks(track, file);
      }
      CheckBlocks(forced, file);
      break;
  }
  return 0;
}
