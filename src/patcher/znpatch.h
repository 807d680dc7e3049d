// The program's entry: one run of znpatch on a machine.
#pragma once

#include "runtime/backup.h"
#include "runtime/platform.h"

namespace zn {

// What the user chose for the run beyond the menu's answers.
struct RunOptions {
  // The patch writes even when no backup of the data file can be kept.
  bool patchWithoutBackup = false;
};

// Starts the run-time services on the machine and runs the menu; returns
// only as the machine's `Terminate` does.
[[noreturn]] void RunZnpatch(Platform& machine, const RunOptions& options = RunOptions());

// The state of the game's data file and its backup in the current folder,
// read through the machine's file services; nothing is drawn or written,
// and the program is not started. `rows`: how many rows the patch has.
PatchState CheckGameFiles(Platform& machine, uint8_t& rows);

}  // namespace zn
