// The console: the PC text screen with its cursor and colours, the keyboard,
// the key poll and the pause.
//
// `ConsoleState` owns the screen geometry, the console cursor (1-based, the
// column running to W + 1 for a full line), the colours and attributes, the
// redirection flags and printer echo. Printed characters go straight into
// video memory; the BIOS cursor word follows every run of characters, and the
// hardware cursor (kept hidden) follows line ends and other moves, so output
// through DOS continues where the console stopped. Printing and scrolling stay
// in the text area, rows 1 to H - 1; row H holds the function-key line.
//
// The pause rests on two hooks that run at interrupt time: `KeyboardHook`
// sees each keyboard byte, `TickHook` each timer tick. They share the pause
// flags with the main flow and only ever clear them.
#pragma once

#include <stdint.h>

#include "runtime/key_codes.h"
#include "runtime/platform.h"
#include "runtime/text.h"

namespace zn {

class Runtime;

// An argument that may be given or absent.
struct Optional16 {
  bool given;
  int16_t value;
};
constexpr Optional16 kAbsent{false, 0};
constexpr Optional16 Given(int16_t v) { return Optional16{true, v}; }

struct ConsoleState {
  uint8_t columns = 80;  // W, also the output width
  uint8_t rows = 25;     // H; the text area is rows 1 to H - 1
  uint8_t videoMode = 3;
  Adapter adapter = Adapter::Vga;
  uint8_t page = 0;
  uint8_t row = 1;     // 1-based
  uint8_t column = 1;  // 1-based, W + 1 when the line is full
  uint8_t foreground = 7;
  uint8_t background = 0;
  uint8_t border = 0;
  uint8_t writeAttribute = 0x07;
  uint8_t fillAttribute = 0x07;
  uint8_t outputColumn = 1;  // of a redirected standard output
  bool inputRedirected = false;
  bool outputRedirected = false;
  bool printerEcho = false;
  bool cursorShown = false;
  bool functionKeyLine = false;  // FunctionKeyLine, flipped by ToggleKeyLine
  bool scrollPending = false;    // the start found the cursor on the bottom row
  uint8_t startShapeStart = 6;
  uint8_t startShapeEnd = 7;
};

struct PauseState {
  volatile bool sleeping = false;
  volatile bool timed = false;
  volatile uint32_t ticksLeft = 0;
  volatile bool pauseRequest = false;        // Ctrl+NumLock seen by the hook
  volatile bool printerEchoRequest = false;  // Ctrl+PrtSc seen by the hook
  bool extendedNext = false;                 // the last byte was a 0xE0/0xE1 prefix
  bool keyboardHookInstalled = false;
  bool tickHookInstalled = false;
};

class Console {
 public:
  explicit Console(Runtime& rt) : rt_(rt) {}

  // Adopts the screen: geometry, colours, redirection flags, the cursor.
  void Start();
  void InstallKeyboardHook();
  // Around another program: hooks out and cursor shown; hooks back and the
  // child's cursor adopted.
  void Suspend();
  void Resume();
  void End();
  // Gives the cells from the cursor to the screen's end (the bottom row
  // too) grey on black, their characters unchanged.
  void GreyFromCursor();

  void ClearScreen(int16_t form = 0);
  void SetColours(Optional16 foreground, Optional16 background, Optional16 border);
  void PrintLine(TextRef text);
  // The fit rule and the characters of PrintLine, without its line end.
  void PrintText(TextRef text);
  void WriteChar(uint8_t c);
  void LineEnd() { WriteChar(ascii::kReturn); }
  Text PollKey();
  void Pause(int32_t seconds);
  void DrawKeyLine();
  // Flips `FunctionKeyLine` and draws or clears the bottom row; the cursor
  // stays where it is.
  void ToggleKeyLine();
  void TogglePrinterEcho();

  // --- for the line input, which edits on the screen directly ---
  ConsoleState& state() { return st_; }
  const ConsoleState& state() const { return st_; }
  PauseState& pause() { return pause_; }
  void PutGlyph(uint8_t row, uint8_t column, uint8_t c);  // write attribute
  void MoveCursor(uint8_t row, uint8_t column);
  void ScreenLineEnd();
  void ScrollTextArea();
  void ShowCursor(bool insertShape);
  void HideCursor();
  void Bell();
  // Sends a byte to standard output and the printer where they are on, not
  // to the screen.
  void EchoOffScreen(uint8_t c);
  // Ends a console operation in progress (a line input shows the cursor),
  // printing nothing; with none in progress it changes nothing.
  void AbortOperation() {
    if (st_.cursorShown) HideCursor();
  }

 private:
  void CompleteStart();
  void ScreenChar(uint8_t c);
  void ToStandardOutput(uint8_t c);
  void ToPrinter(uint8_t c);
  void SyncBiosCursor();
  uint8_t MonoShapeLine() const { return st_.videoMode == 7 ? 12 : 7; }
  bool OnlyScreen() const { return !st_.outputRedirected && !st_.printerEcho; }

  static bool KeyboardHook(void* context, uint8_t byte, uint8_t shiftState);
  static void TickHook(void* context);

  Runtime& rt_;
  ConsoleState st_;
  PauseState pause_;
};

}  // namespace zn
