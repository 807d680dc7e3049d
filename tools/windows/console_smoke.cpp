// console_smoke: a smoke tool for the Windows units, not the product.
//
// In a console of its own (no handle redirected) it draws a framed screen of
// code page 437 cells, shows every key it reads as the PC's key word, and
// ends with the console given back: Esc ends, Ins switches between the
// normal and the insert cursor, F2 runs a command with the console handed
// over and taken back. Started by a double click, it waits for a key before
// the window closes. With a redirected handle it echoes standard input line
// by line (CR, CR LF and LF each end one) to standard output in CR LF lines.
//   console_smoke --run TEXT     runs TEXT through the system's interpreter
//   console_smoke --hold FILE --run TEXT
//                                the same while it holds FILE open, shared
//                                with no other program
//   console_smoke --env NAME     prints the environment entry of NAME
//   console_smoke --modes FILE   appends the console's state to FILE (modes,
//                                cursor, colours, code pages), to tell
//                                whether a run gave it back
#include <windows.h>

#include <string>
#include <vector>

#include "platform/windows/console_cells.h"
#include "platform/windows/console_screen.h"
#include "platform/windows/console_session.h"
#include "platform/windows/win_files.h"
#include "platform/windows/win_process.h"
#include "runtime/key_codes.h"

namespace {

using namespace zn;
using namespace zn::windows;

constexpr uint8_t kFrameAttribute = 0x1E;  // yellow on blue
constexpr uint8_t kTextAttribute = 0x07;

// Fills from the right, low four bits first, so higher digits that don't fit are dropped:
// Hex(0x12345, 4) gives "2345", and Hex(7, 2) gives "07".
std::string Hex(unsigned value, int digits) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string s(static_cast<size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i, value >>= 4)
    s[static_cast<size_t>(i)] = kDigits[value & 15];
  return s;
}

