// The source lookup of the POSIX machine: which CD a drive letter stands for.
//
// C: is the current folder, the game's; only when `--cd` is given and the
// game folder has no install/local.mix of its own does C:'s install folder
// stand for the CD's, so that the answer c restores from `--cd` as every
// other listed letter does. Another letter X is, in this order, the first of
// these that is there:
//   1. the folder or CD image named by the environment variable
//      ZNPATCH_DRIVE_X (when it is set and not empty, it decides: a name
//      that is no readable CD gives the drive no source at all);
//   2. the CD given by `--cd` (a folder or an image, opened at the start);
//   3. the first mounted CD file system (iso9660 or udf) that holds the
//      game CD's install/local.mix;
//   4. a CD image in the game folder or its parent folder that holds it
//      (cd_source.h: FindImageHolding).
// The file services (any DOS path on the drive) and the restore's copy both
// go through this one lookup, so the restore's check before its copy sees
// the very file that the copy reads. A source is looked up afresh each time
// (a CD may be put in or mounted while the program runs), except the one of
// `--cd`, which stays open for the whole run.
#pragma once

#include <memory>
#include <string>

#include "platform/posix/cd_source.h"

namespace zn::posix {

class DriveSources {
 public:
  // `cdOption`: the CD of `--cd`, or null.
  explicit DriveSources(std::shared_ptr<const CdSource> cdOption = nullptr)
      : cdOption_(std::move(cdOption)) {}

  // The source of drive `letter` (either case), or null when it has none.
  std::shared_ptr<const CdSource> Source(char letter) const;
  // The source that serves the path `rest` (behind "X:") of drive `letter`:
  // the drive's own, but for C:'s install folder as the header says.
  std::shared_ptr<const CdSource> SourceOf(char letter, const std::string& rest) const;

 private:
  std::shared_ptr<const CdSource> cdOption_;
};

// The file on the game CD that the lookup looks for.
extern const CdPath kGameCdFile;

}  // namespace zn::posix
