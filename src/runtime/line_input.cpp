/*
 * Reads one edited line from the keyboard or a redirected standard input and hands its fields to
 * the caller's texts. `PromptedInput` runs the rounds: `ReadLine` turns keys into commands with
 * `TranslateKey`, the `LineEditor` changes its text and reports the first index to redraw, and
 * `Show` draws from there or rings the bell. `SplitFields` then cuts up the finished line. The
 * `LineEditor` carries one round's state, including the screen row of its first character, which
 * moves up when the text area scrolls. Typed characters wait in a batch that must be applied
 * before an editing command acts.
 */
#include "runtime/line_input.h"

#include "runtime/key_codes.h"
#include "runtime/messages.h"
#include "runtime/runtime.h"

namespace zn {
namespace {

// ASCII digits and letters alone make words for `WordLeft` and `WordRight`; an underscore or a
// byte from 0x80 up, such as an umlaut, separates them.
bool IsWordChar(uint8_t c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool IsBlank(uint8_t c) { return c == ' ' || c == ascii::kTab || c == ascii::kLineFeed; }

// Eight, because `Tab` takes up to eight blanks from here in one unit.
constexpr uint8_t kBlanks[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};

EditCommand TranslateExtended(uint8_t code) {
  switch (code) {
    case scan::kHome: return EditCommand::Home;
    case scan::kEnd: return EditCommand::End;
    case scan::kLeft: return EditCommand::Left;
    case scan::kRight: return EditCommand::Right;
    case scan::kCtrlLeft: return EditCommand::WordLeft;
    case scan::kCtrlRight: return EditCommand::WordRight;
    case scan::kCtrlEnd: return EditCommand::EraseToEnd;
    case scan::kDel: return EditCommand::Delete;
    case scan::kIns: return EditCommand::ToggleInsert;
    case scan::kF11:
    case scan::kF12: return EditCommand::Ignore;  // no text assigned
    case scan::kUp:
    case scan::kDown:
    case scan::kCtrlHome:
    case scan::kCtrlPgDn:
    case scan::kPgUp:
    case scan::kPgDn:
    case scan::kCtrlPgUp:
    case scan::kShiftTab:
    case scan::kCtrl2:
    case scan::kCtrlPrtSc: return EditCommand::Bell;  // its echo switch is the keyboard hook's
    default: break;
  }
  if (code >= scan::kF1 && code <= scan::kF10) return EditCommand::Ignore;
  bool altDigit = code >= scan::kAlt1 && code <= scan::kAltEquals;
  bool shiftedFunction = (code >= scan::kShiftF1 && code <= scan::kAltF10) ||
                         (code >= scan::kShiftF11 && code <= scan::kAltF12);
  // These ring the bell, while codes named nowhere above, such as Ctrl+Up (0x8D), are dropped
  // silently.
  if (scan::IsAltLetter(code) || altDigit || shiftedFunction) return EditCommand::Bell;
  return EditCommand::Ignore;
}

}  // namespace

EditCommand TranslateKey(Key key, bool enhancedKeyboard) {
  uint8_t c = key.character;
  // A file byte has no scan code, so it skips the tests for keys without a character: 0xE0 from a
  // file is typed as text.
  if (key.fromFile) {
    if (c == 0x00) return EditCommand::Ignore;
  } else if (KeyWord(key.scan, c) == kBreakKeyWord) {
    // Tested before `HasNoCharacter`, which also accepts character 0 and would send the break on
    // to be ignored as scan code 0.
    return EditCommand::Interrupt;
  } else if (HasNoCharacter(c, enhancedKeyboard)) {
    return TranslateExtended(key.scan);
  }
  switch (c) {
    case ascii::kReturn: return EditCommand::Enter;
    case ascii::kBackspace: return EditCommand::Backspace;
    case ascii::kTab: return EditCommand::Tab;
    case ascii::kEsc:
    case Ctrl('U'): return EditCommand::EraseLine;
    case Ctrl('K'): return EditCommand::Home;
    case Ctrl('N'): return EditCommand::End;
    case Ctrl(']'): return EditCommand::Left;
    case Ctrl('\\'): return EditCommand::Right;
    case Ctrl('B'): return EditCommand::WordLeft;
    case Ctrl('F'): return EditCommand::WordRight;
    case Ctrl('E'): return EditCommand::EraseToEnd;
    case Ctrl('R'): return EditCommand::ToggleInsert;
    case Ctrl('T'): return EditCommand::ToggleKeyLine;
    case Ctrl('C'): return EditCommand::Interrupt;
    case ascii::kLineFeed: return EditCommand::NoAction;  // Ctrl+J, Ctrl+Enter
    case Ctrl('G'):
    case Ctrl('L'):
    case Ctrl('6'):
    case Ctrl('-'): return EditCommand::Bell;
    default: return EditCommand::Type;
  }
}

// With two fields, the line ` a b , "x,y"` gives `a b` and `x,y`. Too few fields, too many, or
// text behind a closing quote refuse the line; fields already taken stay filled then. An empty
// line is accepted for one field, which becomes empty.
bool SplitFields(TextRef line, Text* fields, uint8_t count) {
  uint16_t at = 0;
  auto skipBlanks = [&] {
    while (at < line.size && IsBlank(line[at])) ++at;
  };
  for (uint8_t f = 0; f < count; ++f) {
    Text& field = fields[f];
    field.Clear();
    skipBlanks();
    // Inside quotes commas and outer blanks belong to the field. A quote that is not closed takes
    // the rest of the line.
    if (at < line.size && line[at] == '"') {
      ++at;
      while (at < line.size && line[at] != '"') field.Append(line[at++]);
      if (at < line.size) ++at;  // the closing quote
    } else {
      while (at < line.size && line[at] != ',') field.Append(line[at++]);
      uint16_t size = field.size();
      while (size > 0 && IsBlank(field[static_cast<uint16_t>(size - 1)])) --size;
      field.Resize(size);
    }
    skipBlanks();
    bool last = f + 1 == count;
    // The last field must use up the line: for `1,2,3` and two fields, the scan stops at the
    // second comma and the line is refused.
    if (last) return at == line.size;
    if (at >= line.size || line[at] != ',') return false;
    ++at;
  }
  return true;
}

void LineInput::PromptedInput(TextRef prompt, bool questionMark, bool stayOnLine,
                              Text* const* targets, uint8_t count) {
  Console& console = rt_.console;
  // `fields_` has room for `kMaxTargets` fields, and `SplitFields` writes `count` of them.
  if (count > kMaxTargets) count = kMaxTargets;
  for (;;) {
    console.PrintText(prompt);
    if (questionMark) console.PrintText("? "_t);

    LineEditor ed;
    ReadLine(ed);
    EchoAtEnter(ed.text, stayOnLine);

    // A run-time error while the fields are taken comes back here and the
    // line is asked for again.
    bool accepted;
    // The first pass gets 0 and splits the line; the jump from `TakeBackError` arrives here a
    // second time with 1. Both branches remove the hook, since the saved place is valid only while
    // this call is active.
    if (__builtin_setjmp(retryJump_) == 0) {
      rt_.frame.SetErrorRetryHook(&LineInput::TakeBackError, this);
      accepted = SplitFields(ed.text, fields_, count);
      rt_.frame.SetErrorRetryHook(nullptr, nullptr);
    } else {
      rt_.frame.SetErrorRetryHook(nullptr, nullptr);
      console.LineEnd();
      console.PrintText(LookUpMessage(MessageKey(retryCode_)));
      accepted = false;
    }
    if (accepted) {
      // The hook is gone by now, so an error raised while assigning does not lead back to the
      // prompt.
      for (uint8_t f = 0; f < count; ++f) AssignText(*targets[f], fields_[f]);
      return;
    }
    console.LineEnd();
    console.PrintText(LookUpMessage(msg::kRetype));
    console.LineEnd();
  }
}

// Runs as the error hook while `SplitFields` works. The code is stored before the jump, which
// abandons the split midway; half-filled fields do no harm, as the next split clears each one
// before filling it.
void LineInput::TakeBackError(void* context, uint16_t code) {
  LineInput* self = static_cast<LineInput*>(context);
  self->retryCode_ = code;
  __builtin_longjmp(self->retryJump_, 1);
}

void LineInput::EchoAtEnter(const Text& line, bool stayOnLine) {
  // The typing was shown on the screen only; a redirected standard output
  // and the printer get the whole line now.
  Console& console = rt_.console;
  for (uint16_t i = 0; i < line.size(); ++i) console.EchoOffScreen(line[i]);
  if (stayOnLine) return;
  console.EchoOffScreen(ascii::kReturn);
  console.ScreenLineEnd();
}

void LineInput::ReadLine(LineEditor& ed) {
  StartAtCursor(ed);
  bool enhanced = rt_.pc.EnhancedKeyboard();
  for (;;) {
    // The batch is shown once no further key is waiting, so fast typing is drawn in one go. For
    // redirected input `KeyWaiting` answers false, and each byte is applied before the next is
    // read.
    if (ed.pendingCount > 0 && !KeyWaiting()) ApplyPending(ed);
    Key key = WaitForKey(ed);
    EditCommand command = TranslateKey(key, enhanced);
    if (command == EditCommand::Type) {
      if (ed.pendingCount == LineEditor::kMaxPending) ApplyPending(ed);
      ed.pending[ed.pendingCount++] = key.character;
      continue;
    }
    // The command must find the typed characters in the text: a Backspace right after `abc` has to
    // remove the `c`.
    ApplyPending(ed);
    if (command == EditCommand::Enter) {
      // The whole text is taken: the cursor passes its end, then comes back.
      PlaceCursor(ed, ed.text.size());
      PlaceCursor(ed, ed.index);
      return;
    }
    if (command == EditCommand::Interrupt) {
      PlaceCursor(ed, ed.text.size());
      rt_.frame.BreakProgram();
    }
    Show(ed, Edit(ed, command));
    // Comes after the edit, so that the command itself still runs in the old mode. Typing, Tab,
    // Backspace and Delete keep insert mode.
    if (EndsInsertMode(command)) ed.insert = false;
  }
}

void LineInput::StartAtCursor(LineEditor& ed) {
  Console& console = rt_.console;
  const ConsoleState& st = console.state();
  ed.startRow = st.row;
  ed.startColumn = st.column;
  if (ed.startColumn > st.columns) {  // a full line: the answer starts below it
    console.ScreenLineEnd();
    ed.startRow = st.row;
    ed.startColumn = 1;
  }
}

uint16_t LineInput::Edit(LineEditor& ed, EditCommand command) {
  switch (command) {
    case EditCommand::Backspace: return ed.Backspace();
    case EditCommand::Tab: return ed.Tab();
    case EditCommand::EraseLine: return ed.EraseLine();
    case EditCommand::Home: return ed.Home();
    case EditCommand::End: return ed.End();
    case EditCommand::Left: return ed.Left();
    case EditCommand::Right: return ed.Right();
    case EditCommand::WordLeft: return ed.WordLeft();
    case EditCommand::WordRight: return ed.WordRight();
    case EditCommand::EraseToEnd: return ed.EraseToEnd();
    case EditCommand::Delete: return ed.DeleteUnderCursor();
    case EditCommand::ToggleInsert: ed.insert = !ed.insert; break;
    case EditCommand::ToggleKeyLine: rt_.console.ToggleKeyLine(); break;
    case EditCommand::Bell: rt_.console.Bell(); break;
    default: break;  // NoAction, Ignore; typing, Enter and the break are the loop's
  }
  return LineEditor::kUnchanged;
}

void LineInput::ApplyPending(LineEditor& ed) {
  if (ed.pendingCount == 0) return;
  uint8_t n = ed.pendingCount;
  // Emptied before typing, so a batch that does not fit is dropped whole, with one bell.
  ed.pendingCount = 0;
  Show(ed, ed.Type(ed.pending, n, ed.insert));
}

void LineInput::Show(LineEditor& ed, uint16_t from) {
  if (from == LineEditor::kFull) {
    rt_.console.Bell();
  } else if (from != LineEditor::kUnchanged) {
    Draw(ed, from);
  }
}

bool LineInput::KeyWaiting() {
  if (rt_.console.state().inputRedirected) return false;
  return rt_.pc.KeyWaiting(rt_.pc.EnhancedKeyboard());
}

Key LineInput::WaitForKey(const LineEditor& ed) {
  Console& console = rt_.console;
  Platform& pc = rt_.pc;
  if (console.state().inputRedirected) {
    uint8_t byte;
    // One byte per read, so that what follows the Enter stays unread for the next input. A failed
    // read and the end of the file raise the same error.
    DosResult r = pc.ReadHandle(0, &byte, 1);
    if (!r.ok() || r.value == 0) rt_.frame.RaiseRuntimeError(error::kInputPastEnd);
    return Key{byte, 0, true};
  }
  bool enhanced = pc.EnhancedKeyboard();
  console.ShowCursor(ed.insert);
  while (!pc.KeyWaiting(enhanced)) {
    ActOnNotices();
    // Acting on a notice can take long, as a pause waits for keys. A key that came meanwhile has
    // had its interrupt already, and waiting now would leave it lying until another one.
    if (pc.KeyWaiting(enhanced)) break;
    pc.WaitForInterrupt();
  }
  uint16_t word = pc.TakeKey(enhanced);
  console.HideCursor();
  return Key{CharacterOf(word), ScanOf(word), false};
}

void LineInput::ActOnNotices() {
  PauseState& p = rt_.console.pause();
  if (p.printerEchoRequest) {
    // Each request is cleared before it is carried out, so one made during the action is kept for
    // the next round.
    p.printerEchoRequest = false;
    rt_.console.TogglePrinterEcho();
  }
  if (p.pauseRequest) {
    p.pauseRequest = false;
    PauseInput();
  }
}

void LineInput::PauseInput() {
  // The next key ends the pause and is dropped; Ins does not end it, and
  // Shift, Ctrl, Alt and the lock keys never reach the buffer.
  Platform& pc = rt_.pc;
  bool enhanced = pc.EnhancedKeyboard();
  for (;;) {
    while (!pc.KeyWaiting(enhanced)) pc.WaitForInterrupt();
    uint16_t word = pc.TakeKey(enhanced);
    uint8_t character = CharacterOf(word);
    // Ins comes as 0x5200, or 0x52E0 from the grey block. The keypad's 0 with NumLock has the same
    // scan code but a character, 0x5230, and ends the pause.
    bool ins = ScanOf(word) == scan::kIns && (character == 0 || character == kGreyKeyMark);
    if (!ins) return;
  }
}

// With 80 columns and a start at column 71, index 10 gives linear 80: one row below the start,
// column 1. The text area ends at row `rows - 1`; each scroll lowers `startRow` by one and the
// place is worked out anew. `startRow` may fall to 0 or below, and a place above the screen is
// reported as row 1.
void LineInput::Locate(LineEditor& ed, uint16_t index, uint8_t& row, uint8_t& column) {
  const ConsoleState& st = rt_.console.state();
  for (;;) {
    int linear = ed.startColumn - 1 + index;
    int r = ed.startRow + linear / st.columns;
    if (r > st.rows - 1) {
      rt_.console.ScrollTextArea();
      --ed.startRow;
      continue;
    }
    row = static_cast<uint8_t>(r < 1 ? 1 : r);
    column = static_cast<uint8_t>(linear % st.columns + 1);
    return;
  }
}

void LineInput::PlaceCursor(LineEditor& ed, uint16_t index) {
  uint8_t row, column;
  Locate(ed, index, row, column);
  rt_.console.MoveCursor(row, column);
}

void LineInput::Draw(LineEditor& ed, uint16_t from) {
  const ConsoleState& st = rt_.console.state();
  // Covers the longer of the old and new text, so characters left over from a longer text are
  // overwritten with blanks. After a cursor move `from` equals both sizes and only the cursor is
  // placed.
  uint16_t end = ed.text.size() > ed.shownSize ? ed.text.size() : ed.shownSize;
  for (uint16_t i = from; i < end; ++i) {
    uint8_t row, column;
    Locate(ed, i, row, column);
    int linear = ed.startColumn - 1 + i;
    // Worked out again after `Locate`, which may have scrolled. Its row is held at 1, so without
    // this test hidden characters would land in the top row.
    if (ed.startRow + linear / st.columns < 1) continue;  // scrolled off the top
    rt_.console.PutGlyph(row, column, i < ed.text.size() ? ed.text[i] : ' ');
  }
  ed.shownSize = ed.text.size();
  PlaceCursor(ed, ed.index);
}

uint16_t LineEditor::Type(const uint8_t* chars, uint8_t n, bool insertThem) {
  uint16_t size = text.size();
  // At index 8 of 10 characters, typing 4 gives size 14 when inserting and 12 when overwriting.
  uint16_t newSize = insertThem ? static_cast<uint16_t>(size + n)
                                : (index + n > size ? static_cast<uint16_t>(index + n) : size);
  if (newSize > Text::kCapacity) return kFull;
  uint8_t* d = text.data();
  if (insertThem) {
    // Moves from the end backwards, because the two ranges can overlap and a forward copy would
    // overwrite characters not yet moved.
    for (uint16_t i = size; i > index; --i) d[i - 1 + n] = d[i - 1];
  }
  for (uint8_t i = 0; i < n; ++i) d[index + i] = chars[i];
  text.Resize(newSize);
  uint16_t from = index;
  index = static_cast<uint16_t>(index + n);
  return from;
}

// Stops count from the start of the text, not from the screen's edge: index 3 takes 5 blanks,
// index 8 takes 8. In overwrite mode they replace the characters there.
uint16_t LineEditor::Tab() { return Type(kBlanks, static_cast<uint8_t>(8 - index % 8), insert); }

uint16_t LineEditor::Backspace() {
  if (text.empty()) return kUnchanged;
  if (index > 0) --index;  // at index 0 the character under the cursor goes
  return DeleteUnderCursor();
}

uint16_t LineEditor::DeleteUnderCursor() {
  if (index >= text.size()) return kUnchanged;
  uint8_t* d = text.data();
  for (uint16_t i = index; i + 1 < text.size(); ++i) d[i] = d[i + 1];
  text.Resize(static_cast<uint16_t>(text.size() - 1));
  return index;
}

uint16_t LineEditor::EraseLine() {
  text.Clear();
  index = 0;
  return 0;
}

uint16_t LineEditor::EraseToEnd() {
  text.Resize(index);
  return index;
}

uint16_t LineEditor::Home() {
  index = 0;
  return CursorOnly();
}

uint16_t LineEditor::End() {
  index = text.size();
  return CursorOnly();
}

uint16_t LineEditor::Left() {
  if (index > 0) --index;
  return CursorOnly();
}

uint16_t LineEditor::Right() {
  // The text grows by one blank here; when it is full, `Type` returns `kFull` and the bell rings.
  if (index == text.size()) return Type(kBlanks, 1, false);
  ++index;
  return CursorOnly();
}

// In `ab, cd` the cursor goes from `d` to `c`, and from `c` to `a`. The first step back is what
// lets it leave a word whose first character it is on.
uint16_t LineEditor::WordLeft() {
  if (index > 0) {
    --index;
    while (index > 0 && !IsWordChar(text[index])) --index;
    while (index > 0 && IsWordChar(text[static_cast<uint16_t>(index - 1)])) --index;
  }
  return CursorOnly();
}

// Goes to the start of the next word, in `ab, cd` from `a` to `c`, or to the end of the text when
// no word follows.
uint16_t LineEditor::WordRight() {
  while (index < text.size() && IsWordChar(text[index])) ++index;
  while (index < text.size() && !IsWordChar(text[index])) ++index;
  return CursorOnly();
}

}  // namespace zn
