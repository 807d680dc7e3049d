// CD sources: the files of a game CD, wherever they are read from.
//
// A source is a folder of the host (a mounted or copied CD, a drive's root)
// or a CD image file (cd_images.h). Names are matched as on a mounted CD:
// without regard to case, of two names that differ only in case the one
// the host's rule takes, as in a game folder (host_files.h). A source owns what it
// has open and nothing else; reading a file never changes it. A file is
// opened once and then read in pieces at offsets, so that nothing is held
// in memory beyond the piece being read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zn::cdimage {

// A path on the CD, one component per element: {"install", "local.mix"}.
using CdPath = std::vector<std::string>;

// A regular file of a CD, open for reading.
class CdFile {
 public:
  virtual ~CdFile() = default;
  // The file's length: a folder's file as it was at the open, an image's as
  // its directory records it (bounded by the sectors that hold it).
  virtual uint64_t size() const = 0;
  // Exactly `count` bytes at `offset` (offset + count <= size); false on a
  // read fault: a read error, a file cut short, a sector that fails its check.
  virtual bool Read(uint64_t offset, uint8_t* out, size_t count) const = 0;
};

// The most bytes a CD's file may have: more than any CD holds (99 minutes
// of 2048-byte blocks are 910 MB). An image whose directory gives a file
// more (a sparse image that declares 4 GiB) is refused at the open, before
// a byte of it is read or copied.
constexpr uint64_t kMaxCdFileBytes = uint64_t{1} << 30;

// How an open of a CD's file ended.
enum class CdOpen : uint8_t {
  Opened,
  NotFound,  // no such file (or a folder, or a file where a folder should be)
  Denied,    // there, but the system refuses to open it
  Damaged,   // the image's directory could not be read or breaks its bounds
  TooLarge,  // a file of more than kMaxCdFileBytes (no CD holds it): `file` is given
             // for its size, never to be read
};

class CdSource {
 public:
  enum class Kind {
    Folder,  // a folder of the host
    Image,   // an image file: ISO, raw track, or a descriptor sheet with its track
  };

  virtual ~CdSource() = default;
  CdSource(const CdSource&) = delete;
  CdSource& operator=(const CdSource&) = delete;

  Kind kind() const { return kind_; }
  // The folder, or the image file as it was named.
  const std::string& path() const { return path_; }

  // Opens the regular file at `relative`.
  virtual CdOpen Open(const CdPath& relative, std::unique_ptr<CdFile>& file) const = 0;

  // Whether the CD holds a regular file at `relative` that opens.
  bool Holds(const CdPath& relative) const {
    std::unique_ptr<CdFile> file;
    return Open(relative, file) == CdOpen::Opened;
  }

 protected:
  CdSource(Kind kind, std::string path) : kind_(kind), path_(std::move(path)) {}

 private:
  Kind kind_;
  std::string path_;
};

// Why `source` gives no regular file at `relative` that opens ("the CD
// holds no install/local.mix", "its folders are damaged", "its directory
// gives install/local.mix 4294967295 bytes, more than a CD holds"); empty
// when it gives one.
std::string WhyNotHeld(const CdSource& source, const CdPath& relative);

class HostFiles;

// The folder `path` of `host` as a CD (the caller has checked that it may
// be searched).
std::unique_ptr<CdSource> FolderSource(const HostFiles& host, const std::string& path);

}  // namespace zn::cdimage
