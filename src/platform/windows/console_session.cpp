/*
 * Keeps a program's hold on its Windows console: it finds the console, switches its input mode,
 * turns input records into keys and moves bytes through the standard handles. Open must run first,
 * since it records the state that Restore puts back and publishes the session to the control
 * handler. Take and GiveBack then switch between the two states through taken_. Control events
 * come in on a thread of the system's, which shares taken_, lent_ and breakState_ with the
 * program's thread by interlocked operations. BeginWait and EndWait bracket the blocking calls, so
 * the handler can tell whether to end the run at once or leave the break for the next wait.
 */
#include "platform/windows/console_session.h"

#include <windows.h>

#include "platform/hosted/host_os.h"
#include "platform/windows/console_keys.h"

namespace zn::windows {
namespace {

// The console's key codes and state bits, as console_keys.h repeats them.
static_assert(vk::kCancel == VK_CANCEL && vk::kBack == VK_BACK && vk::kTab == VK_TAB &&
              vk::kClear == VK_CLEAR && vk::kReturn == VK_RETURN && vk::kShift == VK_SHIFT &&
              vk::kControl == VK_CONTROL && vk::kMenu == VK_MENU && vk::kPause == VK_PAUSE &&
              vk::kCapital == VK_CAPITAL && vk::kEscape == VK_ESCAPE && vk::kSpace == VK_SPACE &&
              vk::kPrior == VK_PRIOR && vk::kNext == VK_NEXT && vk::kEnd == VK_END &&
              vk::kHome == VK_HOME && vk::kLeft == VK_LEFT && vk::kUp == VK_UP &&
              vk::kRight == VK_RIGHT && vk::kDown == VK_DOWN && vk::kSnapshot == VK_SNAPSHOT &&
              vk::kInsert == VK_INSERT && vk::kDelete == VK_DELETE && vk::kLeftWin == VK_LWIN &&
              vk::kRightWin == VK_RWIN && vk::kApps == VK_APPS && vk::kNumpad0 == VK_NUMPAD0 &&
              vk::kMultiply == VK_MULTIPLY && vk::kAdd == VK_ADD && vk::kSubtract == VK_SUBTRACT &&
              vk::kDecimal == VK_DECIMAL && vk::kDivide == VK_DIVIDE && vk::kF1 == VK_F1 &&
              vk::kF12 == VK_F12 && vk::kNumLock == VK_NUMLOCK && vk::kScroll == VK_SCROLL &&
              vk::kLeftShift == VK_LSHIFT && vk::kRightMenu == VK_RMENU &&
              vk::kOemPlus == VK_OEM_PLUS && vk::kOemMinus == VK_OEM_MINUS);
static_assert(control::kRightAlt == RIGHT_ALT_PRESSED && control::kLeftAlt == LEFT_ALT_PRESSED &&
              control::kRightCtrl == RIGHT_CTRL_PRESSED &&
              control::kLeftCtrl == LEFT_CTRL_PRESSED && control::kShift == SHIFT_PRESSED &&
              control::kNumLock == NUMLOCK_ON && control::kScrollLock == SCROLLLOCK_ON &&
              control::kCapsLock == CAPSLOCK_ON && control::kEnhanced == ENHANCED_KEY);

// Windows hands a control handler nothing but the event type, so the session is reached through
// this pointer. Open sets it before the handler is installed, and the destructor clears it after
// the handler is removed.
ConsoleSession* volatile g_session = nullptr;
void (*volatile g_closeAction)() = nullptr;

// The bits of `breakState_`: the program waits; a break came that ends the run.
constexpr LONG kWaiting = 1, kBreak = 2;

// How long the end of a piped input waits for a break that may follow it.
constexpr int kBreakAfterPipeEndMs = 300;

HANDLE Handle(void* h) { return static_cast<HANDLE>(h); }

// Runs on the handler's thread. The local copy makes the null test and the call use the same
// pointer. FALSE passes the event on to the next handler, in the end the system's own.
BOOL WINAPI OnControl(DWORD type) {
  ConsoleSession* session = g_session;
  return session && session->AnswerControlEvent(type) ? TRUE : FALSE;
}

// CreateFileW reports failure as INVALID_HANDLE_VALUE, which is not null; turning it into null
// lets the rest of the class test handles as plain pointers. Both accesses are asked for because
// WriteConsoleInputW needs to write to the input and GetConsoleScreenBufferInfo needs to read from
// the output.
HANDLE OpenConsole(const wchar_t* name) {
  HANDLE h = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, 0, nullptr);
  return h == INVALID_HANDLE_VALUE ? nullptr : h;
}

void WriteKeyEvent(HANDLE input, const ConsoleKeyEvent& e) {
  INPUT_RECORD record{};
  record.EventType = KEY_EVENT;
  KEY_EVENT_RECORD& k = record.Event.KeyEvent;
  k.bKeyDown = TRUE;
  k.wRepeatCount = 1;
  k.wVirtualKeyCode = e.virtualKey;
  k.wVirtualScanCode = e.virtualScan;
  k.uChar.UnicodeChar = static_cast<WCHAR>(e.unicode);
  k.dwControlKeyState = e.controlState;
  DWORD written;
  WriteConsoleInputW(input, &record, 1, &written);
}

// Writes UTF-8 text to a console in UTF-16.
bool WriteConsoleText(HANDLE console, const std::string& text) {
  std::wstring wide = hosted::os::WideOf(text);
  size_t at = 0;
  while (at < wide.size()) {
    // Pieces of at most 0x4000 units: 40000 units go out as 16384, 16384 and 7232. A call that
    // writes nothing counts as a failure, or the loop would not end.
    DWORD chunk = wide.size() - at > 0x4000 ? 0x4000 : static_cast<DWORD>(wide.size() - at);
    DWORD n = 0;
    if (!WriteConsoleW(console, wide.data() + at, chunk, &n, nullptr) || n == 0) return false;
    at += n;
  }
  return true;
}

}  // namespace

