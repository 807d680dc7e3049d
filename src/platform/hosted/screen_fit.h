// How the PC's screen fits the window a hosted machine has.
//
// At the start the PC screen takes the size that fits the terminal or
// console window: 80 columns when there are 80, else 40; 50, 43 or 25 rows,
// the most that fit, or as many as there are down to 12. A window that
// later shrinks below the PC's screen shows the part of it around the BIOS
// cursor (where the program writes and reads), moved as little as it must
// from where it was; one that grows back shows all of it again.
#pragma once

#include <vector>

#include "platform/hosted/shown_cells.h"
#include "platform/pc/pc_model.h"

namespace zn::hosted {

// The screen size for a window of this size, or false when it is too small.
bool ChooseScreen(int windowRows, int windowColumns, int& rows, int& columns);

// The first row (or column) of a PC screen `length` long that a window
// `view` long shows: the view moves as little as it must to keep `cursor`
// in it, from where it started last (`start`).
int ViewStart(int length, int view, int cursor, int start);

// The part of the PC's screen that a window shows.
class ScreenView {
 public:
  // Follows the BIOS cursor of the active page with a window of
  // `windowRows` by `windowColumns`; true when the view moved.
  bool Follow(const pc::PcModel& pc, int windowRows, int windowColumns);
  int top() const { return top_; }  // the PC cell at the window's top left
  int left() const { return left_; }
  int rows() const { return rows_; }  // how much of the PC screen is shown
  int columns() const { return columns_; }
  // The cells of the view as the model has them now.
  CellView Cells(const pc::PcModel& pc);

 private:
  int top_ = 0, left_ = 0;
  int rows_ = 0, columns_ = 0;
  std::vector<uint16_t> cells_;
};

}  // namespace zn::hosted
