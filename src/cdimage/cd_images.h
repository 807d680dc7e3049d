// CD images as CD sources (cd_source.h): the files of a game CD read
// straight from an image file, with no mount, no root and no library.
//
// The forms read, each down to one data track (data_track.h) whose ISO
// 9660 file system (iso9660.h) holds the files:
//   an ISO image, or a raw track on its own (.bin, .img, .gog, .mdf, any
//     name: 2048, 2336, 2352 or 2448-byte sectors, told by the volume
//     descriptor at sector 16, from the file's start or behind a stored
//     pregap);
//   a cue sheet (.cue, and .ins) or cdrdao TOC file (.toc), with the track
//     files it names;
//   a CloneCD image (.ccd, .img or .sub named, the three side by side);
//   an Alcohol image (.mds or .mdf named, the two side by side);
//   a Nero image (.nrg, or any image that ends in a Nero footer).
// Descriptor files are hostile input (disc_sheets.h): a sheet names its
// files relative to its own folder only, every file is opened without
// waiting and must be a regular file, and every size is bounded by what
// holds it. A raw sector is checked as it is read.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cdimage/cd_source.h"
#include "cdimage/host_files.h"

namespace zn::cdimage {

// Opens `path` as a CD: a folder that may be searched, or an image file
// in one of the forms above. Null when it is neither; `why` then says why
// in one phrase: the system's reason, or the precise one ("cue sheet names
// a file that does not exist: zn.bin", "no CD file system in this file";
// for a CD in a form that is not read, a CHD image, an ECM file, a zip, 7z
// or RAR archive, that form and what to do).
std::unique_ptr<CdSource> OpenCd(const HostFiles& host, const std::string& path,
                                 std::string* why = nullptr);

// The most image files one search opens.
constexpr int kMaxImageOpens = 8;

// A file that the search looked at and did not take, and why not.
struct PassedOver {
  std::string path;
  std::string why;
};

struct ImageSearch {
  // The first image (after those skipped) that holds the file, or null.
  std::unique_ptr<CdSource> source;
  std::vector<std::string> folders;  // the folders searched, in order
  std::vector<std::string> opened;   // every file the search opened, in order
  std::vector<std::string> skipped;  // candidates left unopened at the limit
  // Without a source: the files passed over, in the order they were met
  // (another user's, a CD in a form that is not read, one that opened but
  // holds no CD with the file).
  std::vector<PassedOver> passed;
  // The folders that could be neither listed nor searched (a path longer
  // than the host allows, a folder the user may not enter), with why.
  std::vector<PassedOver> unsearched;
  // The game folder's absolute path could not be had (longer than the host
  // gives, a folder above it that may not be read, a folder removed): no
  // folder was searched.
  bool gameFolderUnknown = false;
};

// Looks for a CD image that holds `relative` in `gameFolder`, then in its
// parent folder. Only regular, readable files whose name ends in an image's
// extension are candidates, and their size must fit: a descriptor sheet
// (.cue, .ins, .toc, .ccd, .mds) of at most 64 KiB; an image or track
// (.iso, .nrg, .bin, .img, .mdf, .gog) of at least 34 KiB, the 17 blocks of
// 2048 bytes up to the end of the first volume descriptor (a raw track
// needs more). Nothing else is opened or read. The candidates are
// tried folder by folder, sheets first, then images, then raw tracks, each
// group in byte order of the name, and at most kMaxImageOpens of them are
// opened.
//
// With `skip`, the first `skip` images that hold it are passed by and the
// next is found: the CDs found one after another. An image counts once, by
// the file its track is read from: a sheet's track file, or another sheet
// of the same track, found after it is no other CD.
//
// Only what the user could have put there is trusted (where the system
// tells owners): a file, and every file an image is read from, must belong
// to the user, to root or to the game folder's owner, and lie in a folder
// of one of them that nobody else may write (no group or world write bit),
// or else in a shared folder (one with the sticky bit) and belong to the
// user. Another's file is passed over unopened.
ImageSearch FindImageHolding(const HostFiles& host, const std::string& gameFolder,
                             const CdPath& relative, size_t skip = 0);

// The lines for after the end of a search that found nothing: the files
// passed over (at most kMaxImageOpens of them named, the rest counted), the
// candidates left untried at the limit (likewise), the folders it could not
// look into, or, when there was none of these, that no folder could be
// searched or that the folders hold no CD image. `drive`: the letter asked; names from outside as
// `host` shows them.
std::vector<std::string> SearchNotes(const HostFiles& host, const ImageSearch& search, char drive);

}  // namespace zn::cdimage
