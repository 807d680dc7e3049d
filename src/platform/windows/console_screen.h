// The PC's screen in the console's own active screen buffer.
//
// `ConsoleScreen` writes cells into the screen buffer the console already
// has (no second buffer, so the last screen stays when the program ends),
// with the PC screen's top left at the window's top left as it was at the
// start. Each cell's code page 437 byte goes as its Unicode character with
// `WriteConsoleOutputW`, so no console code page or font is assumed; each
// attribute goes 1:1 (the console's attribute bits are the PC's). Only the
// runs of cells that changed are sent (console_cells.h); the first
// presentation, and the one after `Invalidate`, sends all of them and
// blanks the rest of the window. The cursor's place and shape follow with
// `SetConsoleCursorPosition` and `SetConsoleCursorInfo`.
#pragma once

#include <vector>

#include "platform/windows/console_cells.h"

namespace zn::windows {

struct ScreenCursor {
  int row = 0;  // in the view, 0-based
  int column = 0;
  ConsoleCursor shape{true, 13};
};

class ConsoleScreen {
 public:
  // Takes the screen buffer `output` (a handle of CONOUT$); false when it
  // is no console screen buffer.
  bool Start(void* output);
  // The size of the console window, in cells.
  bool WindowSize(int& rows, int& columns) const;
  // Sends what changed in `view` since the last presentation, then the cursor.
  void Present(const CellView& view, const ScreenCursor& cursor);
  // The next presentation sends everything (after a command ran on the
  // console, or the window's size changed).
  void Invalidate();
  // The end: the cursor at the start of the row below the view's `row`.
  void End(int row);

 private:
  void BlankOutside(int rows, int columns);

  void* output_ = nullptr;
  int originRow_ = 0, originColumn_ = 0;  // the view's top left in the buffer
  ShownCells shown_;
  std::vector<CellRun> runs_;
  bool cursorKnown_ = false;
  ScreenCursor shownCursor_;
};

}  // namespace zn::windows
