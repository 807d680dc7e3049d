// The controlling terminal as the PC's screen and keyboard.
//
// `Terminal` presents the cells of a `PcModel` on /dev/tty with ncursesw:
// each cell's code page 437 byte as its glyph, each attribute as colours
// (foreground 0-15, background 0-7, blink). It sends only the cells that
// changed since the last presentation (shown_cells.h), in one refresh. The terminal stays on
// its normal screen (no alternate screen), so the last screen remains when
// the program ends. Raw input with signals off: Ctrl+C arrives as a byte
// (unless standard input is redirected). Every end and every stop gives the
// terminal back as it was, also from a signal handler.
//
// A terminal smaller than the PC's screen shows the part of it around the
// cursor (screen_fit.h); one that grows back is sent the whole screen again. In a locale
// that is not UTF-8, box lines come from the terminal's line-drawing set and
// the other glyphs from the locale's character set where it has them.
#pragma once

#include <termios.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/hosted/screen_fit.h"
#include "platform/hosted/shown_cells.h"
#include "platform/pc/pc_model.h"

namespace zn::posix {

// The curses cursor for a PC cursor shape: 0 hidden, 1 normal, 2 very
// visible (a block, as the insert mode's shape).
int CursorVisibility(uint8_t shapeStart, uint8_t shapeEnd);

// The character of the VT100 line-drawing set that draws `glyph` (a double
// line by its single twin), or 0.
char LineDrawingOf(char32_t glyph);

// Writes all `n` bytes, going on after a signal interrupts the write (the
// job-control handlers are installed without SA_RESTART); false when the
// descriptor takes no more. Async-signal-safe.
bool WriteAll(int fd, const char* bytes, size_t n);

// The bytes that put the terminal's cursor at `row` and `column` (0-based):
// its terminfo description's cup, as curses has it loaded; empty without one.
std::string CursorAddress(int row, int column);

class Terminal {
 public:
  Terminal() = default;
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;
  ~Terminal();

  // Opens the terminal (normally /dev/tty); false when there is none.
  bool Open(const char* path = "/dev/tty");
  bool open() const { return tty_ != nullptr; }
  int fd() const { return fd_; }
  bool Size(int& rows, int& columns) const;
  // Whether TERM names a terminal that can place the cursor; if not, why.
  bool Usable(std::string& problem) const;

  // Takes the terminal over (curses, raw input). With `signalKeys` the
  // terminal keeps Ctrl+C, Ctrl+Z and Ctrl+\ as signals (nothing reads keys
  // from it while standard input is redirected); with `suspendKey` only its
  // suspend key (Ctrl+Z), which stops the program where a shell with job
  // control can continue it. False when curses fails.
  bool Start(bool signalKeys, bool suspendKey = false);
  // Keeps the terminal's first row for `line` (before `Start`): the PC
  // screen is shown in the rows below it.
  void KeepHeading(std::string line) { heading_ = std::move(line); }
  // Shows what changed in the model since the last call.
  void Present(const pc::PcModel& pc);
  // Reads the terminal's size; after a change the next presentation sends
  // the whole screen.
  void FollowSize();
  // Gives the terminal back as it was found, the cursor where the program's
  // stands (or at the start of the row below it), and takes it again (the
  // whole screen is sent anew).
  void Suspend(bool rowBelow = false);
  void Resume();
  bool suspended() const { return suspended_; }
  // The end: the terminal as it was, the cursor at the start of the row of
  // the PC cursor (`row`, `column`), or of the row below when it is not in
  // the first column, so that nothing shown is overwritten.
  void End(int row, int column);
  // Sounds the terminal's bell with the next presentation.
  void Bell() { bell_ = true; }

  // Gives the terminal back from a signal handler (async-signal-safe).
  static void RestoreFromSignal();

 private:
  struct Glyph {
    wchar_t character;
    bool lineDrawing;  // from the terminal's line-drawing set
  };

  short PairOf(uint8_t attribute) const;
  void ChooseGlyphs();
  // Writes a cursor position (0-based, on the terminal) and maybe a new line.
  void PlaceCursor(int row, int column, bool newLine) const;

  FILE* tty_ = nullptr;
  int fd_ = -1;
  struct termios saved_ {};
  bool started_ = false;
  bool bell_ = false;
  bool suspended_ = false;
  bool manyColours_ = false;
  int rows_ = 0, columns_ = 0;            // the terminal's size
  std::string heading_;                   // the first row's line, when it has one
  int top() const { return heading_.empty() ? 0 : 1; }  // the PC screen's first row
  hosted::ScreenView view_;               // the part of the PC screen the terminal shows
  int cursorRow_ = 0, cursorColumn_ = 0;  // where the terminal's cursor was put
  hosted::ShownCells shown_;              // what the terminal shows, cell by cell
  std::vector<hosted::CellRun> runs_;
  int cursorVisibility_ = -1;
  uint32_t presentedGeneration_ = 0xFFFFFFFF;
  Glyph glyphs_[256] = {};
};

}  // namespace zn::posix
