// The whole open-and-read path over real files: a fuzz input is a small
// folder (sheets, tracks, images, subfolders and symbolic links between
// them), written into a folder of this process's own; one of its entries
// is opened through OpenCd as a user names it, and the folder is searched
// as the game folder's parent. No sanitizer report; every answer comes at
// once; a refusal says why; an image's file is no larger than the files it
// is read from, reads the same twice and nothing past its end; the search
// opens at most kMaxImageOpens files and what it finds holds the file; and
// every reason and note, escaped as the programs print them, is UTF-8 text
// with no control byte.
//
// Input (zn::fuzz::Input, zeros once used up):
//   count      1 + byte % 8 entries, each:
//     kind     byte % 3: a file, a symbolic link, a folder
//     name     byte: below 0xF0 one of kNames; else a length (byte % 32)
//              and that many bytes ('/' and NUL made '_')
//     a file:  its size (3 bytes, little-endian, modulo kMaxFile + 1), then
//              byte % 16 patches over zeros: an offset (3 bytes, modulo
//              the size), a length (3 bytes) and that many bytes
//     a link:  its target, byte: one of kNames
//   open       byte: the entry that OpenCd opens (modulo the count)
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "cdimage/cd_images.h"
#include "fuzz_input.h"
#include "platform/hosted/host_cd_files.h"

namespace {

namespace fs = std::filesystem;
using zn::cdimage::CdFile;
using zn::cdimage::CdOpen;
using zn::cdimage::CdPath;
using zn::cdimage::CdSource;

constexpr uint32_t kMaxFile = 1u << 20;

// Names that the readers look for beside each other, in several cases and
// folders.
const char* const kNames[] = {
    "zn.cue",
    "zn.bin",
    "zn.iso",
    "zn.toc",
    "zn.ccd",
    "zn.img",
    "zn.sub",
    "zn.mds",
    "zn.mdf",
    "zn.nrg",
    "zn.ins",
    "zn.gog",
    "ZN.BIN",
    "Zn (Track 01).bin",
    "Zn (Track 02).bin",
    "sub",
    "sub/zn.bin",
    "sub/zn.cue",
    "game",
    "game/zn.iso",
    "zn.chd",
    "link",
};
constexpr size_t kNameCount = sizeof kNames / sizeof kNames[0];

const CdPath kPaths[] = {{"install", "local.mix"}, {"INSTALL"}, {"readme.txt"}};

// The folder of this process's own, made once, emptied for each input and
// removed at the end.
class OwnFolder {
 public:
  OwnFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/open_cd_fuzz.XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data())) zn::fuzz::Fail(__FILE__, __LINE__, "no folder for the files");
    path_ = name.data();
  }
  ~OwnFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

const std::string& Top() {
  static const OwnFolder top;
  return top.path();
}

std::string NameOf(zn::fuzz::Input& in) {
  uint8_t pick = in.Byte();
  if (pick < 0xF0) return kNames[pick % kNameCount];
  std::string name = in.Bytes(in.Byte() % 32);
  for (char& c : name) {
    if (c == '/' || c == '\0') c = '_';
  }
  if (name.empty() || name == "." || name == "..") name = "_";
  return name;
}

uint32_t Le24(zn::fuzz::Input& in) {
  uint32_t b0 = in.Byte(), b1 = in.Byte(), b2 = in.Byte();
  return b0 | b1 << 8 | b2 << 16;
}

