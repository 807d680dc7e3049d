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
//   3. the first CD that the system itself has for the letter and that
//      holds the game CD's file (`CdSystem::Places`: on POSIX the mounted
//      CD file systems, on Windows the drive's root: a CD drive or a
//      mounted ISO image);
//   4. a CD image in the game folder or its parent folder that holds it
//      (`FindImageHolding`, cd_images.h).
// The CDs of 3. and 4. are those the machine found for the letter by
// itself, in this order; the restore chooses among them (`Select`, which
// makes one the letter's CD: cd_choice.h), while a CD of 1. or 2. is the
// one the user named. An image found as the track of another found before
// it is no other CD.
// A lookup that gives the drive no CD that holds the game CD's file keeps
// why, for lines on standard error after the end: the variable's or --cd's
// path and what it is (no such file, a CD in a form that is not read, a
// broken sheet, a CD without the file), or what the search passed over
// and left untried. Each letter keeps the reasons of its last lookup only.
// Every path, of a variable, of --cd or of the system, opens the same way:
// a folder or an image file in any form (`OpenCd`). The file services (any
// DOS path on the drive) and the restore's copy both go through this one
// lookup, so the restore's check before its copy sees the very file that
// the copy reads. A source is looked up afresh each time (a CD may be put
// in or mounted while the program runs), except the one given at the
// start, which stays open for the whole run.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cdimage/cd_source.h"
#include "runtime/platform.h"

namespace zn::hosted {

// The file on the game CD that the lookup looks for.
extern const cdimage::CdPath kGameCdFile;
// The path of drive C:'s own source: the game folder, the current one.
extern const char kGameFolder[];

// What a machine's system adds to the lookup.
class CdSystem {
 public:
  virtual ~CdSystem() = default;
  // The folders where the system itself has a CD for drive `letter` (upper
  // case, not C), in the order they are tried; none when it has no such drive.
  virtual std::vector<std::string> Places(char letter) const = 0;
};

// What the drive letters of a machine stand for.
class DriveMap {
 public:
  virtual ~DriveMap() = default;
  // The source of drive `letter` (either case), or null when it has none.
  virtual std::shared_ptr<const cdimage::CdSource> Source(char letter) const = 0;
  // The source that serves the path `rest` (behind "X:") of drive `letter`.
  virtual std::shared_ptr<const cdimage::CdSource> SourceOf(char letter,
                                                            const std::string& rest) const = 0;
  // Lines for after the end on what a lookup did not find.
  virtual std::vector<std::string> Notes() const { return {}; }
  // Makes CD `index` of those the map found for `letter` by itself the
  // letter's source (Platform::SelectCd); a map of a PC's drives, each the
  // one CD put in it, has none to choose among.
  virtual DriveCd Select(char, uint8_t) { return DriveCd::Inserted; }
};

class DriveSources final : public DriveMap {
 public:
  // `cdOption`: the CD given at the start, or null.
  DriveSources(std::shared_ptr<const CdSystem> system,
               std::shared_ptr<const cdimage::CdSource> cdOption = nullptr)
      : system_(std::move(system)), cdOption_(std::move(cdOption)) {}

  std::shared_ptr<const cdimage::CdSource> Source(char letter) const override;
  // Makes CD `index` of those found for `letter` by the lookup itself the
  // letter's source (Found), or says that the letter's CD is named
  // (Named), or is the game folder's own (Inserted: C:), or that there is
  // no such CD (NoMore, the letter's source as it was).
  DriveCd Select(char letter, uint8_t index) override;
  // The drive's own source, but for C:'s install folder as the header says.
  std::shared_ptr<const cdimage::CdSource> SourceOf(char letter,
                                                    const std::string& rest) const override;
  // Why the last lookup of each letter that found no CD with the game
  // CD's file found none: lines for after the end, by letter.
  std::vector<std::string> Notes() const override;

 private:
  // CD `index` of the letter's (the named one whatever the index), and
  // whether it is named; the reasons why there is none into `notes`.
  std::shared_ptr<const cdimage::CdSource> Lookup(char letter, uint8_t index, bool& named,
                                                  std::vector<std::string>& notes) const;

  std::shared_ptr<const CdSystem> system_;
  std::shared_ptr<const cdimage::CdSource> cdOption_;
  mutable std::map<char, std::vector<std::string>> notes_;
  std::map<char, uint8_t> selected_;  // the CD found that is the letter's, by its index
};

}  // namespace zn::hosted
