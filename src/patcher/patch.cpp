// The patch: six snippets of the game's data file overwritten in place.
#include "patcher/patcher.h"

namespace zn {
namespace {

// The exit status of a run whose patch wrote nothing for want of a backup.
constexpr uint8_t kNotPatched = 1;

constexpr TextRef kAlreadyPatched = "Nichts geschrieben: LOCAL.MIX ist schon gepatcht."_t;

// Why a patch wrote nothing, and the way out: one line of three pieces.
constexpr TextRef kNothingPatched = "Nicht gepatcht: "_t;
constexpr TextRef kRename = " Bitte umbenennen."_t;
constexpr TextRef kMakeRoom = " Bitte Platz schaffen."_t;
constexpr TextRef kNoRightOrRoom = " Rechte und Platz pruefen."_t;
struct Refusal {
  TextRef why;
  TextRef wayOut;
};
// By `NoBackup`, in its order.
constexpr Refusal kRefusals[] = {
    {"LOCAL.MIX ist nicht lesbar, keine Sicherung moeglich."_t, ""_t},
    {""_t, ""_t},  // (a file the patch may not write: its run-time error says it)
    {"LOCAL.$00 bis LOCAL.$99 sind belegt."_t, " Bitte loeschen."_t},
    {"LOCAL.BAK kann nicht angelegt werden."_t, kNoRightOrRoom},
    {"Kein Platz fuer LOCAL.BAK."_t, kMakeRoom},
    {"LOCAL.BAK liess sich nicht schreiben."_t, kMakeRoom},
    {kBackupOther, kRename},
    {kBackupUnreadable, kRename},
    {kBackupForeign, kRename},
};
static_assert(sizeof kRefusals / sizeof kRefusals[0] ==
                  static_cast<uint8_t>(NoBackup::BackupForeign) + 1,
              "a line for every reason");

}  // namespace

// Each row's position (of its first byte, counted from 1) and its English
// text; rows 3 and 4 are the same word.
const PatchRow Patcher::kPatchTable[kPatchRows] = {
    {65222, "Farmer "_t},  {65721, " Infantry"_t}, {66004, "Infantry"_t},
    {66022, "Infantry"_t}, {66090, "   "_t},       {66820, "Kaserne      "_t},
};

void Patcher::PrintPieces(TextRef first, TextRef second, TextRef third) {
  Text line;
  const TextRef pieces[] = {first, second, third};
  for (const TextRef& piece : pieces) {
    for (uint16_t i = 0; i < piece.size; ++i) line.Append(piece[i]);
  }
  rt_.PrintLine(line);
}

PatchState Patcher::CheckDataFile() {
  return rt_.CheckPatch(kDataFile, kBackupFile, kPatchTable, kPatchRows);
}

void Patcher::PatchDataFile() {
  // Never write into a file that is not the game's: a missing file is not
  // created and a short one is not touched.
  rt_.RequireFile(kDataFile, kDataFileMinimum);
  rt_.RemoveBackupLeftovers(kBackupFile);
  // A file that holds every text already is not written again; one that
  // has no backup gets one before the first write, and one that can have
  // none is not written (unless the user chose so). A file the patch may
  // not write gets its run-time error from the first write.
  PatchState state = rt_.CheckPatch(kDataFile, kBackupFile, kPatchTable, kPatchRows);
  if (state.data == DataState::Read && state.rowsHeld == kPatchRows) {
    rt_.Note(FileNote::AlreadyPatched, kDataFile);
    rt_.PrintLine(kAlreadyPatched);
    return;
  }
  NoBackup why = NoBackup::Failed;
  if (!rt_.KeepBackup(kDataFile, kBackupFile, state, !withoutBackup_, why) && !withoutBackup_ &&
      why != NoBackup::DataUnwritable) {
    const Refusal& refusal = kRefusals[static_cast<uint8_t>(why)];
    PrintPieces(kNothingPatched, refusal.why, refusal.wayOut);
    Farewell(kNotPatched);
  }
  for (uint8_t row = 0; row < kPatchRows; ++row) {
    rt_.OpenBinaryFile(kDataFile, 1);
    rt_.WriteTextAt(1, kPatchTable[row].position, kPatchTable[row].text);
    rt_.CloseFile(1);
  }
  rt_.Note(FileNote::Patched, kDataFile);
}

}  // namespace zn