bool WriteStandardText(int handle, const std::string& text) {
  if (handle != 1 && handle != 2) return false;
  HANDLE h = GetStdHandle(handle == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return text.empty();
  std::string lines;
  for (size_t i = 0; i < text.size(); ++i) {
    // Adds a CR only where the LF has none before it: "a\nb\r\n" becomes "a\r\nb\r\n".
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) lines += '\r';
    lines += text[i];
  }
  DWORD mode;
  if (GetConsoleMode(h, &mode)) return WriteConsoleText(h, lines);
  size_t at = 0;
  while (at < lines.size()) {
    DWORD n = 0;
    if (!WriteFile(h, lines.data() + at, static_cast<DWORD>(lines.size() - at), &n, nullptr) ||
        n == 0)
      return false;
    at += n;
  }
  return true;
}

// The console is given back first, while its handles are still open.
ConsoleSession::~ConsoleSession() {
  GiveBack();
  if (handlerInstalled_) SetConsoleCtrlHandler(OnControl, FALSE);
  if (g_session == this) g_session = nullptr;
  if (input_) CloseHandle(Handle(input_));
  if (output_) CloseHandle(Handle(output_));
}

void ConsoleSession::Open() {
  const DWORD kStandard[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  for (int i = 0; i < 3; ++i) {
    standard_[i] = GetStdHandle(kStandard[i]);
    DWORD mode;
    redirected_[i] = !(standard_[i] && standard_[i] != INVALID_HANDLE_VALUE &&
                       GetConsoleMode(Handle(standard_[i]), &mode));
  }
  input_ = OpenConsole(L"CONIN$");
  output_ = OpenConsole(L"CONOUT$");
  DWORD mode;
  // Both handles or neither: when one fails, the other is closed, so hasConsole and the destructor
  // never meet half a console.
  if (!input_ || !output_ || !GetConsoleMode(Handle(input_), &mode)) {
    if (input_) CloseHandle(Handle(input_));
    if (output_) CloseHandle(Handle(output_));
    input_ = output_ = nullptr;
  }
  if (hasConsole()) {
    GetConsoleMode(Handle(input_), &inputMode_);
    GetConsoleMode(Handle(output_), &outputMode_);
    CONSOLE_CURSOR_INFO cursor;
    // If this query fails, the cursor size and visibility keep the defaults of the class, and
    // Restore applies those.
    if (GetConsoleCursorInfo(Handle(output_), &cursor)) {
      cursorSize_ = cursor.dwSize;
      cursorVisible_ = cursor.bVisible != FALSE;
    }
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(Handle(output_), &info)) attributes_ = info.wAttributes;
    inputCodePage_ = GetConsoleCP();
    outputCodePage_ = GetConsoleOutputCP();
    saved_ = true;
  }
  g_session = this;
  handlerInstalled_ = SetConsoleCtrlHandler(OnControl, TRUE) != FALSE;
}

// The call returns the number of attached processes even when it exceeds the array, so 1 means
// this process alone, 2 or more a shell or other company, and 0 a failure.
bool ConsoleSession::OwnConsole() const {
  if (!hasConsole()) return false;
  DWORD processes[2];
  return GetConsoleProcessList(processes, 2) == 1;
}

