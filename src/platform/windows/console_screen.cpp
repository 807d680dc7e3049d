/*
 * Draws a view's cells into a console screen buffer, at an origin that Start fixes from the
 * window's position. Present gets from shown_ the runs that changed, writes each as a block one
 * row high, then updates the cursor where it differs from shownCursor_. Invalidate drops both
 * memories, so the next Present sends everything and blanks the window around the view. Drawing
 * works between a successful Start and End, which forgets the handle without closing it.
 */
#include "platform/windows/console_screen.h"

#include <windows.h>

namespace zn::windows {
namespace {

HANDLE Handle(void* h) { return static_cast<HANDLE>(h); }

COORD At(int row, int column) { return COORD{static_cast<SHORT>(column), static_cast<SHORT>(row)}; }

}  // namespace

bool ConsoleScreen::Start(void* output) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(Handle(output), &info)) return false;
  output_ = output;
  // The window may be scrolled within a larger buffer: with Top at 120, view row 3 lands on buffer
  // row 123.
  originRow_ = info.srWindow.Top;
  originColumn_ = info.srWindow.Left;
  Invalidate();
  return true;
}

bool ConsoleScreen::WindowSize(int& rows, int& columns) const {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!output_ || !GetConsoleScreenBufferInfo(Handle(output_), &info)) return false;
  // The edges of srWindow are inclusive, hence the + 1: Top 120 and Bottom 144 make 25 rows.
  rows = info.srWindow.Bottom - info.srWindow.Top + 1;
  columns = info.srWindow.Right - info.srWindow.Left + 1;
  return rows > 0 && columns > 0;
}

void ConsoleScreen::Invalidate() {
  shown_.Forget();
  cursorKnown_ = false;
}

void ConsoleScreen::BlankOutside(int rows, int columns) {
  int windowRows, windowColumns;
  if (!WindowSize(windowRows, windowColumns)) return;
  DWORD done;
  for (int r = 0; r < windowRows; ++r) {
    // Rows beside the view are blanked from its right edge, rows below it from column 0. For an 80
    // by 25 view in a 100 by 30 window, row 3 clears 20 cells and row 27 all 100.
    int from = r < rows ? columns : 0;
    if (from >= windowColumns) continue;
    COORD at = At(originRow_ + r, originColumn_ + from);
    DWORD n = static_cast<DWORD>(windowColumns - from);
    FillConsoleOutputCharacterW(Handle(output_), L' ', n, at, &done);
    FillConsoleOutputAttribute(Handle(output_), 0x07, n, at, &done);
  }
}

void ConsoleScreen::Present(const CellView& view, const ScreenCursor& cursor) {
  if (!output_) return;
  bool everything = !shown_.known();
  runs_.clear();
  shown_.Update(view, runs_);
  if (everything) BlankOutside(view.rows, view.columns);
  std::vector<CHAR_INFO> line;
  for (const CellRun& run : runs_) {
    const uint16_t* cells = view.cells + static_cast<size_t>(run.row) * view.stride + run.column;
    line.resize(static_cast<size_t>(run.count));
    for (int i = 0; i < run.count; ++i) {
      // The low byte is the character, the high byte the attribute: 0x1F41 is an A with attribute
      // 0x1F.
      line[i].Char.UnicodeChar = static_cast<WCHAR>(ConsoleCharacterOf(cells[i] & 0xFF));
      line[i].Attributes = static_cast<WORD>(cells[i] >> 8);  // the PC's bits are the console's
    }
    SMALL_RECT region{static_cast<SHORT>(originColumn_ + run.column),
                      static_cast<SHORT>(originRow_ + run.row),
                      static_cast<SHORT>(originColumn_ + run.column + run.count - 1),
                      static_cast<SHORT>(originRow_ + run.row)};
    WriteConsoleOutputW(Handle(output_), line.data(), At(1, run.count), At(0, 0), &region);
  }
  bool moved =
      !cursorKnown_ || cursor.row != shownCursor_.row || cursor.column != shownCursor_.column;
  bool reshaped = !cursorKnown_ || cursor.shape.visible != shownCursor_.shape.visible ||
                  cursor.shape.percent != shownCursor_.shape.percent;
  if (reshaped) {
    CONSOLE_CURSOR_INFO info{cursor.shape.percent, cursor.shape.visible ? TRUE : FALSE};
    SetConsoleCursorInfo(Handle(output_), &info);
  }
  if (moved) {
    SetConsoleCursorPosition(Handle(output_),
                             At(originRow_ + cursor.row, originColumn_ + cursor.column));
  }
  shownCursor_ = cursor;
  cursorKnown_ = true;
}

void ConsoleScreen::End(int row) {
  if (!output_) return;
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(Handle(output_), &info)) return;
  int below = originRow_ + row + 1;
  if (below < info.dwSize.Y) {
    SetConsoleCursorPosition(Handle(output_), At(below, 0));
  } else {
    // The last row of the buffer: a line end makes the row below.
    SetConsoleCursorPosition(Handle(output_), At(info.dwSize.Y - 1, 0));
    DWORD done;
    WriteConsoleW(Handle(output_), L"\n", 1, &done, nullptr);
  }
  // From here on Present and a second End do nothing, and WindowSize returns false, until Start
  // succeeds again.
  output_ = nullptr;
}

}  // namespace zn::windows
