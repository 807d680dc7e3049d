// The console the program runs in, taken and given back.
//
// `ConsoleSession` finds the console through CONIN$ and CONOUT$, whatever
// the standard handles are, and tells which of those are redirected: a
// handle is the console when `GetConsoleMode` accepts it (not by its file
// type: wine's </dev/null is a character device too). Bytes of redirected
// handles pass as they are with `ReadFile` and `WriteFile`, never through
// the C runtime's text mode.
//
// Taking the console saves what the user had (input and output modes,
// cursor, colours, both code pages) and sets the input for the PC's
// keyboard: no processed input, so Ctrl+C is the key 0x03, no line editing
// or echo, window size events. Key events are decoded into PC keys
// (console_keys.h). A console that reports Ctrl+C or Ctrl+Break only as a
// control event (wine's, and Ctrl+Break everywhere) gets it back as a key
// event in its input, in its turn behind the keys typed before it; while
// the console is lent to a command the command has them. When the console
// is not the program's keyboard (standard input is redirected), the break
// ends the run as a terminal's interrupt does on POSIX: the close action
// runs, the console is given back as it was found, and the process ends
// with status 130. It ends so only while the program waits (for input, or
// in a pause): a break that comes while it works (writes a file) takes
// effect at its next wait. Closing the window, logging off or shutting
// down runs the close action and gives the console back before the process
// ends. Every end gives the console back as it was found.
//
// One session at a time: the control handler is the process's.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "platform/pc/keys.h"

namespace zn::windows {

// Writes `text` (UTF-8; lines end in LF or CR LF) to standard output or
// error (1, 2) as a Windows program writes text: every line ends in CR LF;
// to a console in UTF-16, whatever its code page, otherwise (a file, a pipe)
// as UTF-8 bytes. Needs no session. False when it was not written whole.
bool WriteStandardText(int handle, const std::string& text);

class ConsoleSession {
 public:
  ConsoleSession() = default;
  ConsoleSession(const ConsoleSession&) = delete;
  ConsoleSession& operator=(const ConsoleSession&) = delete;
  ~ConsoleSession();

  // Finds the console and the standard handles, saves the console's state
  // and installs the control handler. Without a console (a program started
  // without a terminal under wine, or detached) the session has no keyboard
  // and no screen, and the standard handles are all redirected.
  void Open();
  bool hasConsole() const { return input_ != nullptr && output_ != nullptr; }
  void* screenBuffer() const { return output_; }  // CONOUT$, for ConsoleScreen

  // Standard input, output or error (0, 1, 2) is not the console.
  bool Redirected(int handle) const { return handle >= 0 && handle < 3 && redirected_[handle]; }
  // The console is the program's alone: it was started by a double click
  // (or from a shortcut), and its window closes when it ends.
  bool OwnConsole() const;

  // Takes the console for the PC's keyboard; gives it back as it was found.
  // Both may be called again (around a command).
  void Take();
  void GiveBack();
  bool taken() const { return taken_ != 0; }
  // A command runs on the console between the two: it has the console
  // (given back first) and its breaks.
  void Lend();
  void Reclaim();

  // Decodes the input events that are waiting, without waiting; `resized`
  // is set when the window's buffer changed its size.
  void ReadKeys(std::vector<pc::PcKey>& keys, bool& resized);
  // Waits at most `timeoutMs` for console input; true when some is waiting.
  bool WaitForInput(int timeoutMs);
  // Waits `timeoutMs` (a pause without a keyboard).
  void Pause(int timeoutMs);
  // Shows `prompt` (UTF-8) on the console and waits until a key is pressed
  // (not Shift, Ctrl or Alt alone), the console taken for it; a line end
  // follows. Does nothing without a console.
  void PromptForKey(const std::string& prompt);

  // Bytes of standard input as they come; 0 at its end (or on a failure).
  size_t ReadStandardInput(uint8_t* buffer, size_t count);
  // Writes all bytes to standard output (1) or error (2); false on a failure.
  bool WriteStandard(int handle, const uint8_t* bytes, size_t count);

  // What runs when the window closes, the system ends or a break ends the
  // run, before the console is given back (from the handler's thread).
  static void SetCloseAction(void (*action)());

  // The control handler's part (on the handler's thread): true when the
  // event was answered, false to let the system end the process.
  bool AnswerControlEvent(unsigned long type);

  // The status of a run that a break ended: a POSIX shell's for a program
  // that its terminal's interrupt ended (128 + SIGINT).
  static constexpr unsigned kBreakStatus = 130;

 private:
  void Restore();
  // Around each wait of the program; a break noted meanwhile ends the run.
  void BeginWait();
  void EndWait();
  // The end by a break: close action, console back, a line end, status 130.
  [[noreturn]] void EndByBreak();

  void* input_ = nullptr;   // CONIN$
  void* output_ = nullptr;  // CONOUT$
  void* standard_[3] = {};
  bool redirected_[3] = {true, true, true};
  bool handlerInstalled_ = false;
  volatile long taken_ = 0;
  volatile long lent_ = 0;
  volatile long breakState_ = 0;  // kWaiting, kBreak (console_session.cpp)
  bool pipeEndSeen_ = false;
  // What the user had.
  unsigned long inputMode_ = 0, outputMode_ = 0;
  unsigned long cursorSize_ = 25;
  bool cursorVisible_ = true;
  uint16_t attributes_ = 0x07;
  unsigned inputCodePage_ = 0, outputCodePage_ = 0;
  bool saved_ = false;
};

}  // namespace zn::windows