// Writes the input's entries below `top`; returns their paths and the sum
// of the files' sizes.
std::vector<std::string> WriteEntries(zn::fuzz::Input& in, const std::string& top,
                                      uint64_t& bytes) {
  std::vector<std::string> paths;
  bytes = 0;
  int count = 1 + in.Byte() % 8;
  for (int i = 0; i < count; ++i) {
    uint8_t kind = in.Byte() % 3;
    std::string path = top + "/" + NameOf(in);
    paths.push_back(path);
    std::error_code ignored;
    fs::create_directories(fs::path(path).parent_path(), ignored);
    if (kind == 2) {
      fs::create_directory(path, ignored);
    } else if (kind == 1) {
      fs::create_symlink(kNames[in.Byte() % kNameCount], path, ignored);
    } else {
      uint32_t size = Le24(in) % (kMaxFile + 1);
      std::string content(size, '\0');
      int patches = in.Byte() % 16;
      for (int p = 0; p < patches; ++p) {
        uint32_t at = size ? Le24(in) % size : 0;
        uint32_t length = Le24(in);
        std::string piece = in.Bytes(length);
        if (size)
          content.replace(at, std::min<size_t>(piece.size(), size - at), piece, 0,
                          std::min<size_t>(piece.size(), size - at));
      }
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      if (out) {
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        bytes += content.size();
      }
    }
  }
  return paths;
}

// A reason or a note as it is printed: its names from outside escaped
// where they entered it, so nothing in it is a terminal's command.
void CheckText(const std::string& text) {
  FUZZ_CHECK(zn::utf8::IsWellFormed(text.data(), text.size()));
  for (size_t i = 0; i < text.size(); ++i) {
    const uint8_t c = static_cast<uint8_t>(text[i]);
    FUZZ_CHECK(c >= 0x20 && c != 0x7F);
    FUZZ_CHECK(!(c == 0xC2 && i + 1 < text.size() && static_cast<uint8_t>(text[i + 1]) < 0xA0));
  }
}

// Reads a CD's files through: the same bytes twice, nothing past the end.
void CheckSource(const CdSource& source, uint64_t bytes) {
  for (const CdPath& path : kPaths) {
    std::unique_ptr<CdFile> file;
    if (source.Open(path, file) != CdOpen::Opened) {
      FUZZ_CHECK(!file);
      continue;
    }
    FUZZ_CHECK(file != nullptr);
    const uint64_t size = file->size();
    if (source.kind() == CdSource::Kind::Image) FUZZ_CHECK(size <= bytes);
    std::vector<uint8_t> piece(64 * 1024), again(piece.size());
    for (uint64_t at = 0; at < size; at += piece.size()) {
      size_t n = static_cast<size_t>(std::min<uint64_t>(piece.size(), size - at));
      bool read = file->Read(at, piece.data(), n);
      FUZZ_CHECK(file->Read(at, again.data(), n) == read);
      if (read) FUZZ_CHECK(std::equal(piece.begin(), piece.begin() + n, again.begin()));
      if (!read) break;
    }
    uint8_t byte;
    FUZZ_CHECK(!file->Read(size, &byte, 1));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zn::fuzz::Input in(data, size);
  const std::string& top = Top();
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(top, ignored))
    fs::remove_all(entry.path(), ignored);
  uint64_t bytes = 0;
  std::vector<std::string> paths = WriteEntries(in, top, bytes);
  fs::create_directory(top + "/game", ignored);
  const std::string& named = paths[in.Byte() % paths.size()];

  std::string why;
  std::unique_ptr<CdSource> source = zn::cdimage::OpenCd(zn::hosted::HostCdFiles(), named, &why);
  if (source) {
    CheckSource(*source, bytes);
  } else {
    FUZZ_CHECK(!why.empty());
    CheckText(why);
  }

  zn::cdimage::ImageSearch search =
      zn::cdimage::FindImageHolding(zn::hosted::HostCdFiles(), top + "/game", kPaths[0]);
  FUZZ_CHECK(search.opened.size() <= static_cast<size_t>(zn::cdimage::kMaxImageOpens));
  if (search.source) {
    FUZZ_CHECK(search.source->Holds(kPaths[0]));
    CheckSource(*search.source, bytes);
  }
  for (const std::string& note : zn::cdimage::SearchNotes(zn::hosted::HostCdFiles(), search, 'D'))
    CheckText(note);
  return 0;
}
