// What a screen shows, cell by cell, and which cells changed.
//
// `ShownCells` keeps a copy of what a console or terminal shows (low byte
// the code page 437 character, high byte the attribute, as in video
// memory). An update compares a view of the PC's screen with it and names,
// for each row that changed, the one run from its first to its last changed
// cell, and takes the view as shown; a presenter sends only those runs.
// Pure, so it is tested on any host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zn::hosted {

// Cells of the PC's screen as the window is to show them, row by row;
// `stride` cells from the start of one row to the next.
struct CellView {
  const uint16_t* cells = nullptr;
  int rows = 0;
  int columns = 0;
  int stride = 0;
  uint16_t At(int row, int column) const {
    return cells[static_cast<size_t>(row) * stride + column];
  }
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

}  // namespace zn::hosted
