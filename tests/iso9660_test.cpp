// The ISO 9660 reader, over images of two kinds: images that the mastering
// tools (genisoimage, xorriso) make here from small trees, and images that
// a small writer in this file lays out block by block, for what no tool
// makes at this size (a file in several extents) and for hostile images
// (records, names, extents, folders and continuation areas that break
// their bounds). A differential test walks a few hundred random trees and
// checks every path that isoinfo lists, and every folder's listing, against
// what isoinfo's listing says the reader must give.
#include "cdimage/iso9660.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "cdimage/byte_source.h"
#include "cdimage/data_track.h"
#include "scenario.h"

namespace zn::test {
namespace {

using cdimage::CdPath;
using cdimage::DataTrack;
using cdimage::IsoEntry;
using cdimage::IsoLookup;
using cdimage::IsoVolume;
using cdimage::kBlockSize;
using cdimage::TrackBlocks;
namespace fs = std::filesystem;

// The plain case: sectors of 2048 bytes that are nothing but data, from byte 0 of the file. The
// raw tests below use sectors of 2352 bytes instead, with the data 16 bytes in.
const DataTrack kIsoTrack{"", 0, 2048, 0, 0};
// Stands for no unreadable block. Volume tests for it before it multiplies by the sector size,
// because the product would wrap round to some other offset.
constexpr uint64_t kNoFault = UINT64_MAX;

std::string AsText(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// True when the command ran and exited with status 0; a shell that could not be started counts as
// a failure too. The text goes through the shell, so a caller quotes whatever holds a blank.
bool Shell(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// `command -v` is built into the shell and fails for a name it cannot resolve, so asking does not
// start the program itself.
bool HaveProgram(const char* name) { return Shell(std::string("command -v ") + name); }

// What `command` writes to standard output.
std::string Capture(const std::string& command) {
  // Empty both when the pipe cannot be opened and when the command writes nothing. The exit status
  // is dropped, so callers judge by the text: ParseListing returns false for an empty one.
  std::string out;
  FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

// A file that cannot be opened gives an empty vector, not an error; the volume then fails to open
// and the test's assertion on iso() reports it.
std::vector<uint8_t> ReadHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Keeps a name with a blank, such as the image "xorriso plain", one word of the shell. A single
// quote inside the name would end the quoting, so names passed here hold none.
std::string Quoted(const std::string& s) { return "'" + s + "'"; }

// Bytes in memory of which one range cannot be read, as a scratched CD's.
class Bytes final : public cdimage::ByteSource {
 public:
  // The unreadable range is half open, from badFrom up to but not including badTo. With badTo at 0
  // no offset lies below it, so nothing fails.
  Bytes(std::vector<uint8_t> bytes, uint64_t badFrom, uint64_t badTo)
      : bytes_(std::move(bytes)), badFrom_(badFrom), badTo_(badTo) {}
  uint64_t size() const override { return bytes_.size(); }
  bool ReadAt(uint64_t offset, uint8_t* out, size_t count) const override {
    // The offset is checked first so that the subtraction cannot go below zero, and the count is
    // compared with what is left because offset + count could wrap for a huge count.
    if (offset > bytes_.size() || count > bytes_.size() - offset) return false;
    // One byte of overlap fails the whole read. With block 21 of 2048-byte sectors bad, the range
    // is 43008 to 45056: one byte at 43007 still reads, two bytes from there do not.
    if (offset < badTo_ && offset + count > badFrom_) return false;
    // An empty vector may have a null data pointer, which memcpy must not be given even for 0
    // bytes.
    if (count) std::memcpy(out, bytes_.data() + offset, count);
    return true;
  }

 private:
  std::vector<uint8_t> bytes_;
  uint64_t badFrom_, badTo_;
};

// An image opened as an ISO 9660 volume; block `badBlock` (of the track's
// sectors) cannot be read.
class Volume {
 public:
  explicit Volume(std::vector<uint8_t> image, DataTrack track = kIsoTrack,
                  uint64_t badBlock = kNoFault)
      : bytes_(std::move(image), badBlock == kNoFault ? kNoFault : badBlock * track.sectorSize,
               badBlock == kNoFault ? 0 : (badBlock + 1) * track.sectorSize),
        blocks_(track, bytes_),
        iso_(IsoVolume::Open(blocks_, why_)) {}

  // Null when the volume did not open, with the reason in why(). Find, Read and Contents use the
  // pointer unchecked, so a test asserts on iso() before it calls them.
  const IsoVolume* iso() const { return iso_.get(); }
  const std::string& why() const { return why_; }
  uint64_t blocks() const { return blocks_.blocks(); }

  IsoLookup Find(const CdPath& path, IsoEntry& entry) const { return iso_->Find(path, entry); }
  IsoLookup Find(const CdPath& path) const {
    IsoEntry entry;
    return iso_->Find(path, entry);
  }

  // The whole file, or nothing when a read fails.
  std::optional<std::vector<uint8_t>> Read(const IsoEntry& file) const {
    // The buffer takes its size from the image's own record. Pass an entry that Find has given as
    // Found: the hostile cases expect a size beyond the track to be refused at the lookup, before
    // memory is taken for it here.
    std::vector<uint8_t> bytes(file.size);
    if (iso_->ReadFile(file, 0, bytes.data(), bytes.size()) != TrackBlocks::Read::Done) return {};
    return bytes;
  }

  // The file at `path` (Found), or nothing.
  std::optional<std::vector<uint8_t>> Contents(const CdPath& path) const {
    IsoEntry entry;
    // A folder gives nothing, as a missing or damaged file does; a test that must tell these apart
    // calls Find itself.
    if (Find(path, entry) != IsoLookup::Found || entry.folder) return {};
    return Read(entry);
  }

 private:
  // The order of these four members matters, since they are built in the order they are declared:
  // the blocks are made over the bytes, and Open writes its reason into why_, which must exist
  // before iso_ is built. Destruction runs the other way, so the volume goes before what it reads
  // from.
  Bytes bytes_;
  TrackBlocks blocks_;
  std::string why_;
  std::unique_ptr<IsoVolume> iso_;
};

// ---------------------------------------------------------------------------
// The image writer: volume descriptors and folders laid out by hand.

void Both16(std::string& b, size_t at, uint16_t v) {
  // ISO 9660 stores such numbers twice, low byte first and then high byte first. 2048, which is
  // 0x0800, becomes 00 08 08 00.
  b[at] = b[at + 3] = static_cast<char>(v & 0xFF);
  b[at + 1] = b[at + 2] = static_cast<char>(v >> 8);
}

// The 32-bit form of the same double storage, 8 bytes from `at`. 5000, which is 0x1388, becomes 88
// 13 00 00 00 00 13 88. The string must already reach that far.
void Both32(std::string& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) {
    b[at + i] = static_cast<char>(v >> (8 * i));
    b[at + 7 - i] = static_cast<char>(v >> (8 * i));
  }
}

// The same 8 bytes as a string of their own, for the bodies of the CE and CL entries.
std::string Both32(uint32_t v) {
  std::string b(8, '\0');
  Both32(b, 0, v);
  return b;
}

// One folder record as the writer lays it out.
struct Rec {
  std::string id;  // as recorded: "\0" is ".", "\1" is ".."
  // Written into the record without a check against the image, so that a test can point a file or
  // folder beyond the end.
  uint32_t extent = 0;
  uint32_t bytes = 0;
  uint8_t flags = 0;
  std::string systemUse;
  uint8_t unitSize = 0;  // of an interleaved file
};

// Bits of the flags byte that Encode puts at offset 25. kMulti says that the next record goes on
// with the same file, so the last record of a file in several extents lacks it.
constexpr uint8_t kFolder = 0x02;
constexpr uint8_t kAssociated = 0x04;
constexpr uint8_t kMulti = 0x80;

Rec File(std::string id, uint32_t extent, uint32_t bytes, std::string su = "", uint8_t flags = 0) {
  return Rec{std::move(id), extent, bytes, flags, std::move(su)};
}

Rec Dir(std::string id, uint32_t extent, uint32_t bytes, std::string su = "") {
  return Rec{std::move(id), extent, bytes, kFolder, std::move(su)};
}

// Lays out a head of 33 bytes, the name, a pad byte when the name's length is even, and the System
// Use area, so that this area starts at an even offset. "LOCAL.MIX;1" has 11 characters: no pad,
// System Use at 44. "README.TXT;1" has 12: one pad byte, System Use at 46.
std::string Encode(const Rec& r) {
  size_t systemUseAt = 33 + r.id.size() + (r.id.size() % 2 == 0 ? 1 : 0);
  size_t size = systemUseAt + r.systemUse.size();
  size += size % 2;
  // The length must fit the single byte at offset 0. EXPECT records the failure and goes on, so a
  // longer record would be written with a truncated length.
  EXPECT_LE(size, 255u) << "a record of the writer's fixture is too long";
  std::string b(size, '\0');
  b[0] = static_cast<char>(size);
  // The extent lies at offset 2 and the length at offset 10, 8 bytes each. Tests that edit a
  // finished image count from these offsets.
  Both32(b, 2, r.extent);
  Both32(b, 10, r.bytes);
  b[18] = 126;  // 2026-01-01
  b[19] = 1;
  b[20] = 1;
  b[25] = static_cast<char>(r.flags);
  b[26] = static_cast<char>(r.unitSize);
  Both16(b, 28, 1);
  b[32] = static_cast<char>(r.id.size());
  b.replace(33, r.id.size(), r.id);
  b.replace(systemUseAt, r.systemUse.size(), r.systemUse);
  return b;
}

// System Use entries.
std::string Susp(const char* signature, const std::string& body) {
  // An entry opens with 4 bytes: the signature, its whole length with these 4 counted, and version
  // 1. The length is one byte, which leaves 251 for the body. Nm("local.mix") has a body of 10
  // bytes, its flags and the name, and so a length of 14.
  EXPECT_LE(body.size(), 251u);
  return std::string(signature, 2) + static_cast<char>(4 + body.size()) + '\1' + body;
}
// The SP entry that the root's "." record carries when SUSP is in use: two check bytes, then how
// many bytes to pass over at the start of the System Use areas of other records.
std::string Sp(uint8_t skip) { return Susp("SP", std::string("\xBE\xEF", 2) + char(skip)); }
// The flags used here are 1, the name goes on in the next NM entry, and 2, the entry stands for
// the current folder and carries no name.
std::string Nm(const std::string& name, uint8_t flags = 0) {
  return Susp("NM", static_cast<char>(flags) + name);
}
// Points to more System Use entries elsewhere: a block, an offset in it and a length. With its
// head the entry is 28 bytes, the number the self-continuing case below relies on.
std::string Ce(uint32_t block, uint32_t offset, uint32_t size) {
  return Susp("CE", Both32(block) + Both32(offset) + Both32(size));
}
// The link that stands where a relocated folder used to be, with the block it now lies in. Its
// partner Re marks the record of the folder in its new place.
std::string Cl(uint32_t block) { return Susp("CL", Both32(block)); }
std::string Re() { return Susp("RE", ""); }

// Writes the high byte of each 16-bit unit first, as Joliet does. A character beyond 16 bits comes
// as two units and so takes 4 bytes, and a surrogate without its partner is written as it stands,
// which one test needs.
std::string Ucs2(const std::u16string& name) {
  std::string b;
  for (char16_t c : name) {
    b.push_back(static_cast<char>(c >> 8));
    b.push_back(static_cast<char>(c & 0xFF));
  }
  return b;
}

// An image of zeroed blocks to which descriptors, folders and file contents are added at block
// numbers the caller picks. Nothing notices two parts laid over each other. Lay out inner folders
// first: a folder's record and the root's descriptor need the length that Folder returns.
class Writer {
 public:
  explicit Writer(uint32_t blocks) : image(size_t{blocks} * kBlockSize) {}

  // ASSERT_LE leaves Put alone, not its caller: bytes that would pass the end are not written, the
  // test is marked failed and the building goes on.
  void Put(uint64_t offset, const std::string& bytes) {
    ASSERT_LE(offset + bytes.size(), image.size());
    std::memcpy(image.data() + offset, bytes.data(), bytes.size());
  }

  // The primary descriptor (type 1) or a supplementary one (type 2) with
  // its escape sequences.
  void Descriptor(uint32_t block, uint8_t type, uint32_t rootBlock, uint32_t rootBytes,
                  const std::string& escapes = "") {
    std::string d(kBlockSize, '\0');
    d[0] = static_cast<char>(type);
    d.replace(1, 5, "CD001");
    d[6] = 1;
    d.replace(8, 64, std::string(64, ' '));
    d.replace(40, 7, "ZN_TEST");
    Both32(d, 80, static_cast<uint32_t>(image.size() / kBlockSize));
    // The escape sequences at offset 88 are what marks a supplementary descriptor as Joliet; for
    // the primary one the string is empty and the field stays zero.
    d.replace(88, escapes.size(), escapes);
    Both16(d, 120, 1);
    Both16(d, 124, 1);
    Both16(d, 128, kBlockSize);
    // The root's record fills exactly 34 bytes, a head of 33 and a name of one. From offset 156
    // its extent lies at 158 and its length at 166, the places that the descriptor tests
    // overwrite.
    d.replace(156, 34, Encode(Dir(std::string(1, '\0'), rootBlock, rootBytes)));
    // The text fields are blank-filled, and the four dates of 17 bytes that follow, from 813 to
    // 880, are filled with the digit 0.
    d.replace(190, 623, std::string(623, ' '));
    d.replace(813, 68, std::string(68, '0'));
    d[881] = 1;
    Put(uint64_t{block} * kBlockSize, d);
  }

  void Terminator(uint32_t block) {
    // The literal is cut after \xFF because C and D are hex digits: written in one piece, the
    // escape would swallow the start of CD001.
    Put(uint64_t{block} * kBlockSize, std::string("\xFF"
                                                  "CD001\x01",
                                                  7));
  }

  struct Laid {
    uint32_t bytes;          // the folder's length: whole blocks
    std::vector<size_t> at;  // where each record starts in the image
  };

  // A folder at `block`: its "." record (with `dotSystemUse`) and ".."
  // record, then `records`, each in the block where it fits whole.
  Laid Folder(uint32_t block, uint32_t parent, const std::vector<Rec>& records,
              const std::string& dotSystemUse = "") {
    // The "." record goes in with length 0 at first. Encoded sizes do not depend on that number,
    // so the positions can be worked out now and the true length filled in before anything is
    // written.
    std::vector<Rec> all{Dir(std::string(1, '\0'), block, 0, dotSystemUse),
                         Dir(std::string(1, '\1'), parent, kBlockSize)};
    all.insert(all.end(), records.begin(), records.end());
    std::vector<size_t> at;
    size_t pos = 0;
    for (const Rec& r : all) {
      size_t size = Encode(r).size();
      // A record may not cross the end of a block, so one that does not fit opens the next and
      // zeros remain behind the last. At position 2028 a record of 44 bytes would end at 2072, so
      // it moves to 2048.
      if (pos % kBlockSize + size > kBlockSize) pos += kBlockSize - pos % kBlockSize;
      at.push_back(pos);
      pos += size;
    }
    // Rounded up to whole blocks, as a folder's length is stated. The fixture's /INSTALL holds 34
    // + 34 + 44 = 112 bytes of records and so gets 2048.
    uint32_t bytes = static_cast<uint32_t>((pos + kBlockSize - 1) / kBlockSize * kBlockSize);
    all[0].bytes = bytes;
    Laid laid{bytes, {}};
    for (size_t i = 0; i < all.size(); ++i) {
      Put(uint64_t{block} * kBlockSize + at[i], Encode(all[i]));
      // Skips the "." and ".." records, so that at[i] belongs to records[i] of the caller.
      if (i >= 2) laid.at.push_back(block * size_t{kBlockSize} + at[i]);
    }
    return laid;
  }

  std::vector<uint8_t> image;
};

// The fixture CD of these tests: /README.TXT and /INSTALL/LOCAL.MIX; with
// `joliet` records, a Joliet tree beside the primary one.
constexpr uint32_t kFixtureBlocks = 40;
// The fixture's map: descriptors from block 16, folders from 20, the Joliet root at 28, file
// contents from 30. The 5000 bytes of the mix file take 2048 + 2048 + 904 in blocks 31 to 33.
// Block 40 is the first past the end.
constexpr uint32_t kRootBlock = 20;
constexpr uint32_t kInstallBlock = 21;
constexpr uint32_t kJolietRootBlock = 28;
constexpr uint32_t kReadmeBlock = 30;
constexpr uint32_t kMixBlock = 31;  // to 33
constexpr uint32_t kSpareBlock = 35;
constexpr uint32_t kMixBytes = 5000;
const std::string kReadme = "Read me.\n";
const CdPath kLocalMix{"install", "local.mix"};

// Made anew at each call. The comparisons rely on the same size and seed giving the same bytes.
std::vector<uint8_t> MixBytes() { return Pattern(kMixBytes, 77); }

// A description of the image that a test edits before it calls Build. The fields hold what the
// records will claim, which need not be true: a hostile case changes one claim and leaves the
// contents as they are.
struct Fixture {
  std::string rootDot;  // the System Use area of the root's "." record
  // A folder's length of 0 is filled in with the length it was laid out in.
  std::vector<Rec> root{Dir("INSTALL", kInstallBlock, 0),
                        File("README.TXT;1", kReadmeBlock, static_cast<uint32_t>(kReadme.size()))};
  std::vector<Rec> install{File("LOCAL.MIX;1", kMixBlock, kMixBytes)};
  std::vector<Rec> joliet;  // the records of the Joliet root; none: no Joliet tree
  // Written only when `joliet` has records, since the supplementary descriptor is left out
  // otherwise.
  std::string escapes = "%/E";
  std::string spare;       // at the start of kSpareBlock (continuation areas)
  std::vector<size_t> at;  // where the records of `install` start; set by Build

  std::vector<uint8_t> Build() {
    Writer w(kFixtureBlocks);
    // /INSTALL is laid out first because the root's record needs its length, and the root before
    // its descriptor for the same reason.
    Writer::Laid install = w.Folder(kInstallBlock, kRootBlock, this->install);
    at = install.at;
    std::vector<Rec> rootRecords = root;
    // Only a length of 0 is replaced, so a test that states one of its own, such as 100 or
    // 0xFFFFFFFF, keeps it. This works on a copy, which leaves `root` as the test set it.
    for (Rec& r : rootRecords)
      if (r.id == "INSTALL" && r.bytes == 0) r.bytes = install.bytes;
    Writer::Laid laidRoot = w.Folder(kRootBlock, kRootBlock, rootRecords, rootDot);
    w.Descriptor(16, 1, kRootBlock, laidRoot.bytes);
    // The terminator follows the last descriptor in use: block 18 with a Joliet tree, block 17
    // without.
    if (!joliet.empty()) {
      Writer::Laid j = w.Folder(kJolietRootBlock, kJolietRootBlock, joliet);
      w.Descriptor(17, 2, kJolietRootBlock, j.bytes, escapes);
      w.Terminator(18);
    } else {
      w.Terminator(17);
    }
    w.Put(uint64_t{kReadmeBlock} * kBlockSize, kReadme);
    // The contents go to their blocks whatever the records say, so a test may point records of its
    // own at blocks 31 to 33 and know the bytes there.
    w.Put(uint64_t{kMixBlock} * kBlockSize, AsText(MixBytes()));
    w.Put(uint64_t{kSpareBlock} * kBlockSize, spare);
    // A member of a local is not moved by a plain return, so without std::move the image would be
    // copied.
    return std::move(w.image);
  }
};

// The fixture's Mode 1 raw sectors (2352 bytes: sync, header with the address, data, EDC).
std::vector<uint8_t> RawMode1(const std::vector<uint8_t>& image) {
  // Wraps each block in a sector: 12 sync bytes, 3 of address, the mode, 2048 of data, then the
  // EDC; the remaining 284 bytes stay zero. The image must be a whole number of blocks, as the
  // copy takes a full one at a time.
  std::vector<uint8_t> raw;
  for (size_t block = 0; block * kBlockSize < image.size(); ++block) {
    uint8_t s[2352] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    // Track addresses start 150 frames in, at 75 frames a second. Block 16 has address 166: 0
    // minutes, 2 seconds, 16 frames, written in BCD as 00 02 16.
    const size_t address = block + 150;  // its own place, in BCD minutes, seconds, frames
    const size_t msf[3] = {address / 4500, address / 75 % 60, address % 75};
    for (int i = 0; i < 3; ++i) s[12 + i] = static_cast<uint8_t>(msf[i] / 10 << 4 | msf[i] % 10);
    s[15] = 1;
    std::memcpy(s + 16, image.data() + block * kBlockSize, kBlockSize);
    // The EDC covers the first 2064 bytes, which are the 16 before the data and the data itself,
    // and is stored low byte first. It must come after those bytes are in place.
    uint32_t edc = cdimage::SectorEdc(s, 2064);
    for (int i = 0; i < 4; ++i) s[2064 + i] = static_cast<uint8_t>(edc >> (8 * i));
    raw.insert(raw.end(), s, s + sizeof s);
  }
  return raw;
}

// ---------------------------------------------------------------------------
// The fixture and the names of its records.

TEST(IsoFixture, FindsTheGameFileAndListsTheRoot) {
  Volume v(Fixture().Build());
  ASSERT_NE(v.iso(), nullptr) << v.why();
  EXPECT_EQ(v.Contents(kLocalMix), MixBytes());
  EXPECT_EQ(v.Contents({"INSTALL", "Local.Mix"}), MixBytes());
  EXPECT_EQ(v.Contents({"readme.txt"}), std::vector<uint8_t>(kReadme.begin(), kReadme.end()));
  IsoEntry folder;
  ASSERT_EQ(v.Find({"install"}, folder), IsoLookup::Found);
  EXPECT_TRUE(folder.folder);
  EXPECT_EQ(folder.size, kBlockSize);
  std::vector<std::string> names;
  ASSERT_EQ(v.iso()->List({}, names), IsoLookup::Found);
  EXPECT_EQ(names, (std::vector<std::string>{"INSTALL", "README.TXT"}));
  // An empty path lists the root but finds no entry, as the root has no record in a folder above
  // it.
  EXPECT_EQ(v.Find({}), IsoLookup::NotFound);
  EXPECT_EQ(v.Find({"install", "local.mix", "x"}), IsoLookup::NotFound);
  // A path that goes on below a file is simply not there. NotFound, unlike Damaged, says nothing
  // against the image.
  EXPECT_EQ(v.Find({"readme.txt", "local.mix"}), IsoLookup::NotFound);
  EXPECT_EQ(v.iso()->List({"readme.txt"}, names), IsoLookup::NotFound);
  EXPECT_EQ(v.Find({"install", "local.mi"}), IsoLookup::NotFound);
}

// Which of the records of /INSTALL a name finds, by the names each record
// has: its ISO 9660 identifier and, where SUSP is in use (an SP entry in
// the root's "." record), its Rock Ridge name.
TEST(IsoNames, OfTheMatchingRecordsTheSmallestShownNameIsTaken) {
  const std::string sp = Sp(0);
  const struct Case {
    const char* what;
    std::vector<Rec> install;
    std::string rootDot;
    std::string asked;
    int found;  // the index of the record taken, -1: NotFound
  } cases[] = {
      {"version suffix", {File("LOCAL.MIX;1", 31, 9)}, "", "local.mix", 0},
      {"version of five digits", {File("LOCAL.MIX;32767", 31, 9)}, "", "Local.mix", 0},
      {"dot of a name with no extension", {File("README.;1", 31, 9)}, "", "readme", 0},
      {"that dot is not in the name", {File("README.;1", 31, 9)}, "", "readme.", -1},
      {"a semicolon with no version stays", {File("A;B", 31, 9)}, "", "a;b", 0},
      {"nor is the name cut there", {File("A;B", 31, 9)}, "", "a", -1},
      {"the version is not optional to match", {File("LOCAL.MIX;1", 31, 9)}, "", "local.mix;1", -1},
      {"Rock Ridge name", {File("LOCAL000.MIX;1", 31, 9, Nm("Local.Mix"))}, sp, "LOCAL.MIX", 0},
      {"ISO name of a record with another Rock Ridge name",
       {File("GAME.DAT;1", 31, 9, Nm("other name"))},
       sp,
       "game.dat",
       0},
      {"no SP entry: no Rock Ridge names",
       {File("LOCAL000.MIX;1", 31, 9, Nm("local.mix"))},
       "",
       "local.mix",
       -1},
      {"smaller Rock Ridge name wins",
       {File("LOCAL.MIX;1", 31, 9, Nm("local.mix")),
        File("LOCAL000.MIX;1", 32, 9, Nm("LOCAL.MIX"))},
       sp,
       "Local.Mix",
       1},
      {"shown name is the Rock Ridge name",
       {File("A.;1", 31, 9, Nm("zeta")), File("ZETA.;1", 32, 9)},
       sp,
       "zeta",
       1},
      {"equal shown names: the first record",
       {File("LOCAL.MIX;1", 31, 9), File("LOCAL.MIX;1", 32, 9)},
       "",
       "local.mix",
       0},
      {"name continued over NM entries",
       {File("X.;1", 31, 9, Nm("local.", 1) + Nm("mix"))},
       sp,
       "local.mix",
       0},
      {"NM of the current folder is no name", {File("X.;1", 31, 9, Nm("", 2))}, sp, "x", 0},
      {"associated file left out",
       {File("LOCAL.MIX;1", 32, 9, "", kAssociated), File("LOCAL.MIX;1", 31, 9)},
       "",
       "local.mix",
       1},
      {"not ASCII: compared byte for byte",
       {File("X.;1", 31, 9, Nm("\xC3\xA9t\xC3\xA9")), File("Y.;1", 32, 9, Nm("\xC3\x89T\xC3\x89"))},
       sp,
       "\xC3\xA9T\xC3\xA9",
       0},
  };
  // The files' contents play no part here. The extents 31 and 32 serve as labels, so where a case
  // has two records the block found tells which one was taken.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    f.install = c.install;
    f.rootDot = c.rootDot;
    Volume v(f.Build());
    ASSERT_NE(v.iso(), nullptr) << v.why();
    IsoEntry entry;
    // Take "shown name is the Rock Ridge name": both records answer to zeta, one by its NM entry
    // and one by its identifier. They are shown as "zeta" and "ZETA", and since Z is 0x5A and z is
    // 0x7A the second is smaller and wins.
    IsoLookup r = v.Find({"install", c.asked}, entry);
    if (c.found < 0) {
      EXPECT_EQ(r, IsoLookup::NotFound);
      continue;
    }
    ASSERT_EQ(r, IsoLookup::Found);
    ASSERT_EQ(entry.extents.size(), 1u);
    EXPECT_EQ(entry.extents[0].block, c.install[c.found].extent);
  }
}

TEST(IsoNames, ListShowsRockRidgeNamesInRecordOrder) {
  Fixture f;
  f.rootDot = Sp(0);
  // The names are out of alphabetical order to show that listing does not sort. The associated
  // file must be absent, and the last record has a complete name in place before its continuation
  // area offers another.
  f.install = {File("B.;1", 31, 9, Nm("second")), File("A.;1", 32, 9),
               File("C.;1", 33, 9, Nm("con", 1) + Nm("tinued")),
               File("MAIN.;1", 33, 9, "", kAssociated),
               File("D.;1", 33, 9, Nm("in a continuation area") + Ce(kSpareBlock, 100, 40))};
  // The entry starts at offset 100, where the CE entry points. It is 35 bytes of the 40 stated, so
  // the area ends in 5 zero bytes, which must not count as damage.
  f.spare = std::string(100, 'x') + Nm("ignored: the name was complete");
  Volume v(f.Build());
  ASSERT_NE(v.iso(), nullptr) << v.why();
  std::vector<std::string> names;
  ASSERT_EQ(v.iso()->List({"install"}, names), IsoLookup::Found);
  EXPECT_EQ(names,
            (std::vector<std::string>{"second", "A", "continued", "in a continuation area"}));
}

TEST(IsoNames, SystemUseAreasAreReadBehindTheSkipOfTheSpEntry) {
  // With len_skp 3, three bytes open each System Use area; a name in a
  // continuation area (in a block of its own) counts like one in the record.
  Fixture f;
  f.rootDot = Sp(3);
  // The three z's are the bytes to pass over; read as an entry they would make no sense. The
  // second record has just a CE entry behind them, so its name comes from the continuation area
  // alone.
  f.install = {File("A.;1", 31, 9, "zzz" + Nm("skipped")),
               File("B.;1", 32, 9, "zzz" + Ce(kSpareBlock, 8, 50))};
  // The eight dots fill the space before offset 8. The name opens right there, without three bytes
  // to skip: the SP entry's skip is expected to hold for the areas in records, not for
  // continuation areas.
  f.spare = "........" + Nm("continued") + Nm("ignored: the name was complete");
  Volume v(f.Build());
  ASSERT_NE(v.iso(), nullptr) << v.why();
  std::vector<std::string> names;
  ASSERT_EQ(v.iso()->List({"install"}, names), IsoLookup::Found);
  EXPECT_EQ(names, (std::vector<std::string>{"skipped", "continued"}));
  IsoEntry entry;
  ASSERT_EQ(v.Find({"install", "CONTINUED"}, entry), IsoLookup::Found);
  EXPECT_EQ(entry.extents[0].block, 32u);
}

TEST(IsoNames, RockRidgeRelocatedFoldersAreReadWhereTheirLinkIs) {
  // /INSTALL is a CL link to the folder at block 22, whose record lies in
  // /RR_MOVED (block 23) marked RE: the path goes through the link, and the
  // moved folder is not shown where it was moved to.
  Writer w(kFixtureBlocks);
  const std::string sp = Sp(0);
  // Built from the innermost folder outwards, since each outer record needs the length of the one
  // inside it. Only the root's "." record gets the SP entry.
  uint32_t moved = w.Folder(22, 23, {File("LOCAL.MIX;1", kMixBlock, kMixBytes)}).bytes;
  uint32_t rrMoved = w.Folder(23, kRootBlock, {Dir("INSTALL", 22, moved, Re())}).bytes;
  uint32_t root =
      w.Folder(kRootBlock, kRootBlock,
               {File("INSTALL.;1", 0, 0, Cl(22)), Dir("RR_MOVED", 23, rrMoved, Nm("rr_moved"))}, sp)
          .bytes;
  w.Descriptor(16, 1, kRootBlock, root);
  w.Terminator(17);
  w.Put(uint64_t{kMixBlock} * kBlockSize, AsText(MixBytes()));
  Volume v(w.image);
  ASSERT_NE(v.iso(), nullptr) << v.why();
  EXPECT_EQ(v.Contents(kLocalMix), MixBytes());
  IsoEntry folder;
  ASSERT_EQ(v.Find({"install"}, folder), IsoLookup::Found);
  EXPECT_TRUE(folder.folder);
  // The link's own record states extent 0 and length 0, so this length can come only from the
  // moved folder's "." record.
  EXPECT_EQ(folder.size, moved);
  std::vector<std::string> names;
  ASSERT_EQ(v.iso()->List({"rr_moved"}, names), IsoLookup::Found);
  EXPECT_TRUE(names.empty());
  EXPECT_EQ(v.Find({"rr_moved", "install"}), IsoLookup::NotFound);
}

// ---------------------------------------------------------------------------
// Joliet.

TEST(IsoJoliet, NamesAreUcs2AndThePrimaryTreeComesFirst) {
  const std::string readme = Ucs2(u"readme.txt;1");
  const struct Case {
    const char* what;
    std::string escapes;
    std::vector<Rec> joliet;
    std::vector<Rec> install;  // of the primary tree
    CdPath asked;
    IsoLookup result;
    uint32_t block;  // of the entry found
  } cases[] = {
      {"name only in Joliet, UTF-8 of one to four bytes",
       "%/E",
       {File(Ucs2(u"Ünïcode ☃ 😀.txt;1"), 33, 9)},
       {},
       {"Ünïcode ☃ 😀.TXT"},
       IsoLookup::Found,
       33},
      {"escape %/@",
       "%/@",
       {File(Ucs2(u"long name.txt"), 33, 9)},
       {},
       {"LONG NAME.txt"},
       IsoLookup::Found,
       33},
      {"escape %/C",
       "%/C",
       {File(Ucs2(u"long name.txt"), 33, 9)},
       {},
       {"long name.txt"},
       IsoLookup::Found,
       33},
      {"no Joliet escapes: not a Joliet tree",
       "%/F",
       {File(Ucs2(u"long name.txt"), 33, 9)},
       {},
       {"long name.txt"},
       IsoLookup::NotFound,
       0},
      {"the primary tree first",
       "%/E",
       {File(readme, 33, 9)},
       {},
       {"readme.txt"},
       IsoLookup::Found,
       kReadmeBlock},
      {"Joliet when the primary tree has no such name",
       "%/E",
       {Dir(Ucs2(u"install"), kJolietRootBlock, kBlockSize)},
       {File("LOCAL.MIX;1", kMixBlock, kMixBytes)},
       {"install", "readme.txt"},
       IsoLookup::Found,
       kReadmeBlock},
      {"no Joliet when the primary tree is damaged",
       "%/E",
       {Dir(Ucs2(u"install"), kJolietRootBlock, kBlockSize)},
       {File("README.TXT;1", 1000, 9)},
       {"install", "readme.txt"},
       IsoLookup::Damaged,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    f.escapes = c.escapes;
    f.joliet = c.joliet;
    // The Joliet root holds README too, so that a folder that links back
    // to it (the last two cases) finds it.
    f.joliet.push_back(File(readme, kReadmeBlock, static_cast<uint32_t>(kReadme.size())));
    // An empty `install` in the table means the fixture's own /INSTALL, not an empty folder.
    if (!c.install.empty()) f.install = c.install;
    Volume v(f.Build());
    ASSERT_NE(v.iso(), nullptr) << v.why();
    IsoEntry entry;
    // NotFound in the primary tree sends the search on to Joliet; Damaged ends it. In the last
    // case the Joliet tree does hold install/readme.txt, but the primary record points to block
    // 1000 of 40, so the answer must be Damaged.
    ASSERT_EQ(v.Find(c.asked, entry), c.result);
    if (c.result == IsoLookup::Found) {
      // In "the primary tree first" the Joliet root has two readme records, the first at block 33,
      // and would give that one. Block 30 therefore shows that the primary tree answered.
      EXPECT_EQ(entry.extents[0].block, c.block);
    }
  }
}

TEST(IsoJoliet, ListShowsUtf8NamesWithoutVersion) {
  Fixture f;
  f.root = {Dir("INSTALL", kInstallBlock, 0)};  // no README: the Joliet tree alone has it
  // "sub" points back to the Joliet root itself. That gives the test a path which exists in the
  // Joliet tree alone and whose listing is the root's records, "sub" among them.
  f.joliet = {File(Ucs2(u"Grüße.txt;1"), 31, 9), File(Ucs2(u"日本"), 32, 9),
              File(Ucs2(std::u16string(u"lone ") + char16_t(0xD800) + u"x"), 33, 9),
              File(Ucs2(u"trail."), 33, 9), Dir(Ucs2(u"sub"), kJolietRootBlock, kBlockSize)};
  Volume v(f.Build());
  ASSERT_NE(v.iso(), nullptr) << v.why();
  std::vector<std::string> names;
  // The root of the primary tree is found first.
  ASSERT_EQ(v.iso()->List({}, names), IsoLookup::Found);
  // The two trees are not merged: the root lists what the primary tree has and leaves the Joliet
  // names out.
  EXPECT_EQ(names, (std::vector<std::string>{"INSTALL"}));
  ASSERT_EQ(v.iso()->List({"sub"}, names), IsoLookup::Found);
  // The lone surrogate has no UTF-8 form and is shown as U+FFFD, the bytes EF BF BD. "trail."
  // keeps its dot, because the dot is dropped from ISO 9660 identifiers and not from Joliet names.
  EXPECT_EQ(names,
            (std::vector<std::string>{"Grüße.txt", "日本", "lone \xEF\xBF\xBDx", "trail.", "sub"}));
  EXPECT_EQ(v.Find({"sub", "GRÜSSE.TXT"}), IsoLookup::NotFound) << "only ASCII has case";
  EXPECT_EQ(v.Find({"sub", "GRÜßE.TXT"}), IsoLookup::NotFound) << "only ASCII has case";
  EXPECT_EQ(v.Find({"sub", "gRüßE.TXT"}), IsoLookup::Found);
  EXPECT_EQ(v.Find({"sub", "trail"}), IsoLookup::NotFound);
}

// ---------------------------------------------------------------------------
// Files in several extents.

TEST(IsoExtents, AFileInSeveralExtentsIsReadInTheirOrder) {
  // Three records of one name, the first two multi-extent, their extents
  // out of the order of the blocks.
  Fixture f;
  // The lengths are 2048 + 2048 + 904 = 5000, the whole mix file, with its first two blocks
  // swapped. A reader that took the blocks in disk order would return the original file and fail
  // the comparison.
  f.install = {File("LOCAL.MIX;1", 32, 2048, "", kMulti), File("LOCAL.MIX;1", 31, 2048, "", kMulti),
               File("LOCAL.MIX;1", 33, 904)};
  std::vector<uint8_t> image = f.Build();
  Volume v(image);
  ASSERT_NE(v.iso(), nullptr) << v.why();
  const std::vector<uint8_t> mix = MixBytes();
  // What the records say: bytes 2048 to 4095 from block 32, then 0 to 2047 from block 31, then
  // 4096 to 4999 from block 33.
  std::vector<uint8_t> expected(mix.begin() + 2048, mix.begin() + 4096);
  expected.insert(expected.end(), mix.begin(), mix.begin() + 2048);
  expected.insert(expected.end(), mix.begin() + 4096, mix.end());
  IsoEntry entry;
  ASSERT_EQ(v.Find(kLocalMix, entry), IsoLookup::Found);
  EXPECT_EQ(entry.size, kMixBytes);
  ASSERT_EQ(entry.extents.size(), 3u);
  EXPECT_EQ(v.Read(entry), expected);
  std::vector<std::string> names;
  ASSERT_EQ(v.iso()->List({"install"}, names), IsoLookup::Found);
  EXPECT_EQ(names, (std::vector<std::string>{"LOCAL.MIX"})) << "one entry, not three";

  // Pieces of every size, over the ends of blocks and of extents.
  for (size_t chunk : {1u, 7u, 2047u, 2048u, 2049u, 4095u, 5000u}) {
    // A fresh buffer for each piece size, so that bytes left by an earlier round cannot hide a
    // piece that was not read. Pieces of 2049 bytes cross a block's end at a different place each
    // time.
    std::vector<uint8_t> read(kMixBytes);
    for (size_t at = 0; at < kMixBytes; at += chunk) {
      size_t n = std::min(chunk, kMixBytes - at);
      ASSERT_EQ(v.iso()->ReadFile(entry, at, read.data() + at, n), TrackBlocks::Read::Done)
          << chunk << " at " << at;
    }
    EXPECT_EQ(read, expected) << "in pieces of " << chunk;
  }
  uint8_t byte;
  // One byte past the end is Missing, which is told apart from Damaged; a read of no bytes exactly
  // at the end is Done.
  EXPECT_EQ(v.iso()->ReadFile(entry, kMixBytes, &byte, 1), TrackBlocks::Read::Missing);
  EXPECT_EQ(v.iso()->ReadFile(entry, kMixBytes, &byte, 0), TrackBlocks::Read::Done);

  // The image as xorriso reads it: one file of the three extents.
  if (!HaveProgram("xorriso")) GTEST_SKIP() << "xorriso is not installed";
  TempFolder temp;
  temp.Write("multi.iso", AsText(image));
  ASSERT_TRUE(Shell("xorriso -osirrox on -indev " + temp.File("multi.iso") +
                    " -extract /INSTALL/LOCAL.MIX " + temp.File("out")));
  EXPECT_EQ(ReadHostFile(temp.File("out")), expected);
}

TEST(IsoExtents, AtMostKMaxExtents) {
  for (size_t count : {IsoVolume::kMaxExtents, IsoVolume::kMaxExtents + 1}) {
    Fixture f;
    f.install.clear();
    // The extents share one block and hold 10 bytes each, which keeps their sum small so that the
    // number of extents is what decides. All but the last carry kMulti.
    for (size_t i = 0; i < count; ++i)
      f.install.push_back(File("LOCAL.MIX;1", kMixBlock, 10, "", i + 1 < count ? kMulti : 0));
    Volume v(f.Build());
    ASSERT_NE(v.iso(), nullptr) << v.why();
    IsoEntry entry;
    if (count <= IsoVolume::kMaxExtents) {
      ASSERT_EQ(v.Find(kLocalMix, entry), IsoLookup::Found);
      // The size is the sum over the extents, even though they cover the same bytes of the image.
      EXPECT_EQ(entry.size, 10 * count);
    } else {
      EXPECT_EQ(v.Find(kLocalMix, entry), IsoLookup::Damaged);
    }
  }
}

// ---------------------------------------------------------------------------
// Hostile images.

TEST(IsoHostile, BrokenBoundsAreDamagedNeverFollowed) {
  // The fixture with one thing changed; `change` edits the fixture, `edit`
  // the image it builds (with `at`: where the records of /INSTALL start).
  using Change = std::function<void(Fixture&)>;
  using Edit = std::function<void(std::vector<uint8_t>&, const std::vector<size_t>& at)>;
  const Change none = [](Fixture&) {};
  const Edit asBuilt = [](std::vector<uint8_t>&, const std::vector<size_t>&) {};
  // 49 records of 40 bytes fill the first block of /INSTALL to byte 2028:
  // LOCAL.MIX then opens the second.
  const Change fill = [](Fixture& f) {
    std::vector<Rec> records;
    // The "." and ".." records take 68 bytes and these 49 take 1960, together 2028. The last of
    // them, at[48], starts at 1988, so the case that sets its length to 70 makes it end at 2058,
    // past the block's 2048.
    for (int i = 0; i < 49; ++i)
      records.push_back(File("F" + std::to_string(100 + i) + ".;1", 31, 1));
    records.push_back(f.install[0]);
    f.install = records;
  };
  // Turns SUSP on. Without it System Use areas are not looked at, and the cases that break them
  // would find LOCAL.MIX by its identifier.
  const Change sp = [](Fixture& f) { f.rootDot = Sp(0); };
  const struct Case {
    const char* what;
    Change change;
    Edit edit;
    CdPath asked;
    IsoLookup result;
  } cases[] = {
      {"the fixture", none, asBuilt, kLocalMix, IsoLookup::Found},
      {"a record in the folder's second block", fill, asBuilt, kLocalMix, IsoLookup::Found},
      {"a record shorter than 34 bytes", none,
       [](std::vector<uint8_t>& b, const std::vector<size_t>& at) { b[at[0]] = 33; }, kLocalMix,
       IsoLookup::Damaged},
      {"a name of 0 bytes", none,
       [](std::vector<uint8_t>& b, const std::vector<size_t>& at) { b[at[0] + 32] = 0; }, kLocalMix,
       IsoLookup::Damaged},
      {"a name longer than its record", none,
       [](std::vector<uint8_t>& b, const std::vector<size_t>& at) { b[at[0] + 32] = 14; },
       kLocalMix, IsoLookup::Damaged},
      {"a record past its block", fill,
       [](std::vector<uint8_t>& b, const std::vector<size_t>& at) { b[at[48]] = 70; }, kLocalMix,
       IsoLookup::Damaged},
      {"a record past the folder's length", [](Fixture& f) { f.root[0].bytes = 100; }, asBuilt,
       kLocalMix, IsoLookup::Damaged},
      {"a folder of 4 GB", [](Fixture& f) { f.root[0].bytes = 0xFFFFFFFF; }, asBuilt, kLocalMix,
       IsoLookup::Damaged},
      {"a folder past the track", [](Fixture& f) { f.root[0].extent = kFixtureBlocks; }, asBuilt,
       kLocalMix, IsoLookup::Damaged},
      {"a file past the track", [](Fixture& f) { f.install[0].extent = kFixtureBlocks - 2; },
       asBuilt, kLocalMix, IsoLookup::Damaged},
      {"an empty file anywhere",
       [](Fixture& f) {
         // With no bytes to read, the extent is meaningless, and its value must not make the file
         // damaged.
         f.install[0].extent = 0xFFFFFFFF;
         f.install[0].bytes = 0;
       },
       asBuilt, kLocalMix, IsoLookup::Found},
      {"a file of 2 GB in a small image", [](Fixture& f) { f.install[0].bytes = 0x80000000; },
       asBuilt, kLocalMix, IsoLookup::Damaged},
      {"interleaved", [](Fixture& f) { f.install[0].unitSize = 1; }, asBuilt, kLocalMix,
       IsoLookup::Damaged},
      {"the last record continues", [](Fixture& f) { f.install[0].flags = kMulti; }, asBuilt,
       kLocalMix, IsoLookup::Damaged},
      {"the next extent under another name",
       [](Fixture& f) {
         f.install = {File("LOCAL.MIX;1", 31, 2048, "", kMulti), File("OTHER.MIX;1", 32, 100)};
       },
       asBuilt, kLocalMix, IsoLookup::Damaged},
      {"extents that overlap beyond the track's bytes",
       [](Fixture& f) {
         // Each extent lies within the track, but 41 blocks of 2048 are 83,968 bytes and the track
         // has 81,920. The sum must be checked as well as the single extents.
         f.install.clear();
         for (int i = 0; i < 41; ++i)
           f.install.push_back(File("LOCAL.MIX;1", 0, kBlockSize, "", i < 40 ? kMulti : 0));
       },
       asBuilt, kLocalMix, IsoLookup::Damaged},
      {"a folder in several extents",
       [](Fixture& f) {
         // Both records bear the name INSTALL and the first announces the second, which is
         // accepted for a file but expected to be refused for a folder.
         f.root[0].flags |= kMulti;
         f.root.insert(f.root.begin() + 1, Dir("INSTALL", kInstallBlock, kBlockSize));
       },
       asBuilt, kLocalMix, IsoLookup::Damaged},
      {"a continuation area that continues in itself",
       [&](Fixture& f) {
         // The area at the spare block holds one CE entry of 28 bytes that points to that same
         // area, so a reader that followed it without a bound would not come to an end.
         sp(f);
         f.install[0].systemUse = Ce(kSpareBlock, 0, 28);
         f.spare = Ce(kSpareBlock, 0, 28);
       },
       asBuilt, kLocalMix, IsoLookup::Damaged},
      {"a continuation area past the track",
       [&](Fixture& f) {
         sp(f);
         f.install[0].systemUse = Ce(kFixtureBlocks, 0, 28);
       },
       asBuilt, kLocalMix, IsoLookup::Damaged},
      {"a continuation area past its block",
       [&](Fixture& f) {
         // Offset 2040 plus 28 bytes ends at 2068, beyond the block's 2048, though the next block
         // lies within the track.
         sp(f);
         f.install[0].systemUse = Ce(kSpareBlock, 2040, 28);
       },
       asBuilt, kLocalMix, IsoLookup::Damaged},
      {"a Rock Ridge name of 255 bytes",
       [&](Fixture& f) {
         // The two entries take 205 and 60 bytes, so the area of 266 ends one byte into "pad".
         // That odd byte is too short for an entry and must be let pass. The name is the longest
         // accepted, 200 + 55.
         sp(f);
         f.install[0].systemUse = Ce(kSpareBlock, 0, 266);
         f.spare = Nm(std::string(200, 'n'), 1) + Nm(std::string(55, 'n')) + "pad";
       },
       asBuilt,
       {"install", std::string(255, 'N')},
       IsoLookup::Found},
      {"a Rock Ridge name of 256 bytes",
       [&](Fixture& f) {
         // One more n makes the entries 205 + 61 = 266 and the name 256 bytes. The file is asked
         // for by its plain identifier, so it is the damaged record that stops the lookup, not a
         // name that fails to match.
         sp(f);
         f.install[0].systemUse = Ce(kSpareBlock, 0, 266);
         f.spare = Nm(std::string(200, 'n'), 1) + Nm(std::string(56, 'n'));
       },
       asBuilt, kLocalMix, IsoLookup::Damaged},
      {"a System Use entry past its area",
       [&](Fixture& f) {
         // LOCAL.MIX;1 puts its System Use area at offset 44, so the entry's length byte is at 46.
         // The entry has 14 bytes; the edit makes it claim 40, more than the record holds.
         sp(f);
         f.install[0].systemUse = Nm("local.mix");
       },
       [](std::vector<uint8_t>& b, const std::vector<size_t>& at) { b[at[0] + 46] = 40; },
       kLocalMix, IsoLookup::Damaged},
      {"a System Use entry shorter than its head",
       [&](Fixture& f) {
         // The same byte set to 3, less than the 4 bytes of an entry's head. A reader that stepped
         // on by such a length would go on from inside the entry.
         sp(f);
         f.install[0].systemUse = Nm("local.mix");
       },
       [](std::vector<uint8_t>& b, const std::vector<size_t>& at) { b[at[0] + 46] = 3; }, kLocalMix,
       IsoLookup::Damaged},
      {"a link to a block that is no folder",
       [&](Fixture& f) {
         // A link's target must open with a folder's "." record; this one points at the text of
         // README.TXT.
         sp(f);
         f.root[0] = File("INSTALL.;1", 0, 0, Cl(kReadmeBlock));
       },
       asBuilt, kLocalMix, IsoLookup::Damaged},
      {"a link to a folder of 4 GB",
       [&](Fixture& f) {
         sp(f);
         f.root[0] = File("INSTALL.;1", 0, 0, Cl(kInstallBlock));
       },
       [](std::vector<uint8_t>& b, const std::vector<size_t>&) {
         // Offset 10 of the folder's first record is the low-byte-first half of the length in ".".
         // A linked folder's size is taken from there, so the lie has to be told there and not in
         // the root's record.
         std::fill_n(b.begin() + kInstallBlock * kBlockSize + 10, 4, 0xFF);
       },
       {"install"},
       IsoLookup::Damaged},
      {"a link past the track",
       [&](Fixture& f) {
         sp(f);
         f.root[0] = File("INSTALL.;1", 0, 0, Cl(kFixtureBlocks));
       },
       asBuilt, kLocalMix, IsoLookup::Damaged},
      // A folder whose extent is its parent's: each lookup reads as many
      // folders as its path has names, and no more.
      {"a folder in its parent's place: found by its own path",
       [](Fixture& f) { f.root[0].extent = kRootBlock; },
       asBuilt,
       {"install", "install", "install", "readme.txt"},
       IsoLookup::Found},
      {"a folder in its parent's place: not found below",
       [](Fixture& f) { f.root[0].extent = kRootBlock; }, asBuilt, kLocalMix, IsoLookup::NotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    // The order is fixed: `change` sets what Build writes, and Build sets f.at, which `edit` uses
    // to find the records in the finished image.
    c.change(f);
    std::vector<uint8_t> image = f.Build();
    c.edit(image, f.at);
    Volume v(image);
    // The volume must open in all these cases. The damage lies below the descriptors, so it has to
    // show at the lookup.
    ASSERT_NE(v.iso(), nullptr) << v.why();
    IsoEntry entry;
    ASSERT_EQ(v.Find(c.asked, entry), c.result);
    if (c.result == IsoLookup::Found) {
      std::optional<std::vector<uint8_t>> bytes = v.Read(entry);
      ASSERT_TRUE(bytes);
      EXPECT_EQ(bytes->size(), entry.size);
    }
  }
}

// A folder whose every record sends the reader to a continuation area in
// another block than the last: each record costs a read, and a lookup has a
// budget of reads; past it the folder is damaged, not read on for minutes.
TEST(IsoHostile, AFolderMadeToCostMillionsOfReadsIsDamaged) {
  // Records of 70 bytes: 29 a block, some 87,000 continuation areas to read.
  constexpr uint32_t kRoot = 20, kFolderBlocks = 3000, kAreas = kRoot + kFolderBlocks + 10;
  // Blocks 3030 and 3031 are the two continuation areas, and 3032 is where the empty files claim
  // to be.
  Writer w(kAreas + 3);
  std::vector<Rec> records;
  // The areas alternate with i % 2, so keeping the block read last does not help: the next record
  // needs the other one.
  for (uint32_t i = 0; records.size() < 29u * kFolderBlocks; ++i)
    records.push_back(
        File("F" + std::to_string(i) + ";1", kAreas + 2, 0, Ce(kAreas + i % 2, 0, 16)));
  Writer::Laid root = w.Folder(kRoot, kRoot, records, Sp(0));
  // Guards the fixture, not the reader: the folder has to be big enough to cost the reads the test
  // is about, and it stays within 16 MB. 3000 blocks are about 6 MB.
  ASSERT_GE(root.bytes, kFolderBlocks / 2 * kBlockSize);
  ASSERT_LE(root.bytes, 16u << 20);
  w.Descriptor(16, 1, kRoot, root.bytes);
  w.Terminator(17);
  w.Put(uint64_t{kAreas} * kBlockSize, Nm("x") + std::string(16, '\0'));
  w.Put(uint64_t{kAreas + 1} * kBlockSize, Nm("y") + std::string(16, '\0'));
  Volume v(std::move(w.image));
  ASSERT_NE(v.iso(), nullptr) << v.why();
  // No record is called install, so a search without a limit would go through the whole folder and
  // end in NotFound. Damaged shows that the budget stopped it.
  EXPECT_EQ(v.Find({"install", "local.mix"}), IsoLookup::Damaged);
}

TEST(IsoHostile, ReadFaultsAreDamaged) {
  const std::vector<uint8_t> image = Fixture().Build();
  {
    SCOPED_TRACE("a block of /INSTALL the file cannot give");
    // The descriptors and the root lie in other blocks, so the volume still opens and README.TXT,
    // which the root holds, can still be read.
    Volume v(image, kIsoTrack, kInstallBlock);
    ASSERT_NE(v.iso(), nullptr) << v.why();
    EXPECT_EQ(v.Find(kLocalMix), IsoLookup::Damaged);
    std::vector<std::string> names;
    EXPECT_EQ(v.iso()->List({"install"}, names), IsoLookup::Damaged);
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(v.Contents({"readme.txt"}), std::vector<uint8_t>(kReadme.begin(), kReadme.end()));
  }
  const DataTrack raw{"", 0, 2352, 16, 0};
  {
    SCOPED_TRACE("the raw sectors, sound");
    Volume v(RawMode1(image), raw);
    ASSERT_NE(v.iso(), nullptr) << v.why();
    EXPECT_EQ(v.Contents(kLocalMix), MixBytes());
  }
  // One sector of a folder and one of the file's contents. The first makes the lookup fail; the
  // second leaves the lookup Found and shows up when the data is read.
  for (uint32_t block : {kInstallBlock, kMixBlock + 1}) {
    SCOPED_TRACE("a raw sector whose EDC does not match: block " + std::to_string(block));
    std::vector<uint8_t> sectors = RawMode1(image);
    // Byte 100 of a sector lies in its data, which starts at 16. Flipping one bit there without
    // renewing the EDC makes the check fail.
    sectors[block * 2352 + 100] ^= 1;
    Volume v(sectors, raw);
    ASSERT_NE(v.iso(), nullptr) << v.why();
    IsoEntry entry;
    if (block == kInstallBlock) {
      EXPECT_EQ(v.Find(kLocalMix, entry), IsoLookup::Damaged);
    } else {
      ASSERT_EQ(v.Find(kLocalMix, entry), IsoLookup::Found);
      std::vector<uint8_t> bytes(entry.size);
      EXPECT_EQ(v.iso()->ReadFile(entry, 0, bytes.data(), bytes.size()),
                TrackBlocks::Read::Damaged);
    }
  }
}

TEST(IsoOpen, VolumeDescriptors) {
  using Edit = std::function<void(std::vector<uint8_t>&)>;
  // Overwrites the low-byte-first half of a number alone; the high-byte-first copy in the 4 bytes
  // after it keeps its old value.
  const auto put = [](std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  const struct Case {
    const char* what;
    Edit edit;
    std::string why;  // empty: the volume opens
  } cases[] = {
      {"the fixture", [](std::vector<uint8_t>&) {}, ""},
      {"zeros", [](std::vector<uint8_t>& b) { std::fill(b.begin(), b.end(), 0); },
       "no CD file system"},
      {"a track that ends before block 16", [](std::vector<uint8_t>& b) { b.resize(16 * 2048); },
       "no CD file system"},
      {"a supplementary descriptor alone", [](std::vector<uint8_t>& b) { b[16 * 2048] = 2; },
       "no CD file system"},
      {"no terminator", [](std::vector<uint8_t>& b) { b[17 * 2048 + 1] = 'X'; }, ""},
      {"a boot record before the primary",
       [](std::vector<uint8_t>& b) {
         std::copy_n(b.begin() + 16 * 2048, 2 * 2048, b.begin() + 17 * 2048);
         std::fill_n(b.begin() + 16 * 2048, 2048, 0);
         std::memcpy(b.data() + 16 * 2048, "\0CD001\1", 7);
       },
       ""},
      {"logical blocks of 512 bytes",
       [](std::vector<uint8_t>& b) {
         // The block size at offset 128 becomes the bytes 00 02, low byte first, which is 512.
         b[16 * 2048 + 128] = 0;
         b[16 * 2048 + 129] = 2;
       },
       "logical blocks that are not 2048 bytes"},
      {"a root folder of 4 GB",
       [&](std::vector<uint8_t>& b) { put(b, 16 * 2048 + 166, 0xFFFFFFFF); },
       "damaged root folder"},
      {"a root folder past the track",
       [&](std::vector<uint8_t>& b) { put(b, 16 * 2048 + 158, kFixtureBlocks); },
       "damaged root folder"},
      {"a root record of 20 bytes", [](std::vector<uint8_t>& b) { b[16 * 2048 + 156] = 20; },
       "damaged root folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> image = Fixture().Build();
    c.edit(image);
    Volume v(image);
    if (c.why.empty()) {
      ASSERT_NE(v.iso(), nullptr) << v.why();
      EXPECT_EQ(v.Contents(kLocalMix), MixBytes());
    } else {
      EXPECT_EQ(v.iso(), nullptr);
      EXPECT_EQ(v.why(), c.why);
    }
  }
  // A descriptor whose sector fails its check: which sector, where in the
  // file, and what of it failed (the track starting 2352 bytes in).
  struct Damage {
    // `value` is combined with the byte by exclusive or, and 0 means that the byte is to become
    // zero.
    size_t at;  // in sector 16
    uint8_t value;
    const char* why;
  };
  for (const Damage& d :
       {Damage{200, 1, "its EDC does not match"}, Damage{5, 0, "it has no sync pattern"},
        Damage{15, 2, "its mode byte is not 1"}}) {
    SCOPED_TRACE(d.why);
    std::vector<uint8_t> sectors = RawMode1(Fixture().Build());
    // A byte combined with itself gives 0, which wipes one of the sync bytes. For the mode, 1 with
    // 2 gives 3; for the data byte, 1 flips the lowest bit.
    sectors[16 * 2352 + d.at] ^= d.value ? d.value : sectors[16 * 2352 + d.at];
    // A sector put in front moves the track to byte 2352 of the file. Sector 16 of the track is
    // then the file's 17th counted from 0, at 17 * 2352 = 39,984, which the message must name.
    sectors.insert(sectors.begin(), 2352, 0);
    Volume v(sectors, DataTrack{"", 2352, 2352, 16, 0});
    EXPECT_EQ(v.iso(), nullptr);
    EXPECT_EQ(v.why(), std::string("damaged volume descriptors: sector 16 of the track, at byte ") +
                           std::to_string(17 * 2352) + " of its file: " + d.why);
  }
  {
    SCOPED_TRACE("a Joliet tree past the track: the primary tree still");
    Fixture f;
    f.joliet = {File(Ucs2(u"only in joliet"), 31, 9)};
    std::vector<uint8_t> image = f.Build();
    // Offset 158 of the second descriptor is the extent of the Joliet root. A Joliet tree that
    // cannot be used is expected to be left out, not to stop the volume from opening.
    put(image, 17 * 2048 + 158, kFixtureBlocks);
    Volume v(image);
    ASSERT_NE(v.iso(), nullptr) << v.why();
    EXPECT_EQ(v.Contents(kLocalMix), MixBytes());
    EXPECT_EQ(v.Find({"only in joliet"}), IsoLookup::NotFound);
  }
}

// ---------------------------------------------------------------------------
// Images of the mastering tools.

const CdPath kLongName{"readme for the cd.txt"};
const CdPath kUnicodeName{"日本語 ファイル.txt"};
// Ten folders above the file, more than the eight levels past which genisoimage relocates folders,
// so an image made with Rock Ridge has links to follow.
const CdPath kDeepFile{"deep", "d1", "d2", "d3", "d4", "d5", "d6", "d7", "d8", "d9", "deep.txt"};
constexpr int kManyFiles = 300;

std::string ManyName(int i) { return "file number " + std::to_string(i) + ".txt"; }

// The two flags are checked both ways: where one is false, the long or deep path must give
// nothing.
struct Made {
  const char* name;
  const char* command;  // the image's file follows
  bool longNames;       // Rock Ridge or Joliet names
  bool deep;            // the deep folders are there
};
// RelocatedFoldersAreHiddenInRrMoved takes the third entry by its index, so a new image belongs
// behind it. The first column is also the name of the image's file.
const Made kMade[] = {
    {"plain", "genisoimage -quiet -no-pad -input-charset utf-8 -o", false, false},
    {"joliet", "genisoimage -quiet -no-pad -input-charset utf-8 -J -joliet-long -o", true, false},
    {"rockridge", "genisoimage -quiet -no-pad -input-charset utf-8 -R -o", true, true},
    {"both", "genisoimage -quiet -no-pad -input-charset utf-8 -R -J -joliet-long -o", true, true},
    {"xorriso", "xorriso -as mkisofs -quiet -input-charset UTF-8 -R -J -joliet-long -o", true,
     true},
    {"xorriso plain", "xorriso -as mkisofs -quiet -input-charset UTF-8 --norock -o", false, true},
};

// The images of one tree, made once for the suite.
class IsoMade : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Leaves temp_ null when a tool is absent. SetUp asks for the tools again and so can tell
    // this, which skips the test, from images that failed to build, which fails it.
    if (!HaveProgram("genisoimage") || !HaveProgram("xorriso")) return;
    temp_ = new TempFolder();
    temp_->Write("cd/install/local.mix", AsText(Pattern(150001, 1)));
    temp_->Write("cd/" + kLongName[0], "Read me.\n");
    temp_->Write("cd/" + kUnicodeName[0], "Unicode.\n");
    std::string deep = "cd";
    for (const std::string& name : kDeepFile) deep += "/" + name;
    temp_->Write(deep, "Deep.\n");
    for (int i = 0; i < kManyFiles; ++i)
      temp_->Write("cd/many/" + ManyName(i), "#" + std::to_string(i));
    for (const Made& m : kMade) {
      // The image is written beside the folder cd and not inside it, so that it does not become
      // part of what is being mastered. One failure drops the whole set, so no test runs on part
      // of the images.
      if (!Shell(std::string(m.command) + " " + Quoted(temp_->File(m.name)) + " " +
                 temp_->File("cd"))) {
        delete temp_;
        temp_ = nullptr;
        return;
      }
    }
  }
  static void TearDownTestSuite() {
    delete temp_;
    temp_ = nullptr;
  }
  void SetUp() override {
    if (!HaveProgram("genisoimage") || !HaveProgram("xorriso"))
      GTEST_SKIP() << "genisoimage or xorriso is not installed";
    ASSERT_NE(temp_, nullptr) << "the images could not be made";
  }
  static std::vector<uint8_t> Image(const Made& m) { return ReadHostFile(temp_->File(m.name)); }

  static TempFolder* temp_;
};

TempFolder* IsoMade::temp_ = nullptr;

TEST_F(IsoMade, EachImageGivesTheGameFileInAnyCase) {
  const std::vector<uint8_t> expected = Pattern(150001, 1);
  for (const Made& m : kMade) {
    SCOPED_TRACE(m.name);
    Volume v(Image(m));
    ASSERT_NE(v.iso(), nullptr) << v.why();
    EXPECT_EQ(v.Contents(kLocalMix), expected);
    EXPECT_EQ(v.Contents({"INSTALL", "LOCAL.MIX"}), expected);
    EXPECT_EQ(v.Contents({"Install", "Local.Mix"}), expected);
    IsoEntry entry;
    ASSERT_EQ(v.Find(kLocalMix, entry), IsoLookup::Found);
    std::vector<uint8_t> read(entry.size);
    // 4097 is two blocks and one byte, so the pieces start at a shifting place in a block. 150,001
    // bytes end 497 bytes into their last block, which covers a short final piece.
    for (size_t at = 0; at < read.size(); at += 4097) {
      size_t n = std::min<size_t>(4097, read.size() - at);
      ASSERT_EQ(v.iso()->ReadFile(entry, at, read.data() + at, n), TrackBlocks::Read::Done);
    }
    EXPECT_EQ(read, expected);
  }
}

TEST_F(IsoMade, LongNamesDeepFoldersAndFoldersOfSeveralBlocks) {
  for (const Made& m : kMade) {
    SCOPED_TRACE(m.name);
    Volume v(Image(m));
    ASSERT_NE(v.iso(), nullptr) << v.why();
    using Text = std::optional<std::vector<uint8_t>>;
    auto text = [](const char* s) { return Text(std::vector<uint8_t>(s, s + std::strlen(s))); };
    EXPECT_EQ(v.Contents(kLongName), m.longNames ? text("Read me.\n") : Text());
    EXPECT_EQ(v.Contents(kUnicodeName), m.longNames ? text("Unicode.\n") : Text());
    EXPECT_EQ(v.Contents(kDeepFile), m.deep ? text("Deep.\n") : Text());
    std::vector<std::string> names;
    ASSERT_EQ(v.iso()->List({"many"}, names), IsoLookup::Found);
    // Holds for the plain images too, where the names are shortened: the tools must keep 300
    // different ones.
    EXPECT_EQ(names.size(), size_t{kManyFiles});
    IsoEntry folder;
    ASSERT_EQ(v.Find({"many"}, folder), IsoLookup::Found);
    EXPECT_GT(folder.size, 4 * kBlockSize) << "the folder's records take several blocks";
    // Every name listed finds a file of its own: all files of the folder.
    std::set<std::string> found, expected;
    // The files' contents differ, so equal sets mean that no listed name led to another name's
    // file.
    for (const std::string& name : names) {
      std::optional<std::vector<uint8_t>> bytes = v.Contents({"many", name});
      ASSERT_TRUE(bytes) << name;
      found.insert(AsText(*bytes));
    }
    for (int i = 0; i < kManyFiles; ++i) expected.insert("#" + std::to_string(i));
    EXPECT_EQ(found, expected);
    if (m.longNames) {
      EXPECT_EQ(v.Contents({"MANY", ManyName(kManyFiles - 1)}), text("#299"));
    }
  }
}

TEST_F(IsoMade, RelocatedFoldersAreHiddenInRrMoved) {
  // genisoimage moves folders deeper than eight levels to /rr_moved, and
  // leaves a link where they were (the deep file is found through it in
  // the test above).
  const Made& rockRidge = kMade[2];
  ASSERT_STREQ(rockRidge.name, "rockridge");
  Volume v(Image(rockRidge));
  ASSERT_NE(v.iso(), nullptr) << v.why();
  std::vector<std::string> names;
  ASSERT_EQ(v.iso()->List({"rr_moved"}, names), IsoLookup::Found);
  EXPECT_TRUE(names.empty());
  if (!HaveProgram("isoinfo")) GTEST_SKIP() << "isoinfo is not installed";
  const std::string listed = Capture("isoinfo -f -R -i " + temp_->File(rockRidge.name));
  EXPECT_NE(listed.find("/rr_moved/d7"), std::string::npos) << "isoinfo shows the moved folder";
}

// ---------------------------------------------------------------------------
// Random trees against isoinfo's listing of their images.

// One entry of a folder as isoinfo lists it.
struct Listed {
  std::string name;  // the ISO 9660 or Joliet name as listed
  std::string rock;  // the Rock Ridge name of the same record, where there is one
  uint64_t size = 0;
  uint32_t extent = 0;
  bool folder = false;
  std::string source;  // its file in the tree, where the names tell (Rock Ridge, Joliet)
};

struct ListedFolder {
  std::string path;  // as listed: "/A/B/"
  std::vector<Listed> entries;
};

// A tree as `isoinfo -l` lists it, its folders by the extent of their ".".
struct ListedTree {
  // Keyed by extent because that number is the same in the plain and the Rock Ridge listing of one
  // tree, where the paths differ. The differential test joins the two by it.
  std::map<uint32_t, ListedFolder> folders;
  uint32_t root = 0;
  bool joliet = false;
};

// Latin-1 values are the code points themselves, so two bytes are enough: 0xFC becomes C3 BC.
std::string Latin1ToUtf8(const std::string& s) {
  std::string out;
  for (char ch : s) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out.push_back(ch);
    } else {
      out.push_back(static_cast<char>(0xC0 | c >> 6));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// Parses isoinfo's `-l` listing (names in Latin-1 with `latin1`, as it
// gives Joliet names); false when a line is not understood.
bool ParseListing(const std::string& text, bool latin1, ListedTree& tree) {
  // A heading gives the path, the "." line below it opens the folder under its extent, and the
  // lines after it are added there until the next heading.
  const std::string heading = "Directory listing of ";
  std::string path;
  ListedFolder* folder = nullptr;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    if (line.empty()) continue;
    if (line.compare(0, heading.size(), heading) == 0) {
      path = latin1 ? Latin1ToUtf8(line.substr(heading.size())) : line.substr(heading.size());
      folder = nullptr;
      continue;
    }
    size_t open = line.find('[');
    // When '[' is missing, this search starts from npos and finds nothing either, so both results
    // can be tested together on the next line.
    size_t close = line.find("]  ", open);
    if (open == std::string::npos || close == std::string::npos) return false;
    unsigned long long size = 0;
    unsigned extent = 0, flags = 0;
    // Four columns are passed over and the fifth is the size. The brackets hold the extent in
    // decimal and the record's flags in hex, where bit 2 marks a folder.
    if (std::sscanf(line.c_str(), "%*s %*s %*s %*s %llu", &size) != 1 ||
        std::sscanf(line.c_str() + open, "[ %u %x]", &extent, &flags) != 2)
      return false;
    std::string name = line.substr(close + 3);
    // The listing puts one blank behind the name. Just that one is removed, because the random
    // names may end in blanks of their own.
    if (!name.empty() && name.back() == ' ') name.pop_back();
    if (latin1) name = Latin1ToUtf8(name);
    if (name == ".") {
      // The first folder listed is the root; its extent is where Expect begins.
      if (tree.folders.empty()) tree.root = extent;
      folder = &tree.folders[extent];
      folder->path = path;
    } else if (name != ".." && folder) {
      folder->entries.push_back(Listed{name, "", size, extent, (flags & 2) != 0, ""});
    }
  }
  return !tree.folders.empty();
}

// Folds the case of a to z alone, by value and not by the locale, so the bytes of UTF-8 letters
// must match exactly. An empty string matches no name that has characters, which lets Expect pass
// an absent Rock Ridge name.
bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 32) : a[i];
    char y = b[i] >= 'a' && b[i] <= 'z' ? static_cast<char>(b[i] - 32) : b[i];
    if (x != y) return false;
  }
  return true;
}

// A listed name as the reader shows it: no version; in the primary tree no
// dot behind a name with no extension.
std::string Stripped(std::string name, bool joliet) {
  // The version goes before the dot is looked at: "README.;1" becomes "README." and then "README".
  // "A;B" keeps its semicolon, since B is no digit, and the Joliet name "trail." keeps its dot.
  size_t semicolon = name.rfind(';');
  if (semicolon != std::string::npos &&
      name.find_first_not_of("0123456789", semicolon + 1) == std::string::npos)
    name.resize(semicolon);
  if (!joliet && !name.empty() && name.back() == '.') name.pop_back();
  return name;
}

std::string Shown(const Listed& e, bool joliet) {
  return e.rock.empty() ? Stripped(e.name, joliet) : e.rock;
}

// What the reader must give for `path` in `tree`, by the rule it documents.
IsoLookup Expect(const ListedTree& tree, const CdPath& path, const Listed*& found,
                 const ListedFolder*& folder) {
  // `folder` moves down along with the path. At the end it is the folder found, whose entries the
  // caller compares with List, or for a file the folder that holds it.
  folder = &tree.folders.at(tree.root);
  found = nullptr;
  for (size_t i = 0; i < path.size(); ++i) {
    const Listed* best = nullptr;
    for (const Listed& e : folder->entries) {
      if (!SameName(e.rock, path[i]) && !SameName(Stripped(e.name, tree.joliet), path[i])) continue;
      // A strict comparison keeps the first of equal names, and the names compared are the shown
      // ones, even when the match came through the other name of the record.
      if (!best || Shown(e, tree.joliet) < Shown(*best, tree.joliet)) best = &e;
    }
    if (!best) return IsoLookup::NotFound;
    found = best;
    if (best->folder) {
      auto it = tree.folders.find(best->extent);
      if (it == tree.folders.end()) return IsoLookup::Damaged;  // isoinfo did not list it
      folder = &it->second;
    } else if (i + 1 < path.size()) {
      return IsoLookup::NotFound;
    }
  }
  return path.empty() ? IsoLookup::NotFound : IsoLookup::Found;
}

// A random tree of folders and files: names of mixed case, some long, some
// with Latin-1 letters, some differing from a sibling only in case; each
// file's bytes open with its own number, so that no two files are alike.
class RandomTree {
 public:
  // Names of at most `longest` characters (and 250 bytes).
  RandomTree(uint32_t seed, const std::string& root, int longest)
      : rng_(seed), root_(root), longest_(longest) {
    // The generator is declared before the other members and seeded before Fill draws from it, so
    // a seed gives the same tree again with the same standard library.
    fs::create_directories(root);
    Fill(root, 0);
  }
  const std::map<std::string, std::string>& files() const { return files_; }  // by path below root

