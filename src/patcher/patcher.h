// The patcher: the menu loop, the patch, the restore and the farewell.
//
// The whole program is one loop over a few text variables: the menu answer,
// the drive answer and the key string. Every screen, keyboard, file and
// command step is a call of the run-time services, and the patcher handles
// no failure itself: a failing step ends the program with its report. The
// outcomes it looks at are the data file's state before the patch (a file
// that holds every text is not written again, one that has no backup gets
// one, and one whose backup cannot be had is not written at all) and the
// restore's: whether the copy happened, and else whether the backup undid
// the patch. Where one of these decided, a line on the screen says so.
#pragma once

#include <stdint.h>

#include "runtime/services.h"
#include "runtime/text.h"

namespace zn {

// The prompt of both questions, and the empty line of the screens.
constexpr TextRef kPrompt = "Eingabe: "_t;
constexpr TextRef kEmptyLine = ""_t;
// The game's data file in the current directory, which the patch and the
// restore change.
constexpr TextRef kDataFile = "local.mix"_t;
// The data file as it was before the patch, kept beside it by the patch.
constexpr TextRef kBackupFile = "local.bak"_t;
// The data file of the game's German release 1.07 is this long at least:
// the patch table's last row ends at byte offset 66831. The patch refuses
// a shorter file, and the restore does not take one from a CD.
constexpr int32_t kDataFileMinimum = 66832;

// Why the backup there is not this data file's, on the patch's and the
// restore's screens.
constexpr TextRef kBackupOther = "LOCAL.BAK gehoert zu einer anderen Datei."_t;
constexpr TextRef kBackupUnreadable = "LOCAL.BAK ist nicht lesbar."_t;
constexpr TextRef kBackupForeign = "LOCAL.BAK ist nicht vertrauenswuerdig."_t;

class Patcher {
 public:
  static constexpr uint8_t kPatchRows = 6;

  // `withoutBackup`: the patch writes even when no backup can be kept.
  explicit Patcher(Services& rt, bool withoutBackup = false)
      : rt_(rt), withoutBackup_(withoutBackup) {}

  [[noreturn]] void MainMenu();
  // The farewell frame, then the end with `exitStatus`.
  [[noreturn]] void Farewell(uint8_t exitStatus = 0);
  void PatchDataFile();
  void RestoreFromCd();
  // The state of the data file and its backup against the patch table.
  PatchState CheckDataFile();

 private:
  void WaitForKey();
  // One line of up to three pieces.
  void PrintPieces(TextRef first, TextRef second, TextRef third = ""_t);

  // The patch table: the six rows that the patch writes.
  static const PatchRow kPatchTable[kPatchRows];

  Services& rt_;
  bool withoutBackup_;
  Text menuAnswer_;
  Text driveAnswer_;
  Text keyString_;
};

}  // namespace zn
