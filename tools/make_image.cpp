// The tests' image writer: an ISO 9660 image (2048-byte sectors) written as
// the data track of a CD image in one of the forms the image readers take,
// with whatever sheet that form has, as a CD writer's read-back or a dump
// tool would leave them.
//
// Raw sectors are built as ECMA-130 lays them out: the sync pattern, the
// header (the address as BCD minutes, seconds and frames of LBA + 150, then
// the mode), for Mode 2 Form 1 the subheader twice (data, Form 1), the 2048
// data bytes, the EDC (SectorEdc of data_track.h), and the P and Q parity of the
// Reed-Solomon product code over GF(2^8) (for Mode 2 computed with the
// header taken as zero). A 2336-byte sector is a raw Mode 2 sector without
// its first 16 bytes; a 2448-byte sector has 96 sub-channel bytes behind,
// left zero. A stored pregap is 150 sectors of zeros (raw: data sectors of
// zeros, addressed from LBA -150); audio tracks are a few seconds of a
// pattern. The options change the data track's sectors:
//   --damage N       sector N has one data byte flipped after its EDC and
//                    ECC were made, so that its EDC no longer matches;
//   --swap N         sectors N and N + 1 change places, each whole (its
//                    header, EDC and ECC sound), as a bad rip leaves them;
//   --repeat N       sector N + 1 is sector N once more;
//   --no-edc         Mode 1 sectors with EDC and ECC left zero, as tools
//                    that turn an ISO into raw sectors write them;
//   --first-block N  the track lies at block N of the disc (a later
//                    session's, one behind audio): its headers say so.
//
// Usage: make_image [OPTION...] FORM ISO OUTDIR/BASENAME
//        make_image --forms
//   Writes OUTDIR/BASENAME.<ext> and, where the form has them, more files
//   (the multi-file cue sheet puts its tracks in OUTDIR/bin/), and prints
//   the path of the file to open: the sheet, or the image itself. --forms
//   lists the forms, one a line.
//
// Forms:
//   iso                      BASENAME.iso, the ISO as it is
//   cue-mode1-2048-index0    BASENAME.cue + .bin: the track's pregap stored
//   cue-mode1-2352-index0      (INDEX 00 and 01), then an audio track in
//   cue-mode2-2336-index0      the same file
//   cue-mode2-2352-index0
//   cue-mode1-2048-pregap    the same with PREGAP 00:02:00 (not stored),
//   cue-mode1-2352-pregap      the data track alone
//   cue-mode2-2336-pregap
//   cue-mode2-2352-pregap
//   cue-multi                BASENAME.cue, bin/BASENAME (Track 01).bin (Mode 1,
//                            2352) and (Track 02).bin, (Track 03).bin (audio):
//                            byte-order mark, CR LF, lower case, tabs, REM
//   gog                      BASENAME.ins + BASENAME.gog (a cue sheet, Mode 1/2352)
//   toc-mode1                BASENAME.toc + .bin: MODE1, DATAFILE with its length
//   toc-mode1-raw            MODE1_RAW, the pregap stored in the file, START 00:02:00
//   toc-mode2-raw            MODE2_RAW, ZERO pregap, START, a length in bytes
//   toc-multi                an audio track first (FILE "BASENAME 01.raw"), then
//                            MODE1_RAW RW_RAW in "BASENAME 02.bin"; comments, CD_TEXT
//   ccd                      BASENAME.ccd, .img (Mode 1, 2352), .sub; an audio track 2
//   ccd-mode2                the same with a Mode 2 data track
//   mds-2352                 BASENAME.mds + .mdf: Mode 1/2352, an audio track 2, "*.mdf"
//   mds-2448                 Mode 2 Form 1 with sub-channel, the .mdf named in UTF-16
//   nrg-v1                   BASENAME.nrg: NERO footer, CUES, DAOI, Mode 1/2048,
//                            150 pregap sectors stored
//   nrg-v2                   NER5 footer, CUEX, DAOX, raw Mode 1 (2352), pregap
//                            stored, an audio track 2
//   nrg-v2-sub               raw Mode 2 with sub-channel (2448)
//   nrg-tao                  NER5, ETN2: one Mode 1/2048 track written at once
//   raw-2352-mode1           BASENAME.bin: the raw track alone
//   raw-2352-mode2
//   raw-2336                 Mode 2 without sync and header
//   raw-2448-mode1           with sub-channel
//   raw-2448-mode2
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cdimage/data_track.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