 private:
  std::string Name() {
    static const char* const kChars[] = {"a", "b", "c", "d", "e", "x", "y", "z", "A", "B", "C",
                                         "D", "E", "X", "Y", "Z", "0", "1", "7", "9", " ", "-",
                                         "_", ".", "~", "+", ",", "=", "!", "é", "ü", "ß", "À"};
    int kind = Pick(100);
    // Out of 100 names 75 have 1 to 12 characters, 17 have 13 to 40, and 8 have 41 up to
    // `longest`. That last range needs a `longest` above 40, as Pick must be given at least 1.
    int length = kind < 75 ? 1 + Pick(12) : kind < 92 ? 13 + Pick(28) : 41 + Pick(longest_ - 40);
    std::string name;
    for (int i = 0; i < length; ++i) {
      const char* c = kChars[Pick(sizeof kChars / sizeof *kChars)];
      // Counted in bytes, since é, ü, ß and À take two each. 250 leaves room below the 255 bytes
      // of a Rock Ridge name.
      if (name.size() + std::strlen(c) > 250) break;
      name += c;
    }
    // These two names stand for folders that exist already, so neither could be made as a new
    // entry.
    if (name == "." || name == "..") name += "x";
    return name;
  }
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

  void Fill(const std::string& folder, int depth) {
    int count = depth == 0 ? 3 + Pick(20) : Pick(10);
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
      std::string name = Name();
      if (!names.empty() && Pick(8) == 0) {
        // A sibling's name in another case.
        name = names[Pick(static_cast<int>(names.size()))];
        for (char& c : name)
          if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 32);
          else if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
      }
      std::string path = folder + "/" + name;
      // Catches a name drawn twice, and a sibling's name with no ASCII letters, which the change
      // of case leaves as it was.
      if (fs::exists(path)) continue;
      names.push_back(name);
      // Folders nest at most five deep, short of the depth at which genisoimage moves them, so
      // both listings show the tree in its own shape.
      if (depth < 5 && Pick(4) == 0) {
        fs::create_directory(path);
        Fill(path, depth + 1);
        continue;
      }
      // One file in 30 is empty on purpose, some are 4000 to 33,999 bytes and span several blocks,
      // and the rest stay under 3000. The numbered first line is added on top of this size.
      int size = Pick(30) == 0 ? 0 : Pick(20) == 0 ? 4000 + Pick(30000) : Pick(3000);
      std::string bytes;
      if (size > 0) {
        // The number makes the contents unique, which lets the test name a file by its bytes.
        // Empty files get no number and cannot be told apart.
        bytes = "#" + std::to_string(files_.size()) + "\n";
        std::vector<uint8_t> tail = Pattern(size, static_cast<uint32_t>(rng_()) | 1);
        bytes += AsText(tail);
      }
      std::ofstream(path, std::ios::binary) << bytes;
      // The key keeps its leading slash, and the comparison with a listed source puts one in front
      // to match.
      files_[path.substr(root_.size())] = bytes;
    }
  }

