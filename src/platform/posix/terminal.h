// The controlling terminal as the PC's screen and keyboard.
//
// `Terminal` presents the cells of a `PcModel` on /dev/tty with ncursesw:
// each cell's code page 437 byte as its glyph, each attribute as colours
// (foreground 0-15, background 0-7, blink). It sends only the cells that
// changed since the last presentation, in one refresh. The terminal stays on
// its normal screen (no alternate screen), so the last screen remains when
// the program ends. Raw input with signals off: Ctrl+C arrives as a byte.
// Every end gives the terminal back as it was, also from a signal handler.
#pragma once

#include <termios.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/sim/pc_model.h"

namespace zn::posix {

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

  // Takes the terminal over (curses, raw input) for a screen of this size.
  void Start(int rows, int columns);
  // Shows what changed in the model since the last call.
  void Present(const sim::PcModel& pc);
  // Gives the terminal back as it was found, and takes it again (the whole
  // screen is sent anew).
  void Suspend();
  void Resume();
  // The end: the terminal as it was, the cursor on the row below `row`.
  void End(int row);
  // Sounds the terminal's bell with the next presentation.
  void Bell() { bell_ = true; }

  // Gives the terminal back from a signal handler (async-signal-safe).
  static void RestoreFromSignal();

 private:
  short PairOf(uint8_t attribute) const;

  FILE* tty_ = nullptr;
  int fd_ = -1;
  struct termios saved_ {};
  bool started_ = false;
  bool bell_ = false;
  bool suspended_ = false;
  bool manyColours_ = false;
  int rows_ = 0, columns_ = 0;
  std::vector<uint16_t> shown_;  // what the terminal shows, cell by cell
  bool shownValid_ = false;
  int cursorVisibility_ = -1;
  uint32_t presentedGeneration_ = 0xFFFFFFFF;
};

}  // namespace zn::posix
