/*
 * Compares and updates the stored copy in one pass, so a caller that drops a run must call Forget.
 */
#include "platform/hosted/shown_cells.h"

namespace zn::hosted {

void ShownCells::Update(const CellView& view, std::vector<CellRun>& runs) {
  if (!valid_ || view.rows != rows_ || view.columns != columns_) {
    rows_ = view.rows;
    columns_ = view.columns;
    shown_.assign(static_cast<size_t>(rows_) * columns_, 0);
    // Zeros just assigned could match real cells, so none may be skipped.
    valid_ = false;
  }
  for (int r = 0; r < rows_; ++r) {
    const uint16_t* next = view.cells + static_cast<size_t>(r) * view.stride;
    uint16_t* shown = shown_.data() + static_cast<size_t>(r) * columns_;
    int first = -1, last = -1;
    for (int c = 0; c < columns_; ++c) {
      if (valid_ && shown[c] == next[c]) continue;
      if (first < 0) first = c;
      last = c;
      shown[c] = next[c];
    }
    // Changes at columns 3 and 7 give column 3, count 5.
    if (first >= 0) runs.push_back(CellRun{r, first, last - first + 1});
  }
  valid_ = true;
}

}  // namespace zn::hosted
