// The patch: six snippets of the game's data file overwritten in place.
#include "patcher/patcher.h"

namespace zn {
namespace {

constexpr TextRef kInfantry = "Infantry"_t;  // rows 3 and 4

}  // namespace

void Patcher::FillPatchTable() {
  static constexpr int32_t kPositions[kPatchRows] = {65222, 65721, 66004, 66022, 66090, 66820};
  for (uint8_t row = 0; row < kPatchRows; ++row) patchTable_[row].position = kPositions[row];
  AssignText(patchTable_[0].text, "Farmer "_t);
  AssignText(patchTable_[1].text, " Infantry"_t);
  AssignText(patchTable_[2].text, kInfantry);
  AssignText(patchTable_[3].text, kInfantry);
  AssignText(patchTable_[4].text, "   "_t);
  AssignText(patchTable_[5].text, "Kaserne      "_t);
}

void Patcher::PatchRows(PatchRow (&rows)[kPatchRows]) {
  FillPatchTable();
  for (uint8_t row = 0; row < kPatchRows; ++row)
    rows[row] = PatchRow{patchTable_[row].position, patchTable_[row].text};
}

PatchState Patcher::CheckDataFile() {
  PatchRow rows[kPatchRows];
  PatchRows(rows);
  return rt_.CheckPatch(kDataFile, kBackupFile, rows, kPatchRows);
}

void Patcher::PatchDataFile() {
  PatchRow rows[kPatchRows];
  PatchRows(rows);

  // Never write into a file that is not the game's: a missing file is not
  // created and a short one is not touched.
  rt_.RequireFile(kDataFile, kDataFileMinimum);
  // A file that holds every text already is not written again; one that
  // has no backup gets one before the first write.
  PatchState state = rt_.CheckPatch(kDataFile, kBackupFile, rows, kPatchRows);
  if (state.data == DataState::Read && state.rowsHeld == kPatchRows) {
    rt_.Note(FileNote::AlreadyPatched, kDataFile);
    return;
  }
  rt_.KeepBackup(kDataFile, kBackupFile, state);
  for (uint8_t row = 0; row < kPatchRows; ++row) {
    rt_.OpenBinaryFile(kDataFile, 1);
    rt_.WriteTextAt(1, patchTable_[row].position, patchTable_[row].text);
    rt_.CloseFile(1);
  }
  rt_.Note(FileNote::Patched, kDataFile);
}

}  // namespace zn
