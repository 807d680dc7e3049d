// Lines for standard error after the end of a run, noted where a refusal
// happens deep in the system's file calls (a link that was not followed, a
// folder that could not be synced), where no machine is at hand. Each line
// is kept once, in the order it came; the end of the run takes them all.
// Like errno, this is the process's record: taking the lines empties it,
// so that each run (and each test) starts with none.
//
// Names from outside (files, links, what a sheet names) go into these
// lines as text, never as terminal commands (escaped_text.h).
#pragma once

#include <string>
#include <vector>

namespace zn::hosted {

void NoteAfterEnd(const std::string& line);
std::vector<std::string> TakeNotesAfterEnd();

}  // namespace zn::hosted