constexpr size_t kData = 2048;
constexpr size_t kRaw = 2352;
constexpr int kPregap = 150;
constexpr int kAudioSectors = 3 * 75;

// ------------------------------------------------------------ GF(2^8), ECC

// The field of the product code: x^8 + x^4 + x^3 + x^2 + 1, alpha = x.
struct Field {
  uint8_t exp[512];
  uint8_t log[256];
  Field() {
    unsigned x = 1;
    for (int i = 0; i < 255; ++i) {
      exp[i] = exp[i + 255] = static_cast<uint8_t>(x);
      log[x] = static_cast<uint8_t>(i);
      x <<= 1;
      if (x & 0x100) x ^= 0x11D;
    }
    exp[510] = exp[511] = 0;
    log[0] = 0;
  }
  uint8_t Mul(uint8_t a, uint8_t b) const { return a && b ? exp[log[a] + log[b]] : 0; }
  uint8_t Div(uint8_t a, uint8_t b) const { return a ? exp[log[a] + 255 - log[b]] : 0; }
};
const Field kField;

// The two parity symbols of one code vector of `n` symbols, the last two
// being parity: sum(v) = 0 and sum(v[i] * alpha^(n-1-i)) = 0. `at(i)` is
// the symbol's byte.
template <typename At>
void VectorParity(int n, At at) {
  uint8_t s0 = 0, s1 = 0;
  for (int i = 0; i < n - 2; ++i) {
    uint8_t v = *at(i);
    s0 ^= v;
    s1 ^= kField.Mul(v, kField.exp[n - 1 - i]);
  }
  uint8_t p = kField.Div(s0 ^ s1, kField.exp[1] ^ 1);  // (alpha + 1) p = s0 + s1
  *at(n - 2) = p;
  *at(n - 1) = static_cast<uint8_t>(s0 ^ p);
}

// The P and Q parity of a raw sector (ECMA-130 Annex A): bytes 12 to 2351
// are 1170 words, each plane (the even and the odd bytes) coded alike; P
// over the 43 columns of 24 words (bytes 12-2075) into 2076-2247, Q over
// the 26 diagonals of 43 words (bytes 12-2247) into 2248-2351.
void SectorEcc(uint8_t* sector) {
  for (int plane = 0; plane < 2; ++plane) {
    auto word = [&](int n) { return sector + 12 + 2 * n + plane; };
    for (int column = 0; column < 43; ++column)
      VectorParity(26, [&](int i) { return word(43 * i + column); });
    for (int diagonal = 0; diagonal < 26; ++diagonal) {
      VectorParity(45, [&](int i) {
        return i < 43 ? word((44 * i + 43 * diagonal) % 1118)
                      : word(1118 + 26 * (i - 43) + diagonal);
      });
    }
  }
}

// ------------------------------------------------------------ sectors

enum class Layout { Cooked, Mode1, Mode2, Mode2Bare };  // 2048, 2352/16, 2352/24, 2336

uint8_t Bcd(unsigned v) { return static_cast<uint8_t>((v / 10) << 4 | v % 10); }

void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The raw sector at disc block `lba` around 2048 data bytes; `mode2`:
// Form 1; `edc`: with EDC and ECC (else, for Mode 1, both left zero).
void RawSector(long lba, bool mode2, bool edc, const uint8_t* data, uint8_t* s) {
  std::memset(s, 0, kRaw);
  std::memset(s + 1, 0xFF, 10);
  unsigned address = static_cast<unsigned>(lba + kPregap);
  s[12] = Bcd(address / (60 * 75));
  s[13] = Bcd(address / 75 % 60);
  s[14] = Bcd(address % 75);
  s[15] = mode2 ? 2 : 1;
  if (!mode2) {
    std::memcpy(s + 16, data, kData);
    if (!edc) return;
    PutLe32(s + 2064, zn::cdimage::SectorEdc(s, 2064));
    SectorEcc(s);
    return;
  }
  const uint8_t subheader[4] = {0, 0, 0x08, 0};  // file, channel, submode (data, Form 1), coding
  std::memcpy(s + 16, subheader, 4);
  std::memcpy(s + 20, subheader, 4);
  std::memcpy(s + 24, data, kData);
  PutLe32(s + 2072, zn::cdimage::SectorEdc(s + 16, 2072 - 16));
  uint8_t header[4];
  std::memcpy(header, s + 12, 4);
  std::memset(s + 12, 0, 4);
  SectorEcc(s);
  std::memcpy(s + 12, header, 4);
}

