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

// The commands after which the editor is in overwrite mode.
constexpr bool EndsInsertMode(EditCommand command) {
  switch (command) {
    case EditCommand::EraseLine:
    case EditCommand::Home:
    case EditCommand::End:
    case EditCommand::Left:
    case EditCommand::Right:
    case EditCommand::WordLeft:
    case EditCommand::WordRight:
    case EditCommand::EraseToEnd:
    case EditCommand::NoAction: return true;
    default: return false;
  }
}

// The editing command of a key (one table for all keys).
EditCommand TranslateKey(Key key, bool enhancedKeyboard);

// Splits a line into `count` fields; false when the line does not fit.
bool SplitFields(TextRef line, Text* fields, uint8_t count);

// One line being edited, new for every line. The edits change only the text
// and the cursor index, and return the first index that the screen must
// redraw: the text's size when only the cursor moved, `kUnchanged` when
// nothing changed, `kFull` when typed characters did not fit (none of them
// is taken).
struct LineEditor {
  static constexpr uint16_t kUnchanged = 0xFFFF;
  static constexpr uint16_t kFull = 0xFFFE;
  static constexpr uint8_t kMaxPending = 16;

  Text text;                          // the line, at most 255 bytes
  uint16_t index = 0;                 // the cursor, 0 to the text's size
  bool insert = false;                // insert mode; overwrite mode when clear
  uint8_t pending[kMaxPending] = {};  // characters typed ahead, not yet applied
  uint8_t pendingCount = 0;           // how many of `pending` are in use
  uint16_t shownSize = 0;             // the size of the text as the screen shows it
  int startRow = 1;                   // the screen row of index 0; may scroll off the top
  uint8_t startColumn = 1;            // the screen column of index 0

  // Types `n` characters as one unit at the cursor, inserted or over the
  // text; the cursor goes behind them.
  uint16_t Type(const uint8_t* chars, uint8_t n, bool insertThem);
  uint16_t Tab();  // blanks up to the next stop of 8, in the current mode
  uint16_t Backspace();
  uint16_t DeleteUnderCursor();
  uint16_t EraseLine();
  uint16_t EraseToEnd();
  uint16_t Home();
  uint16_t End();
  uint16_t Left();
  uint16_t Right();  // at the end of the text: types one blank, overwriting
  uint16_t WordLeft();
  uint16_t WordRight();

 private:
  uint16_t CursorOnly() const { return text.size(); }
};

class LineInput {
 public:
  static constexpr uint8_t kMaxTargets = 4;

  explicit LineInput(Runtime& rt) : rt_(rt) {}

  void PromptedInput(TextRef prompt, bool questionMark, bool stayOnLine, Text* const* targets,
                     uint8_t count);

 private:
  void ReadLine(LineEditor& ed);
  void StartAtCursor(LineEditor& ed);
  // Does what a command that is not typing does to the text and the
  // console; returns what the edit returned.
  uint16_t Edit(LineEditor& ed, EditCommand command);
  void ApplyPending(LineEditor& ed);
  // Shows the outcome of an edit: the bell, or the text from `from` on.
  void Show(LineEditor& ed, uint16_t from);
  bool KeyWaiting();
  Key WaitForKey(const LineEditor& ed);
  void ActOnNotices();
  void PauseInput();
  // The screen place of a text index; scrolls the text area when it lies
  // below the text area.
  void Locate(LineEditor& ed, uint16_t index, uint8_t& row, uint8_t& column);
  void PlaceCursor(LineEditor& ed, uint16_t index);
  // Draws the text from `from` on, blanks where it no longer reaches, and
  // puts the cursor at the index.
  void Draw(LineEditor& ed, uint16_t from);
  void EchoAtEnter(const Text& line, bool stayOnLine);
  static void TakeBackError(void* context, uint16_t code);

  Runtime& rt_;
  Text fields_[kMaxTargets];
  void* retryJump_[5] = {};
  volatile uint16_t retryCode_ = 0;
};

}  // namespace zn
