// The data track's checked blocks and the descriptor sheets of CD images:
// sectors built here around known data (each fault shown on one sector),
// sheets as text written here, binary descriptors built by small builders,
// and every form that tools/make_image writes from a genisoimage ISO, read
// back block for block against the ISO.
#include "cdimage/disc_sheets.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "cdimage/data_track.h"
#include "scenario.h"

namespace zn::cdimage {
namespace {

using Bytes = std::vector<uint8_t>;

// ------------------------------------------------------------ sectors

// The EDC computed bit by bit from its definition: the reference.
uint32_t EdcBitwise(const uint8_t* p, size_t n) {
  // The register starts at 0 and is not inverted at the end, so a run of zero bytes has the EDC 0
  // and leading zeros change nothing.
  uint32_t crc = 0;
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    // Lowest bit first: the register moves right, and the polynomial is applied when the bit that
    // falls out is 1.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1) ? 0xD8018001u : 0u);
  }
  return crc;
}

// Writes byte by byte, lowest first, so the result does not depend on the byte order of the
// machine. The caller provides room for four bytes.
void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Depends on the block and on the place in it, so a block from the wrong sector or shifted by a
// byte does not match. Byte 0 is 1 in block 0, 32 in block 1 and 63 in block 2. The pattern comes
// round after 256 blocks, more than the tracks built here have.
uint8_t DataByte(uint64_t block, size_t i) { return static_cast<uint8_t>(block * 31 + i * 7 + 1); }

// Two decimal digits in one byte: 58 becomes 0x58. It holds for 0 to 99.
uint8_t Bcd(uint64_t v) { return static_cast<uint8_t>((v / 10) << 4 | v % 10); }

// Sector `block` of a track in the form `size`/`offset`, its data bytes
// DataByte(block, i), with sync, header (the address of `block` + `disc`,
// the track's place on the disc), subheader and EDC as they belong (no
// ECC: nothing reads it).
Bytes MakeSector(uint32_t size, uint32_t offset, uint64_t block, uint64_t disc = 0) {
  // Starts from zeros, so what is not written below stays zero, the ECC area among it. The fault
  // cases rely on that when they mean a sector without ECC.
  Bytes s(size, 0);
  for (size_t i = 0; i < kBlockSize; ++i) s[offset + i] = DataByte(block, i);
  // The third byte is the submode: 0x08 marks data, and with 0x20 clear the sector is Form 1.
  const uint8_t subheader[4] = {0, 0, 0x08, 0};
  // A 2336-byte sector has no sync and no header. It begins with the subheader, stored twice; the
  // data follows at 8, and the EDC at 2056 covers both, 8 + 2048 bytes.
  if (size == 2336) {
    std::memcpy(&s[0], subheader, 4);
    std::memcpy(&s[4], subheader, 4);
    PutLe32(&s[2056], EdcBitwise(&s[0], 2056));
  } else if (size != 2048) {
    // The sync pattern is a zero, ten bytes of 0xFF and a zero; the two zeros are there already.
    std::memset(&s[1], 0xFF, 10);
    // Addresses on a disc start two seconds, or 150 sectors, before block 0, at 75 sectors a
    // second and 4500 a minute. Block 0 is therefore 00:02:00, and block 11533 is 11683 = 2 * 4500
    // + 35 * 75 + 58, so 02:35:58.
    uint64_t address = disc + block + 150;
    s[12] = Bcd(address / 4500);
    s[13] = Bcd(address / 75 % 60);
    s[14] = Bcd(address % 75);
    // The offset decides the mode: in Mode 1 the data follows the 16 bytes of sync and header, in
    // Mode 2 the subheader's 8 bytes come between.
    s[15] = offset == 16 ? 1 : 2;
    if (offset == 16) {
      // In Mode 1 the EDC covers everything before it: sync, header and data. A test that changes
      // the header has to compute it again if the header alone is to be at fault.
      PutLe32(&s[2064], EdcBitwise(&s[0], 2064));
    } else {
      std::memcpy(&s[16], subheader, 4);
      std::memcpy(&s[20], subheader, 4);
      // In Mode 2 the EDC begins at the subheader, so sync, address and mode byte can be changed
      // without making it wrong.
      PutLe32(&s[2072], EdcBitwise(&s[16], 2056));
    }
    if (size == 2448) std::memset(&s[2352], 0xA5, 96);  // sub-channel: not looked at
  }
  return s;
}

// The data is numbered from 0 whatever `disc` is; `disc` moves nothing but the addresses in the
// headers. HoldsData is therefore asked for the number within the track, even when the blocks are
// read by their number on the disc.
Bytes MakeTrack(uint32_t size, uint32_t offset, uint64_t sectors, uint64_t disc = 0) {
  Bytes track;
  for (uint64_t b = 0; b < sectors; ++b) {
    Bytes s = MakeSector(size, offset, b, disc);
    track.insert(track.end(), s.begin(), s.end());
  }
  return track;
}

bool HoldsData(const uint8_t* block, uint64_t number) {
  for (size_t i = 0; i < kBlockSize; ++i)
    if (block[i] != DataByte(number, i)) return false;
  return true;
}

// The file name stays empty and the first block keeps its default. A count of 0 stands for no
// stated length: the track then runs to the end of its file.
DataTrack Track(uint32_t size, uint32_t offset, uint64_t first = 0, uint64_t count = 0) {
  DataTrack t;
  t.sectorSize = size;
  t.dataOffset = offset;
  t.firstByte = first;
  t.sectorCount = count;
  return t;
}

TEST(SectorEdc, IsTheBitwiseCrc) {
  // The catalogue check value of this CRC (CRC-32/CD-ROM-EDC) over "123456789".
  EXPECT_EQ(SectorEdc(reinterpret_cast<const uint8_t*>("123456789"), 9), 0x6EC2EDC4u);
  Bytes bytes(2100);
  // The term i >> 3 keeps the pattern from repeating every 256 bytes.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 131 + (i >> 3));
  // Lengths of nothing, around eight bytes, and the two that sectors use (2056 and 2064). Starting
  // at byte 1 puts the data off alignment, and 1 + 2099 uses the buffer to its last byte.
  for (size_t n : {size_t{0}, size_t{1}, size_t{7}, size_t{8}, size_t{9}, size_t{2056},
                   size_t{2064}, size_t{2099}}) {
    EXPECT_EQ(SectorEdc(bytes.data() + 1, n), EdcBitwise(bytes.data() + 1, n)) << n;
    EXPECT_EQ(SectorEdcByTable(bytes.data() + 1, n), EdcBitwise(bytes.data() + 1, n)) << n;
  }
}

// The carry-less way against the tables: every length up to a few folds
// of 64 bytes, at every alignment, the sectors' own lengths, and patterns
// that a wrong constant would show (all ones, one bit).
TEST(SectorEdc, ByClmulIsTheTablesValue) {
  // Without the instruction the comparison would say nothing about the carry-less way, so the test
  // is skipped rather than passed.
  if (!SectorEdcByClmul()) GTEST_SKIP() << "this processor has no carry-less multiplication";
  // Room for the largest use below, 4096 bytes from byte 3, and for 400 bytes from each of the 16
  // alignments.
  Bytes bytes(4096 + 16);
  uint32_t x = 2463534242u;
  // A generator with a fixed start gives the same bytes on every run, so a failure can be
  // repeated.
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(x = x * 1664525u + 1013904223u);
  // 16 alignments times 401 lengths. ASSERT ends the test at the first difference instead of
  // printing thousands.
  for (size_t align = 0; align < 16; ++align)
    for (size_t n = 0; n <= 400; ++n)
      ASSERT_EQ(SectorEdc(&bytes[align], n), SectorEdcByTable(&bytes[align], n))
          << align << " " << n;
  for (size_t n : {size_t{2056}, size_t{2064}, size_t{2072}, size_t{4096}})
    EXPECT_EQ(SectorEdc(&bytes[3], n), SectorEdcByTable(&bytes[3], n)) << n;
  Bytes ones(2064, 0xFF), bit(2064, 0);
  // One set bit in the middle of zeros: as the register starts at 0, the 1000 bytes before it add
  // nothing and the result comes from that bit alone. It is also held against the bitwise
  // reference, in case both fast ways agree on a wrong value.
  bit[1000] = 0x10;
  EXPECT_EQ(SectorEdc(ones.data(), ones.size()), SectorEdcByTable(ones.data(), ones.size()));
  EXPECT_EQ(SectorEdc(bit.data(), bit.size()), SectorEdcByTable(bit.data(), bit.size()));
  EXPECT_EQ(SectorEdc(bit.data(), bit.size()), EdcBitwise(bit.data(), bit.size()));
}

// The offset is where the 2048 data bytes begin, and it must belong to the size: 0 for 2048, 8 for
// 2336, and 16 or 24 for the two raw sizes. The refused cases pair a known size with an offset of
// another form, or use an unknown size.
TEST(DataTrack, ValidTrackTakesTheSixForms) {
  const struct {
    uint32_t size, offset;
    bool valid;
  } cases[] = {{2048, 0, true},  {2336, 8, true},  {2352, 16, true},  {2352, 24, true},
               {2448, 16, true}, {2448, 24, true}, {2048, 16, false}, {2336, 0, false},
               {2352, 0, false}, {2352, 8, false}, {2448, 0, false},  {2340, 16, false},
               {0, 0, false}};
  for (const auto& c : cases)
    EXPECT_EQ(ValidTrack(Track(c.size, c.offset)), c.valid) << c.size << "/" << c.offset;
}

// One fault on sector 1 of a three-sector track, and what reading gives.
TEST(TrackBlocks, ChecksEachRawSector) {
  using Read = TrackBlocks::Read;
  using Fault = std::function<void(uint8_t*)>;
  const Fault none = [](uint8_t*) {};
  // Each case changes one sector in place and names the result of reading it. Where the name says
  // that the address or minute alone is wrong, the Mode 1 cases compute the EDC again, so that the
  // EDC cannot be what fails.
  const struct Case {
    const char* name;
    uint32_t size, offset;
    Fault fault;
    Read read;
  } cases[] = {
      {"mode 1 sound", 2352, 16, none, Read::Done},
      {"mode 1 data byte flipped", 2352, 16, [](uint8_t* s) { s[16 + 700] ^= 1; }, Read::Damaged},
      {"mode 1 EDC zero, an ECC there", 2352, 16,
       [](uint8_t* s) {
         // A zero EDC counts as not recorded in Mode 1 only if the ECC is zero too. Byte 2300 lies
         // in the ECC area, so here the zero EDC is taken as a real value and does not match.
         std::memset(s + 2064, 0, 4);
         s[2300] = 0x11;
       },
       Read::Damaged},
      {"mode 1 EDC and ECC zero: not recorded", 2352, 16,
       [](uint8_t* s) {
         // With EDC and ECC both zero there is nothing to check the data against, so even the
         // changed data byte is returned without a fault.
         std::memset(s + 2064, 0, 4);
         s[16 + 5] ^= 1;
       },
       Read::Done},
      {"mode 1 EDC wrong, no ECC", 2352, 16, [](uint8_t* s) { s[2065] ^= 1; }, Read::Damaged},
      {"mode 1 the address of the sector before", 2352, 16,
       [](uint8_t* s) {
         s[14] = 0x50;  // 00:02:50, block 0
         // The header is under the EDC in Mode 1, so it is computed again and the address remains
         // the only thing wrong.
         PutLe32(s + 2064, EdcBitwise(s, 2064));
       },
       Read::Damaged},

      {"mode 1 sync broken", 2352, 16, [](uint8_t* s) { s[5] = 0xFE; }, Read::Damaged},
      {"mode 1 sector says mode 2", 2352, 16, [](uint8_t* s) { s[15] = 2; }, Read::Damaged},
      {"mode 1 zero-filled", 2352, 16, [](uint8_t* s) { std::memset(s, 0, 2352); }, Read::Damaged},
      {"mode 2 sound", 2352, 24, none, Read::Done},
      {"mode 2 data byte flipped", 2352, 24, [](uint8_t* s) { s[24 + 2047] ^= 0x80; },
       Read::Damaged},
      {"mode 2 EDC zero: not computed", 2352, 24,
       [](uint8_t* s) {
         // In Mode 2 a zero EDC alone means that none was computed, whatever stands behind it; the
         // changed data byte is returned as it is.
         std::memset(s + 2072, 0, 4);
         s[24 + 5] ^= 1;
       },
       Read::Done},
      {"mode 2 form 2", 2352, 24, [](uint8_t* s) { s[18] |= 0x20, s[22] |= 0x20; }, Read::Damaged},
      {"mode 2 the address of the sector after", 2352, 24, [](uint8_t* s) { s[14] = 0x52; },
       Read::Damaged},
      {"mode 2 EDC zero, the address wrong", 2352, 24,
       [](uint8_t* s) {
         // Leaving out the EDC does not leave out the header check: this sector should say
         // 00:02:01 and says 00:03:01.
         std::memset(s + 2072, 0, 4);
         s[13] = 0x03;
       },
       Read::Damaged},
      {"mode 2 subheader copies differ", 2352, 24, [](uint8_t* s) { s[21] = 1; }, Read::Damaged},
      {"mode 2 sector says mode 1", 2352, 24, [](uint8_t* s) { s[15] = 1; }, Read::Damaged},
      {"mode 2 zero-filled", 2352, 24, [](uint8_t* s) { std::memset(s, 0, 2352); }, Read::Damaged},
      {"2336 sound", 2336, 8, none, Read::Done},
      {"2336 data byte flipped", 2336, 8, [](uint8_t* s) { s[8 + 1000] ^= 4; }, Read::Damaged},
      {"2336 form 2", 2336, 8, [](uint8_t* s) { s[2] |= 0x20, s[6] |= 0x20; }, Read::Damaged},
      {"2336 EDC zero: not computed", 2336, 8, [](uint8_t* s) { std::memset(s + 2056, 0, 4); },
       Read::Done},
      {"2448 mode 1 sound", 2448, 16, none, Read::Done},
      {"2448 mode 1 sub-channel changed", 2448, 16, [](uint8_t* s) { s[2400] ^= 0xFF; },
       Read::Done},
      {"2448 mode 1 data byte flipped", 2448, 16, [](uint8_t* s) { s[17] ^= 2; }, Read::Damaged},
      {"2448 mode 2 sound", 2448, 24, none, Read::Done},
      {"2448 mode 2 EDC wrong", 2448, 24, [](uint8_t* s) { s[2073] ^= 1; }, Read::Damaged},
      {"2448 mode 1 EDC and ECC zero: not recorded", 2448, 16,
       [](uint8_t* s) { std::memset(s + 2064, 0, 4); }, Read::Done},
      {"2448 mode 1 another minute", 2448, 16,
       [](uint8_t* s) {
         // Sector 1 now says 01:02:01. Seconds and frames still fit, so a check that left out the
         // minute would let it pass.
         s[12] = 0x01;
         PutLe32(s + 2064, EdcBitwise(s, 2064));
       },
       Read::Damaged},
      {"2448 zero-filled", 2448, 16, [](uint8_t* s) { std::memset(s, 0, 2448); }, Read::Damaged},
      {"2048 sound", 2048, 0, none, Read::Done},
      {"2048 zero-filled: nothing to check", 2048, 0, [](uint8_t* s) { std::memset(s, 0, 2048); },
       Read::Done},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes file = MakeTrack(c.size, c.offset, 3);
    // The fault function gets the start of sector 1, so the offsets in the table count from the
    // sector and not from the file.
    c.fault(file.data() + c.size);
    MemoryBytes bytes(file);
    TrackBlocks blocks(Track(c.size, c.offset), bytes);
    ASSERT_EQ(blocks.blocks(), 3u);
    Bytes out(3 * kBlockSize);
    // The neighbours are read alone first: a fault stays with its own sector. The read of all
    // three blocks must then give the same result as the bad sector by itself.
    EXPECT_EQ(blocks.ReadBlocks(0, 1, out.data()), Read::Done);
    EXPECT_TRUE(HoldsData(out.data(), 0));
    EXPECT_EQ(blocks.ReadBlocks(2, 1, out.data()), Read::Done);
    EXPECT_TRUE(HoldsData(out.data(), 2));
    EXPECT_EQ(blocks.ReadBlocks(1, 1, out.data()), c.read);
    EXPECT_EQ(blocks.ReadBlocks(0, 3, out.data()), c.read);
    if (c.read == Read::Done) {  // what the sector holds, as it is
      // Compared with the changed file and not with DataByte, because some of the sectors that
      // read as Done had data bytes altered.
      EXPECT_EQ(std::memcmp(out.data() + kBlockSize, &file[c.size + c.offset], kBlockSize), 0);
    }
  }
}

// A damaged read names its sector (counted from the track's first, also
// in a later batch of a long read) and what of it failed.
TEST(TrackBlocks, NamesTheDamagedSectorAndWhatFailed) {
  // A change to one copy of the subheader also makes the EDC wrong, since the EDC covers both
  // copies; the text still names the subheader, so that is checked first. Setting 0x20 in the
  // first copy alone is likewise a difference and not yet Form 2. Flipping the mode byte with 3
  // turns 2 into 1.
  const struct Case {
    uint32_t size, offset;
    size_t at;  // the byte of sector 70 changed
    uint8_t flip;
    const char* what;
  } cases[] = {
      {2352, 24, 20, 1, "its subheader's two copies differ"},
      {2352, 24, 18, 0x20, "its subheader's two copies differ"},
      {2352, 24, 15, 3, "its mode byte is not 2"},
      {2336, 8, 1000, 4, "its EDC does not match"},
      {2448, 16, 0, 1, "it has no sync pattern"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // With bytes in front, the sector's number and its place in the file cannot be mixed up:
    // sector 70 of 2352 bytes is at 100 + 164640 = 164740.
    Bytes file(100, 0);  // the track starts 100 bytes in
    Bytes track = MakeTrack(c.size, c.offset, 80);
    file.insert(file.end(), track.begin(), track.end());
    file[100 + 70 * c.size + c.at] ^= c.flip;
    MemoryBytes bytes(file);
    TrackBlocks blocks(Track(c.size, c.offset, 100), bytes);
    // Before a read has failed there is no fault to describe.
    EXPECT_EQ(blocks.FaultText(), "");
    Bytes out(80 * kBlockSize);
    ASSERT_EQ(blocks.ReadBlocks(0, 80, out.data()), TrackBlocks::Read::Damaged);
    EXPECT_EQ(blocks.FaultText(), "sector 70 of the track, at byte " +
                                      std::to_string(100 + 70 * c.size) +
                                      " of its file: " + c.what);
  }
  // Both copies of a Mode 2 subheader marking Form 2.
  Bytes file = MakeTrack(2352, 24, 3);
  // With both copies marked they agree, so the check goes on to the form. The EDC no longer
  // matches either, but the message names the form.
  file[2352 + 18] |= 0x20, file[2352 + 22] |= 0x20;
  MemoryBytes bytes(file);
  TrackBlocks blocks(Track(2352, 24), bytes);
  Bytes out(3 * kBlockSize);
  ASSERT_EQ(blocks.ReadBlocks(0, 3, out.data()), TrackBlocks::Read::Damaged);
  EXPECT_EQ(blocks.FaultText(),
            "sector 1 of the track, at byte 2352 of its file: it is a Form 2 sector");
}

// Each sector's header names its own block: the track's first block
// counted (a later session's track, a track behind audio), and in BCD.
// Two sectors swapped and one sector twice, each with a sound EDC, are
// read faults; so is a track read from a place its headers do not give.
TEST(TrackBlocks, EachSectorSaysWhereItBelongs) {
  using Read = TrackBlocks::Read;
  constexpr uint64_t kSectors = 120, kDisc = 11533;  // 02:35:58 for block 0
  for (uint32_t size : {2352u, 2448u}) {
    for (uint32_t offset : {16u, 24u}) {
      SCOPED_TRACE(std::to_string(size) + "/" + std::to_string(offset));
      const Bytes file = MakeTrack(size, offset, kSectors, kDisc);
      Bytes out(kSectors * kBlockSize);
      // The headers were written for a track at kDisc. Once firstBlock says so, blocks are asked
      // for by their number on the disc, and block kDisc is the first sector of the file.
      DataTrack placed = Track(size, offset);
      placed.firstBlock = kDisc;
      MemoryBytes bytes(file);
      EXPECT_EQ(TrackBlocks(placed, bytes).ReadBlocks(kDisc, kSectors, out.data()), Read::Done);
      for (uint64_t b = 0; b < kSectors; ++b) ASSERT_TRUE(HoldsData(&out[b * kBlockSize], b)) << b;
      // With firstBlock left at its default, block 0 should say 00:02:00, but the header says
      // 02:35:58.
      EXPECT_EQ(TrackBlocks(Track(size, offset), bytes).ReadBlocks(0, 1, out.data()), Read::Damaged)
          << "counted from the track's start";

      Bytes swapped = file;
      // Sectors 70 and 71 change places whole, each with its matching EDC. Only the address in the
      // header can show it.
      std::swap_ranges(&swapped[70 * size], &swapped[71 * size], &swapped[71 * size]);
      MemoryBytes s(swapped);
      TrackBlocks swappedBlocks(placed, s);
      EXPECT_EQ(swappedBlocks.ReadBlocks(kDisc, kSectors, out.data()), Read::Damaged);
      EXPECT_EQ(swappedBlocks.ReadBlocks(kDisc + 70, 1, out.data()), Read::Damaged);
      EXPECT_EQ(swappedBlocks.ReadBlocks(kDisc + 71, 1, out.data()), Read::Damaged);
      // The text counts from the track's first sector, so it says 71 although block kDisc + 71 was
      // asked for.
      EXPECT_EQ(swappedBlocks.FaultText(),
                "sector 71 of the track, at byte " + std::to_string(71 * size) +
                    " of its file: its header gives the address of another sector");
      // The blocks on both sides of the swapped pair still read: 0 to 69 and 72 to 119.
      EXPECT_EQ(swappedBlocks.ReadBlocks(kDisc, 70, out.data()), Read::Done);
      EXPECT_EQ(swappedBlocks.ReadBlocks(kDisc + 72, kSectors - 72, out.data()), Read::Done);

      Bytes twice = file;
      // Sector 71 becomes a copy of sector 70. The one in its own place is good; the copy carries
      // the address of block 70 and is refused.
      std::copy(&twice[70 * size], &twice[71 * size], &twice[71 * size]);
      MemoryBytes t(twice);
      TrackBlocks twiceBlocks(placed, t);
      EXPECT_EQ(twiceBlocks.ReadBlocks(kDisc + 70, 1, out.data()), Read::Done);
      EXPECT_EQ(twiceBlocks.ReadBlocks(kDisc + 71, 1, out.data()), Read::Damaged);
    }
  }
}

// The blocks a track has, from its numbers and its file's size.
TEST(TrackBlocks, CountsWholeSectorsOfTheTrack) {
  // The count is the bytes from firstByte to the file's end divided by the sector size, rounded
  // down, and no more than a stated sector count. An odd first byte of 100 leaves 20380 bytes,
  // which is 9 sectors of 2048. A first byte at or past the end gives 0, where a plain subtraction
  // would wrap to a huge number.
  const struct {
    const char* name;
    DataTrack track;
    uint64_t fileBytes;
    uint64_t blocks;
  } cases[] = {
      {"to the file's end", Track(2352, 16), 10 * 2352, 10},
      {"a partial sector at the end", Track(2352, 16), 10 * 2352 + 2351, 10},
      {"from the second sector", Track(2352, 16, 2352), 10 * 2352, 9},
      {"an odd first byte", Track(2048, 0, 100), 10 * 2048, 9},
      {"the sector count", Track(2352, 16, 0, 4), 10 * 2352, 4},
      {"a count past the file", Track(2352, 16, 0, 400), 10 * 2352, 10},
      {"first byte at the end", Track(2336, 8, 10 * 2336), 10 * 2336, 0},
      {"first byte past the end", Track(2336, 8, ~uint64_t{0}), 10 * 2336, 0},
      {"no form", Track(2352, 8), 10 * 2352, 0},
  };
  // One buffer for all cases, as large as the largest of them; each case shows only its first
  // fileBytes bytes.
  Bytes file(10 * 2352 + 2351);
  for (const auto& c : cases) {
    MemoryBytes bytes(file.data(), static_cast<size_t>(c.fileBytes));
    EXPECT_EQ(TrackBlocks(c.track, bytes).blocks(), c.blocks) << c.name;
  }
}

TEST(TrackBlocks, ReadsOnlyInsideTheTrack) {
  using Read = TrackBlocks::Read;
  Bytes file = MakeTrack(2048, 0, 8);
  MemoryBytes bytes(file);
  // The track is a window of five sectors that starts one sector into the file. The sectors before
  // and after it exist, so a read past the window would find bytes and has to be stopped by the
  // track's own numbers.
  TrackBlocks blocks(Track(2048, 0, 2048, 5), bytes);  // blocks 1 to 5 of the file
  Bytes out(8 * kBlockSize);
  EXPECT_EQ(blocks.ReadBlocks(0, 5, out.data()), Read::Done);
  EXPECT_TRUE(HoldsData(out.data(), 1));
  EXPECT_TRUE(HoldsData(out.data() + 4 * kBlockSize, 5));
  // Reading no blocks right at the end is fine; one block from there is not.
  EXPECT_EQ(blocks.ReadBlocks(5, 0, out.data()), Read::Done);
  EXPECT_EQ(blocks.ReadBlocks(5, 1, out.data()), Read::Missing);
  EXPECT_EQ(blocks.ReadBlocks(4, 2, out.data()), Read::Missing);
  // Start plus count would wrap here: the largest 64-bit number and 2 give 1, and in 32 bits 1 and
  // the largest count give 0. Both would look like small, valid ranges if only the sum were
  // compared.
  EXPECT_EQ(blocks.ReadBlocks(~uint64_t{0}, 2, out.data()), Read::Missing);
  EXPECT_EQ(blocks.ReadBlocks(1, ~uint32_t{0}, out.data()), Read::Missing);
}

// Bytes that count the reads asked of them and fail those from `failFrom` on.
class CountedBytes final : public ByteSource {
 public:
  // A failFrom of ~0 stands for a source that does not fail.
  CountedBytes(const Bytes& bytes, uint64_t failFrom) : bytes_(bytes), failFrom_(failFrom) {}
  uint64_t size() const override { return bytes_.size(); }
  bool ReadAt(uint64_t offset, uint8_t* out, size_t count) const override {
    ++reads;
    // A read is refused whole if it reaches past the limit; one that ends exactly there succeeds.
    // The count above includes refused reads.
    if (offset + count > failFrom_) return false;
    return bytes_.ReadAt(offset, out, count);
  }
  // ReadAt is const in the interface, so the counter has to be mutable.
  mutable int reads = 0;

 private:
  MemoryBytes bytes_;
  uint64_t failFrom_;
};

TEST(TrackBlocks, ReadsManySectorsAtATime) {
  using Read = TrackBlocks::Read;
  constexpr uint64_t kSectors = 200;
  for (uint32_t offset : {16u, 24u}) {
    SCOPED_TRACE(offset);
    Bytes file = MakeTrack(2352, offset, kSectors);
    Bytes out(kSectors * kBlockSize);
    CountedBytes counted(file, ~uint64_t{0});
    TrackBlocks blocks(Track(2352, offset), counted);
    ASSERT_EQ(blocks.ReadBlocks(0, kSectors, out.data()), Read::Done);
    for (uint64_t b = 0; b < kSectors; ++b) ASSERT_TRUE(HoldsData(&out[b * kBlockSize], b)) << b;
    // 200 sectors at 64 a read are three full reads and a rest of 8, so four. Reading sector by
    // sector would take 200.
    EXPECT_LE(counted.reads, 4);  // 64 sectors a read, at least

    // With batches of 64, sector 130 lies in the one from 128 to 191. The fault must be found
    // there too, and the sectors on both sides of it must still be readable.
    file[130 * 2352 + 500] ^= 1;  // in the third batch
    MemoryBytes damaged(file);
    TrackBlocks again(Track(2352, offset), damaged);
    EXPECT_EQ(again.ReadBlocks(0, kSectors, out.data()), Read::Damaged);
    EXPECT_EQ(again.ReadBlocks(0, 130, out.data()), Read::Done);
    EXPECT_EQ(again.ReadBlocks(131, kSectors - 131, out.data()), Read::Done);

    // The source stops after sector 99, before the damaged sector 130 is reached. Bytes that
    // cannot be had are reported as Missing, which a caller can tell from Damaged; the 100 sectors
    // up to the limit read normally.
    CountedBytes failing(file, 100 * 2352);
    TrackBlocks cut(Track(2352, offset), failing);
    EXPECT_EQ(cut.ReadBlocks(0, kSectors, out.data()), Read::Missing);
    EXPECT_EQ(cut.ReadBlocks(0, 100, out.data()), Read::Done);
  }
}

// ------------------------------------------------------------ bare tracks

TEST(BareTrack, IsFoundByItsVolumeDescriptorInEachForm) {
  const struct {
    uint32_t size, offset;
  } forms[] = {{2048, 0}, {2352, 16}, {2352, 24}, {2336, 8}, {2448, 16}, {2448, 24}};
  for (const auto& f : forms) {
    SCOPED_TRACE(std::to_string(f.size) + "/" + std::to_string(f.offset));
    // A volume descriptor stands in block 16, so 18 sectors hold it and one ordinary block behind
    // it.
    Bytes file = MakeTrack(f.size, f.offset, 18);
    // The type 1, the letters CD001 and the version 1. The literal is split because the C, a hex
    // digit, would otherwise join the escape before it. The EDC is not computed again, so finding
    // the volume does not depend on a sound EDC.
    std::memcpy(&file[16 * f.size + f.offset],
                "\x01"
                "CD001\x01",
                7);
    MemoryBytes bytes(file);
    DataTrack track;
    // What the caller left in the track must not survive: the name and the first byte are checked
    // to be reset.
    track.file = "left over";
    track.firstByte = 9;
    ASSERT_TRUE(DetectBareTrack(bytes, track));
    EXPECT_EQ(track.sectorSize, f.size);
    EXPECT_EQ(track.dataOffset, f.offset);
    EXPECT_EQ(track.firstByte, 0u);
    EXPECT_EQ(track.sectorCount, 0u);
    EXPECT_EQ(track.file, "");

    if (f.size == 2352 || f.size == 2448) {
      Bytes noSync = file;
      // In the raw forms the seven bytes alone are not enough: the sector must also begin with the
      // sync pattern and name the mode that fits the offset.
      noSync[16 * f.size + 3] = 0;
      MemoryBytes b(noSync);
      EXPECT_FALSE(DetectBareTrack(b, track)) << "no sync pattern";
      Bytes otherMode = file;
      otherMode[16 * f.size + 15] = f.offset == 16 ? 2 : 1;
      MemoryBytes m(otherMode);
      EXPECT_FALSE(DetectBareTrack(m, track)) << "the mode byte names the other offset";
    }
    // Behind the 150 sectors of a stored pregap (a sheet's INDEX 00), and
    // read from there with each sector's own address.
    Bytes stored(150 * f.size, 0);
    stored.insert(stored.end(), file.begin(), file.end());
    MemoryBytes withPregap(stored);
    ASSERT_TRUE(DetectBareTrack(withPregap, track));
    EXPECT_EQ(track.sectorSize, f.size);
    EXPECT_EQ(track.dataOffset, f.offset);
    EXPECT_EQ(track.firstByte, 150u * f.size);
    Bytes block(kBlockSize);
    // Block 17 is read because sector 16 no longer matches its EDC. Its header still says
    // 00:02:17, so it is accepted only if numbering begins behind the pregap.
    EXPECT_EQ(TrackBlocks(track, withPregap).ReadBlocks(17, 1, block.data()),
              TrackBlocks::Read::Done);
    EXPECT_TRUE(HoldsData(block.data(), 17));
    // Dropping the first sector leaves 149 in front. Only the two known places are searched, so
    // the descriptor one sector off is not found.
    MemoryBytes otherPregap(stored.data() + f.size, stored.size() - f.size);
    EXPECT_FALSE(DetectBareTrack(otherPregap, track)) << "a pregap of 149 sectors";

    Bytes noVolume = file;
    noVolume[16 * f.size + f.offset + 1] = 'X';
    MemoryBytes v(noVolume);
    EXPECT_FALSE(DetectBareTrack(v, track)) << "no CD001";
    // The file ends three bytes into the descriptor, so the comparison must notice the missing
    // bytes and not read on.
    MemoryBytes cut(file.data(), 16 * f.size + f.offset + 3);
    EXPECT_FALSE(DetectBareTrack(cut, track)) << "cut short in the descriptor";
  }
  MemoryBytes empty(nullptr, 0);
  DataTrack track;
  EXPECT_FALSE(DetectBareTrack(empty, track));
}

// ------------------------------------------------------------ names

TEST(ConfinedName, KeepsNamesInTheSheetsFolder) {
  // A name is split at both kinds of slash, since sheets come from either system, and is good only
  // if every part names something inside the folder. Refused are absolute names, drives (also
  // c:x.bin, which has no slash), empty parts, and parts made of dots, with or without a space
  // behind them. Dots within a name, or in front of one, are allowed.
  const struct {
    const char* name;
    bool confined;
    std::vector<std::string> parts;
  } cases[] = {
      {"Zn (Germany) (Track 01).bin", true, {"Zn (Germany) (Track 01).bin"}},
      {"bin/Zn.bin", true, {"bin", "Zn.bin"}},
      {"bin\\Zn.bin", true, {"bin", "Zn.bin"}},
      {"a..b.bin", true, {"a..b.bin"}},
      {".hidden.bin", true, {".hidden.bin"}},
      {"", false, {}},
      {"/etc/passwd", false, {}},
      {"\\\\server\\share\\x.bin", false, {}},
      {"C:\\x.bin", false, {}},
      {"c:x.bin", false, {}},
      {"../x.bin", false, {}},
      {"bin/../../x.bin", false, {}},
      {"bin\\..\\x.bin", false, {}},
      {"./x.bin", false, {}},
      {"bin//x.bin", false, {}},
      {"bin/", false, {}},
      {".. /x.bin", false, {}},  // Windows trims the space: ".."
      {"...", false, {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> parts;
    EXPECT_EQ(ConfinedName(c.name, parts), c.confined) << c.name;
    if (c.confined) {
      // The parts count only when the name is accepted; after a refusal they are not looked at.
      EXPECT_EQ(parts, c.parts) << c.name;
    }
  }
  std::vector<std::string> parts;
  // The length is given, since a string built from the literal alone would end at the NUL and be
  // the harmless name x.
  EXPECT_FALSE(ConfinedName(std::string("x\0.bin", 6), parts)) << "a NUL";
}

// A name of a sheet written on a western Windows, in UTF-8.
TEST(Windows1252Name, ReadsTheCodePage) {
  // Byte 0xFC is U+00FC, two bytes in UTF-8. The literals are split before the d because it is a
  // hex digit.
  EXPECT_EQ(zn::cdimage::Windows1252Name("Zn S\xFC"
                                         "d (Track 1).bin"),
            "Zn S\xC3\xBC"
            "d (Track 1).bin");
  // From 0xA0 on the code page agrees with Unicode, but 0x80 to 0x9F need a table: 0x80 is U+20AC,
  // three bytes in UTF-8, and 0x8A is U+0160.
  EXPECT_EQ(zn::cdimage::Windows1252Name("\x80 \x8A\x9F \xA0\xFF"),
            "\xE2\x82\xAC \xC5\xA0\xC5\xB8 \xC2\xA0\xC3\xBF");  // euro, S and Y with marks
  EXPECT_EQ(zn::cdimage::Windows1252Name("\x81"), "\xC2\x81");  // a byte it leaves open
  EXPECT_EQ(zn::cdimage::Windows1252Name("bin/zn.bin"), "bin/zn.bin");
}

// ------------------------------------------------------------ text sheets

struct SheetCase {
  const char* name;
  // A std::string rather than a C string, because some sheets contain NUL bytes and have to reach
  // the reader at full length.
  std::string text;
  bool ok;
  DataTrack track;       // when ok
  std::string why = "";  // when not
};

DataTrack Named(const char* file, uint32_t size, uint32_t offset, uint64_t first = 0,
                uint64_t count = 0) {
  DataTrack t = Track(size, offset, first, count);
  t.file = file;
  return t;
}

// Runs each sheet through `read` and compares the track when it succeeds, or the exact text of the
// reason when it fails. The reason is part of what is tested: changing the wording in a reader
// means changing it here.
void ExpectSheets(const std::vector<SheetCase>& cases,
                  const std::function<bool(const ByteSource&, DataTrack&, std::string&)>& read) {
  for (const SheetCase& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryBytes bytes(reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size());
    DataTrack track;
    std::string why;
    bool ok = read(bytes, track, why);
    // Prints the reader's reason if a good sheet was refused, and leaves this helper, since the
    // fields checked below would mean nothing.
    ASSERT_EQ(ok, c.ok) << why;
    if (ok) {
      EXPECT_EQ(track.file, c.track.file);
      EXPECT_EQ(track.firstByte, c.track.firstByte);
      EXPECT_EQ(track.sectorSize, c.track.sectorSize);
      EXPECT_EQ(track.dataOffset, c.track.dataOffset);
      EXPECT_EQ(track.sectorCount, c.track.sectorCount);
      // Beyond the expected numbers, what a reader accepts must be a form that TrackBlocks can
      // read.
      EXPECT_TRUE(ValidTrack(track));
    } else {
      EXPECT_EQ(why, c.why);
    }
  }
}

std::string Repeated(const std::string& text, int times) {
  std::string s;
  for (int i = 0; i < times; ++i) s += text;
  return s;
}

// Sessions are looked at from the last backwards: the data track comes from the last one that has
// any, and within it the first data track is taken. An audio-only last session therefore gives way
// to the one before it. Audio tracks are passed over, and even a name leading out of the folder is
// accepted for them, since their files are not opened.
TEST(CueSheet, ReadsTheFirstDataTrackOfTheLastSession) {
  const std::string track1 = "FILE \"a.bin\" BINARY\n  TRACK 01 ";
  // A time becomes a sector number and then a byte: INDEX 01 at 00:02:00 is sector 150, byte
  // 352800 of 2352-byte sectors. When tracks of different sizes share a file, each stretch counts
  // with its own size: 750 audio sectors * 2352 + 150 * 2048. A track ends at the next one's INDEX
  // 00, or its INDEX 01 if it has no 00; from 00:12:00 to 00:20:00 are 8 * 75 = 600 sectors.
  // Without a next track in the file the count stays 0.
  const std::vector<SheetCase> cases = {
      {"MODE1/2352", track1 + "MODE1/2352\n    INDEX 01 00:00:00\n", true,
       Named("a.bin", 2352, 16)},
      {"MODE1/2048", track1 + "MODE1/2048\n    INDEX 01 00:00:00\n", true, Named("a.bin", 2048, 0)},
      {"MODE2/2336", track1 + "MODE2/2336\n    INDEX 01 00:00:00\n", true, Named("a.bin", 2336, 8)},
      {"MODE2/2352", track1 + "MODE2/2352\n    INDEX 01 00:00:00\n", true,
       Named("a.bin", 2352, 24)},
      {"INDEX 00: the pregap is in the file",
       track1 + "MODE1/2352\n    INDEX 00 00:00:00\n    INDEX 01 00:02:00\n", true,
       Named("a.bin", 2352, 16, 150 * 2352)},
      {"PREGAP: not in the file",
       track1 + "MODE1/2048\n    PREGAP 00:02:00\n    INDEX 01 00:00:00\n", true,
       Named("a.bin", 2048, 0)},
      {"ends where the next track of its file begins",
       track1 + "MODE1/2048\n INDEX 01 00:00:00\n TRACK 02 AUDIO\n INDEX 00 01:00:00\n"
                " INDEX 01 01:02:00\n",
       true, Named("a.bin", 2048, 0, 0, 60 * 75)},
      {"after an audio track of the same file: its 2352-byte sectors in front",
       track1 + "AUDIO\n INDEX 01 00:00:00\n TRACK 02 MODE1/2048\n INDEX 00 00:10:00\n"
                " INDEX 01 00:12:00\n TRACK 03 AUDIO\n INDEX 01 00:20:00\n",
       true, Named("a.bin", 2048, 0, 750 * 2352 + 150 * 2048, 8 * 75)},
      {"a file per track, the data track second: times from its own file",
       "FILE \"Zn (Germany) (Track 01).bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
       "FILE \"Zn (Germany) (Track 02).bin\" BINARY\nTRACK 02 MODE2/2352\nINDEX 00 00:00:00\n"
       "INDEX 01 00:02:00\nFILE \"Zn (Germany) (Track 03).bin\" BINARY\nTRACK 03 AUDIO\n"
       "INDEX 01 00:00:00\n",
       true, Named("Zn (Germany) (Track 02).bin", 2352, 24, 150 * 2352)},
      {"byte-order mark, CR LF, tabs, lower case",
       "\xEF\xBB\xBF"
       "file \"bin\\x y.bin\" binary\r\n\ttrack 01 mode1/2352\r\n\t\tindex 01 "
       "00:00:00\r\n",
       true, Named("bin/x y.bin", 2352, 16)},
      {"CR alone at the line ends",
       "FILE \"a.bin\" BINARY\rTRACK 01 MODE1/2352\rINDEX 01 00:00:00\r", true,
       Named("a.bin", 2352, 16)},
      {"an unquoted name with spaces",
       "FILE my disc.bin BINARY\nTRACK 1 MODE1/2352\nINDEX 1 0:0:0\n", true,
       Named("my disc.bin", 2352, 16)},
      {"a name without a type", "FILE \"x.iso\"\nTRACK 01 MODE1/2048\nINDEX 01 00:00:00\n", true,
       Named("x.iso", 2048, 0)},
      {"GOG's .ins",
       "FILE \"GAME.GOG\" BINARY\r\nTRACK 01 MODE1/2352\r\nINDEX 01 00:00:00\r\n"
       "FILE \"Track02.ogg\" MP3\r\nTRACK 02 AUDIO\r\nINDEX 01 00:00:00\r\n",
       true, Named("GAME.GOG", 2352, 16)},
      {"a sheet naming itself (the opener refuses it)",
       "FILE \"a.cue\" BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n", true,
       Named("a.cue", 2352, 16)},
      {"REM, CATALOG, FLAGS, ISRC, TITLE and unknown words",
       "REM COMMENT \"open quote\nCATALOG 0000000000000\nTITLE \"x\"\nFILE a.bin BINARY\n"
       "TRACK 01 MODE1/2352\nFLAGS DCP\nISRC DEXXX0000001\nSONGWRITER \"s\"\nWHATEVER\n"
       "INDEX 01 00:00:00\n",
       true, Named("a.bin", 2352, 16)},
      {"two sessions, a file each: the last session's data track, as a drive presents it",
       "REM SESSION 01\nFILE \"s1.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n"
       "REM SESSION 02\nFILE \"s2.bin\" BINARY\n  TRACK 02 MODE1/2048\n    INDEX 01 00:00:00\n",
       true, Named("s2.bin", 2048, 0)},
      {"audio, then a data session (a CD-Extra)",
       "REM SESSION 01\nFILE \"a.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\n"
       "INDEX 01 01:00:00\nrem session 02\nFILE \"d.bin\" BINARY\nTRACK 03 MODE2/2352\n"
       "INDEX 01 00:00:00\n",
       true, Named("d.bin", 2352, 24)},
      {"the last session of audio alone: the one before it",
       "REM SESSION 01\nFILE \"d.bin\" BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n"
       "TRACK 02 AUDIO\nINDEX 01 10:00:00\nREM SESSION 02\nFILE \"a.wav\" WAVE\nTRACK 03 AUDIO\n"
       "INDEX 01 00:00:00\n",
       true, Named("d.bin", 2352, 16, 0, 10 * 60 * 75)},
      {"three sessions in one file: the third's track, from its place in the file",
       track1 + "MODE1/2352\nINDEX 01 00:00:00\nREM SESSION 02\nTRACK 02 MODE1/2352\n"
                "INDEX 01 00:30:00\nREM SESSION 03\nTRACK 03 MODE1/2352\nINDEX 00 01:00:00\n"
                "INDEX 01 01:02:00\n",
       true, Named("a.bin", 2352, 16, 62 * 75 * 2352)},
      {"the largest time", track1 + "MODE1/2352\nINDEX 01 999999999:59:74\n", true,
       Named("a.bin", 2352, 16, (999999999ull * 4500 + 59 * 75 + 74) * 2352)},

      {"no data track",
       track1 + "AUDIO\nINDEX 01 00:00:00\n",
       false,
       {},
       "cue sheet has no data track"},
      {"empty", "", false, {}, "cue sheet has no data track"},
      {"binary garbage",
       std::string("\x00\x01\xFF\x80garbage\n\x7F", 14),
       false,
       {},
       "cue sheet has no data track"},
      {"an absolute name",
       "FILE \"/etc/x.bin\" BINARY\nTRACK 01 MODE1/2352\n",
       false,
       {},
       "cue sheet names a file outside its folder: /etc/x.bin"},
      {"a name out of the folder",
       "FILE \"../x.bin\" BINARY\nTRACK 01 MODE1/2352\n",
       false,
       {},
       "cue sheet names a file outside its folder: ../x.bin"},
      {"a drive",
       "FILE \"D:\\x.bin\" BINARY\nTRACK 01 MODE1/2352\n",
       false,
       {},
       "cue sheet names a file outside its folder: D:\\x.bin"},
      {"an audio track's name is not looked at",
       "FILE \"../a.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nFILE \"d.bin\" BINARY\n"
       "TRACK 02 MODE1/2352\nINDEX 01 00:00:00\n",
       true, Named("d.bin", 2352, 16)},
      {"minutes of ten digits",
       track1 + "MODE1/2352\nINDEX 01 9999999999:00:00\n",
       false,
       {},
       "damaged cue sheet: line 3"},
      {"digits past 64 bits",
       track1 + "MODE1/2352\nINDEX 01 18446744073709551617:00:00\n",
       false,
       {},
       "damaged cue sheet: line 3"},
      {"seconds of 60",
       track1 + "MODE1/2352\nINDEX 01 00:60:00\n",
       false,
       {},
       "damaged cue sheet: line 3"},
      {"frames of 75",
       track1 + "MODE1/2352\nINDEX 01 00:00:75\n",
       false,
       {},
       "damaged cue sheet: line 3"},
      {"a negative time",
       track1 + "MODE1/2352\nINDEX 01 -1:00:00\n",
       false,
       {},
       "damaged cue sheet: line 3"},
      {"TRACK before FILE",
       "TRACK 01 MODE1/2352\nINDEX 01 00:00:00\n",
       false,
       {},
       "damaged cue sheet: line 1"},
      {"INDEX before TRACK",
       "FILE a.bin BINARY\nINDEX 01 00:00:00\n",
       false,
       {},
       "damaged cue sheet: line 2"},
      {"track 100",
       "FILE a.bin BINARY\nTRACK 100 MODE1/2352\n",
       false,
       {},
       "damaged cue sheet: line 2"},
      {"an unknown mode", track1 + "MODE3/2352\n", false, {}, "damaged cue sheet: line 2"},
      {"a quote not closed",
       "FILE \"a.bin BINARY\nTRACK 01 MODE1/2352\n",
       false,
       {},
       "damaged cue sheet: line 1"},
      {"the data track has no INDEX 01",
       track1 + "MODE1/2352\nINDEX 00 00:00:00\n",
       false,
       {},
       "cue sheet's data track has no INDEX 01"},
      {"the next track begins before the data track",
       track1 + "MODE1/2352\nINDEX 01 00:10:00\nTRACK 02 AUDIO\nINDEX 01 00:05:00\n",
       false,
       {},
       "damaged cue sheet: line 5"},
      {"an index going back",
       track1 + "MODE1/2352\nINDEX 00 00:10:00\nINDEX 01 00:05:00\n",
       false,
       {},
       "damaged cue sheet: line 4"},
      {"too many files",
       Repeated("FILE a.wav WAVE\n", 101) + "FILE d.bin BINARY\nTRACK 01 MODE1/2352\n",
       false,
       {},
       "cue sheet names too many files"},
      {"too many tracks",
       "FILE a.bin BINARY\n" + Repeated("TRACK 01 AUDIO\nINDEX 01 00:00:00\n", 100),
       false,
       {},
       "cue sheet has too many tracks"},
      {"too large",
       track1 + "MODE1/2352\nINDEX 01 00:00:00\n" + std::string(kMaxSheetBytes, ' '),
       false,
       {},
       "cue sheet is too large"},
  };
  ExpectSheets(cases, ReadCueSheet);
}

TEST(TocFile, ReadsTheFirstDataTrack) {
  // START moves the beginning past a pregap in the file: 00:12:00 are 900 sectors, less 150, so
  // 750 from byte 352800. Lengths in bytes are divided by the sector size, 23520 / 2352 = 10. Two
  // pieces of one file join if the second begins where the first ends, 75 * 2352 = 176400. A
  // sub-channel adds 96 bytes, which turns 2352 into 2448 but 2048 into 2144, a size that is
  // refused.
  const std::vector<SheetCase> cases = {
      {"MODE1", "CD_ROM\nTRACK MODE1\nDATAFILE \"a.iso\" 00:10:00\n", true,
       Named("a.iso", 2048, 0, 0, 750)},
      {"MODE1_RAW to the file's end", "TRACK MODE1_RAW\nDATAFILE \"a.bin\"\n", true,
       Named("a.bin", 2352, 16)},
      {"MODE2_RAW", "TRACK MODE2_RAW\nDATAFILE \"a.bin\" 00:00:10\n", true,
       Named("a.bin", 2352, 24, 0, 10)},
      {"MODE2", "TRACK MODE2\nDATAFILE \"a.bin\"\n", true, Named("a.bin", 2336, 8)},
      {"MODE2_FORM1", "TRACK MODE2_FORM1\nDATAFILE \"a.bin\"\n", true, Named("a.bin", 2048, 0)},
      {"MODE1_RAW RW_RAW", "TRACK MODE1_RAW RW_RAW\nDATAFILE \"a.bin\"\n", true,
       Named("a.bin", 2448, 16)},
      {"MODE2_RAW RW", "TRACK MODE2_RAW RW\nDATAFILE \"a.bin\"\n", true, Named("a.bin", 2448, 24)},
      {"the pregap in the file, START behind it",
       "TRACK MODE1_RAW\nDATAFILE \"a.bin\" 00:12:00\nSTART 00:02:00\n", true,
       Named("a.bin", 2352, 16, 150 * 2352, 750)},
      {"ZERO pregap, START, then the file",
       "TRACK MODE2_RAW\nZERO MODE2_RAW RW_RAW 00:02:00\nSTART\nDATAFILE \"a.bin\" #0 23520\n",
       true, Named("a.bin", 2352, 24, 0, 10)},
      {"PREGAP", "TRACK MODE1\nPREGAP 00:02:00\nDATAFILE \"a.bin\"\n", true,
       Named("a.bin", 2048, 0)},
      {"an offset and a length in bytes", "TRACK MODE1_RAW\nDATAFILE \"a.bin\" #2352 23520\n", true,
       Named("a.bin", 2352, 16, 2352, 10)},
      {"two pieces of one file in a row",
       "TRACK MODE1_RAW\nDATAFILE \"a.bin\" 00:01:00\nDATAFILE \"a.bin\" #176400 00:01:00\n", true,
       Named("a.bin", 2352, 16, 0, 150)},
      {"an audio track first, in files of its own",
       "CD_ROM_XA\n// an enhanced CD\nTRACK AUDIO\nNO COPY\nPRE_EMPHASIS\nISRC \"DEXXX0000001\"\n"
       "FILE \"t 01.wav\" 0 00:03:00\nFILE \"t 01b.wav\" #44 0\nSTART 00:01:00\n"
       "TRACK MODE1\nDATAFILE \"d/t 02.iso\"\n",
       true, Named("d/t 02.iso", 2048, 0)},
      {"comments, CATALOG and CD_TEXT blocks",
       "// \"x\"\nCATALOG \"1234567890123\"\nCD_TEXT { LANGUAGE_MAP { 0 : EN }\n"
       "  LANGUAGE 0 { TITLE \"a } and // and \\\" in it\" SIZE_INFO { 0, 1, 2 } } }\n"
       "TRACK MODE1 // the data\nCD_TEXT { LANGUAGE 0 { TITLE \"t\" } }\n"
       "DATAFILE \"a b.iso\" // to its end\n",
       true, Named("a b.iso", 2048, 0)},
      {"a sheet naming itself", "TRACK MODE1\nDATAFILE \"a.toc\"\n", true, Named("a.toc", 2048, 0)},

      {"no data track",
       "CD_DA\nTRACK AUDIO\nFILE \"a.wav\" 0\n",
       false,
       {},
       "TOC file has no data track"},
      {"a name out of the folder",
       "TRACK MODE1\nDATAFILE \"../a.bin\"\n",
       false,
       {},
       "TOC file names a file outside its folder: ../a.bin"},
      {"an absolute name",
       "TRACK MODE1\nDATAFILE \"/a.bin\"\n",
       false,
       {},
       "TOC file names a file outside its folder: /a.bin"},
      {"a sub-channel on cooked sectors",
       "TRACK MODE1 RW\nDATAFILE \"a.bin\"\n",
       false,
       {},
       "TOC file's data track has sectors of 2144 bytes with its sub-channel"},
      {"START in the ZERO pregap",
       "TRACK MODE1\nZERO 00:02:00\nSTART 00:01:00\nDATAFILE \"a.bin\"\n",
       false,
       {},
       "TOC file's data track does not start in a file"},
      {"no file at all",
       "TRACK MODE1\nZERO 00:02:00\n",
       false,
       {},
       "TOC file's data track does not start in a file"},
      {"an unknown word",
       "CD_ROM\nTRACK MODE1\nDATAFILE \"a.bin\"\nBOGUS\n",
       false,
       {},
       "damaged TOC file: line 4"},
      {"an unknown mode", "TRACK MODE3\n", false, {}, "damaged TOC file: line 1"},
      {"a string not closed",
       "TRACK MODE1\nDATAFILE \"a.bin\n",
       false,
       {},
       "damaged TOC file: line 2"},
      {"a block not closed",
       "CD_TEXT {\n { \nTRACK MODE1\nDATAFILE \"a.bin\"\n",
       false,
       {},
       "damaged TOC file: line 1"},
      {"a brace alone", "}\nTRACK MODE1\n", false, {}, "damaged TOC file: line 1"},
      {"DATAFILE without a name",
       "TRACK MODE1\nDATAFILE a.bin\n",
       false,
       {},
       "damaged TOC file: line 2"},
      {"an offset past 15 digits",
       "TRACK MODE1\nDATAFILE \"a.bin\" #18446744073709551617\n",
       false,
       {},
       "damaged TOC file: line 2"},
      {"a length of 60 seconds",
       "TRACK MODE1\nDATAFILE \"a.bin\" 00:60:00\n",
       false,
       {},
       "damaged TOC file: line 2"},
      {"a piece behind one of no length",
       "TRACK MODE1\nDATAFILE \"a.bin\"\nDATAFILE \"b.bin\"\n",
       false,
       {},
       "damaged TOC file: line 3"},
      {"too many tracks",
       Repeated("TRACK AUDIO\nSILENCE 00:00:01\n", 100),
       false,
       {},
       "TOC file has too many tracks"},
      {"too many files",
       "TRACK AUDIO\n" + Repeated("FILE \"a.wav\" 0 1\n", 101),
       false,
       {},
       "TOC file names too many files"},
  };
  // The same checks as for the cue sheets; the reader already has the signature the helper calls.
  ExpectSheets(cases, ReadTocFile);
}

// A CloneCD sheet: the [CloneCD] and [Disc] sections, then `entries` ([Entry n] bodies), then
// `tail`.
std::string Ccd(const std::vector<std::string>& entries, const std::string& tail = "") {
  std::string s =
      "[CloneCD]\r\nVersion=3\r\n[Disc]\r\nTocEntries=" + std::to_string(entries.size()) +
      "\r\nSessions=1\r\nDataTracksScrambled=0\r\n";
  // Entries are numbered from 0 in the order given, and the TocEntries value above always agrees
  // with their number.
  for (size_t i = 0; i < entries.size(); ++i)
    s += "[Entry " + std::to_string(i) + "]\r\nSession=1\r\n" + entries[i];
  return s + tail;
}

// Point and control are passed as text, so a case can write them in hex, in decimal or as
// something that is no number.
std::string CcdEntry(const char* point, const char* control, long plba) {
  return std::string("Point=") + point + "\r\nADR=0x01\r\nControl=" + control +
         "\r\nPLBA=" + std::to_string(plba) + "\r\n";
}

TEST(CcdSheet, ReadsTheFirstDataTrack) {
  // Point 0xa0 is a table entry and not a track, although its control value says data; a sheet
  // with nothing else has no data track.
  const std::string a0 =
      "Point=0xa0\nADR=0x01\nControl=0x04\nPMin=1\nPSec=0\nPFrame=0\nPLBA=4350\n";
  // Point 0xa2 gives the start of the lead-out, which is where the last track ends.
  const std::string leadOut = CcdEntry("0xa2", "0x00", 9000);
  // The length runs to the next track's INDEX 0 if the sheet gives it (5850 and not 6000),
  // otherwise to the next start or the lead-out: 7000 - 5000 = 2000. Without a MODE line the track
  // counts as Mode 1. An address in minutes, seconds and frames includes the 150 sectors before
  // block 0, so 0:4:0 is 300 - 150 = 150. The comment case cuts 11 characters, the heading and its
  // line end, because it writes its own.
  const std::vector<SheetCase> cases = {
      {"a data track, then audio with its pregap",
       Ccd({a0, leadOut, CcdEntry("0x01", "0x04", 0), CcdEntry("0x02", "0x00", 6000)},
           "[TRACK 1]\nMODE=1\nINDEX 1=0\n[TRACK 2]\nMODE=0\nINDEX 0=5850\nINDEX 1=6000\n"),
       true, Named("x.img", 2352, 16, 0, 5850)},
      {"Mode 2, to the lead-out",
       Ccd({a0, leadOut, CcdEntry("0x01", "0x04", 0)}, "[TRACK 1]\nMODE=2\nINDEX 1=0\n"), true,
       Named("x.img", 2352, 24, 0, 9000)},
      {"audio first",
       Ccd({CcdEntry("1", "0", 0), CcdEntry("2", "0x4", 5000), CcdEntry("0xA2", "0", 7000)}), true,
       Named("x.img", 2352, 16, 5000ull * 2352, 2000)},
      {"an address in PMin, PSec and PFrame",
       Ccd({"Point=0x01\nADR=0x01\nControl=0x04\nPMin=0\nPSec=4\nPFrame=0\n"}), true,
       Named("x.img", 2352, 16, 150ull * 2352)},
      {"the largest address", Ccd({CcdEntry("0x01", "0x04", 999999999)}), true,
       Named("x.img", 2352, 16, 999999999ull * 2352)},
      {"; comments and blank lines",
       "[CloneCD]\n; a comment\n\n" + Ccd({CcdEntry("0x01", "0x04", 0)}).substr(11), true,
       Named("x.img", 2352, 16)},

      {"no data track",
       Ccd({CcdEntry("0x01", "0x00", 0), leadOut}),
       false,
       {},
       "CloneCD sheet has no data track"},
      {"only the A0 entry says data", Ccd({a0}), false, {}, "CloneCD sheet has no data track"},
      {"no [CloneCD]", "[Disc]\nSessions=1\n", false, {}, "not a CloneCD sheet"},
      {"empty", "", false, {}, "not a CloneCD sheet"},
      {"a line that is no key",
       Ccd({CcdEntry("0x01", "0x04", 0)}) + "garbage\n",
       false,
       {},
       "damaged CloneCD sheet: line 13"},
      {"a key before any section",
       "Version=3\n[CloneCD]\n",
       false,
       {},
       "damaged CloneCD sheet: line 1"},
      {"a section not closed", "[CloneCD\n", false, {}, "damaged CloneCD sheet: line 1"},
      {"a bad number",
       Ccd({CcdEntry("0xZZ", "0x04", 0)}),
       false,
       {},
       "damaged CloneCD sheet: line 7"},
      {"a number of ten digits",
       Ccd({CcdEntry("0x01", "0x04", 9999999999)}),
       false,
       {},
       "damaged CloneCD sheet: line 7"},
      {"a data track before the disc's start",
       Ccd({CcdEntry("0x01", "0x04", -150)}),
       false,
       {},
       "damaged CloneCD sheet: line 7"},
      {"scrambled data tracks",
       "[CloneCD]\nVersion=3\n[Disc]\nDataTracksScrambled=1\n[Entry 0]\n" +
           CcdEntry("0x01", "0x04", 0),
       false,
       {},
       "CloneCD sheet's data tracks are scrambled"},
      {"a mode that is none",
       Ccd({CcdEntry("0x01", "0x04", 0)}, "[TRACK 1]\nMODE=3\n"),
       false,
       {},
       "damaged CloneCD sheet: line 7"},
      {"too large",
       Ccd({CcdEntry("0x01", "0x04", 0)}) + std::string(kMaxSheetBytes, '\n'),
       false,
       {},
       "CloneCD sheet is too large"},
  };
  // This kind of sheet does not name its image, so the caller passes the name; the lambda fits
  // that to the helper's signature.
  ExpectSheets(cases, [](const ByteSource& sheet, DataTrack& track, std::string& why) {
    return ReadCcdSheet(sheet, "x.img", track, why);
  });
  const std::string text = "[CloneCD]\n[Entry 0]\nPoint=1\nControl=4\nPLBA=0\n";
  MemoryBytes sheet(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  DataTrack track;
  std::string why;
  // The name from the caller goes through the same folder check as a name in a sheet, and a
  // backslash in it comes back as a slash.
  EXPECT_FALSE(ReadCcdSheet(sheet, "../x.img", track, why));
  EXPECT_EQ(why, "CloneCD sheet names a file outside its folder: ../x.img");
  EXPECT_TRUE(ReadCcdSheet(sheet, "bin\\x.img", track, why)) << why;
  EXPECT_EQ(track.file, "bin/x.img");
}

// ------------------------------------------------------------ binary sheets

void PutLe(Bytes& b, size_t at, uint64_t v, int bytes) {
  if (b.size() < at + bytes) b.resize(at + bytes, 0);
  for (int i = 0; i < bytes; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// An Alcohol descriptor of one session: its track blocks at 0x70, each
// with an extra block (pregap, length) and a footer naming `name`.
struct MdsTrack {
  // The point is the track's number; values such as 0xA0 are table entries that are no track.
  uint8_t mode, point;
  uint16_t size;
  // The start is a sector number on the disc and the offset below a byte in the data file. Where
  // the extra block is missing, the next track's start gives the length.
  uint32_t start;
  uint64_t offset;
  uint32_t length;  // in the extra block
};
Bytes Mds(const std::vector<MdsTrack>& tracks, const std::string& name = "*.mdf",
          bool wide = false) {
  Bytes m;
  const char kSignature[] = "MEDIA DESCRIPTOR";
  m.assign(kSignature, kSignature + 16);
  // Stored low byte first, so the byte at 0x10 is the major version, 1, and the next one the
  // minor, 3.
  PutLe(m, 0x10, 0x0301, 2);  // version 1.3
  PutLe(m, 0x14, 1, 2);
  // The header gives the place of the session block, 0x58; that block gives the number of track
  // blocks in one byte and their place, 0x70.
  PutLe(m, 0x50, 0x58, 4);
  PutLe(m, 0x58 + 0x0A, tracks.size(), 1);
  PutLe(m, 0x58 + 0x14, 0x70, 4);
  // The 80-byte track blocks are followed by the 8-byte extra blocks, one for each track, and then
  // by one footer that the tracks share. With two tracks the extra blocks begin at 272 and the
  // footer at 288.
  size_t extra = 0x70 + 80 * tracks.size(), footer = extra + 8 * tracks.size();
  for (size_t t = 0; t < tracks.size(); ++t) {
    size_t at = 0x70 + 80 * t;
    const MdsTrack& k = tracks[t];
    PutLe(m, at, k.mode, 1);
    PutLe(m, at + 4, k.point, 1);
    // A length of 0 stands for a track without an extra block: its pointer is 0, though the eight
    // bytes are still laid out so that the other offsets stay simple.
    PutLe(m, at + 0x0C, k.length ? extra + 8 * t : 0, 4);
    PutLe(m, at + 0x10, k.size, 2);
    PutLe(m, at + 0x24, k.start, 4);
    PutLe(m, at + 0x28, k.offset, 8);
    PutLe(m, at + 0x30, 1, 4);
    PutLe(m, at + 0x34, footer, 4);
    PutLe(m, extra + 8 * t + 4, k.length, 4);
  }
  // The footer takes 16 bytes and points right behind itself, at the name.
  PutLe(m, footer, footer + 16, 4);
  PutLe(m, footer + 4, wide ? 1 : 0, 4);
  // Also brings the buffer to exactly footer + 16 bytes, so the name appended next lands where the
  // footer points.
  PutLe(m, footer + 12, 0, 4);
  // In the wide form each character is followed by a zero byte, which is UTF-16 with the low byte
  // first. That holds for the plain ASCII names used here.
  for (char c : name) m.insert(m.end(), wide ? 2 : 1, 0), m[m.size() - (wide ? 2 : 1)] = c;
  // The terminator is as wide as a character. It is the last thing in the descriptor, so cutting
  // off one byte gives a name with no end.
  m.insert(m.end(), wide ? 2 : 1, 0);
  return m;
}

// The counterpart of SheetCase for descriptors that are built as bytes.
struct BinaryCase {
  const char* name;
  Bytes bytes;
  bool ok;
  DataTrack track;
  std::string why = "";
};

// Turns the bytes into a string of the same length, zeros included, and leaves the checking to
// ExpectSheets, one case at a time.
void ExpectBinary(const std::vector<BinaryCase>& cases,
                  const std::function<bool(const ByteSource&, DataTrack&, std::string&)>& read) {
  for (const BinaryCase& c : cases) {
    SheetCase s{c.name, std::string(c.bytes.begin(), c.bytes.end()), c.ok, c.track, c.why};
    ExpectSheets({s}, read);
  }
}

// Takes the buffer by value, so a case can damage one field and leave the sound descriptor it
// shares with the others unchanged.
Bytes With(Bytes b, size_t at, uint64_t v, int bytes) {
  PutLe(b, at, v, bytes);
  return b;
}

TEST(MdsFile, ReadsTheFirstDataTrack) {
  // Mode 0xA9 is audio and 0xAA is Mode 1. The first entry has point 0xA0 and must be passed over.
  const MdsTrack a0{0x00, 0xA0, 0, 0, 0, 0}, audio{0xA9, 1, 2352, 0, 0, 1000},
      mode1{0xAA, 1, 2352, 0, 0, 5000};
  // Three blocks: the table entry at 0x70, the data track 80 bytes on and the audio track behind
  // it. The damaged cases write at 0x70 + 80 plus a field's offset and so hit the data track.
  const Bytes plain = Mds({a0, mode1, {0xA9, 2, 2352, 5150, 5150ull * 2352, 300}});
  // A name of "*.mdf" takes the descriptor's own stem in place of the star. Without an extra block
  // the track runs to the next one's start, 777 sectors, and with no next track the count is 0.
  // The damaged cases put a count or pointer past the end: 0xFF track blocks would need 20400
  // bytes, and pointers close to the 32-bit limit would wrap if a size were added to them in 32
  // bits.
  const std::vector<BinaryCase> cases = {
      {"Mode 1, 2352, \"*.mdf\"", plain, true, Named("Zn (Germany).mdf", 2352, 16, 0, 5000)},
      {"Mode 2 Form 1 with sub-channel, after audio, named in UTF-16",
       Mds({audio, {0xEC, 2, 2448, 1150, 1150ull * 2448, 400}}, "bin\\zn.mdf", true), true,
       Named("bin/zn.mdf", 2448, 24, 1150ull * 2448, 400)},
      {"Mode 2, 2048", Mds({{0xAB, 1, 2048, 0, 0, 0}}), true, Named("Zn (Germany).mdf", 2048, 0)},
      {"no extra block: up to the next track",
       Mds({{0xAA, 1, 2352, 0, 0, 0}, {0xA9, 2, 2352, 777, 777ull * 2352, 10}}), true,
       Named("Zn (Germany).mdf", 2352, 16, 0, 777)},
      {"a name of its own", Mds({mode1}, "Other.mdf"), true, Named("Other.mdf", 2352, 16, 0, 5000)},

      {"audio only", Mds({audio}), false, {}, "Alcohol descriptor has no data track"},
      {"Mode 2 Form 2 only",
       Mds({{0xAD, 1, 2352, 0, 0, 9}}),
       false,
       {},
       "Alcohol descriptor has no data track"},
      {"no signature", With(plain, 0, 'm', 1), false, {}, "not an Alcohol descriptor"},
      {"cut in the header",
       Bytes(plain.begin(), plain.begin() + 0x57),
       false,
       {},
       "not an Alcohol descriptor"},
      {"version 2",
       With(plain, 0x10, 2, 1),
       false,
       {},
       "Alcohol descriptor of version 2 is not read"},
      {"sessions past the end",
       With(plain, 0x50, 0xFFFFFFF0, 4),
       false,
       {},
       "damaged Alcohol descriptor: sessions"},
      {"too many sessions",
       With(plain, 0x14, 0xFFFF, 2),
       false,
       {},
       "damaged Alcohol descriptor: sessions"},
      {"track blocks past the end",
       With(plain, 0x58 + 0x0A, 0xFF, 1),
       false,
       {},
       "damaged Alcohol descriptor: track blocks"},
      {"cut in the track blocks",
       Bytes(plain.begin(), plain.begin() + 0x70 + 100),
       false,
       {},
       "damaged Alcohol descriptor: track blocks"},
      {"a sector size that is none",
       With(plain, 0x70 + 80 + 0x10, 2340, 2),
       false,
       {},
       "damaged Alcohol descriptor: sector size"},
      {"an extra block past the end",
       With(plain, 0x70 + 80 + 0x0C, 0xFFFFFFFF, 4),
       false,
       {},
       "damaged Alcohol descriptor: extra block"},
      {"a footer past the end",
       With(plain, 0x70 + 80 + 0x34, 0xFFFFFFFC, 4),
       false,
       {},
       "damaged Alcohol descriptor: file name block"},
      {"a name with no end",
       Bytes(plain.begin(), plain.end() - 1),
       false,
       {},
       "damaged Alcohol descriptor: file name"},
      {"a name out of the folder",
       Mds({mode1}, "../x.mdf"),
       false,
       {},
       "Alcohol descriptor names a file outside its folder: ../x.mdf"},
      {"an absolute name",
       Mds({mode1}, "/x.mdf", true),
       false,
       {},
       "Alcohol descriptor names a file outside its folder: /x.mdf"},
  };
  // The stem is passed in because the descriptor's bytes do not contain its own file name.
  ExpectBinary(cases, [](const ByteSource& sheet, DataTrack& track, std::string& why) {
    return ReadMdsFile(sheet, "Zn (Germany)", track, why);
  });
}

// Appends, highest byte first, where PutLe writes at a place: the chunks are built front to back,
// so the order of the calls is the layout.
void PutBe(Bytes& b, uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The length in the header is a parameter of its own, so a case can state one that the body does
// not have. The form below states the true length.
Bytes Chunk(const char* id, const Bytes& body, uint64_t length) {
  Bytes c(id, id + 4);
  PutBe(c, length, 4);
  c.insert(c.end(), body.begin(), body.end());
  return c;
}
Bytes Chunk(const char* id, const Bytes& body) { return Chunk(id, body, body.size()); }

// A Nero image: `data` bytes of track data, the chunks, the footer
// (NER5 when `v2`) pointing at the first chunk.
Bytes Nrg(size_t data, const std::vector<Bytes>& chunks, bool v2) {
  // The track data is all zeros: the readers tested with it take their answers from the chunks and
  // do not look at the sectors.
  Bytes image(data, 0);
  for (const Bytes& c : chunks) image.insert(image.end(), c.begin(), c.end());
  image.insert(image.end(), {'N', 'E', 'R', v2 ? uint8_t{'5'} : uint8_t{'O'}});
  // The first chunk begins right behind the data, so its offset equals `data`. The footer is 12
  // bytes long with an eight-byte offset and 8 bytes long with a four-byte one.
  PutBe(image, data, v2 ? 8 : 4);
  return image;
}

struct NrgTrack {
  uint16_t size;
  uint8_t mode;
  // Byte offsets in the image, not sectors: the start of the pregap, the start of the track itself
  // and its end.
  uint64_t index0, index1, end;
};
// A DAOX (`wide`) or DAOI chunk of `tracks`.
Bytes Dao(const std::vector<NrgTrack>& tracks, bool wide, int first = 1, int last = -1) {
  Bytes b;
  // The head is 22 bytes: 4, then 16 that stay zero, then the first and last track number. A body
  // of 21 bytes is therefore one too short to be read.
  PutBe(b, 0, 4);
  b.resize(b.size() + 14 + 2, 0);
  b.push_back(static_cast<uint8_t>(first));
  // By default the last number follows from the tracks given: first 1 with two tracks makes 2. A
  // case can pass another one to claim more tracks than there are entries.
  b.push_back(static_cast<uint8_t>(last < 0 ? first + static_cast<int>(tracks.size()) - 1 : last));
  for (const NrgTrack& t : tracks) {
    // An entry has 18 bytes before its three offsets, so it is 42 bytes long in the wide form and
    // 30 in the narrow one.
    b.resize(b.size() + 12, 0);
    PutBe(b, t.size, 2);
    b.push_back(t.mode);
    b.resize(b.size() + 3, 0);
    for (uint64_t v : {t.index0, t.index1, t.end}) PutBe(b, v, wide ? 8 : 4);
  }
  return Chunk(wide ? "DAOX" : "DAOI", b);
}

TEST(NrgImage, ReadsTheFirstDataTrack) {
  // Both are in bytes: 352800 for the pregap and 705600 for the track.
  const uint64_t pregap = 150 * 2352, track = 300 * 2352;
  const Bytes end = Chunk("END!", {});
  const Bytes sinf = Chunk("SINF", {0, 0, 0, 1});
  const Bytes cuex = Chunk("CUEX", Bytes(32, 0));
  // One 32-byte entry: the data begins at 4096 and is 100 sectors of 2048 bytes long, with mode 0.
  Bytes etn2;
  PutBe(etn2, 4096, 8);
  PutBe(etn2, 100 * 2048, 8);
  PutBe(etn2, 0, 4);
  PutBe(etn2, 0, 4);
  PutBe(etn2, 0, 8);
  // One entry of five 4-byte fields, 20 bytes: offset 0, ten sectors of 2336 bytes and mode 3. A
  // body of 21 bytes is no whole number of entries.
  Bytes etnf;
  for (uint64_t v : {uint64_t{0}, uint64_t{10 * 2336}, uint64_t{3}, uint64_t{0}, uint64_t{0}})
    PutBe(etnf, v, 4);
  // The data track's pregap begins where the audio ends, and its own 150 + 300 sectors are counted
  // with 2448 bytes each.
  Bytes audioFirst =
      Dao({{2352, 0x07, 0, pregap, pregap + track},
           {2448, 0x11, pregap + track, pregap + track + 150 * 2448, pregap + track + 450 * 2448}},
          true);
  // The end of the last track, 2160000, is also where the chunks begin. A track may reach up to
  // that point but not beyond it.
  const size_t data = pregap + track + 450 * 2448;
  // The track starts at index 1 and its length is (end - index 1) / size, 705600 / 2352 = 300. The
  // file name stays empty because the data is in the image itself. In the case of a footer
  // pointing at itself, With writes low byte first into a field read high byte first: 0x64000000
  // is stored as 0, 0, 0, 0x64 and read as 100, the footer's own place.
  const std::vector<BinaryCase> cases = {
      {"v2, DAOX, the pregap stored",
       Nrg(pregap + track, {cuex, Dao({{2352, 0x05, 0, pregap, pregap + track}}, true), sinf, end},
           true),
       true, Named("", 2352, 16, pregap, 300)},
      {"v1, DAOI, Mode 1/2048",
       Nrg(450 * 2048, {Dao({{2048, 0x00, 0, 150 * 2048, 450 * 2048}}, false), end}, false), true,
       Named("", 2048, 0, 150 * 2048, 300)},
      {"audio first, then Mode 2 with sub-channel", Nrg(data, {audioFirst, end}, true), true,
       Named("", 2448, 24, pregap + track + 150 * 2448, 300)},
      {"Mode 2/2336 in DAOI", Nrg(2336 * 10, {Dao({{2336, 0x03, 0, 0, 2336 * 10}}, false)}, false),
       true, Named("", 2336, 8, 0, 10)},
      {"track at once, ETN2", Nrg(4096 + 100 * 2048, {Chunk("ETN2", etn2), end}, true), true,
       Named("", 2048, 0, 4096, 100)},
      {"track at once, ETNF", Nrg(10 * 2336, {Chunk("ETNF", etnf), end}, false), true,
       Named("", 2336, 8, 0, 10)},
      {"no END!: the chunks end at the footer",
       Nrg(2048, {Dao({{2048, 0x00, 0, 0, 2048}}, true)}, true), true, Named("", 2048, 0, 0, 1)},

      {"eleven bytes", Bytes(11, 'N'), false, {}, "not a Nero image"},
      {"empty", Bytes(), false, {}, "not a Nero image"},
      {"no footer", Bytes(4096, 0), false, {}, "not a Nero image"},
      {"a NER5 footer pointing far past the file",
       [] {
         Bytes b(40960, 0);
         // Read high byte first, the offset is 0xFFFFFFFF00000000, while the file has 40972 bytes.
         // Adding a header size to such a value must not bring it back into range.
         b.insert(b.end(), {'N', 'E', 'R', '5', 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0});
         return b;
       }(),
       false,
       {},
       "not a Nero image"},
      {"a footer pointing at itself",
       With(Nrg(100, {}, false), 100 + 4, 0x64000000, 4),
       false,
       {},
       "not a Nero image"},
      {"audio only",
       Nrg(track, {Dao({{2352, 0x07, 0, 0, track}}, true), end}, true),
       false,
       {},
       "Nero image has no data track"},
      {"no track chunks", Nrg(16, {sinf, end}, true), false, {}, "Nero image has no data track"},
      {"a chunk running past the file",
       Nrg(16, {Chunk("DAOX", Bytes(22, 0), 0x1000)}, true),
       false,
       {},
       "damaged Nero image: chunk DAOX runs past the file"},
      {"a chunk length that would wrap",
       Nrg(16, {Chunk("CUEX", Bytes(8, 0), 0xFFFFFFF8)}, true),
       false,
       {},
       "damaged Nero image: chunk CUEX runs past the file"},
      {"a chunk without a name",
       Nrg(16, {Chunk("cuex", {})}, true),
       false,
       {},
       "damaged Nero image: no chunk at byte 16"},
      {"a chunk header cut by the footer",
       Nrg(16, {sinf, Bytes{'S', 'I', 'N', 'F', 0}}, true),
       false,
       {},
       "damaged Nero image: chunks run past the file"},
      {"room for no chunk header",
       Nrg(16, {Bytes{'S', 'I', 'N', 'F', 0}}, true),
       false,
       {},
       "not a Nero image"},
      {"too many chunks",
       Nrg(16, std::vector<Bytes>(300, Chunk("MTYP", {})), true),
       false,
       {},
       "damaged Nero image: too many chunks"},
      {"a track past the chunks",
       Nrg(track, {Dao({{2352, 0x05, 0, 0, track + 2352}}, true)}, true),
       false,
       {},
       "damaged Nero image: chunk DAOX"},
      {"index 1 before index 0",
       Nrg(track, {Dao({{2352, 0x05, 2352, 0, track}}, true)}, true),
       false,
       {},
       "damaged Nero image: chunk DAOX"},
      {"a mode and size that disagree",
       Nrg(track, {Dao({{2048, 0x05, 0, 0, track}}, true)}, true),
       false,
       {},
       "damaged Nero image: chunk DAOX"},
      {"an unknown mode",
       Nrg(track, {Dao({{2352, 0x42, 0, 0, track}}, true)}, true),
       false,
       {},
       "damaged Nero image: chunk DAOX"},
      {"more tracks than entries",
       Nrg(track, {Dao({{2352, 0x05, 0, 0, track}}, true, 1, 99)}, true),
       false,
       {},
       "damaged Nero image: chunk DAOX"},
      {"track 0",
       Nrg(track, {Dao({{2352, 0x05, 0, 0, track}}, true, 0)}, true),
       false,
       {},
       "damaged Nero image: chunk DAOX"},
      {"a DAOI cut short",
       Nrg(16, {Chunk("DAOI", Bytes(21, 0))}, false),
       false,
       {},
       "damaged Nero image: chunk DAOI"},
      {"an ETN2 entry past the chunks",
       Nrg(4096, {Chunk("ETN2", etn2)}, true),
       false,
       {},
       "damaged Nero image: chunk ETN2"},
      {"an ETNF of a partial entry",
       Nrg(4096, {Chunk("ETNF", Bytes(21, 0))}, false),
       false,
       {},
       "damaged Nero image: chunk ETNF"},
  };
  ExpectBinary(cases, ReadNrgImage);
  // LooksLikeNrg asks for less than the reader: a footer that points at something shaped like a
  // chunk. An image with later damage, or with no data track, still looks like one, so it gets the
  // reader's own message. The two groups that must not look like one are those with no usable
  // footer and the one whose first chunk has no proper name.
  for (const BinaryCase& c : cases) {
    MemoryBytes bytes(c.bytes);
    bool looks =
        c.why.rfind("not a Nero image", 0) != 0 && c.why.find("no chunk") == std::string::npos;
    EXPECT_EQ(LooksLikeNrg(bytes), looks) << c.name;
  }
}

// ------------------------------------------------------------ round trip

Bytes FileBytes(const std::string& path) {
  // A file that cannot be opened gives an empty result and no error here; the checks on what it
  // should contain then fail.
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs `command`; its standard output, without the last newline.
bool RunCommand(const std::string& command, std::string& output) {
  output.clear();
  // Goes through the shell, so arguments have to be quoted by the caller. Only standard output is
  // collected, unless the command itself redirects its errors into it.
  FILE* p = popen(command.c_str(), "r");
  if (!p) return false;
  char buffer[512];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) output.append(buffer, n);
  // Takes off a single newline, so a printed path can be used as it is and a list has no empty
  // last line.
  if (!output.empty() && output.back() == '\n') output.pop_back();
  // pclose waits for the command and gives its status; anything but 0 counts as a failure, even if
  // there was output.
  return pclose(p) == 0;
}

std::string Quoted(const std::string& s) { return test::ShellQuoted(s); }

// The track a form's opened file describes, read by the reader its name
// calls for; `folder` the file's folder.
bool ReadAnyTrack(const std::string& path, DataTrack& track, std::string& why) {
  std::filesystem::path p(path);
  // Two of the descriptor kinds need a name from outside: one gets the stem with .img as its
  // image, the other the stem to put in place of a star.
  std::string ext = p.extension().string(), stem = p.stem().string();
  Bytes bytes = FileBytes(path);
  MemoryBytes sheet(bytes);
  if (ext == ".cue" || ext == ".ins") return ReadCueSheet(sheet, track, why);
  if (ext == ".toc") return ReadTocFile(sheet, track, why);
  if (ext == ".ccd") return ReadCcdSheet(sheet, stem + ".img", track, why);
  if (ext == ".mds") return ReadMdsFile(sheet, stem, track, why);
  if (ext == ".nrg") {
    EXPECT_TRUE(LooksLikeNrg(sheet));
    return ReadNrgImage(sheet, track, why);
  }
  // Whatever has no sheet's ending is taken as a bare track. It must not look like an image with
  // chunks, or the two kinds could be confused.
  EXPECT_FALSE(LooksLikeNrg(sheet));
  // Set beforehand because DetectBareTrack gives no reason of its own.
  why = "no ISO 9660 volume found";
  return DetectBareTrack(sheet, track);
}

class ImageForms : public testing::Test {
 protected:
  // Runs once for the suite: both tests use the same ISO, and building it anew for each would only
  // take time. Nothing is asserted here; the result is kept in made_ for SetUp to judge.
  static void SetUpTestSuite() {
    folder_ = new test::TempFolder();
    std::string tree = folder_->File("cd");
    std::string game(300 * 1024, '\0');
    // Varied content makes the blocks differ, so blocks in the wrong order would show. The file
    // takes 150 blocks of 2048 bytes, which is why the ISO is later expected to have more than
    // that.
    for (size_t i = 0; i < game.size(); ++i) game[i] = static_cast<char>(i * 2654435761u >> 13);
    folder_->Write("cd/install/local.mix", game);
    folder_->Write("cd/readme.txt", "Read me.\n");
    std::string out;
    made_ = RunCommand(
        "genisoimage -quiet -R -J -V ZN -o " + Quoted(Iso()) + " " + Quoted(tree) + " 2>&1", out);
  }
  static void TearDownTestSuite() {
    delete folder_;
    folder_ = nullptr;
  }
  void SetUp() override {
    std::string ignored;
    // Asked first, because made_ is false as well when the program is missing. A missing program
    // skips the test; one that is there and fails is an error.
    if (!RunCommand("command -v genisoimage", ignored))
      GTEST_SKIP() << "genisoimage is not installed";
    ASSERT_TRUE(made_) << "genisoimage failed";
  }
  static std::string Iso() { return folder_->File("zn.iso"); }

  // Writes `form` (with `options`) into a folder of its own; the opened file's path.
  static std::string Make(const std::string& form, const std::string& options = "") {
    std::string path;
    // The first word of the options becomes part of the folder's name, so a damaged image does not
    // overwrite the sound one of the same form. With no blank in the options, find gives npos and
    // the whole text is used.
    std::string base = folder_->File(form + options.substr(0, options.find(' ')) + "/Zn (Germany)");
    // The tool prints the path of the file to open, and RunCommand puts it into path.
    EXPECT_TRUE(RunCommand(Quoted(ZNPATCH_MAKE_IMAGE) + " " + options + " " + form + " " +
                               Quoted(Iso()) + " " + Quoted(base),
                           path))
        << form;
    return path;
  }

  static test::TempFolder* folder_;
  static bool made_;
};

test::TempFolder* ImageForms::folder_ = nullptr;
bool ImageForms::made_ = false;

TEST_F(ImageForms, EachFormGivesBackTheIsoBlockForBlock) {
  std::string list;
  // The list of forms comes from the tool itself, so a new form is tested without a change here.
  ASSERT_TRUE(RunCommand(Quoted(ZNPATCH_MAKE_IMAGE) + " --forms", list));
  const Bytes iso = FileBytes(Iso());
  const uint64_t isoBlocks = iso.size() / kBlockSize;
  ASSERT_GT(isoBlocks, 150u);
  size_t forms = 0;
  for (size_t at = 0; at < list.size();) {
    // The last name has no newline behind it, so find gives npos and the list's size is taken
    // instead. The start then moves past the end and the loop stops.
    size_t end = std::min(list.find('\n', at), list.size());
    std::string form = list.substr(at, end - at);
    at = end + 1;
    ++forms;
    SCOPED_TRACE(form);
    std::string opened = Make(form);
    DataTrack track;
    std::string why;
    ASSERT_TRUE(ReadAnyTrack(opened, track, why)) << why;
    ASSERT_TRUE(ValidTrack(track));
    std::vector<std::string> parts;
    std::filesystem::path folder = std::filesystem::path(opened).parent_path();
    std::string file = opened;
    // An empty name means that the sectors are in the opened file itself, as with a bare track or
    // an image with chunks. Otherwise the name is checked and looked up next to the sheet.
    if (!track.file.empty()) {
      ASSERT_TRUE(ConfinedName(track.file, parts));
      file = (folder / track.file).string();
    }
    Bytes bytes = FileBytes(file);
    MemoryBytes source(bytes);
    TrackBlocks blocks(track, source);
    // The count must be exact: a pregap taken along, or a track behind the data that is not cut
    // off, would make it larger than the ISO.
    ASSERT_EQ(blocks.blocks(), isoBlocks) << track.sectorSize << "/" << track.dataOffset;
    Bytes out(iso.size());
    ASSERT_EQ(blocks.ReadBlocks(0, static_cast<uint32_t>(isoBlocks), out.data()),
              TrackBlocks::Read::Done);
    // Compared as a plain truth value, since EXPECT_EQ would try to print both buffers on a
    // difference.
    EXPECT_TRUE(out == iso);
    EXPECT_EQ(blocks.ReadBlocks(isoBlocks, 1, out.data()), TrackBlocks::Read::Missing);
  }
  // Guards against a short or broken list, with which the loop would pass after testing little.
  EXPECT_GE(forms, 20u);
}

TEST_F(ImageForms, ADamagedSectorIsAReadFault) {
  using Read = TrackBlocks::Read;
  // The raw and 2336-byte forms carry an EDC, so the damage must be reported. The form with
  // 2048-byte sectors has nothing to check it by and returns the bytes as they are.
  const struct {
    const char* form;
    Read read;  // of the damaged block
  } cases[] = {
      {"cue-mode1-2352-pregap", Read::Damaged},
      {"cue-mode2-2352-pregap", Read::Damaged},
      {"cue-mode2-2336-pregap", Read::Damaged},
      {"raw-2448-mode1", Read::Damaged},
      {"nrg-v2-sub", Read::Damaged},
      {"mds-2448", Read::Damaged},
      {"toc-mode1", Read::Done},  // 2048-byte sectors carry no EDC
  };
  const Bytes iso = FileBytes(Iso());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.form);
    // Block 20 is damaged. The blocks before and after it must still read, while a read of the
    // first 64, which takes it in, gives the same result as the block alone.
    std::string opened = Make(c.form, "--damage 20");
    DataTrack track;
    std::string why;
    ASSERT_TRUE(ReadAnyTrack(opened, track, why)) << why;
    std::string file = track.file.empty()
                           ? opened
                           : (std::filesystem::path(opened).parent_path() / track.file).string();
    Bytes bytes = FileBytes(file);
    MemoryBytes source(bytes);
    TrackBlocks blocks(track, source);
    Bytes out(64 * kBlockSize);
    EXPECT_EQ(blocks.ReadBlocks(19, 1, out.data()), Read::Done);
    EXPECT_EQ(blocks.ReadBlocks(21, 1, out.data()), Read::Done);
    EXPECT_EQ(blocks.ReadBlocks(20, 1, out.data()), c.read);
    EXPECT_EQ(blocks.ReadBlocks(0, 64, out.data()), c.read);
    if (c.read == Read::Done) {
      // Shows that the damage did reach the file: the read succeeds, but block 20 is no longer the
      // one in the ISO.
      EXPECT_NE(std::memcmp(out.data() + 20 * kBlockSize, &iso[20 * kBlockSize], kBlockSize), 0);
    }
  }
}

}  // namespace
}  // namespace zn::cdimage