// What the options change in the data track's sectors (see the opening).
struct Faults {
  long damage = -1;
  long swap = -1;
  long repeat = -1;
  bool noEdc = false;
  long firstBlock = 0;
};

// A data track's sectors in one layout, as written to its file.
struct TrackWriter {
  Layout layout;
  bool subchannel = false;
  Faults faults;

  size_t SectorSize() const {
    size_t size = layout == Layout::Cooked ? kData : layout == Layout::Mode2Bare ? 2336 : kRaw;
    return size + (subchannel ? 96 : 0);
  }
  size_t DataOffset() const {
    switch (layout) {
      case Layout::Cooked: return 0;
      case Layout::Mode1: return 16;
      case Layout::Mode2: return 24;
      case Layout::Mode2Bare: return 8;
    }
    return 0;
  }
  // Appends the sector at `lba` (its block number in the track; negative
  // in the pregap).
  void Sector(int lba, const uint8_t* data, Bytes& out) const {
    size_t at = out.size();
    out.resize(at + SectorSize(), 0);
    uint8_t* s = out.data() + at;
    long disc = faults.firstBlock + lba;
    if (layout == Layout::Cooked) {
      std::memcpy(s, data, kData);
    } else if (layout == Layout::Mode2Bare) {
      uint8_t raw[kRaw];
      RawSector(disc, true, true, data, raw);
      std::memcpy(s, raw + 16, kRaw - 16);
    } else {
      RawSector(disc, layout == Layout::Mode2, !faults.noEdc, data, s);
    }
    if (lba == faults.damage) s[DataOffset() + 100] ^= 0x5A;
  }
  void Pregap(Bytes& out) const {
    static const uint8_t zeros[kData] = {};
    for (int lba = -kPregap; lba < 0; ++lba) Sector(lba, zeros, out);
  }
  void Track(const Bytes& iso, Bytes& out) const {
    const size_t start = out.size(), blocks = iso.size() / kData, size = SectorSize();
    for (size_t b = 0; b < blocks; ++b) Sector(static_cast<int>(b), iso.data() + b * kData, out);
    auto sector = [&](long n) { return out.begin() + static_cast<long>(start + n * size); };
    long last = static_cast<long>(blocks) - 1;
    if (faults.swap >= 0 && faults.swap < last)
      std::swap_ranges(sector(faults.swap), sector(faults.swap + 1), sector(faults.swap + 1));
    if (faults.repeat >= 0 && faults.repeat < last)
      std::copy(sector(faults.repeat), sector(faults.repeat + 1), sector(faults.repeat + 1));
  }
};

// `sectors` of audio (a pattern that is not silence), `pregap` of silence
// first; 2352 bytes a sector, or 2448 with `subchannel`.
void Audio(int pregap, int sectors, bool subchannel, Bytes& out) {
  size_t size = kRaw + (subchannel ? 96 : 0);
  out.resize(out.size() + static_cast<size_t>(pregap) * size, 0);
  for (int n = 0; n < sectors; ++n) {
    size_t at = out.size();
    out.resize(at + size, 0);
    for (size_t i = 0; i < kRaw; ++i) out[at + i] = static_cast<uint8_t>((n * 7 + i * 13) >> 2);
  }
}

// ------------------------------------------------------------ files

struct Out {
  fs::path dir;
  std::string base;
  fs::path Path(const std::string& name) const { return dir / name; }
};

void WriteFile(const fs::path& path, const void* bytes, size_t size) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
  if (!file) {
    std::fprintf(stderr, "make_image: cannot write %s\n", path.c_str());
    std::exit(1);
  }
}
void WriteFile(const fs::path& path, const Bytes& bytes) {
  WriteFile(path, bytes.data(), bytes.size());
}
void WriteFile(const fs::path& path, const std::string& text) {
  WriteFile(path, text.data(), text.size());
}

// "mm:ss:ff" of a sector count.
std::string Msf(long sectors) {
  char s[32];
  std::snprintf(s, sizeof s, "%02ld:%02ld:%02ld", sectors / 4500, sectors / 75 % 60, sectors % 75);
  return s;
}

