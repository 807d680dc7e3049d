/*
 * Drives a PC text screen, its keyboard and a timed pause through `Platform`, holding position,
 * colours and redirection in `st_` and the pause flags in `pause_`. `Start` fills `st_` from the
 * machine and must come first; work it leaves open is done by `CompleteStart` when something is
 * first printed, cleared or coloured. `PrintText` writes a plain run of characters as cells at
 * once and hands the rest to `WriteChar`, which sends each byte to the screen or to standard
 * output, and to the printer as well when echo is on. `Pause` sleeps until one of the two hooks
 * clears `sleeping`.
 */
#include "runtime/console.h"

#include "runtime/runtime.h"

namespace zn {
namespace {

// The cursor-off bit in the start line hides the hardware cursor while it keeps its position.
constexpr uint8_t kHiddenShapeStart = bda::kCursorOff | 0x07;
constexpr uint8_t kHiddenShapeEnd = 0x07;

// The control characters that move the console's cursor.
constexpr uint8_t kCursorHome = Ctrl('K');
constexpr uint8_t kFormFeed = Ctrl('L');  // clears the screen
constexpr uint8_t kCursorRight = Ctrl('\\');
constexpr uint8_t kCursorLeft = Ctrl(']');
constexpr uint8_t kCursorUp = Ctrl('^');
constexpr uint8_t kCursorDown = Ctrl('_');

// Scan codes of the extended keys that the poll returns as 0x00 and the code.
bool PollableExtendedKey(uint8_t s) {
  // `PollKey` takes an extended key outside this set from the keyboard but returns it as empty
  // text, as if there were no key.
  return s == scan::kCtrl2 || s == scan::kShiftTab || scan::IsAltLetter(s) ||
         (s >= scan::kF1 && s <= scan::kF10) || (s >= scan::kHome && s <= scan::kPgUp) ||
         s == scan::kLeft || s == scan::kRight || (s >= scan::kEnd && s <= scan::kAltF12);
}

// The character is the low byte and the attribute the high one, as video memory has them: 'A'
// (0x41) in 0x07 is 0x0741.
uint16_t Cell(uint8_t c, uint8_t attribute) { return static_cast<uint16_t>(c | (attribute << 8)); }

}  // namespace

// Only reads the machine and sets `st_`; nothing on the screen changes yet. A scroll that turns
// out to be needed is left to `CompleteStart`.
void Console::Start() {
  Platform& pc = rt_.pc;
  VideoState video = pc.GetVideoState();
  st_.videoMode = video.mode;
  st_.page = video.page;
  st_.adapter = pc.GetAdapter();
  // Any width above 40 counts as 80, so a row never exceeds the 80-cell buffers used below.
  st_.columns = video.columns <= 40 ? 40 : 80;
  st_.rows = 25;
  if (st_.adapter == Adapter::Ega || st_.adapter == Adapter::Vga) {
    // 43 and 50 rows on EGA and VGA; other text modes of 12 rows or more
    // (a small terminal) are taken as they are.
    uint8_t rows = static_cast<uint8_t>(pc.GetCharacterRows() + 1);
    if (rows >= 12 && rows <= 50) st_.rows = rows;
  }

  st_.foreground = 7;
  st_.background = 0;
  st_.border = 0;
  st_.writeAttribute = st_.fillAttribute = 0x07;
  st_.outputColumn = 1;
  st_.printerEcho = false;
  st_.cursorShown = false;

  // A handle is the console when it is a device (0x80) that is the console
  // input (0x01) or output (0x02).
  auto isConsole = [&pc](uint16_t handle) {
    DosResult r = pc.DeviceInformation(handle);
    return r.ok() && (r.value & 0x80) && (r.value & 0x03);
  };
  // A handle whose device information cannot be read counts as redirected, as does a file or a
  // device other than the console.
  st_.outputRedirected = !isConsole(1);
  st_.inputRedirected = !isConsole(0);

  CursorInfo cursor = pc.GetCursor(st_.page);
  st_.row = static_cast<uint8_t>(cursor.row + 1);
  st_.column = static_cast<uint8_t>(cursor.column + 1);
  if (st_.column > st_.columns) st_.column = st_.columns;
  // The bottom row belongs to the key line, so the cursor is taken one row up and the scroll that
  // makes room is owed: on 25 rows a start in row 25 becomes row 24.
  if (st_.row >= st_.rows) {
    st_.row = static_cast<uint8_t>(st_.rows - 1);
    st_.scrollPending = true;
  }
  // Kept so that `End` can give back the shape found here.
  st_.startShapeStart = cursor.shapeStart;
  st_.startShapeEnd = cursor.shapeEnd;
}

void Console::InstallKeyboardHook() {
  if (pause_.keyboardHookInstalled) return;
  rt_.pc.SetKeyboardHook(&Console::KeyboardHook, this);
  pause_.keyboardHookInstalled = true;
}

// The flag is cleared first and the scroll is done once; later calls return at once, so every
// entry that prints can call this freely.
void Console::CompleteStart() {
  if (!st_.scrollPending) return;
  st_.scrollPending = false;
  ScrollTextArea();
  MoveCursor(st_.row, st_.column);
}

// The installed flags stay set although the hooks are taken out: `Resume` goes by them to put back
// just those that were in.
void Console::Suspend() {
  rt_.pc.SetKeyboardHook(nullptr, nullptr);
  rt_.pc.SetTickHook(nullptr, nullptr);
  uint8_t line = MonoShapeLine();
  rt_.pc.SetCursorShape(line, line);
  // A full line has its column at W + 1, which is no place on the screen, so the cursor is shown
  // at W.
  uint8_t column = st_.column > st_.columns ? st_.columns : st_.column;
  rt_.pc.SetCursorPosition(st_.page, static_cast<uint8_t>(st_.row - 1),
                           static_cast<uint8_t>(column - 1));
}

void Console::Resume() {
  if (pause_.keyboardHookInstalled) rt_.pc.SetKeyboardHook(&Console::KeyboardHook, this);
  if (pause_.tickHookInstalled) rt_.pc.SetTickHook(&Console::TickHook, this);
  CursorInfo cursor = rt_.pc.GetCursor(st_.page);
  uint8_t row = static_cast<uint8_t>(cursor.row + 1);
  uint8_t column = static_cast<uint8_t>(cursor.column + 1);
  if (row > st_.rows) row = st_.rows;
  if (column > st_.columns) column = st_.columns;
  MoveCursor(row, column);
  // The other program may have left the cursor on the key line's row; ending the line there
  // scrolls the text area and puts the cursor in row H - 1, column 1.
  if (row == st_.rows) ScreenLineEnd();
}

void Console::End() {
  rt_.pc.SetKeyboardHook(nullptr, nullptr);
  rt_.pc.SetTickHook(nullptr, nullptr);
  // Unlike `Suspend`, this forgets the hooks, so a later install sets them anew.
  pause_.keyboardHookInstalled = pause_.tickHookInstalled = false;
  rt_.pc.SetCursorShape(st_.startShapeStart, st_.startShapeEnd);
}

void Console::GreyFromCursor() {
  CursorInfo cursor = rt_.pc.GetCursor(st_.page);
  const uint16_t total = static_cast<uint16_t>(st_.columns * st_.rows);
  uint16_t at = static_cast<uint16_t>(cursor.row * st_.columns + cursor.column);
  uint16_t cells[80];
  // Goes in pieces of at most 80 cells, not bound to rows: on 80 by 25, from cell 1930 of 2000,
  // one piece of 70. A piece that is grey already is not written back.
  while (at < total) {
    uint16_t count = static_cast<uint16_t>(total - at < 80 ? total - at : 80);
    rt_.pc.ReadCells(st_.page, at, cells, count);
    bool changed = false;
    for (uint16_t i = 0; i < count; ++i) {
      uint16_t grey = Cell(static_cast<uint8_t>(cells[i] & 0xFF), 0x07);
      changed = changed || cells[i] != grey;
      cells[i] = grey;
    }
    if (changed) rt_.pc.WriteCells(st_.page, at, cells, count);
    at = static_cast<uint16_t>(at + count);
  }
}

void Console::ClearScreen(int16_t form) {
  CompleteStart();
  if (form == 1) return;  // the graphics viewport: nothing on a text screen
  if (form != 0 && form != 2) rt_.frame.RaiseRuntimeError(error::kIllegalFunctionCall);
  // A scroll of 0 lines blanks the whole window. The window stops at row H - 1, so the key line is
  // drawn separately.
  rt_.pc.ScrollUp(0, st_.fillAttribute, 0, 0, static_cast<uint8_t>(st_.rows - 2),
                  static_cast<uint8_t>(st_.columns - 1));
  DrawKeyLine();
  MoveCursor(1, 1);
}

void Console::SetColours(Optional16 foreground, Optional16 background, Optional16 border) {
  CompleteStart();
  auto refuse = [this] { rt_.frame.RaiseRuntimeError(error::kIllegalFunctionCall); };
  // Every argument is tested before the first is stored. An absent one keeps its earlier value,
  // but at least one must be given.
  if (!foreground.given && !background.given && !border.given) refuse();
  if (foreground.given && (foreground.value < 0 || foreground.value > 31)) refuse();
  if (background.given && (background.value < 0 || background.value > 15)) refuse();
  if (border.given && (border.value < 0 || border.value > 15)) refuse();

  if (foreground.given) st_.foreground = static_cast<uint8_t>(foreground.value);
  if (background.given) st_.background = static_cast<uint8_t>(background.value);
  if (border.given) st_.border = static_cast<uint8_t>(border.value);

  uint8_t bg = st_.background;
  // On a monochrome EGA or VGA screen a background counts only as reverse video, black on 7 or 15;
  // otherwise the attribute gets background 0, while `st_.background` keeps what was asked.
  bool egaMono = st_.videoMode == 7 && (st_.adapter == Adapter::Ega || st_.adapter == Adapter::Vga);
  if (egaMono) {
    bool reverse = (st_.foreground & 7) == 0 && (bg == 7 || bg == 15);
    if (!reverse) bg = 0;
  }
  // Foreground 14 on background 1 gives 16 + 14 = 0x1E. Foreground 30 has the same low four bits
  // and adds 128, the blink bit: 0x9E.
  uint8_t attribute = static_cast<uint8_t>((bg & 7) * 16 + (st_.foreground & 15));
  if (st_.foreground >= 16) attribute = static_cast<uint8_t>(attribute + 128);
  st_.writeAttribute = st_.fillAttribute = attribute;

  if (st_.adapter == Adapter::Mda || st_.adapter == Adapter::Cga) {
    // Bit 3 of the background, which the attribute drops, travels as bit 4 of the border value:
    // border 2 with background 9 gives 18.
    rt_.pc.SetBorder(static_cast<uint8_t>(st_.border + 16 * ((st_.background >> 3) & 1)));
  }
}

void Console::ToggleKeyLine() {
  st_.functionKeyLine = !st_.functionKeyLine;
  DrawKeyLine();
}

void Console::TogglePrinterEcho() { st_.printerEcho = !st_.printerEcho; }

void Console::DrawKeyLine() {
  uint8_t row = st_.row, column = st_.column;
  uint8_t bottom = static_cast<uint8_t>(st_.rows - 1);
  if (st_.functionKeyLine) {
    uint16_t cells[80];
    // One field of eight cells for each key: ten on 80 columns, five on 40. Only the number is
    // drawn, two digits from 10 on.
    uint8_t keys = static_cast<uint8_t>(st_.columns / 8);
    for (uint8_t k = 0; k < keys; ++k) {
      uint16_t* field = cells + k * 8;
      for (int i = 0; i < 8; ++i) field[i] = Cell(' ', st_.writeAttribute);
      uint8_t number = static_cast<uint8_t>(k + 1);
      if (number >= 10) {
        field[0] = Cell(static_cast<uint8_t>('0' + number / 10), st_.writeAttribute);
        field[1] = Cell(static_cast<uint8_t>('0' + number % 10), st_.writeAttribute);
      } else {
        field[0] = Cell(static_cast<uint8_t>('0' + number), st_.writeAttribute);
      }
    }
    rt_.pc.WriteCells(st_.page, static_cast<uint16_t>(bottom * st_.columns), cells,
                      static_cast<uint16_t>(keys * 8));
  } else {
    // The repeated write has no position of its own and starts at the hardware cursor, which is
    // therefore moved here and put back by the `MoveCursor` at the end.
    rt_.pc.SetCursorPosition(st_.page, bottom, 0);
    rt_.pc.WriteCharRepeated(st_.page, ' ', st_.fillAttribute, st_.columns);
  }
  MoveCursor(row, column);
}

void Console::PrintText(TextRef text) {
  CompleteStart();
  // Text that does not fit in the rest of the line starts on a new one: at column 71 of 80, 70 are
  // used, so 10 characters stay and 11 move down. At column 1 nothing moves, however long the
  // text.
  uint16_t used = st_.outputRedirected ? st_.outputColumn - 1 : st_.column - 1;
  if (used > 0 && (text.size > st_.columns - used || text.size >= 256)) LineEnd();

  // The run must end within the line, which also keeps it inside the 80 cells, and hold no control
  // characters, since those act instead of being drawn.
  bool plain = OnlyScreen() && st_.column - 1 + text.size <= st_.columns;
  for (uint16_t i = 0; plain && i < text.size; ++i) plain = text[i] >= 0x20;
  if (plain && text.size > 0) {
    // One run of cells, no BIOS call per character.
    uint16_t cells[80];
    for (uint16_t i = 0; i < text.size; ++i) cells[i] = Cell(text[i], st_.writeAttribute);
    rt_.pc.WriteCells(st_.page, static_cast<uint16_t>((st_.row - 1) * st_.columns + st_.column - 1),
                      cells, text.size);
    // May reach W + 1; the line is not ended until another character needs the room.
    st_.column = static_cast<uint8_t>(st_.column + text.size);
    SyncBiosCursor();
    return;
  }
  for (uint16_t i = 0; i < text.size; ++i) WriteChar(text[i]);
}

void Console::PrintLine(TextRef text) {
  PrintText(text);
  LineEnd();
}

void Console::WriteChar(uint8_t c) {
  CompleteStart();
  if (st_.outputRedirected) {
    ToStandardOutput(c);
  } else {
    ScreenChar(c);
  }
  if (st_.printerEcho) ToPrinter(c);
}

void Console::EchoOffScreen(uint8_t c) {
  if (st_.outputRedirected) ToStandardOutput(c);
  if (st_.printerEcho) ToPrinter(c);
}

void Console::ScreenChar(uint8_t c) {
  switch (c) {
    // Return and line feed each end the line, so the pair of them ends two.
    case ascii::kReturn:
    case ascii::kLineFeed: ScreenLineEnd(); return;
    case ascii::kBell: Bell(); return;
    // Writes at least one space and stops at the next column after a multiple of 8: from column 3,
    // six spaces lead to column 9.
    case ascii::kTab: do { ScreenChar(' ');
      } while ((st_.column - 1) % 8 != 0 && st_.column <= st_.columns);
      return;
    case kCursorHome: MoveCursor(1, 1); return;
    case kFormFeed: ClearScreen(); return;
    case kCursorRight:
      if (st_.column < st_.columns) MoveCursor(st_.row, static_cast<uint8_t>(st_.column + 1));
      return;
    case kCursorLeft:
      if (st_.column > 1) MoveCursor(st_.row, static_cast<uint8_t>(st_.column - 1));
      return;
    case kCursorUp:
      if (st_.row > 1) MoveCursor(static_cast<uint8_t>(st_.row - 1), st_.column);
      return;
    case kCursorDown:
      // Stops at row H - 1, so the cursor cannot be walked onto the key line.
      if (st_.row < st_.rows - 1) MoveCursor(static_cast<uint8_t>(st_.row + 1), st_.column);
      return;
    default: break;
  }
  // The wrap is put off until a further glyph comes, so a text of exactly W characters followed by
  // a line end leaves no blank line.
  if (st_.column > st_.columns) ScreenLineEnd();
  PutGlyph(st_.row, st_.column, c);
  st_.column = static_cast<uint8_t>(st_.column + 1);
  SyncBiosCursor();
}

void Console::ToStandardOutput(uint8_t c) {
  // A failed write to a redirected standard output is ignored.
  if (c == ascii::kReturn || c == ascii::kLineFeed) {
    static const uint8_t kLineEnd[2] = {ascii::kReturn, ascii::kLineFeed};
    rt_.pc.WriteHandle(1, kLineEnd, 2);
  } else {
    rt_.pc.WriteHandle(1, &c, 1);
  }
  // The range also takes in the codes 11 and 12, which reset the column like the line ends.
  if (c >= ascii::kLineFeed && c <= ascii::kReturn) {
    st_.outputColumn = 1;
  } else if (c == ascii::kTab) {
    // From column 3: 2 / 8 is 0, so the next column is 8 + 1 = 9.
    st_.outputColumn = static_cast<uint8_t>(((st_.outputColumn - 1) / 8 + 1) * 8 + 1);
  } else {
    st_.outputColumn = static_cast<uint8_t>(st_.outputColumn + 1);
  }
}

// Handle 4 is DOS's standard printer. A return is followed by a line feed, and a failed or short
// write raises an error, unlike one to standard output.
void Console::ToPrinter(uint8_t c) {
  DosResult r = rt_.pc.WriteHandle(4, &c, 1);
  if (r.ok() && c == ascii::kReturn) r = rt_.pc.WriteHandle(4, &ascii::kLineFeed, 1);
  if (!r.ok() || r.value != 1) rt_.frame.RaiseRuntimeError(error::kDeviceIoError);
}

// Leaves the cursor alone. The column must be at most W: W + 1 would fall on the first cell of the
// next row.
void Console::PutGlyph(uint8_t row, uint8_t column, uint8_t c) {
  uint16_t cell = Cell(c, st_.writeAttribute);
  rt_.pc.WriteCells(st_.page, static_cast<uint16_t>((row - 1) * st_.columns + column - 1), &cell,
                    1);
}

void Console::ScrollTextArea() {
  rt_.pc.ScrollUp(1, st_.fillAttribute, 0, 0, static_cast<uint8_t>(st_.rows - 2),
                  static_cast<uint8_t>(st_.columns - 1));
}

void Console::ScreenLineEnd() {
  if (st_.row >= st_.rows - 1) {
    ScrollTextArea();
    MoveCursor(static_cast<uint8_t>(st_.rows - 1), 1);
  } else {
    MoveCursor(static_cast<uint8_t>(st_.row + 1), 1);
  }
}

void Console::MoveCursor(uint8_t row, uint8_t column) {
  st_.row = row;
  st_.column = column;
  uint8_t shown = column > st_.columns ? st_.columns : column;
  rt_.pc.SetCursorPosition(st_.page, static_cast<uint8_t>(row - 1),
                           static_cast<uint8_t>(shown - 1));
  // Comes after the position is set, so that the BIOS word holds the true column, even W + 1,
  // where the hardware cursor is held at W.
  SyncBiosCursor();
  if (!st_.cursorShown) rt_.pc.SetCursorShape(kHiddenShapeStart, kHiddenShapeEnd);
}

void Console::SyncBiosCursor() {
  // Row in the high byte, column in the low, both from 0: row 2, column 5 is 0x0104.
  rt_.pc.SetBiosCursorWord(st_.page,
                           static_cast<uint16_t>(((st_.row - 1) << 8) | (st_.column - 1)));
}

void Console::ShowCursor(bool insertShape) {
  uint8_t bottom = MonoShapeLine();
  // Must be set before `MoveCursor`, which would otherwise hide the cursor again.
  st_.cursorShown = true;
  rt_.pc.SetCursorShape(insertShape ? 4 : bottom, bottom);
  MoveCursor(st_.row, st_.column);
}

void Console::HideCursor() {
  st_.cursorShown = false;
  rt_.pc.SetCursorShape(kHiddenShapeStart, kHiddenShapeEnd);
}

void Console::Bell() { rt_.pc.DirectConsoleOutput(ascii::kBell); }

// Gives empty text when no key waits, one byte for a character, or 0x00 and the scan code for an
// extended key. Redirected input is read one byte at a time instead, and its end or a failed read
// ends the program.
Text Console::PollKey() {
  Text key;
  Platform& pc = rt_.pc;
  if (st_.inputRedirected) {
    uint8_t byte;
    DosResult r = pc.ReadHandle(0, &byte, 1);
    if (!r.ok() || r.value == 0) rt_.frame.EndProgram();
    key.Append(byte);
    return key;
  }
  bool enhanced = pc.EnhancedKeyboard();
  while (pc.KeyWaiting(enhanced)) {
    uint16_t word = pc.TakeKey(enhanced);
    // The break key's word is dropped and the next waiting key looked at; every other key ends the
    // poll.
    if (word == kBreakKeyWord) continue;
    uint8_t character = CharacterOf(word);
    if (HasNoCharacter(character, enhanced)) {
      if (PollableExtendedKey(ScanOf(word))) {
        key.Append(0x00);
        key.Append(ScanOf(word));
      }
      return key;
    }
    key.Append(character);
    return key;
  }
  return key;
}

void Console::Pause(int32_t seconds) {
  InstallKeyboardHook();
  if (!pause_.tickHookInstalled) {
    rt_.pc.SetTickHook(&Console::TickHook, this);
    pause_.tickHookInstalled = true;
  }
  // Switched off while the count is set, so that a tick arriving in between does not work on a
  // half-written value.
  pause_.timed = false;
  // Zero, negative or larger values leave the pause untimed: only a key ends it. The upper bound
  // also keeps 18 * seconds well within 32 bits.
  if (seconds > 0 && seconds < 131072) {
    int32_t q = seconds / 5;
    int32_t remainder = seconds % 5;
    // The timer ticks about 18.2 times a second, so a fifth of the seconds is added, rounded to
    // nearest: 8 seconds give 144 + 2 = 146 ticks.
    if (remainder == 3 || remainder == 4) ++q;
    pause_.ticksLeft = static_cast<uint32_t>(18 * seconds + q);
    pause_.timed = true;
  }
  pause_.sleeping = true;
  while (pause_.sleeping) rt_.pc.WaitForInterrupt();
}

bool Console::KeyboardHook(void* context, uint8_t byte, uint8_t shiftState) {
  PauseState& p = static_cast<Console*>(context)->pause_;
  if (byte == make::kPrefix || byte == make::kPausePrefix) {
    // A prefix is only remembered for the byte after it; it does not end a pause by itself.
    p.extendedNext = true;
    return true;
  }
  bool extended = p.extendedNext;
  p.extendedNext = false;
  // Only a press wakes the pause. Releases are passed over, so letting go of the key that started
  // it does not end it.
  if (p.sleeping && !(byte & make::kReleased)) {
    p.sleeping = false;
    p.timed = false;
  }
  bool ctrl = (shiftState & shift::kCtrl) != 0;
  if (ctrl && byte == make::kNumLock && !extended) {  // Ctrl+NumLock stays here
    p.pauseRequest = true;
    return false;
  }
  // Only leaves a request; the hook itself neither prints nor changes `st_`.
  if (ctrl && byte == make::kPrtSc) p.printerEchoRequest = true;
  return true;
}

void Console::TickHook(void* context) {
  PauseState& p = static_cast<Console*>(context)->pause_;
  if (!p.timed) return;
  // The test keeps a count of 0 from wrapping round to a huge one.
  if (p.ticksLeft > 0) --p.ticksLeft;
  if (p.ticksLeft == 0) {
    p.sleeping = false;
    p.timed = false;
  }
}

}  // namespace zn
