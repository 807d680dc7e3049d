// CD sources: the files of a game CD, read from a folder (a mounted or copied
// CD) or straight from an image file, with no mount and no root.
//
// An image is whatever libcdio and libiso9660 can open and whose ISO 9660
// file system they can read: an ISO image, a cue sheet with its raw track
// (MODE1/2352 or MODE2/2352), a cdrdao TOC file, an NRG image, or a raw data
// track on its own under any name (read with a cue sheet of its own that
// lives in a private folder of TMPDIR, or /tmp, while the track is opened).
// Joliet and Rock Ridge names are used where the image has them. Names are
// matched as on a mounted CD: without regard to case, and on an image
// without the ";1" version suffix, so INSTALL/LOCAL.MIX;1 is
// install/local.mix; of two names that differ only in case, the first in
// byte order is taken, as in a game folder. A source owns its open image and
// nothing else; reading a file never changes it.
//
// Built without libcdio (ZNPATCH_HAVE_CDIO unset), a source is a folder only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zn::posix {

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

  // Opens `path` as a CD: a folder that may be searched, or an image file
  // recognised by its content. Null when it is neither; `why` then says why in one phrase
  // (the system's error text, or that the file holds no CD file system).
  static std::unique_ptr<CdSource> Open(const std::string& path, std::string* why = nullptr);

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

// Whether this build reads image files (libcdio was found).
bool CdImagesSupported();

// The most image files one search opens.
constexpr int kMaxImageOpens = 8;

struct ImageSearch {
  std::unique_ptr<CdSource> source;  // the first image that holds the file, or null
  std::vector<std::string> opened;   // every file the search opened, in order
};

// Looks for a CD image that holds `relative` in `gameFolder`, then in its
// parent folder. Only regular, readable files whose name ends in an image's
// extension are candidates, and their size must fit: a cue sheet or TOC file
// (.cue, .toc) of at most 64 KiB; an image or raw track (.iso, .nrg, .bin,
// .img, .mdf, .gog) of at least 17 sectors, the volume descriptors' end.
// Nothing else is opened or read. The candidates are tried folder by folder,
// sheets first, then images, then raw tracks, each group in byte order of
// the name, and at most kMaxImageOpens of them are opened.
ImageSearch FindImageHolding(const std::string& gameFolder, const CdPath& relative);

}  // namespace zn::posix