void PutBe(Bytes& out, uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutLe(Bytes& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutLeAt(Bytes& out, size_t at, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// ------------------------------------------------------------ the forms

struct Job {
  std::string form;
  Bytes iso;
  Out out;
  Faults faults;
  long Blocks() const { return static_cast<long>(iso.size() / kData); }
  TrackWriter Writer(Layout layout, bool subchannel = false) const {
    return TrackWriter{layout, subchannel, faults};
  }
};

// A cue sheet and its one file: MODE1/2048 ... with the pregap stored and
// an audio track behind (`index0`), or PREGAP and the data track alone.
fs::path WriteCue(const Job& job, Layout layout, const char* type, bool index0) {
  TrackWriter w = job.Writer(layout);
  Bytes bin;
  std::string bin_name = job.out.base + ".bin";
  std::string cue = "FILE \"" + bin_name + "\" BINARY\n  TRACK 01 " + type + "\n";
  if (index0) {
    w.Pregap(bin);
    w.Track(job.iso, bin);
    // The data track ends, and the audio track's pregap begins, at frame `end`.
    long end = kPregap + job.Blocks();
    Audio(kPregap, kAudioSectors, false, bin);
    cue += "    INDEX 00 00:00:00\n    INDEX 01 " + Msf(kPregap) + "\n";
    cue += "  TRACK 02 AUDIO\n    INDEX 00 " + Msf(end) + "\n    INDEX 01 " + Msf(end + kPregap) +
           "\n";
  } else {
    w.Track(job.iso, bin);
    cue += "    PREGAP 00:02:00\n    INDEX 01 00:00:00\n";
  }
  WriteFile(job.out.Path(bin_name), bin);
  fs::path sheet = job.out.Path(job.out.base + ".cue");
  WriteFile(sheet, cue);
  return sheet;
}

// One file per track in bin/, the sheet written as some tools do.
fs::path WriteCueMulti(const Job& job) {
  fs::create_directories(job.out.dir / "bin");
  std::string cue = "\xEF\xBB\xBFrem GENRE \"Game\"\r\nrem COMMENT \"a \"\"dump\"\r\n";
  for (int n = 1; n <= 3; ++n) {
    char name[64];
    std::snprintf(name, sizeof name, " (Track %02d).bin", n);
    std::string file = job.out.base + name;
    Bytes bytes;
    if (n == 1) {
      job.Writer(Layout::Mode1).Track(job.iso, bytes);
    } else {
      Audio(kPregap, kAudioSectors, false, bytes);
    }
    WriteFile(job.out.dir / "bin" / file, bytes);
    cue += "file \"bin/" + file + "\" binary\r\n";
    char track[32];
    std::snprintf(track, sizeof track, "\ttrack %02d %s\r\n", n, n == 1 ? "mode1/2352" : "audio");
    cue += track;
    if (n == 1) {
      cue += "\t\tindex 01 00:00:00\r\n";
    } else {
      cue += "\t\tindex 00 00:00:00\r\n\t\tindex 01 " + Msf(kPregap) + "\r\n";
    }
  }
  fs::path sheet = job.out.Path(job.out.base + ".cue");
  WriteFile(sheet, cue);
  return sheet;
}

fs::path WriteGog(const Job& job) {
  Bytes bytes;
  job.Writer(Layout::Mode1).Track(job.iso, bytes);
  std::string gog = job.out.base + ".gog";
  WriteFile(job.out.Path(gog), bytes);
  std::string ins = "FILE \"" + gog + "\" BINARY\r\nTRACK 01 MODE1/2352\r\nINDEX 01 00:00:00\r\n";
  fs::path sheet = job.out.Path(job.out.base + ".ins");
  WriteFile(sheet, ins);
  return sheet;
}

fs::path WriteToc(const Job& job) {
  std::string bin = job.out.base + ".bin";
  std::string toc = "CD_ROM\n\n// Track 1\n";
  Bytes bytes;
  long n = job.Blocks();
  if (job.form == "toc-mode1") {
    job.Writer(Layout::Cooked).Track(job.iso, bytes);
    toc += "TRACK MODE1\nNO COPY\nDATAFILE \"" + bin + "\" " + Msf(n) +
           " // length in bytes: " + std::to_string(bytes.size()) + "\n";
  } else if (job.form == "toc-mode1-raw") {
    TrackWriter w = job.Writer(Layout::Mode1);
    w.Pregap(bytes);
    w.Track(job.iso, bytes);
    toc += "TRACK MODE1_RAW\nDATAFILE \"" + bin + "\" " + Msf(kPregap + n) + "\nSTART 00:02:00\n";
  } else if (job.form == "toc-mode2-raw") {
    job.Writer(Layout::Mode2).Track(job.iso, bytes);
    toc += "TRACK MODE2_RAW\nZERO MODE2_RAW 00:02:00\nSTART\nDATAFILE \"" + bin + "\" #0 " +
           std::to_string(bytes.size()) + "\n";
  } else {  // toc-multi
    std::string audio = job.out.base + " 01.raw";
    Bytes sound;
    Audio(0, kAudioSectors, false, sound);
    WriteFile(job.out.Path(audio), sound);
    bin = job.out.base + " 02.bin";
    job.Writer(Layout::Mode1, true).Track(job.iso, bytes);
    toc =
        "CD_ROM_XA\nCATALOG \"0000000000000\"\nCD_TEXT {\n  LANGUAGE_MAP { 0 : EN }\n"
        "  LANGUAGE 0 { TITLE \"A { brace \\\" and // no comment\" }\n}\n\n"
        "// Track 1: audio\nTRACK AUDIO\nTWO_CHANNEL_AUDIO\nISRC \"DEXXX0000001\"\n"
        "FILE \"" +
        audio + "\" 0 " + Msf(kAudioSectors) +
        "\n\n"
        "// Track 2: data, with its sub-channel\nTRACK MODE1_RAW RW_RAW\nPREGAP 00:02:00\n"
        "DATAFILE \"" +
        bin + "\" " + Msf(n) + "\n";
  }
  WriteFile(job.out.Path(bin), bytes);
  fs::path sheet = job.out.Path(job.out.base + ".toc");
  WriteFile(sheet, toc);
  return sheet;
}

fs::path WriteCcd(const Job& job, bool mode2) {
  Bytes img;
  job.Writer(mode2 ? Layout::Mode2 : Layout::Mode1).Track(job.iso, img);
  long track2 = job.Blocks() + kPregap;  // track 2's index 1
  Audio(kPregap, kAudioSectors, false, img);
  long leadOut = track2 + kAudioSectors;
  WriteFile(job.out.Path(job.out.base + ".img"), img);
  Bytes sub(img.size() / kRaw * 96, 0);
  WriteFile(job.out.Path(job.out.base + ".sub"), sub);

  std::string ccd =
      "[CloneCD]\nVersion=3\n[Disc]\nTocEntries=5\nSessions=1\n"
      "DataTracksScrambled=0\nCDTextLength=0\n[Session 1]\nPreGapMode=" +
      std::string(mode2 ? "2" : "1") + "\nPreGapSubC=0\n";
  int entries = 0;
  // One [Entry n]: its point and control, PMin, PSec, PFrame, and PLBA.
  auto entry = [&](int point, int control, long pmin, long psec, long pframe) {
    char section[400];
    std::snprintf(section, sizeof section,
                  "[Entry %d]\nSession=1\nPoint=0x%02x\nADR=0x01\nControl=0x%02x\nTrackNo=0\n"
                  "AMin=0\nASec=0\nAFrame=0\nALBA=-150\nZero=0\nPMin=%ld\nPSec=%ld\nPFrame=%ld\n"
                  "PLBA=%ld\n",
                  entries++, point, control, pmin, psec, pframe,
                  (pmin * 60 + psec) * 75 + pframe - kPregap);
    ccd += section;
  };
  // A track's or the lead-out's entry: PMin, PSec and PFrame its address.
  auto at = [&](int point, int control, long lba) {
    long a = lba + kPregap;
    entry(point, control, a / 4500, a / 75 % 60, a % 75);
  };
  entry(0xA0, 4, 1, mode2 ? 0x20 : 0, 0);  // the first track, the disc type
  entry(0xA1, 0, 2, 0, 0);                 // the last track
  at(0xA2, 0, leadOut);
  at(0x01, 4, 0);
  at(0x02, 0, track2);
  ccd += "[TRACK 1]\nMODE=" + std::string(mode2 ? "2" : "1") + "\nINDEX 1=0\n";
  ccd += "[TRACK 2]\nMODE=0\nINDEX 0=" + std::to_string(track2 - kPregap) +
         "\nINDEX 1=" + std::to_string(track2) + "\n";
  fs::path sheet = job.out.Path(job.out.base + ".ccd");
  WriteFile(sheet, ccd);
  return sheet;
}

// An Alcohol descriptor, version 1.3, one session: the header, the session
// block, the track blocks (A0, A1, A2, then the tracks), their extra blocks
// (pregap, length), the footer and the file name.
fs::path WriteMds(const Job& job, bool sub) {
  TrackWriter w = job.Writer(sub ? Layout::Mode2 : Layout::Mode1, sub);
  Bytes mdf;
  w.Track(job.iso, mdf);
  long n = job.Blocks();
  bool audio = !sub;
  uint64_t audioAt = mdf.size();
  if (audio) Audio(kPregap, kAudioSectors, false, mdf);
  WriteFile(job.out.Path(job.out.base + ".mdf"), mdf);

  int tracks = audio ? 2 : 1;
  int blocks = 3 + tracks;
  size_t sessionAt = 0x58, blocksAt = 0x70, extraAt = blocksAt + 80 * blocks;
  size_t footerAt = extraAt + 8 * tracks, nameAt = footerAt + 16;
  Bytes m(nameAt, 0);
  std::memcpy(m.data(), "MEDIA DESCRIPTOR", 16);
  m[0x10] = 1;
  m[0x11] = 3;
  PutLeAt(m, 0x14, 1, 2);  // sessions
  PutLeAt(m, 0x50, sessionAt, 4);
  long end = audio ? n + kPregap + kAudioSectors : n;
  PutLeAt(m, sessionAt + 0x00, static_cast<uint32_t>(-kPregap), 4);
  PutLeAt(m, sessionAt + 0x04, static_cast<uint64_t>(end), 4);
  PutLeAt(m, sessionAt + 0x08, 1, 2);
  m[sessionAt + 0x0A] = static_cast<uint8_t>(blocks);
  m[sessionAt + 0x0B] = 3;
  PutLeAt(m, sessionAt + 0x0C, 1, 2);
  PutLeAt(m, sessionAt + 0x0E, static_cast<uint64_t>(tracks), 2);
  PutLeAt(m, sessionAt + 0x14, blocksAt, 4);
  for (int b = 0; b < blocks; ++b) {
    size_t at = blocksAt + 80 * b;
    if (b < 3) {
      m[at + 2] = 0x14;
      m[at + 4] = static_cast<uint8_t>(0xA0 + b);
      m[at + 9] = static_cast<uint8_t>(b == 0 ? 1 : b == 1 ? tracks : end / 4500);
      continue;
    }
    int t = b - 3;  // 0: the data track, 1: audio
    long lba = t == 0 ? 0 : n + kPregap;
    m[at + 0] = t == 0 ? (sub ? 0xEC : 0xAA) : 0xA9;
    m[at + 1] = sub && t == 0 ? 8 : 0;
    m[at + 2] = t == 0 ? 0x14 : 0x10;
    m[at + 4] = static_cast<uint8_t>(t + 1);
    m[at + 9] = static_cast<uint8_t>((lba + kPregap) / 4500);
    m[at + 10] = static_cast<uint8_t>((lba + kPregap) / 75 % 60);
    m[at + 11] = static_cast<uint8_t>((lba + kPregap) % 75);
    PutLeAt(m, at + 0x0C, extraAt + 8 * t, 4);
    PutLeAt(m, at + 0x10, t == 0 ? w.SectorSize() : kRaw, 2);
    PutLeAt(m, at + 0x24, static_cast<uint64_t>(lba), 4);
    PutLeAt(m, at + 0x28, t == 0 ? 0 : audioAt, 8);
    PutLeAt(m, at + 0x30, 1, 4);
    PutLeAt(m, at + 0x34, footerAt, 4);
    PutLeAt(m, extraAt + 8 * t, kPregap, 4);
    PutLeAt(m, extraAt + 8 * t + 4, static_cast<uint64_t>(t == 0 ? n : kAudioSectors), 4);
  }
  PutLeAt(m, footerAt, nameAt, 4);
  if (sub) {
    PutLeAt(m, footerAt + 4, 1, 4);  // the name in UTF-16
    for (char c : job.out.base + ".mdf") PutLe(m, static_cast<uint8_t>(c), 2);
    PutLe(m, 0, 2);
  } else {
    for (char c : std::string("*.mdf")) m.push_back(static_cast<uint8_t>(c));
    m.push_back(0);
  }
  fs::path sheet = job.out.Path(job.out.base + ".mds");
  WriteFile(sheet, m);
  return sheet;
}

// A Nero image: the track data, then the chunks, then the footer.
fs::path WriteNrg(const Job& job) {
  bool v2 = job.form != "nrg-v1";
  bool tao = job.form == "nrg-tao";
  bool sub = job.form == "nrg-v2-sub";
  TrackWriter w = job.Writer(job.form == "nrg-v2" ? Layout::Mode1
                             : sub                ? Layout::Mode2
                                                  : Layout::Cooked,
                             sub);
  int mode = job.form == "nrg-v2" ? 0x05 : sub ? 0x11 : 0x00;
  bool audio = job.form == "nrg-v2";
  long n = job.Blocks();

  Bytes image;
  struct Track {
    uint64_t index0, index1, end;
    int mode;
    size_t size;
    long lba;  // of index 1
  };
  std::vector<Track> tracks;
  uint64_t index0 = image.size();
  if (!tao) w.Pregap(image);
  uint64_t index1 = image.size();
  w.Track(job.iso, image);
  tracks.push_back({index0, index1, image.size(), mode, w.SectorSize(), 0});
  if (audio) {
    uint64_t a0 = image.size();
    Audio(kPregap, kAudioSectors, false, image);
    tracks.push_back({a0, a0 + kPregap * kRaw, image.size(), 0x07, kRaw, n + kPregap});
  }
  uint64_t chunks = image.size();
  auto chunk = [&](const char* id, const Bytes& body) {
    image.insert(image.end(), id, id + 4);
    PutBe(image, body.size(), 4);
    image.insert(image.end(), body.begin(), body.end());
  };
  // CUES/CUEX: the lead-in, each track's index 0 and 1, the lead-out.
  Bytes cue;
  auto cueEntry = [&](int control, int track, int index, long lba) {
    cue.push_back(static_cast<uint8_t>(control << 4 | 1));
    cue.push_back(track == 0xAA ? 0xAA : Bcd(static_cast<unsigned>(track)));
    cue.push_back(Bcd(static_cast<unsigned>(index)));
    cue.push_back(0);
    if (v2) {
      PutBe(cue, static_cast<uint32_t>(lba), 4);
    } else {
      unsigned a = static_cast<unsigned>(lba + kPregap);
      cue.push_back(0);
      cue.push_back(Bcd(a / 4500));
      cue.push_back(Bcd(a / 75 % 60));
      cue.push_back(Bcd(a % 75));
    }
  };
  cueEntry(4, 0, 0, -kPregap);
  for (size_t t = 0; t < tracks.size(); ++t) {
    int control = tracks[t].mode == 0x07 ? 0 : 4;
    cueEntry(control, static_cast<int>(t + 1), 0, tracks[t].lba - kPregap);
    cueEntry(control, static_cast<int>(t + 1), 1, tracks[t].lba);
  }
  cueEntry(0, 0xAA, 1, audio ? n + kPregap + kAudioSectors : n);
  chunk(v2 ? "CUEX" : "CUES", cue);

  Bytes info;
  if (tao) {
    // ETN2: offset, length, mode, start address, and 8 bytes of nothing.
    PutBe(info, index1, 8);
    PutBe(info, tracks[0].end - index1, 8);
    PutBe(info, static_cast<uint64_t>(mode), 4);
    PutBe(info, 0, 4);
    PutBe(info, 0, 8);
    chunk("ETN2", info);
  } else {
    int width = v2 ? 8 : 4;
    size_t length = 22 + tracks.size() * (18 + 3 * width);
    PutBe(info, length, 4);
    info.resize(info.size() + 14, 0);  // catalog number
    PutBe(info, 0x0001, 2);            // TOC type
    info.push_back(1);
    info.push_back(static_cast<uint8_t>(tracks.size()));
    for (const Track& t : tracks) {
      info.resize(info.size() + 12, 0);  // ISRC
      PutBe(info, t.size, 2);
      info.push_back(static_cast<uint8_t>(t.mode));
      info.push_back(0);
      PutBe(info, 0x0001, 2);
      PutBe(info, t.index0, width);
      PutBe(info, t.index1, width);
      PutBe(info, t.end, width);
    }
    chunk(v2 ? "DAOX" : "DAOI", info);
  }
  Bytes sinf;
  PutBe(sinf, tracks.size(), 4);
  chunk("SINF", sinf);
  Bytes mtyp;
  PutBe(mtyp, 1, 4);
  if (v2) chunk("MTYP", mtyp);
  chunk("END!", Bytes());
  if (v2) {
    image.insert(image.end(), {'N', 'E', 'R', '5'});
    PutBe(image, chunks, 8);
  } else {
    image.insert(image.end(), {'N', 'E', 'R', 'O'});
    PutBe(image, chunks, 4);
  }
  fs::path path = job.out.Path(job.out.base + ".nrg");
  WriteFile(path, image);
  return path;
}

fs::path WriteRaw(const Job& job) {
  const std::string& f = job.form;
  Layout layout = f == "raw-2336"                        ? Layout::Mode2Bare
                  : f.find("mode2") != std::string::npos ? Layout::Mode2
                                                         : Layout::Mode1;
  Bytes bytes;
  job.Writer(layout, f.compare(0, 8, "raw-2448") == 0).Track(job.iso, bytes);
  fs::path path = job.out.Path(job.out.base + ".bin");
  WriteFile(path, bytes);
  return path;
}

const char* const kForms[] = {"iso",
                              "cue-mode1-2048-index0",
                              "cue-mode1-2352-index0",
                              "cue-mode2-2336-index0",
                              "cue-mode2-2352-index0",
                              "cue-mode1-2048-pregap",
                              "cue-mode1-2352-pregap",
                              "cue-mode2-2336-pregap",
                              "cue-mode2-2352-pregap",
                              "cue-multi",
                              "gog",
                              "toc-mode1",
                              "toc-mode1-raw",
                              "toc-mode2-raw",
                              "toc-multi",
                              "ccd",
                              "ccd-mode2",
                              "mds-2352",
                              "mds-2448",
                              "nrg-v1",
                              "nrg-v2",
                              "nrg-v2-sub",
                              "nrg-tao",
                              "raw-2352-mode1",
                              "raw-2352-mode2",
                              "raw-2336",
                              "raw-2448-mode1",
                              "raw-2448-mode2"};

fs::path Write(const Job& job) {
  const std::string& f = job.form;
  if (f == "iso") {
    fs::path path = job.out.Path(job.out.base + ".iso");
    WriteFile(path, job.iso);
    return path;
  }
  if (f.compare(0, 4, "cue-") == 0 && f != "cue-multi") {
    bool index0 = f.find("index0") != std::string::npos;
    std::string type = f.substr(4, 10);  // "mode1-2048"
    Layout layout = type == "mode1-2048"   ? Layout::Cooked
                    : type == "mode1-2352" ? Layout::Mode1
                    : type == "mode2-2336" ? Layout::Mode2Bare
                                           : Layout::Mode2;
    std::string keyword = type;
    for (char& c : keyword) c = c == '-' ? '/' : static_cast<char>(std::toupper(c));
    return WriteCue(job, layout, keyword.c_str(), index0);
  }
  if (f == "cue-multi") return WriteCueMulti(job);
  if (f == "gog") return WriteGog(job);
  if (f.compare(0, 4, "toc-") == 0) return WriteToc(job);
  if (f == "ccd" || f == "ccd-mode2") return WriteCcd(job, f == "ccd-mode2");
  if (f == "mds-2352" || f == "mds-2448") return WriteMds(job, f == "mds-2448");
  if (f.compare(0, 4, "nrg-") == 0) return WriteNrg(job);
  return WriteRaw(job);
}

int Usage() {
  std::fprintf(stderr,
               "usage: make_image [--damage N] [--swap N] [--repeat N] [--no-edc]\n"
               "                  [--first-block N] FORM ISO OUTDIR/BASENAME\n"
               "       make_image --forms\n");
  return 2;
}

// A sector number of an option: decimal, not negative.
bool SectorNumber(const std::string& text, long& n) {
  char* end;
  n = std::strtol(text.c_str(), &end, 10);
  return !text.empty() && !*end && n >= 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && args[0] == "--forms") {
    for (const char* f : kForms) std::printf("%s\n", f);
    return 0;
  }
  Faults faults;
  while (!args.empty() && args[0].compare(0, 2, "--") == 0) {
    if (args[0] == "--no-edc") {
      faults.noEdc = true;
      args.erase(args.begin());
      continue;
    }
    long* value = args[0] == "--damage"        ? &faults.damage
                  : args[0] == "--swap"        ? &faults.swap
                  : args[0] == "--repeat"      ? &faults.repeat
                  : args[0] == "--first-block" ? &faults.firstBlock
                                               : nullptr;
    if (!value || args.size() < 2 || !SectorNumber(args[1], *value)) return Usage();
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.size() != 3) return Usage();
  bool known = false;
  for (const char* f : kForms) known |= args[0] == f;
  if (!known) {
    std::fprintf(stderr, "make_image: no form %s (make_image --forms lists them)\n",
                 args[0].c_str());
    return 2;
  }
  std::ifstream file(args[1], std::ios::binary);
  Bytes iso;
  if (file) iso.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  if (!file || iso.empty() || iso.size() % kData != 0) {
    std::fprintf(stderr, "make_image: %s is no ISO image of 2048-byte sectors\n", args[1].c_str());
    return 1;
  }
  fs::path out(args[2]);
  Job job{args[0], std::move(iso), Out{out.parent_path(), out.filename().string()}, faults};
  if (job.out.dir.empty()) job.out.dir = ".";
  fs::create_directories(job.out.dir);
  std::printf("%s\n", Write(job).string().c_str());
  return 0;
}
