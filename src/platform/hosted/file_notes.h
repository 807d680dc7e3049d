// What the hosted programs tell of the game's files: the lines on standard
// error after the end (what the patch wrote and where its backup is, where a
// restore came from, why a backup could not be kept or used) and the answer
// of --status. English, as the programs' other notes; every name from
// outside in them is escaped where it enters (escaped_text.h).
#pragma once

#include <string>

#include "runtime/backup.h"
#include "runtime/platform.h"

namespace zn::hosted {

// The line for a note on the file `shown`: the name the user knows it by,
// its names from outside escaped already. `systemText`: the system's words
// for the failure behind the note (for a backup not kept; for a file passed
// over, why), or empty. `owner`: who owns that file, or the game folder when
// there is no such file (for a patch not done), or empty where the system
// tells no owners.
// For a CD's file of another length than the data file's: its length and
// the data file's.
std::string FileNoteLine(FileNote note, const std::string& shown, uint8_t detail,
                         const std::string& systemText, const std::string& owner = "",
                         uint64_t cdBytes = 0, uint64_t dataBytes = 0);

// The answer of --status: one line on the data file, one on its backup.
std::string StatusText(const PatchState& state, uint8_t rows);

}  // namespace zn::hosted