void ConsoleSession::Take() {
  if (!hasConsole() || taken_) return;
  // Quick edit and insert mode stay as the user had them; SetConsoleMode heeds these two bits only
  // along with ENABLE_EXTENDED_FLAGS.
  DWORD keep = inputMode_ & (ENABLE_QUICK_EDIT_MODE | ENABLE_INSERT_MODE);
  SetConsoleMode(Handle(input_), ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS | keep);
  // Set after the mode, because from here on the handler turns breaks into key events.
  InterlockedExchange(&taken_, 1);
}

void ConsoleSession::GiveBack() {
  // The exchange returns the old flag, so when the program's thread and the handler's both come
  // here, just one of them restores.
  if (InterlockedExchange(&taken_, 0)) Restore();
}

void ConsoleSession::Restore() {
  if (!saved_) return;
  SetConsoleMode(Handle(input_), inputMode_);
  SetConsoleMode(Handle(output_), outputMode_);
  CONSOLE_CURSOR_INFO cursor{cursorSize_, cursorVisible_ ? TRUE : FALSE};
  SetConsoleCursorInfo(Handle(output_), &cursor);
  SetConsoleTextAttribute(Handle(output_), attributes_);
  if (GetConsoleCP() != inputCodePage_) SetConsoleCP(inputCodePage_);
  if (GetConsoleOutputCP() != outputCodePage_) SetConsoleOutputCP(outputCodePage_);
}

void ConsoleSession::Lend() {
  InterlockedExchange(&lent_, 1);  // first: a break meanwhile is a key or the command's
  GiveBack();
}

// TakeConsoleAgain calls Take before this. With both flags 0 in between, a break meant as a key
// would count as one that ends the run.
void ConsoleSession::Reclaim() { InterlockedExchange(&lent_, 0); }

void ConsoleSession::BeginWait() {
  // The former bits come back with the change, so whichever thread comes second sees the other's
  // bit and ends the run. A break during work leaves 2, and this call gets 2 and ends; a break
  // during a wait finds 1, and the handler ends.
  if (InterlockedOr(&breakState_, kWaiting) & kBreak) EndByBreak();
}

void ConsoleSession::EndWait() {
  // A break that came during the wait is ending the run on the handler's
  // thread: nothing more is done here.
  if (InterlockedAnd(&breakState_, ~kWaiting) & kBreak) Sleep(INFINITE);
}

void ConsoleSession::EndByBreak() {
  if (void (*action)() = g_closeAction) action();
  // Restore is called directly, as GiveBack would skip it when taken_ is 0, which is the case when
  // standard input is redirected.
  InterlockedExchange(&taken_, 0);
  Restore();
  if (hasConsole()) {
    // The shell's prompt on a line of its own, as after a terminal's interrupt.
    DWORD written;
    WriteConsoleW(Handle(output_), L"\r\n", 2, &written, nullptr);
  }
  // ExitProcess unwinds no stack, so no destructor of a live session can be relied on; the console
  // has to be back by now. It also ends a thread that sleeps in EndWait.
  ExitProcess(kBreakStatus);
}

bool ConsoleSession::AnswerControlEvent(unsigned long type) {
  switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      // A key in the console's input, read in its turn; while a command
      // has the console, the command answers it.
      if (taken_ && input_) {
        WriteKeyEvent(Handle(input_), type == CTRL_C_EVENT ? CtrlCEvent() : CtrlBreakEvent());
      } else if (!lent_ && (InterlockedOr(&breakState_, kBreak) & kWaiting)) {
        // While the console is lent nothing is noted, so a break for the command does not end the
        // run at the next wait.
        EndByBreak();
      }
      return true;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      if (void (*action)() = g_closeAction) action();
      GiveBack();
      return false;
    default: return false;
  }
}

void ConsoleSession::SetCloseAction(void (*action)()) { g_closeAction = action; }