  std::mt19937 rng_;
  std::string root_;
  int longest_;
  std::map<std::string, std::string> files_;
};

// Empty parts are dropped, so "/A/B/" gives A and B, and the root's "/" gives an empty path.
CdPath Components(const std::string& path) {
  CdPath components;
  size_t pos = 0;
  while (pos < path.size()) {
    size_t slash = path.find('/', pos);
    if (slash == std::string::npos) slash = path.size();
    if (slash > pos) components.push_back(path.substr(pos, slash - pos));
    pos = slash + 1;
  }
  return components;
}

TEST(IsoDifferential, RandomTreesAgainstIsoinfo) {
  if (!HaveProgram("genisoimage") || !HaveProgram("xorriso") || !HaveProgram("isoinfo"))
    GTEST_SKIP() << "genisoimage, xorriso or isoinfo is not installed";
  const struct Builder {
    const char* command;
    bool rock, joliet;
    int longest;  // characters of a name: Joliet keeps 103, Rock Ridge 255 bytes
  } builders[] = {
      {"genisoimage -quiet -input-charset utf-8 -R -J -joliet-long -o", true, true, 100},
      {"genisoimage -quiet -input-charset utf-8 -R -o", true, false, 240},
      {"genisoimage -quiet -input-charset utf-8 -J -joliet-long -o", false, true, 100},
      {"genisoimage -quiet -input-charset utf-8 -o", false, false, 240},
      {"xorriso -as mkisofs -quiet -input-charset UTF-8 -R -J -joliet-long -o", true, true, 100},
      {"xorriso -as mkisofs -quiet -input-charset UTF-8 --norock -J -joliet-long -o", false, true,
       100},
      {"xorriso -as mkisofs -quiet -input-charset UTF-8 -R -o", true, false, 240},
  };
  constexpr int kTrees = 280;
  const auto started = std::chrono::steady_clock::now();
  size_t paths = 0, found = 0, folders = 0;
  for (int t = 0; t < kTrees; ++t) {
    // The seven builders take turns, 40 trees each. The seed comes from the tree's number, so the
    // trace of a failure is enough to make that tree again.
    const Builder& b = builders[t % (sizeof builders / sizeof *builders)];
    SCOPED_TRACE("tree " + std::to_string(t) + ": " + b.command);
    TempFolder temp;
    RandomTree tree(1000 + t, temp.File("src"), b.longest);
    const std::string image = temp.File("image.iso");
    ASSERT_TRUE(Shell(std::string(b.command) + " " + image + " " + temp.File("src")));
    ListedTree primary, rock, joliet;
    ASSERT_TRUE(ParseListing(Capture("isoinfo -l -i " + image), false, primary));
    if (b.rock) {
      ASSERT_TRUE(ParseListing(Capture("isoinfo -l -R -i " + image), false, rock));
      ASSERT_EQ(rock.folders.size(), primary.folders.size());
      // The two listings describe the same records in the same order, so entry i of one is entry i
      // of the other. The extents are compared to make sure before the Rock Ridge name is copied
      // over.
      for (auto& [extent, folder] : primary.folders) {
        const ListedFolder& named = rock.folders.at(extent);
        ASSERT_EQ(named.entries.size(), folder.entries.size()) << folder.path;
        for (size_t i = 0; i < folder.entries.size(); ++i) {
          ASSERT_EQ(named.entries[i].extent, folder.entries[i].extent);
          folder.entries[i].rock = named.entries[i].name;
          folder.entries[i].source = named.path.substr(1) + named.entries[i].name;
        }
      }
    }
    if (b.joliet) {
      joliet.joliet = true;
      ASSERT_TRUE(ParseListing(Capture("isoinfo -l -J -i " + image), true, joliet));
      for (auto& [extent, folder] : joliet.folders)
        for (Listed& e : folder.entries) e.source = folder.path.substr(1) + e.name;
    }
    std::map<std::string, std::string> byContent;
    // Turns the map round so that bytes lead to a path. Empty files fall together under one key,
    // which is why the check below returns before it looks up an empty file.
    for (const auto& [path, bytes] : tree.files()) byContent[bytes] = path;

    Volume v(ReadHostFile(image));
    ASSERT_NE(v.iso(), nullptr) << v.why();
    // What the reader must give: found first in the primary tree, then in
    // the Joliet tree.
    struct Expected {
      IsoLookup result;
      const Listed* entry;
      const ListedFolder* folder;
      bool joliet;
    };
    auto expect = [&](const CdPath& path) {
      Expected e{IsoLookup::NotFound, nullptr, nullptr, false};
      e.result = Expect(primary, path, e.entry, e.folder);
      // Only NotFound leads on to the Joliet tree, the same order of search that the Joliet tests
      // ask of the reader.
      if (e.result == IsoLookup::NotFound && b.joliet) {
        e.result = Expect(joliet, path, e.entry, e.folder);
        e.joliet = true;
      }
      return e;
    };
    auto shownNames = [](const ListedFolder& f, bool inJoliet) {
      std::vector<std::string> names;
      for (const Listed& x : f.entries) names.push_back(Shown(x, inJoliet));
      return names;
    };
    auto check = [&](const CdPath& path) {
      // A failed ASSERT leaves this lambda but not the loops that call it. This keeps the
      // remaining paths of the tree from adding failures of their own, and the test after the
      // loops ends the run.
      if (testing::Test::HasFatalFailure()) return;
      ++paths;
      Expected e = expect(path);
      IsoEntry entry;
      ASSERT_EQ(v.Find(path, entry), e.result);
      if (e.result != IsoLookup::Found) return;
      ++found;
      EXPECT_EQ(entry.folder, e.entry->folder);
      EXPECT_EQ(entry.size, e.entry->size);
      // An empty file's place is not compared, since it has no data there to find.
      if (entry.size > 0) {
        EXPECT_EQ(entry.extents.at(0).block, e.entry->extent);
      }
      if (e.entry->folder) {
        ++folders;
        std::vector<std::string> names;
        ASSERT_EQ(v.iso()->List(path, names), IsoLookup::Found);
        EXPECT_EQ(names, shownNames(*e.folder, e.joliet));
        return;
      }
      std::optional<std::vector<uint8_t>> bytes = v.Read(entry);
      ASSERT_TRUE(bytes);
      if (entry.size == 0) return;
      auto it = byContent.find(AsText(*bytes));
      ASSERT_NE(it, byContent.end()) << "bytes of no file of the tree";
      // With plain ISO 9660 names the listing does not tell which source file a shortened name
      // came from. There the bytes need only belong to some file of the tree.
      if (!e.entry->source.empty()) {
        EXPECT_EQ(it->second, "/" + e.entry->source);
      }
    };
    std::vector<std::string> rootNames;
    ASSERT_EQ(v.iso()->List({}, rootNames), IsoLookup::Found);
    EXPECT_EQ(rootNames, shownNames(primary.folders.at(primary.root), false));
    // A tree the builder did not make has no folders and adds no paths. The primary one is walked
    // by its ISO 9660 names, so a record with two names is asked for by both.
    for (const ListedTree* listed : {&primary, &rock, &joliet}) {
      for (const auto& [extent, folder] : listed->folders) {
        CdPath base = Components(folder.path);
        check(base);
        CdPath absent = base;
        // '#' is not among the characters of the random names, so this name is in no folder.
        absent.push_back("#absent#");
        check(absent);
        for (const Listed& e : folder.entries) {
          CdPath path = base;
          // Each name as listed: Rock Ridge, ISO 9660 (without version), Joliet.
          path.push_back(listed == &primary ? Stripped(e.name, false) : e.name);
          check(path);
          if (!e.folder) {
            // A path that goes on below a file, which Expect answers with NotFound unless another
            // entry of that name leads further.
            path.push_back("x");
            check(path);
          }
        }
      }
    }
    if (testing::Test::HasFatalFailure()) return;
  }
  double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("%d trees, %zu paths (%zu found, %zu folders listed) in %.1f s\n", kTrees, paths,
              found, folders, seconds);
  // Guards the test itself: agreement on paths that are not there would prove little. A file adds
  // one path that should be found and one that should not, so a sound run lies well above a third.
  EXPECT_GT(found, paths / 3);
}

}  // namespace
}  // namespace zn::test
