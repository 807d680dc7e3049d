// The restore: the untouched data file copied back from the game CD.
#include "patcher/patcher.h"

namespace zn {
namespace {

struct DriveCommand {
  TextRef answer;
  TextRef commandLine;
};

constexpr DriveCommand kDriveCommands[] = {
    {"c"_t, "copy c:\\install\\local.mix /Y"_t},
    {"d"_t, "copy d:\\install\\local.mix /Y"_t},
    {"e"_t, "copy e:\\install\\local.mix /Y"_t},
    {"f"_t, "copy f:\\install\\local.mix /Y"_t},
};

constexpr TextRef kWhichDrive = "Welchem Laufwerksbuchstaben ist Ihr CD-ROM zugeordnet?"_t;
constexpr TextRef kInsertCd =
    "Legen Sie bitte Ihre Z&N-CD in das CD-ROM und druecken Sie eine Taste"_t;
constexpr TextRef kDriveNotFound = "Laufwerk konnte nicht gefunden werden!"_t;
constexpr TextRef kCopyByHand =
    "Kopieren sie bitte die Datei LOCAL.MIX manuell in das Z&N-Verzeichnis"_t;

}  // namespace

void Patcher::RestoreFromCd() {
  rt_.PrintLine(kEmptyLine);
  rt_.PrintLine(kWhichDrive);
  rt_.PromptedInput(kPrompt, false, false, driveAnswer_);
  rt_.PrintLine(kEmptyLine);
  rt_.PrintLine(kInsertCd);
  WaitForKey();

  // Black on black: the interpreter's output of the copy cannot be seen.
  rt_.SetColours(Given(0), Given(0), kAbsent);
  rt_.ClearScreen();
  for (const DriveCommand& drive : kDriveCommands) {
    if (CompareText(driveAnswer_, drive.answer) != Order::Equal) continue;
    rt_.RunCommandLine(drive.commandLine);
    rt_.SetColours(Given(7), Given(0), kAbsent);
    rt_.Pause(2);
    return;
  }
  rt_.SetColours(Given(7), Given(0), kAbsent);
  rt_.PrintLine(kDriveNotFound);
  rt_.PrintLine(kCopyByHand);
  Farewell();
}

void Patcher::WaitForKey() {
  do {
    AssignText(keyString_, rt_.PollKey());
  } while (CompareText(keyString_, ""_t) == Order::Equal);
}

}  // namespace zn
