// The restore: the untouched data file copied back from the game CD.
//
// A restore that did not happen (an unlisted letter, a CD file that cannot
// be read, a copy that failed or fell short) explains how to copy the file
// by hand and ends with status 1; one that worked goes back to the menu.
// When the CD's file could not be copied but the patch's backup is this
// data file before the patch, the patch is undone from it instead: one line
// says so, and the run goes on as after a copy. A backup that is there but
// could not be used gets a line of why below the two of the failure.
#include "patcher/patcher.h"

namespace zn {
namespace {

struct DriveCommand {
  TextRef answer;
  TextRef commandLine;
  TextRef source;  // the CD's file that the command copies
};

constexpr DriveCommand kDriveCommands[] = {
    {"c"_t, "copy c:\\install\\local.mix /Y"_t, "c:\\install\\local.mix"_t},
    {"d"_t, "copy d:\\install\\local.mix /Y"_t, "d:\\install\\local.mix"_t},
    {"e"_t, "copy e:\\install\\local.mix /Y"_t, "e:\\install\\local.mix"_t},
    {"f"_t, "copy f:\\install\\local.mix /Y"_t, "f:\\install\\local.mix"_t},
};

// The exit status of a run whose restore did not happen.
constexpr uint8_t kNotRestored = 1;

constexpr TextRef kWhichDrive = "Welchem Laufwerksbuchstaben ist Ihr CD-ROM zugeordnet?"_t;
constexpr TextRef kInsertCd =
    "Legen Sie bitte Ihre Z&N-CD in das CD-ROM und druecken Sie eine Taste"_t;
constexpr TextRef kDriveNotFound = "Laufwerk konnte nicht gefunden werden!"_t;
constexpr TextRef kCopyByHand =
    "Kopieren sie bitte die Datei LOCAL.MIX manuell in das Z&N-Verzeichnis"_t;
constexpr TextRef kUndoneFromBackup =
    "Die Originaltexte wurden aus LOCAL.BAK zurueckgeschrieben."_t;
// An undo from a backup that holds some of the texts itself (a file patched
// in part before it was kept): what was written back is not the original.
constexpr TextRef kUndoneFromPartBackup =
    "Die Texte aus LOCAL.BAK (teils schon englisch) wurden zurueckgeschrieben."_t;

// Why a backup that is there was not used, below the two lines of a
// restore that did not happen; by `Unusable`, in its order (none: no line).
constexpr TextRef kUnusable[] = {
    ""_t,
    kBackupUnreadable,
    kBackupOther,
    "LOCAL.MIX ist nicht gepatcht: sie gleicht LOCAL.BAK schon."_t,
    "LOCAL.MIX fehlt, ist nicht lesbar oder zu kurz fuer LOCAL.BAK."_t,
    "LOCAL.MIX gleicht LOCAL.BAK auch nach dem Zurueckschreiben nicht."_t,
    kBackupForeign,
};
static_assert(sizeof kUnusable / sizeof kUnusable[0] == static_cast<uint8_t>(Unusable::Foreign) + 1,
              "a line for every reason");

// The copy happened when the CD's file read whole before it (a scratched
// CD fails here, before the copy has cut the data file short) and is as
// long as the game's data file must be (a shorter one is no copy of it: a
// file of another CD, or one cut short), the command reported no failure,
// and the data file has the CD file's length after it. (DOS's own copy
// command returns 0 whatever happened: there the length tells.) Of the CDs
// found for the drive, that read takes the one whose file is the data
// file's own, and none over this game's patched file.
bool CopyFromCd(Services& rt, const DriveCommand& drive, const PatchRow* rows) {
  int32_t length = rt.CdFileToCopy(drive.source, kDataFile, kBackupFile, rows, Patcher::kPatchRows);
  if (length < kDataFileMinimum) return false;
  rt.RunCommandLine(drive.commandLine);
  return rt.CommandReturnCode() == 0 && rt.FileLength(kDataFile) == length;
}

}  // namespace

void Patcher::RestoreFromCd() {
  rt_.PrintLine(kEmptyLine);
  rt_.PrintLine(kWhichDrive);
  rt_.PromptedInput(kPrompt, false, false, driveAnswer_);
  rt_.PrintLine(kEmptyLine);
  rt_.PrintLine(kInsertCd);
  WaitForKey();

  rt_.RemoveBackupLeftovers(kBackupFile);
  // Black on black: the interpreter's output of the copy cannot be seen.
  rt_.SetColours(Given(0), Given(0), kAbsent);
  rt_.ClearScreen();
  Unusable unusable = Unusable::None;
  bool listed = false;
  for (const DriveCommand& drive : kDriveCommands) {
    if (CompareText(driveAnswer_, drive.answer) != Order::Equal) continue;
    listed = true;
    if (CopyFromCd(rt_, drive, kPatchTable)) {
      rt_.Note(FileNote::RestoredFromCd, drive.source);
      rt_.SetColours(Given(7), Given(0), kAbsent);
      rt_.Pause(2);
      return;
    }
    UndoOutcome undo = rt_.UndoFromBackup(kDataFile, kBackupFile, kPatchTable, kPatchRows);
    if (undo.undone) {
      rt_.SetColours(Given(7), Given(0), kAbsent);
      rt_.PrintLine(undo.backupRowsHeld == 0 ? kUndoneFromBackup : kUndoneFromPartBackup);
      rt_.Pause(2);
      return;
    }
    unusable = undo.why;
    break;
  }
  rt_.SetColours(Given(7), Given(0), kAbsent);
  rt_.PrintLine(kDriveNotFound);
  rt_.PrintLine(kCopyByHand);
  // After a listed letter: why a backup that is there was not used.
  if (unusable != Unusable::None) rt_.PrintLine(kUnusable[static_cast<uint8_t>(unusable)]);
  if (!listed) rt_.NoteText(FileNote::UnlistedDrive, driveAnswer_);
  Farewell(kNotRestored);
}

void Patcher::WaitForKey() {
  do {
    AssignText(keyString_, rt_.PollKey());
  } while (CompareText(keyString_, ""_t) == Order::Equal);
}

}  // namespace zn
