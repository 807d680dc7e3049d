#include "runtime/line_input.h"

#include "runtime/messages.h"
#include "runtime/runtime.h"

namespace zn {
namespace {

bool IsWordChar(uint8_t c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool IsBlank(uint8_t c) { return c == ' ' || c == 0x09 || c == 0x0A; }

EditCommand TranslateExtended(uint8_t scan) {
  switch (scan) {
    case 0x47: return EditCommand::Home;
    case 0x4F: return EditCommand::End;
    case 0x4B: return EditCommand::Left;
    case 0x4D: return EditCommand::Right;
    case 0x73: return EditCommand::WordLeft;
    case 0x74: return EditCommand::WordRight;
    case 0x75: return EditCommand::EraseToEnd;
    case 0x53: return EditCommand::Delete;
    case 0x52: return EditCommand::ToggleInsert;
    case 0x85:
    case 0x86:
      return EditCommand::Ignore;  // F11, F12: no text assigned
    // Up, Down, Ctrl+Home, Ctrl+PgDn, PgUp, PgDn, Ctrl+PgUp, Shift+Tab,
    // Ctrl+2, and Ctrl+PrtSc, whose echo switch the keyboard hook notes.
    case 0x48:
    case 0x50:
    case 0x77:
    case 0x76:
    case 0x49:
    case 0x51:
    case 0x84:
    case 0x0F:
    case 0x03:
    case 0x72: return EditCommand::Bell;
    default: break;
  }
  if (scan >= 0x3B && scan <= 0x44) return EditCommand::Ignore;  // F1 to F10
  bool altLetter = (scan >= 0x10 && scan <= 0x19) || (scan >= 0x1E && scan <= 0x26) ||
                   (scan >= 0x2C && scan <= 0x32);
  bool altDigit = scan >= 0x78 && scan <= 0x83;
  bool shiftedFunction = (scan >= 0x54 && scan <= 0x71) || (scan >= 0x87 && scan <= 0x8C);
  if (altLetter || altDigit || shiftedFunction) return EditCommand::Bell;
  return EditCommand::Ignore;
}

}  // namespace

EditCommand TranslateKey(Key key, bool enhancedKeyboard) {
  uint8_t c = key.character;
  if (key.fromFile) {
    if (c == 0x00) return EditCommand::Ignore;
  } else if (c == 0x00 && key.scan == 0x00) {
    return EditCommand::Interrupt;  // Ctrl+Break's empty key code
  } else if (c == 0x00 || (enhancedKeyboard && (c == 0xE0 || c == 0xF0))) {
    return TranslateExtended(key.scan);
  }
  switch (c) {
    case 0x0D: return EditCommand::Enter;
    case 0x08: return EditCommand::Backspace;
    case 0x09: return EditCommand::Tab;
    case 0x1B:
    case 0x15: return EditCommand::EraseLine;
    case 0x0B: return EditCommand::Home;
    case 0x0E: return EditCommand::End;
    case 0x1D: return EditCommand::Left;
    case 0x1C: return EditCommand::Right;
    case 0x02: return EditCommand::WordLeft;
    case 0x06: return EditCommand::WordRight;
    case 0x05: return EditCommand::EraseToEnd;
    case 0x12: return EditCommand::ToggleInsert;
    case 0x14: return EditCommand::ToggleKeyLine;
    case 0x03: return EditCommand::Interrupt;
    case 0x0A: return EditCommand::NoAction;
    case 0x07:
    case 0x0C:
    case 0x1E:
    case 0x1F: return EditCommand::Bell;
    default: return EditCommand::Type;
  }
}

bool SplitFields(TextRef line, Text* fields, uint8_t count) {
  uint16_t at = 0;
  auto skipBlanks = [&] {
    while (at < line.size && IsBlank(line[at])) ++at;
  };
  for (uint8_t f = 0; f < count; ++f) {
    Text& field = fields[f];
    field.Clear();
    skipBlanks();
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
    if (last) return at == line.size;
    if (at >= line.size || line[at] != ',') return false;
    ++at;
  }
  return true;
}

void LineInput::PromptedInput(TextRef prompt, bool questionMark, bool stayOnLine,
                              Text* const* targets, uint8_t count) {
  Console& console = rt_.console;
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
    if (__builtin_setjmp(retryJump_) == 0) {
      rt_.frame.SetErrorRetryHook(&LineInput::TakeBackError, this);
      accepted = SplitFields(ed.text, fields_, count);
      rt_.frame.SetErrorRetryHook(nullptr, nullptr);
    } else {
      rt_.frame.SetErrorRetryHook(nullptr, nullptr);
      console.LineEnd();
      console.PrintText(LookUpMessage(static_cast<uint16_t>(0x1000 + retryCode_)));
      accepted = false;
    }
    if (accepted) {
      for (uint8_t f = 0; f < count; ++f) AssignText(*targets[f], fields_[f]);
      return;
    }
    console.LineEnd();
    console.PrintText(LookUpMessage(msg::kRetype));
    console.LineEnd();
  }
}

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
  console.EchoOffScreen(0x0D);
  console.ScreenLineEnd();
}

