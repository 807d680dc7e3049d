// What the console screen sends, decided without the console: which cells
// changed since the last presentation, and the console cursor for the PC's
// cursor shape.
//
// `ShownCells` keeps a copy of what the console shows, cell by cell (low
// byte the code page 437 character, high byte the attribute, as in video
// memory). An update compares a view of the PC's screen with it and names,
// for each row that changed, the one run from its first to its last changed
// cell; a console write per run sends only news. Pure, so it is tested on
// any host.
#pragma once

#include <stdint.h>

#include <vector>

namespace zn::windows {

// Cells of the PC's screen as the console window is to show them, row by
// row; `stride` cells from the start of one row to the next.
struct CellView {
  const uint16_t* cells = nullptr;
  int rows = 0;
  int columns = 0;
  int stride = 0;
};

struct CellRun {
  int row;
  int column;
  int count;
};

class ShownCells {
 public:
  // Nothing is known to be shown: the next update sends every cell.
  void Forget() { valid_ = false; }
  bool known() const { return valid_; }
  // Appends the runs of `view` that differ from what is shown, and takes
  // the view as shown.
  void Update(const CellView& view, std::vector<CellRun>& runs);

 private:
  std::vector<uint16_t> shown_;
  int rows_ = 0, columns_ = 0;
  bool valid_ = false;
};

// The console's cursor for a PC cursor shape (start and end line, and the
// off bit of the start line): shown or not, and its height in percent of a
// cell, as the 8 lines of a colour card's cell (14 where the shape reaches
// below line 7, as on a monochrome card) fill it.
struct ConsoleCursor {
  bool visible;
  uint8_t percent;  // 1 to 100
};
ConsoleCursor ConsoleCursorOf(uint8_t shapeStart, uint8_t shapeEnd);

// The UTF-16 character of a cell's code page 437 byte, as the PC shows it.
char16_t ConsoleCharacterOf(uint8_t byte);

}  // namespace zn::windows
