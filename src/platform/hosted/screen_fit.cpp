/*
 * Picks a PC screen size for a window and later keeps a smaller window's view on the cursor.
 * Follow must run before Cells, because it sets the position and size that Cells copies.
 */
#include "platform/hosted/screen_fit.h"

namespace zn::hosted {

// On false, rows and columns stay untouched. A window of 30 by 100 gives 25 by 80, one of 20 by 60
// gives 20 by 40.
bool ChooseScreen(int windowRows, int windowColumns, int& rows, int& columns) {
  if (windowRows < 12 || windowColumns < 40) return false;
  columns = windowColumns >= 80 ? 80 : 40;
  rows = windowRows >= 50 ? 50 : windowRows >= 43 ? 43 : windowRows >= 25 ? 25 : windowRows;
  return true;
}

int ViewStart(int length, int view, int cursor, int start) {
  if (view >= length) return 0;
  if (cursor < start) start = cursor;
  if (cursor >= start + view) start = cursor - view + 1;
  // Pulls the view back after the window grew: with length 25, view 20 and start 8 it becomes 5,
  // leaving no blank rows past the end.
  if (start > length - view) start = length - view;
  return start < 0 ? 0 : start;
}

bool ScreenView::Follow(const pc::PcModel& pc, int windowRows, int windowColumns) {
  // The hardware cursor stays behind while it is hidden: the BIOS cursor
  // is where the program writes and reads.
  uint16_t cursor = pc.BiosCursorWord(pc.activePage());
  // The high byte is the row and the low byte the column; a position beyond the screen counts as
  // its last row or column.
  int cursorRow = cursor >> 8 < pc.rows() ? cursor >> 8 : pc.rows() - 1;
  int cursorColumn = (cursor & 0xFF) < pc.columns() ? cursor & 0xFF : pc.columns() - 1;
  int top = ViewStart(pc.rows(), windowRows, cursorRow, top_);
  int left = ViewStart(pc.columns(), windowColumns, cursorColumn, left_);
  rows_ = windowRows < pc.rows() ? windowRows : pc.rows();
  columns_ = windowColumns < pc.columns() ? windowColumns : pc.columns();
  bool moved = top != top_ || left != left_;
  top_ = top;
  left_ = left;
  return moved;
}

// The returned view points into cells_, so the next call overwrites or moves its data.
CellView ScreenView::Cells(const pc::PcModel& pc) {
  cells_.resize(static_cast<size_t>(rows_) * columns_);
  for (int r = 0; r < rows_; ++r) {
    for (int c = 0; c < columns_; ++c)
      cells_[static_cast<size_t>(r) * columns_ + c] =
          pc.Cell(static_cast<uint8_t>(top_ + r), static_cast<uint8_t>(left_ + c));
  }
  return CellView{cells_.data(), rows_, columns_, columns_};
}

}  // namespace zn::hosted
