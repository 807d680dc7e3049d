#include "platform/windows/console_cells.h"

#include "platform/hosted/cp437.h"
#include "runtime/bios_data.h"

namespace zn::windows {

void ShownCells::Update(const CellView& view, std::vector<CellRun>& runs) {
  if (!valid_ || view.rows != rows_ || view.columns != columns_) {
    rows_ = view.rows;
    columns_ = view.columns;
    shown_.assign(static_cast<size_t>(rows_) * columns_, 0);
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
    if (first >= 0) runs.push_back(CellRun{r, first, last - first + 1});
  }
  valid_ = true;
}

ConsoleCursor ConsoleCursorOf(uint8_t shapeStart, uint8_t shapeEnd) {
  int start = shapeStart & 0x1F, end = shapeEnd & 0x1F;
  // A start after the end shows no cursor on EGA and VGA either.
  if ((shapeStart & bda::kCursorOff) || start > end) return ConsoleCursor{false, 1};
  int height = end > 7 ? 14 : 8;
  int lines = end - start + 1;
  int percent = (lines * 100 + height - 1) / height;
  return ConsoleCursor{true, static_cast<uint8_t>(percent > 100 ? 100 : percent)};
}

char16_t ConsoleCharacterOf(uint8_t byte) { return static_cast<char16_t>(hosted::GlyphOf(byte)); }

}  // namespace zn::windows
