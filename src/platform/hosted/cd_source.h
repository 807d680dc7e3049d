// CD sources: the files of a game CD, wherever they are read from.
//
// A source is a folder of the host (a mounted or copied CD, a drive's root)
// or, where the machine reads them, an image file (posix/cd_images.h).
// Names are matched as on a mounted CD: without regard to case, of two
// names that differ only in case the first in byte order, as in a game
// folder (host_folder.h). A source owns what it has open and nothing else;
// reading a file never changes it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zn::hosted {

// A path on the CD, one component per element: {"install", "local.mix"}.
using CdPath = std::vector<std::string>;

class CdSource {
 public:
  enum class Kind {
    Folder,     // a folder of the host
    Iso,        // an ISO 9660 image of 2048-byte sectors
    DiscImage,  // a cue sheet, cdrdao TOC file or NRG image, read through its CD driver
    RawTrack,   // a raw data track on its own (MODE1/2352 or MODE2/2352)
  };

  virtual ~CdSource() = default;
  CdSource(const CdSource&) = delete;
  CdSource& operator=(const CdSource&) = delete;

  Kind kind() const { return kind_; }
  const std::string& path() const { return path_; }

  // Whether the CD holds a regular file at `relative`.
  virtual bool Holds(const CdPath& relative) const = 0;

  // The recorded size of the regular file at `relative`, read from the
  // folder or the image's directory without reading the file; nothing when
  // the CD holds no such file.
  virtual std::optional<uint64_t> Size(const CdPath& relative) const = 0;

  // The whole file at `relative`, only when exactly as many bytes were read
  // as the file's recorded size; nothing on any failure (a missing file, a
  // read error, an image cut short inside the file).
  virtual std::optional<std::vector<uint8_t>> ReadWhole(const CdPath& relative) const = 0;

 protected:
  CdSource(Kind kind, std::string path) : kind_(kind), path_(std::move(path)) {}

 private:
  Kind kind_;
  std::string path_;
};

// The folder `path` as a CD (the caller has checked that it may be searched).
std::unique_ptr<CdSource> FolderSource(const std::string& path);

}  // namespace zn::hosted
