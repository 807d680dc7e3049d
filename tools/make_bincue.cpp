// Turns an ISO 9660 image (2048-byte sectors) into the raw data track of a
// CD image and its cue sheet, as a CD writer's read-back would give them:
// 2352-byte sectors, each the 12-byte sync pattern, the header (the sector's
// address as BCD minutes, seconds and frames, counted from the 150 sectors of
// the pregap, then the mode byte), the 2048 data bytes and the rest. Mode 1
// puts the 288 bytes of EDC, padding and ECC behind the data; mode 2 form 1
// puts the 8-byte subheader (data, form 1) in front of the data and 280 bytes
// behind it. The EDC is written as a CD's is (the restore checks it); the
// ECC is left zero, since only a drive corrects with it.
//
// Usage: make_bincue [--mode2] ISO BIN CUE
//   The cue sheet names the track file by its bare name, as in a folder that
//   holds both.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cdimage/data_track.h"

namespace {

constexpr size_t kData = 2048;
constexpr size_t kRaw = 2352;
constexpr unsigned kPregap = 150;

unsigned char Bcd(unsigned value) {
  return static_cast<unsigned char>((value / 10) << 4 | value % 10);
}

// The raw sector `n` of the track around its 2048 data bytes.
void RawSector(unsigned n, bool mode2, const unsigned char* data, unsigned char* raw) {
  std::memset(raw, 0, kRaw);
  std::memset(raw + 1, 0xFF, 10);
  unsigned address = n + kPregap;
  raw[12] = Bcd(address / (60 * 75));
  raw[13] = Bcd(address / 75 % 60);
  raw[14] = Bcd(address % 75);
  raw[15] = mode2 ? 2 : 1;
  size_t at = 16;
  if (mode2) {
    const unsigned char subheader[4] = {0, 0, 0x08, 0};  // file, channel, submode: data, coding
    std::memcpy(raw + 16, subheader, 4);
    std::memcpy(raw + 20, subheader, 4);
    at = 24;
  }
  std::memcpy(raw + at, data, kData);
  // Mode 1: the EDC over sync, header and data; mode 2 form 1: over the
  // subheader and data.
  uint32_t edc =
      mode2 ? zn::cdimage::SectorEdc(raw + 16, 8 + kData) : zn::cdimage::SectorEdc(raw, 16 + kData);
  for (int i = 0; i < 4; ++i) raw[at + kData + i] = static_cast<unsigned char>(edc >> (8 * i));
}

std::string BareName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  bool mode2 = argc > 1 && std::strcmp(argv[1], "--mode2") == 0;
  if (mode2) ++first;
  if (argc - first != 3) {
    std::fprintf(stderr, "usage: make_bincue [--mode2] ISO BIN CUE\n");
    return 2;
  }
  const char* isoPath = argv[first];
  const char* binPath = argv[first + 1];
  const char* cuePath = argv[first + 2];
  FILE* iso = std::fopen(isoPath, "rb");
  if (!iso) {
    std::perror(isoPath);
    return 1;
  }
  FILE* bin = std::fopen(binPath, "wb");
  if (!bin) {
    std::perror(binPath);
    return 1;
  }
  std::vector<unsigned char> data(kData), raw(kRaw);
  unsigned n = 0;
  bool ok = true;
  for (;;) {
    size_t got = std::fread(data.data(), 1, kData, iso);
    if (got == 0) break;
    if (got < kData) std::memset(data.data() + got, 0, kData - got);
    RawSector(n++, mode2, data.data(), raw.data());
    if (std::fwrite(raw.data(), 1, kRaw, bin) != kRaw) ok = false;
    if (got < kData) break;
  }
  if (std::ferror(iso)) ok = false;
  std::fclose(iso);
  if (std::fclose(bin) != 0) ok = false;

  FILE* cue = std::fopen(cuePath, "w");
  if (!cue) {
    std::perror(cuePath);
    return 1;
  }
  std::fprintf(cue, "FILE \"%s\" BINARY\n  TRACK 01 %s\n    INDEX 01 00:00:00\n",
               BareName(binPath).c_str(), mode2 ? "MODE2/2352" : "MODE1/2352");
  if (std::fclose(cue) != 0) ok = false;
  if (!ok) std::fprintf(stderr, "make_bincue: could not write the image\n");
  return ok ? 0 : 1;
}