void LineInput::ReadLine(LineEditor& ed) {
  Console& console = rt_.console;
  const ConsoleState& st = console.state();
  ed.startRow = st.row;
  ed.startColumn = st.column;
  if (ed.startColumn > st.columns) {  // a full line: the answer starts below it
    console.ScreenLineEnd();
    ed.startRow = st.row;
    ed.startColumn = 1;
  }
  bool enhanced = rt_.pc.EnhancedKeyboard();

  for (;;) {
    if (ed.pendingCount > 0 && !KeyWaiting()) ApplyPending(ed);
    Key key = WaitForKey(ed);
    EditCommand command = TranslateKey(key, enhanced);
    if (command == EditCommand::Type) {
      if (ed.pendingCount == sizeof ed.pending) ApplyPending(ed);
      ed.pending[ed.pendingCount++] = key.character;
      continue;
    }
    ApplyPending(ed);

    Text& t = ed.text;
    uint16_t oldSize = t.size();
    switch (command) {
      case EditCommand::Enter:
        PlaceCursor(ed, t.size());
        PlaceCursor(ed, ed.index);
        return;
      case EditCommand::Backspace:
        if (t.empty()) break;
        if (ed.index > 0) --ed.index;
        for (uint16_t i = ed.index; i + 1 < t.size(); ++i) t.data()[i] = t[i + 1];
        t.Resize(static_cast<uint16_t>(t.size() - 1));
        Draw(ed, ed.index, oldSize);
        break;
      case EditCommand::Tab: {
        uint8_t blanks[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
        Type(ed, blanks, static_cast<uint8_t>(8 - ed.index % 8), ed.insert);
        break;
      }
      case EditCommand::EraseLine:
        t.Clear();
        ed.index = 0;
        Draw(ed, 0, oldSize);
        break;
      case EditCommand::Home:
        ed.index = 0;
        PlaceCursor(ed, ed.index);
        break;
      case EditCommand::End:
        ed.index = t.size();
        PlaceCursor(ed, ed.index);
        break;
      case EditCommand::Left:
        if (ed.index > 0) --ed.index;
        PlaceCursor(ed, ed.index);
        break;
      case EditCommand::Right:
        if (ed.index < t.size()) {
          ++ed.index;
          PlaceCursor(ed, ed.index);
        } else {
          static const uint8_t kBlank = ' ';
          Type(ed, &kBlank, 1, false);
        }
        break;
      case EditCommand::WordLeft:
        if (ed.index > 0) {
          --ed.index;
          while (ed.index > 0 && !IsWordChar(t[ed.index])) --ed.index;
          while (ed.index > 0 && IsWordChar(t[static_cast<uint16_t>(ed.index - 1)])) --ed.index;
        }
        PlaceCursor(ed, ed.index);
        break;
      case EditCommand::WordRight:
        while (ed.index < t.size() && IsWordChar(t[ed.index])) ++ed.index;
        while (ed.index < t.size() && !IsWordChar(t[ed.index])) ++ed.index;
        PlaceCursor(ed, ed.index);
        break;
      case EditCommand::EraseToEnd:
        t.Resize(ed.index);
        Draw(ed, ed.index, oldSize);
        break;
      case EditCommand::Delete:
        if (ed.index >= t.size()) break;
        for (uint16_t i = ed.index; i + 1 < t.size(); ++i) t.data()[i] = t[i + 1];
        t.Resize(static_cast<uint16_t>(t.size() - 1));
        Draw(ed, ed.index, oldSize);
        break;
      case EditCommand::ToggleInsert: ed.insert = !ed.insert; break;
      case EditCommand::ToggleKeyLine:
        console.state().functionKeyLine = !console.state().functionKeyLine;
        console.DrawKeyLine();
        break;
      case EditCommand::Interrupt: PlaceCursor(ed, t.size()); rt_.frame.BreakProgram();
      case EditCommand::Bell: console.Bell(); break;
      case EditCommand::NoAction:
      case EditCommand::Ignore:
      case EditCommand::Type: break;
    }
    switch (command) {  // the commands that leave insert mode
      case EditCommand::EraseLine:
      case EditCommand::Home:
      case EditCommand::End:
      case EditCommand::Left:
      case EditCommand::Right:
      case EditCommand::WordLeft:
      case EditCommand::WordRight:
      case EditCommand::EraseToEnd:
      case EditCommand::NoAction: ed.insert = false; break;
      default: break;
    }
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
    DosResult r = pc.ReadHandle(0, &byte, 1);
    if (!r.ok() || r.value == 0) rt_.frame.RaiseRuntimeError(62);
    return Key{byte, 0, true};
  }
  bool enhanced = pc.EnhancedKeyboard();
  console.ShowCursor(ed.insert);
  while (!pc.KeyWaiting(enhanced)) {
    ActOnNotices();
    if (pc.KeyWaiting(enhanced)) break;
    pc.WaitForInterrupt();
  }
  uint16_t word = pc.TakeKey(enhanced);
  console.HideCursor();
  return Key{static_cast<uint8_t>(word & 0xFF), static_cast<uint8_t>(word >> 8), false};
}

void LineInput::ActOnNotices() {
  PauseState& p = rt_.console.pause();
  if (p.printerEchoRequest) {
    p.printerEchoRequest = false;
    ConsoleState& st = rt_.console.state();
    st.printerEcho = !st.printerEcho;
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
    uint8_t character = static_cast<uint8_t>(word & 0xFF);
    bool ins = (word >> 8) == 0x52 && (character == 0 || character == 0xE0);
    if (!ins) return;
  }
}

void LineInput::Type(LineEditor& ed, const uint8_t* chars, uint8_t n, bool insert) {
  Text& t = ed.text;
  uint16_t oldSize = t.size();
  uint16_t newSize = insert
                         ? static_cast<uint16_t>(oldSize + n)
                         : (ed.index + n > oldSize ? static_cast<uint16_t>(ed.index + n) : oldSize);
  if (newSize > Text::kCapacity) {
    rt_.console.Bell();
    return;
  }
  uint8_t* d = t.data();
  if (insert) {
    for (uint16_t i = oldSize; i > ed.index; --i) d[i - 1 + n] = d[i - 1];
  }
  for (uint8_t i = 0; i < n; ++i) d[ed.index + i] = chars[i];
  t.Resize(newSize);
  uint16_t from = ed.index;
  ed.index = static_cast<uint16_t>(ed.index + n);
  Draw(ed, from, oldSize);
}

void LineInput::ApplyPending(LineEditor& ed) {
  if (ed.pendingCount == 0) return;
  uint8_t n = ed.pendingCount;
  ed.pendingCount = 0;
  Type(ed, ed.pending, n, ed.insert);
}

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

void LineInput::Draw(LineEditor& ed, uint16_t from, uint16_t oldSize) {
  const ConsoleState& st = rt_.console.state();
  uint16_t end = ed.text.size() > oldSize ? ed.text.size() : oldSize;
  for (uint16_t i = from; i < end; ++i) {
    uint8_t row, column;
    Locate(ed, i, row, column);
    int linear = ed.startColumn - 1 + i;
    if (ed.startRow + linear / st.columns < 1) continue;  // scrolled off the top
    rt_.console.PutGlyph(row, column, i < ed.text.size() ? ed.text[i] : ' ');
  }
  PlaceCursor(ed, ed.index);
}

}  // namespace zn
