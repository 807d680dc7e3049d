// The source lookup of a hosted machine: which CD a drive letter stands for.
//
// C: is the current folder, the game's; only when a CD is given at the
// start (`--cd`) and the game folder has no install/local.mix of its own
// does C:'s install folder stand for the CD's, so that the answer c
// restores from that CD as every other listed letter does. Another letter
// X is, in this order, the first of these that is there:
//   1. the folder or CD image named by the environment variable
//      ZNPATCH_DRIVE_X (when it is set and not empty, it decides: a name
//      that is no readable CD gives the drive no source at all);
//   2. the CD given at the start;
//   3. the CD that the system has for the letter (`CdSystem::SystemCd`:
//      on POSIX the first mounted CD file system that holds the game CD's
//      file, else an image beside the game; on Windows the drive's root).
// The file services (any DOS path on the drive) and the restore's copy both
// go through this one lookup, so the restore's check before its copy sees
// the very file that the copy reads. A source is looked up afresh each time
// (a CD may be put in or mounted while the program runs), except the one
// given at the start, which stays open for the whole run.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/hosted/cd_source.h"

namespace zn::hosted {

// The file on the game CD that the lookup looks for.
extern const CdPath kGameCdFile;

// What a machine's system adds to the lookup.
class CdSystem {
 public:
  virtual ~CdSystem() = default;
  // Opens `path` as a CD: a folder that may be searched, or an image file
  // where this machine reads them; null when it is neither.
  virtual std::unique_ptr<CdSource> Open(const std::string& path) const = 0;
  // The CD that the system itself has for drive `letter` (upper case, not
  // C), which should hold `file`; null when it has none.
  virtual std::unique_ptr<CdSource> SystemCd(char letter, const CdPath& file) const = 0;

  // The candidate files that the last search for images left untried at
  // its limit, for a note at the end.
  const std::vector<std::string>& skipped() const { return skipped_; }

 protected:
  void NoteSkipped(std::vector<std::string> skipped) const { skipped_ = std::move(skipped); }

 private:
  mutable std::vector<std::string> skipped_;
};

class DriveSources {
 public:
  // `cdOption`: the CD given at the start, or null.
  DriveSources(std::shared_ptr<const CdSystem> system,
               std::shared_ptr<const CdSource> cdOption = nullptr)
      : system_(std::move(system)), cdOption_(std::move(cdOption)) {}

  // The source of drive `letter` (either case), or null when it has none.
  std::shared_ptr<const CdSource> Source(char letter) const;
  // The source that serves the path `rest` (behind "X:") of drive `letter`:
  // the drive's own, but for C:'s install folder as the header says.
  std::shared_ptr<const CdSource> SourceOf(char letter, const std::string& rest) const;
  // What the system's last search for images left untried (CdSystem::skipped).
  const std::vector<std::string>& SearchSkipped() const { return system_->skipped(); }

 private:
  std::shared_ptr<const CdSystem> system_;
  std::shared_ptr<const CdSource> cdOption_;
};

}  // namespace zn::hosted
