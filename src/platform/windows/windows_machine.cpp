#include "platform/windows/windows_machine.h"

#include <windows.h>

#include <cstring>

#include "platform/hosted/cp437.h"
#include "platform/windows/console_cells.h"
#include "platform/windows/win_files.h"

namespace zn::windows {
namespace {

// The key prompt the PC's end would show, in code page 437.
const char kKeyPrompt[] =
    "\r\nBeliebige Taste zum Fortsetzen dr\x81"
    "cken";

}  // namespace

void WindowsMachine::HoldOwnWindow() {
  ConsoleSession session;
  session.Open();
  if (!session.OwnConsole() || session.Redirected(0)) return;
  std::string prompt;
  for (const char* c = kKeyPrompt; *c; ++c) hosted::AppendText(prompt, static_cast<uint8_t>(*c));
  session.PromptForKey(prompt);
}

void WindowsMachine::WriteErrorLine(const std::string& line) { WriteStandardText(2, line + "\n"); }

std::vector<std::string> WindowsCdSystem::Places(char letter) const {
  std::string root = DriveRoot(letter);
  if (root.empty()) return {};
  return {root};
}

WindowsMachine::WindowsMachine(const pc::PcConfig& config,
                               std::shared_ptr<const cdimage::CdSource> cdOption)
    : HostedMachine(config,
                    hosted::DriveSources(std::make_shared<WindowsCdSystem>(), std::move(cdOption)),
                    WindowsFiles()) {}

std::unique_ptr<WindowsMachine> WindowsMachine::Create(
    std::string& error, std::shared_ptr<const cdimage::CdSource> cdOption) {
  // The session is opened in the machine; its console's size decides the
  // model's, so a first look at it comes before.
  int rows = 25, columns = 80;
  bool screen = false;
  {
    ConsoleSession probe;
    probe.Open();
    ConsoleScreen probeScreen;
    if (probe.hasConsole() && probeScreen.Start(probe.screenBuffer())) {
      int windowRows = 25, windowColumns = 80;
      probeScreen.WindowSize(windowRows, windowColumns);
      screen = hosted::ChooseScreen(windowRows, windowColumns, rows, columns);
      if (!screen) {
        rows = 25;
        columns = 80;
        // With input and output both redirected the run needs no console.
        if (!probe.Redirected(0) || !probe.Redirected(1)) {
          error = "znpatch: the console window has " + std::to_string(windowColumns) +
                  " columns and " + std::to_string(windowRows) +
                  " rows; it needs at least 40 columns and 12 rows.";
          return nullptr;
        }
      }
    }
  }
  pc::PcConfig config;
  config.rows = static_cast<uint8_t>(rows);
  config.columns = static_cast<uint8_t>(columns);
  config.adapter = Adapter::Vga;
  std::unique_ptr<WindowsMachine> machine(new WindowsMachine(config, std::move(cdOption)));
  machine->environment_.Load();
  machine->session_.Open();
  ConsoleSession::SetCloseAction(RemoveTemporaryFile);  // of a restore under way
  machine->hasScreen_ = screen && machine->screen_.Start(machine->session_.screenBuffer());
  if (machine->hasScreen_) {
    machine->screen_.WindowSize(machine->windowRows_, machine->windowColumns_);
    // With standard input redirected no key is read from the console.
    if (!machine->session_.Redirected(0)) machine->session_.Take();
  }
  machine->StartClock();
  machine->pc_.SetCursorPosition(0, 0, 0);
  return machine;
}

std::unique_ptr<WindowsMachine> WindowsMachine::CreateWithoutConsole() {
  std::unique_ptr<WindowsMachine> machine(new WindowsMachine(pc::PcConfig(), nullptr));
  machine->environment_.Load();
  machine->StartClock();
  return machine;
}

void WindowsMachine::FollowWindow() {
  if (!hasScreen_) return;
  screen_.WindowSize(windowRows_, windowColumns_);
  screen_.Invalidate();
  invalid_ = true;
}

void WindowsMachine::Present() {
  if (!hasScreen_) return;
  if (view_.Follow(pc_, windowRows_, windowColumns_)) {
    screen_.Invalidate();
    invalid_ = true;
  }
  if (!invalid_ && pc_.generation() == presented_) return;
  hosted::CellView view = view_.Cells(pc_);
  ScreenCursor cursor;
  cursor.row = pc_.hardwareRow() - view_.top();
  cursor.column = pc_.hardwareColumn() - view_.left();
  if (cursor.row < 0) cursor.row = 0;
  if (cursor.row >= view.rows) cursor.row = view.rows - 1;
  if (cursor.column < 0) cursor.column = 0;
  if (cursor.column >= view.columns) cursor.column = view.columns - 1;
  cursor.shape = ConsoleCursorOf(pc_.shapeStart(), pc_.shapeEnd());
  screen_.Present(view, cursor);
  presented_ = pc_.generation();
  invalid_ = false;
}

void WindowsMachine::ReadKeys(int timeoutMs, std::vector<pc::PcKey>& keys) {
  if (!HasKeyboard()) {
    session_.Pause(timeoutMs);
    return;
  }
  session_.WaitForInput(timeoutMs);
  bool resized = false;
  session_.ReadKeys(keys, resized);
  if (resized) FollowWindow();
}

void WindowsMachine::Bell() {
  if (!hasScreen_) return;
  DWORD written;
  WriteConsoleW(static_cast<HANDLE>(session_.screenBuffer()), L"\a", 1, &written, nullptr);
}

size_t WindowsMachine::ReadStandardInput(uint8_t* buffer, size_t count) {
  Present();  // the screen comes out before the program waits for input
  return session_.ReadStandardInput(buffer, count);
}

void WindowsMachine::WriteStandardOutput(const uint8_t* bytes, size_t count) {
  session_.WriteStandard(1, bytes, count);  // a failure is ignored
}

bool WindowsMachine::EnvironmentEntry(uint16_t index, char* buffer, uint16_t size) {
  std::string entry;
  if (size == 0 || !environment_.Entry(index, entry)) return false;
  size_t n = entry.size() < size ? entry.size() : size - 1u;
  std::memcpy(buffer, entry.data(), n);
  buffer[n] = 0;
  return true;
}

DosError WindowsMachine::RunCommand(const char* path, const std::string& text,
                                    uint16_t& returnCode) {
  // No COMSPEC names the root's COMMAND.COM; here that is the system's.
  std::string interpreter = std::strcmp(path, "\\COMMAND.COM") == 0 ? SystemInterpreter() : path;
  CommandOutcome run = windows::RunCommand(interpreter, text);
  if (!run.started) return run.failure.error;
  // As DOS tells it: the exit code, or a program that the system ended
  // (an NTSTATUS such as the one of Ctrl+C).
  returnCode = run.exitCode > 0xFF ? 0x0100 : static_cast<uint16_t>(run.exitCode);
  return DosError::None;
}

void WindowsMachine::GiveConsoleBack() {
  if (hasScreen_) Present();
  session_.Lend();
}

void WindowsMachine::TakeConsoleAgain() {
  if (hasScreen_ && !session_.Redirected(0)) session_.Take();
  session_.Reclaim();
  FollowWindow();  // the command may have written on the console
}

uint8_t WindowsMachine::FlushKeyboardAndWait() {
  uint8_t key = HostedMachine::FlushKeyboardAndWait();
  keyPromptAnswered_ = HasKeyboard();
  return key;
}

void WindowsMachine::EndConsole() {
  if (!hasScreen_) return;
  // Whether the window will wait for a key once the lines after the end
  // are written: when the run's own key prompt was not its last wait.
  holdWindow_ = HasKeyboard() && session_.OwnConsole();
  Present();
  session_.GiveBack();
  uint16_t cursor = pc_.BiosCursorWord(pc_.activePage());
  screen_.End((cursor >> 8) - view_.top());
}

void WindowsMachine::HoldWindow(bool written) {
  // The window closes when the program ends: the last screen and the lines
  // after it stay until a key. A key prompt of the run itself that was
  // its last wait holds the screen already, but not lines written after it.
  if (!holdWindow_ || (keyPromptAnswered_ && !written)) return;
  // On the row below the screen, or a row below the lines.
  std::string prompt;
  for (const char* c = kKeyPrompt + (written ? 0 : 2); *c; ++c)
    hosted::AppendText(prompt, static_cast<uint8_t>(*c));
  session_.PromptForKey(prompt);
}

}  // namespace zn::windows
