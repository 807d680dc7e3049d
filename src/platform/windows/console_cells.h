// What the console screen sends, decided without the console: the cells
// that changed since the last presentation (hosted/shown_cells.h, shared
// with the terminal), the console cursor for the PC's cursor shape, and the
// UTF-16 character of a cell. Pure, so it is tested on any host.
#pragma once

#include <stdint.h>

#include "platform/hosted/shown_cells.h"

namespace zn::windows {

using hosted::CellRun;
using hosted::CellView;
using hosted::ShownCells;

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