void ConsoleSession::ReadKeys(std::vector<pc::PcKey>& keys, bool& resized) {
  if (!hasConsole()) return;
  DWORD waiting = 0;
  // ReadConsoleInputW blocks on an empty buffer, so no more is read than this count: 150 events
  // are fetched as 64, 64 and 22, and later ones stay for the next call. Keys are appended and
  // `resized` is never cleared, so the caller resets both.
  if (!GetNumberOfConsoleInputEvents(Handle(input_), &waiting)) return;
  INPUT_RECORD records[64];
  while (waiting > 0) {
    DWORD got = 0;
    DWORD want = waiting < 64 ? waiting : 64;
    if (!ReadConsoleInputW(Handle(input_), records, want, &got) || got == 0) return;
    waiting -= got;
    for (DWORD i = 0; i < got; ++i) {
      const INPUT_RECORD& r = records[i];
      if (r.EventType == WINDOW_BUFFER_SIZE_EVENT) {
        resized = true;
        continue;
      }
      if (r.EventType != KEY_EVENT) continue;
      const KEY_EVENT_RECORD& k = r.Event.KeyEvent;
      ConsoleKeyEvent e;
      e.keyDown = k.bKeyDown != FALSE;
      e.virtualKey = k.wVirtualKeyCode;
      e.virtualScan = k.wVirtualScanCode;
      e.unicode = static_cast<char16_t>(k.uChar.UnicodeChar);
      e.controlState = k.dwControlKeyState;
      pc::PcKey key;
      if (!DecodeKeyEvent(e, key)) continue;
      // A held key may arrive as one record with a count: 3 gives three keys, and 0 is taken as 1.
      for (WORD n = k.wRepeatCount ? k.wRepeatCount : 1; n > 0; --n) keys.push_back(key);
    }
  }
}

bool ConsoleSession::WaitForInput(int timeoutMs) {
  if (!hasConsole()) {
    Pause(timeoutMs);
    return false;
  }
  // A negative time becomes 0; cast as it is, -1 would be INFINITE. True promises a record, not a
  // key: a key release or a resize wakes the wait too.
  DWORD wait = static_cast<DWORD>(timeoutMs < 0 ? 0 : timeoutMs);
  BeginWait();
  bool waiting = WaitForSingleObject(Handle(input_), wait) == WAIT_OBJECT_0;
  EndWait();
  return waiting;
}

void ConsoleSession::Pause(int timeoutMs) {
  BeginWait();
  // Without a time to sleep, the two calls around this still let a noted break end the run.
  if (timeoutMs > 0) Sleep(static_cast<DWORD>(timeoutMs));
  EndWait();
}

void ConsoleSession::PromptForKey(const std::string& prompt) {
  if (!hasConsole()) return;
  WriteConsoleText(Handle(output_), prompt);
  Take();
  std::vector<pc::PcKey> keys;
  // Each turn waits at most 100 ms and reads what came; records that yield no key, or a key with
  // Bios::Nothing, keep the loop going.
  for (bool pressed = false; !pressed;) {
    WaitForInput(100);
    keys.clear();
    bool resized = false;
    ReadKeys(keys, resized);
    for (const pc::PcKey& key : keys) pressed = pressed || key.bios != pc::PcKey::Bios::Nothing;
  }
  // The console ends up given back even if it was taken before the call.
  GiveBack();
  WriteConsoleText(Handle(output_), "\r\n");
}

size_t ConsoleSession::ReadStandardInput(uint8_t* buffer, size_t count) {
  DWORD want = count > 0x10000 ? 0x10000 : static_cast<DWORD>(count);
  DWORD got = 0;
  BeginWait();
  // A pipe whose writer closed reports ERROR_BROKEN_PIPE: its end.
  BOOL read = ReadFile(Handle(standard_[0]), buffer, want, &got, nullptr);
  EndWait();
  if (read && got > 0) return got;
  // The same Ctrl+C that breaks the run reaches the pipe's writer too, on
  // the console or as the terminal's interrupt, and may end it first; the
  // break comes a little later, on a thread of its own. The first end of a
  // pipe waits that moment for it, so that the break ends the run.
  if (hasConsole() && !taken_ && !lent_ && !pipeEndSeen_ &&
      GetFileType(Handle(standard_[0])) == FILE_TYPE_PIPE) {
    // Set before the pause, so that further reads at the end return 0 without the 300 ms.
    pipeEndSeen_ = true;
    Pause(kBreakAfterPipeEndMs);
  }
  return 0;
}

// No BeginWait here: a break during the write is only noted, and the bytes go out whole. A count
// of 0 succeeds without touching the handle.
bool ConsoleSession::WriteStandard(int handle, const uint8_t* bytes, size_t count) {
  if (handle != 1 && handle != 2) return false;
  HANDLE h = Handle(standard_[handle]);
  size_t at = 0;
  while (at < count) {
    DWORD chunk = count - at > 0x10000 ? 0x10000 : static_cast<DWORD>(count - at);
    DWORD n = 0;
    if (!WriteFile(h, bytes + at, chunk, &n, nullptr) || n == 0) return false;
    at += n;
  }
  return true;
}

}  // namespace zn::windows
