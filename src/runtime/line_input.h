// Prompted line input: a prompt, one edited line, the line split into fields.
//
// `PromptedInput` prints the prompt, lets the user type and edit one line of
// up to 255 bytes (the `LineEditor`), and at Enter splits the line at commas
// into one field per target. A line that does not fit the targets is refused
// with "Korrigieren Sie die Eingabe" and asked for again; targets are filled
// only once the whole line has been accepted. Ctrl+C and Ctrl+Break end the
// program through `BreakProgram`.
//
// The editor draws on the screen itself, from the place where the prompt
// left the cursor; the text runs on across the right edge and scrolls the
// text area as printing does. Characters typed ahead are applied in units of
// up to 16, so a unit is drawn once.
#pragma once

#include <stdint.h>

#include "runtime/text.h"

namespace zn {

class Runtime;

// What a key does in the line editor.
enum class EditCommand : uint8_t {
  Type,  // the key's character is typed into the text
  Enter,
  Backspace,
  Tab,
  EraseLine,
  Home,
  End,
  Left,
  Right,
  WordLeft,
  WordRight,
  EraseToEnd,
  Delete,
  ToggleInsert,
  ToggleKeyLine,
  Interrupt,
  NoAction,
  Ignore,  // taken and dropped, no bell
  Bell,    // the bell, nothing else
};

// A key as the keyboard BIOS delivers it, or a byte of a redirected input.
struct Key {
  uint8_t character;
  uint8_t scan;
  bool fromFile;
};

// The editing command of a key (one table for all keys).
EditCommand TranslateKey(Key key, bool enhancedKeyboard);

// Splits a line into `count` fields; false when the line does not fit.
bool SplitFields(TextRef line, Text* fields, uint8_t count);

class LineInput {
 public:
  static constexpr uint8_t kMaxTargets = 4;

  explicit LineInput(Runtime& rt) : rt_(rt) {}

  void PromptedInput(TextRef prompt, bool questionMark, bool stayOnLine, Text* const* targets,
                     uint8_t count);

 private:
  struct LineEditor {
    Text text;
    uint16_t index = 0;
    bool insert = false;
    uint8_t pending[16] = {};
    uint8_t pendingCount = 0;
    int startRow = 1;  // where index 0 stands; may scroll off the top
    uint8_t startColumn = 1;
  };

  void ReadLine(LineEditor& ed);
  bool KeyWaiting();
  Key WaitForKey(const LineEditor& ed);
  void ActOnNotices();
  void PauseInput();
  void Type(LineEditor& ed, const uint8_t* chars, uint8_t n, bool insert);
  void ApplyPending(LineEditor& ed);
  // The screen place of a text index; scrolls the text area when it lies
  // below the text area.
  void Locate(LineEditor& ed, uint16_t index, uint8_t& row, uint8_t& column);
  void PlaceCursor(LineEditor& ed, uint16_t index);
  void Draw(LineEditor& ed, uint16_t from, uint16_t oldSize);
  void EchoAtEnter(const Text& line, bool stayOnLine);
  static void TakeBackError(void* context, uint16_t code);

  Runtime& rt_;
  Text fields_[kMaxTargets];
  void* retryJump_[5] = {};
  volatile uint16_t retryCode_ = 0;
};

}  // namespace zn
