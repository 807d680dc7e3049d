// CD images as CD sources (hosted/cd_source.h): the files of a game CD read
// straight from an image file, with no mount and no root.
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

#include "platform/hosted/cd_source.h"

namespace zn::posix {

using hosted::CdPath;
using hosted::CdSource;

// Opens `path` as a CD: a folder that may be searched, or an image file
// recognised by its content. Null when it is neither; `why` then says why
// in one phrase (the system's error text, or that the file holds no CD file
// system).
std::unique_ptr<CdSource> OpenCd(const std::string& path, std::string* why = nullptr);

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
