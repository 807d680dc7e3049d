/*
 * Keeps one process-wide list of lines, created on first use; adding skips a line already held,
 * and taking swaps the list out, leaving it empty.
 */
#include "platform/hosted/end_notes.h"

#include <algorithm>

namespace zn::hosted {
namespace {

std::vector<std::string>& Notes() {
  static std::vector<std::string> notes;
  return notes;
}

}  // namespace

void NoteAfterEnd(const std::string& line) {
  std::vector<std::string>& notes = Notes();
  if (std::find(notes.begin(), notes.end(), line) == notes.end()) notes.push_back(line);
}

std::vector<std::string> TakeNotesAfterEnd() {
  std::vector<std::string> taken;
  taken.swap(Notes());
  return taken;
}

}  // namespace zn::hosted