void Say(ConsoleSession& session, const std::string& text) {
  session.WriteStandard(1, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// The picture as one 16-bit cell per character, row after row: attribute in the high byte,
// character in the low one. It starts as 0x0720, a blank in attribute 07.
class SmokeScreen {
 public:
  SmokeScreen(int rows, int columns)
      : rows_(rows), columns_(columns), cells_(static_cast<size_t>(rows) * columns, 0x0720) {}

  // Only the right edge is clipped; the caller must pass a row inside the picture and a column not
  // below 0. At 80 columns, row 2 column 3 is cell 163, and 0xC9 in attribute 0x1E is stored as
  // 0x1EC9. The cast to uint8_t keeps characters from 0x80 up from sign-extending into the
  // attribute.
  void Put(int row, int column, const std::string& text, uint8_t attribute = kTextAttribute) {
    for (size_t i = 0; i < text.size() && column + static_cast<int>(i) < columns_; ++i) {
      cells_[static_cast<size_t>(row) * columns_ + column + i] =
          static_cast<uint16_t>(attribute << 8 | static_cast<uint8_t>(text[i]));
    }
  }
  void ClearRow(int row) { Put(row, 0, std::string(static_cast<size_t>(columns_), ' ')); }

  void Frame(const std::string& title) {
    // Two more than the title, for the blank on each side of it in the middle row.
    std::string bar(static_cast<size_t>(title.size() + 2), '\xCD');
    Put(0, 0, "\xC9" + bar + "\xBB", kFrameAttribute);
    Put(1, 0, "\xBA " + title + " \xBA", kFrameAttribute);
    Put(2, 0, "\xC8" + bar + "\xBC", kFrameAttribute);
  }

  // A line of the key list (rows 8 to the one above the prompt), scrolling.
  void Log(const std::string& text) {
    // With 25 rows the list has rows 8 to 23, and row 24 stays the prompt's. Below 10 rows there
    // is no room and nothing is logged.
    int first = 8, last = rows_ - 2;
    if (last < first) return;
    // A full list leaves logRow_ one past the last row. Copying from the top down reads each row
    // before it is overwritten; the freed last row still holds its old text, so it is cleared
    // before the new one goes in.
    if (logRow_ > last) {
      for (int r = first; r < last; ++r) {
        for (int c = 0; c < columns_; ++c)
          cells_[static_cast<size_t>(r) * columns_ + c] =
              cells_[static_cast<size_t>(r + 1) * columns_ + c];
      }
      logRow_ = last;
    }
    ClearRow(logRow_);
    Put(logRow_++, 0, text);
  }

  // Points into cells_ without copying, so the view holds only as long as this object lives.
  CellView View() const { return CellView{cells_.data(), rows_, columns_, columns_}; }
  int rows() const { return rows_; }

 private:
  int rows_, columns_;
  std::vector<uint16_t> cells_;
  int logRow_ = 8;
};

// Store leaves the switch for the full line: word 0x1E61 with make 0x1E, no prefix and shift state
// 0 gives "key 1E61 make 1E shift 00".
std::string Describe(const pc::PcKey& key) {
  switch (key.bios) {
    case pc::PcKey::Bios::CtrlBreak: return "key Ctrl+Break";
    case pc::PcKey::Bios::Nothing:
      return "make " + std::string(key.prefix ? "E0 " : "") + Hex(key.make, 2) + ", nothing stored";
    case pc::PcKey::Bios::Store: break;
  }
  return "key " + Hex(key.word, 4) + " make " + std::string(key.prefix ? "E0 " : "") +
         Hex(key.make, 2) + " shift " + Hex(key.shiftState, 2);
}

int RunScreen(ConsoleSession& session) {
  ConsoleScreen screen;
  if (!screen.Start(session.screenBuffer())) return 1;
  int windowRows = 25, windowColumns = 80;
  screen.WindowSize(windowRows, windowColumns);
  // The picture is at most 25 by 80 and keeps this size; a later resize is only logged and
  // repainted.
  SmokeScreen s(windowRows < 25 ? windowRows : 25, windowColumns < 80 ? windowColumns : 80);
  s.Frame("console smoke: not the program");
  s.Put(4, 0, "Umlaute: \x84\x94\x81\x8E\x99\x9A\xE1  Linien: \xDA\xC4\xC2\xBF \xB0\xB1\xB2\xDB");
  // Attribute 0 would be black on black, so it alone gets the light background 0x70.
  for (int a = 0; a < 16; ++a)
    s.Put(5, 2 * a, "\xFE", static_cast<uint8_t>(a | (a == 0 ? 0x70 : 0)));
  for (int a = 0; a < 8; ++a) s.Put(5, 34 + 2 * a, "  ", static_cast<uint8_t>(a << 4 | 0x0F));
  s.Put(6, 0, "Esc ends, Ins switches the cursor, F2 runs a command.");
  int promptRow = s.rows() - 1;
  s.Put(promptRow, 0, "> ");
  ScreenCursor cursor;
  cursor.row = promptRow;
  cursor.column = 2;
  bool insert = false;
  cursor.shape = ConsoleCursorOf(7, 7);

  session.Take();
  std::vector<pc::PcKey> keys;
  bool running = true;
  while (running) {
    // Presenting at the top of the pass shows what the previous pass logged.
    screen.Present(s.View(), cursor);
    session.WaitForInput(100);
    keys.clear();
    bool resized = false;
    session.ReadKeys(keys, resized);
    if (resized && screen.WindowSize(windowRows, windowColumns)) {
      s.Log("window " + std::to_string(windowColumns) + "x" + std::to_string(windowRows));
      screen.Invalidate();
    }
    for (const pc::PcKey& key : keys) {
      s.Log(Describe(key));
      // Ctrl+Break and keys that store nothing are listed but trigger no action.
      if (key.bios != pc::PcKey::Bios::Store) continue;
      if (key.word == KeyWord(0x01, ascii::kEsc)) {
        running = false;
        // Leaves only the loop over the keys; any read after Esc in the same batch are dropped,
        // and the cleared flag ends the outer loop.
        break;
      }
      // Keypad 0 shares the scan code of Ins, so the character is tested too, to keep the digit
      // from switching the cursor.
      if (ScanOf(key.word) == scan::kIns && HasNoCharacter(CharacterOf(key.word), true)) {
        insert = !insert;
        cursor.shape = insert ? ConsoleCursorOf(4, 7) : ConsoleCursorOf(7, 7);
        s.Log(insert ? "cursor: insert" : "cursor: normal");
      }
      if (key.word == KeyWord(scan::kF1 + 1, 0)) {
        // The order matters: the key's own line is shown first, the console is given back before
        // the command starts and taken again after it. The command has written over the screen by
        // then, so Invalidate comes before the next Present.
        screen.Present(s.View(), cursor);
        session.GiveBack();
        CommandOutcome run = RunCommand(SystemInterpreter(), "echo from the command");
        session.Take();
        screen.Invalidate();
        s.Log(run.started ? "command: exit code " + std::to_string(run.exitCode)
                          : "command: not started");
      }
    }
  }
  // A console of the program's own closes with it, so the last screen would vanish unread. Keys
  // that store nothing don't end the wait, but Ctrl+Break does.
  if (session.OwnConsole()) {
    s.Log("Press a key to close the window.");
    screen.Present(s.View(), cursor);
    bool pressed = false;
    while (!pressed) {
      session.WaitForInput(100);
      keys.clear();
      bool resized = false;
      session.ReadKeys(keys, resized);
      for (const pc::PcKey& key : keys) pressed = pressed || key.bios != pc::PcKey::Bios::Nothing;
    }
  }
  s.ClearRow(promptRow);
  s.Put(promptRow, 0, "The end: the console is given back.");
  // The closing text is 35 characters long, so the cursor stands right behind it.
  cursor.column = 35;
  screen.Present(s.View(), cursor);
  session.GiveBack();
  screen.End(promptRow);
  return 0;
}

// One line that tells the console's state.
std::string ConsoleState() {
  // CONIN$ and CONOUT$ name the console itself, so its state can be read even when the standard
  // handles are redirected. The structures and modes start at zero, which is what is printed for a
  // query that fails.
  HANDLE in = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  HANDLE out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  DWORD inMode = 0, outMode = 0;
  CONSOLE_CURSOR_INFO cursor{};
  CONSOLE_SCREEN_BUFFER_INFO info{};
  GetConsoleMode(in, &inMode);
  GetConsoleMode(out, &outMode);
  GetConsoleCursorInfo(out, &cursor);
  GetConsoleScreenBufferInfo(out, &info);
  std::string state = "input mode " + Hex(inMode, 4) + ", output mode " + Hex(outMode, 4) +
                      ", cursor " + std::to_string(cursor.dwSize) +
                      (cursor.bVisible ? " shown" : " hidden") + ", colours " +
                      Hex(info.wAttributes, 2) + ", code pages " + std::to_string(GetConsoleCP()) +
                      "/" + std::to_string(GetConsoleOutputCP());
  CloseHandle(in);
  CloseHandle(out);
  return state;
}

// The unfinished line and afterCr outlive each buffer, so a line or a CR LF pair may be split
// between two reads. A last line with no end is reported as partial.
int RunRedirected(ConsoleSession& session) {
  Say(session, std::string("console_smoke: console ") + (session.hasConsole() ? "yes" : "no") +
                   ", input " + (session.Redirected(0) ? "redirected" : "console") + ", output " +
                   (session.Redirected(1) ? "redirected" : "console") + "\r\n");
  if (!session.Redirected(0)) return 0;  // the keyboard is not read here
  std::string line;
  bool afterCr = false;
  uint8_t buffer[512];
  while (size_t n = session.ReadStandardInput(buffer, sizeof buffer)) {
    for (size_t i = 0; i < n; ++i) {
      uint8_t b = buffer[i];
      // CR has already ended the line, so the LF behind it is skipped, once: "a", CR, LF, LF gives
      // the line "a" and then an empty one.
      if (b == '\n' && afterCr) {
        afterCr = false;
        continue;
      }
      afterCr = b == '\r';
      if (b == '\r' || b == '\n') {
        Say(session, "line: " + line + "\r\n");
        line.clear();
      } else {
        line.push_back(static_cast<char>(b));
      }
    }
  }
  if (!line.empty()) Say(session, "partial: " + line + "\r\n");
  Say(session, "end of input\r\n");
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  ConsoleSession session;
  session.Open();
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(Utf8Of(argv[i]));
  HANDLE held = INVALID_HANDLE_VALUE;
  if (args.size() == 4 && args[0] == "--hold") {
    // Share mode 0 makes other opens of the file fail while this handle is open, which lasts until
    // the command has ended. The file must already exist.
    held = CreateFileW(WideOf(args[1]).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held == INVALID_HANDLE_VALUE) {
      Say(session, "not held: " + args[1] + "\r\n");
      return 1;
    }
    // Dropping the first two arguments leaves "--run TEXT" for the branch below.
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.size() == 2 && args[0] == "--run") {
    CommandOutcome run = RunCommand(SystemInterpreter(), args[1]);
    if (!run.started) {
      Say(session, "not started: DOS error " +
                       std::to_string(static_cast<unsigned>(run.failure.error)) + "\r\n");
      return 1;
    }
    // The command's exit code is only printed; this program returns 0 once the command has
    // started.
    Say(session, "exit code " + std::to_string(run.exitCode) + "\r\n");
    if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
    return 0;
  }
  if (args.size() == 2 && args[0] == "--env") {
    Environment environment;
    environment.Load();
    std::string entry;
    for (size_t i = 0; environment.Entry(i, entry); ++i) {
      // The "=" belongs to the comparison, so PATH does not match PATHEXT. Case counts, and the
      // first match ends the search.
      if (entry.compare(0, args[1].size() + 1, args[1] + "=") == 0) {
        Say(session, entry + "\r\n");
        return 0;
      }
    }
    Say(session, "no " + args[1] + "\r\n");
    return 1;
  }
  if (args.size() == 2 && args[0] == "--modes") {
    std::string line = ConsoleState() + "\r\n";
    // Append access and OPEN_ALWAYS create the file or add to its end, so states taken before and
    // after a run stand in one file as successive lines.
    HANDLE f = CreateFileW(WideOf(args[1]).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD n;
    bool ok = f != INVALID_HANDLE_VALUE &&
              WriteFile(f, line.data(), static_cast<DWORD>(line.size()), &n, nullptr);
    if (f != INVALID_HANDLE_VALUE) CloseHandle(f);
    return ok ? 0 : 1;
  }
  if (!args.empty()) {
    Say(session, "usage: console_smoke [[--hold FILE] --run TEXT | --env NAME | --modes FILE]\r\n");
    return 2;
  }
  // The screen needs a console with both input and output on it; every other case takes the line
  // echo.
  bool screen = session.hasConsole() && !session.Redirected(0) && !session.Redirected(1);
  return screen ? RunScreen(session) : RunRedirected(session);
}
