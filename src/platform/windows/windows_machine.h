// The Windows machine: the program as a Windows user runs it, in a console
// window (cmd.exe, PowerShell, Windows Terminal, or its own after a double
// click).
//
// A `HostedMachine` (hosted_machine.h) with the Windows system's hooks. The
// console is taken and given back by `ConsoleSession` (modes, cursor,
// colours and code pages as they were; Ctrl+C a key, Ctrl+Break and a closed
// window through the control handler; with standard input redirected a break
// ends the run with 130, as on POSIX); the model is presented in the
// console's own screen buffer by `ConsoleScreen`, the part of it that the
// window shows following the same rules as the terminal's (screen_fit.h);
// key events are decoded by console_keys.h. Redirected standard handles pass
// bytes with ReadFile and WriteFile. Files are win_files.h under DOS's
// handle table (windows_files.cpp); a drive is what the hosted lookup names
// (drive_sources.h: a variable, --cd, then the system's own drive root, so
// that a CD drive or a mounted ISO image is the letter Windows gives it,
// then an image beside the game), a folder or an image file read by the
// hosted layer's own reader. Commands run through "%COMSPEC% /C" with
// CreateProcessW (win_process.h). Started alone (by a double click), the
// window stays open at the end until a key.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/hosted/drive_sources.h"
#include "platform/hosted/hosted_machine.h"
#include "platform/hosted/screen_fit.h"
#include "platform/windows/console_screen.h"
#include "platform/windows/console_session.h"
#include "platform/windows/win_process.h"

namespace zn::windows {

// The Windows system's file calls (windows_files.cpp).
std::unique_ptr<hosted::FilePrimitives> WindowsFiles();

// The Windows system's part of the source lookup: the CD it has for a
// letter is that drive's root, when the system has the drive.
class WindowsCdSystem final : public hosted::CdSystem {
 public:
  std::vector<std::string> Places(char letter) const override;
};

class WindowsMachine final : public hosted::HostedMachine {
 public:
  // Builds the machine for the console there is (or none); `cdOption`: the
  // CD of --cd, or null. Null with `error` set when the console window is
  // too small for any PC screen.
  static std::unique_ptr<WindowsMachine> Create(
      std::string& error, std::shared_ptr<const cdimage::CdSource> cdOption = nullptr);

  // Before any machine: in a console window of its own (the program is the
  // only one on it, its input the console), shows the key prompt and
  // waits for a key, so that what was written can be read before the
  // window closes; elsewhere does nothing.
  static void HoldOwnWindow();

  // A machine for the files only: no console is opened or changed.
  static std::unique_ptr<WindowsMachine> CreateWithoutConsole();

  bool EnvironmentEntry(uint16_t index, char* buffer, uint16_t size) override;
  // The key prompt's wait: a run that ends behind it waits for no other key.
  uint8_t FlushKeyboardAndWait() override;

 private:
  WindowsMachine(const pc::PcConfig& config, std::shared_ptr<const cdimage::CdSource> cdOption);

  // --- the hooks ---
  void Present() override;
  bool IsConsole(int handle) const override { return hasScreen_ && !session_.Redirected(handle); }
  bool HasKeyboard() const override { return hasScreen_ && !session_.Redirected(0); }
  void ReadKeys(int timeoutMs, std::vector<pc::PcKey>& keys) override;
  void Bell() override;
  size_t ReadStandardInput(uint8_t* buffer, size_t count) override;
  void WriteStandardOutput(const uint8_t* bytes, size_t count) override;
  long long MonotonicNs() const override { return windows::MonotonicNs(); }
  DosError RunCommand(const char* interpreter, const std::string& text,
                      uint16_t& returnCode) override;
  void GiveConsoleBack() override;
  void TakeConsoleAgain() override;
  void EndConsole() override;
  // In a window of its own: the key prompt behind the lines after the end,
  // so that they can be read before it closes.
  void HoldWindow(bool written) override;
  // Lines after the end (the notes of the files, a failure) to standard
  // error, in UTF-16 on a console.
  void WriteErrorLine(const std::string& line) override;

  // Reads the window's size anew and draws everything at the next presentation.
  void FollowWindow();

  ConsoleSession session_;
  ConsoleScreen screen_;
  hosted::ScreenView view_;
  Environment environment_;
  bool hasScreen_ = false;
  bool keyPromptAnswered_ = false;
  bool holdWindow_ = false;  // the run ends in a window of its own, with its keyboard
  bool invalid_ = true;  // everything is drawn at the next presentation
  uint32_t presented_ = 0;
  int windowRows_ = 25, windowColumns_ = 80;
};

}  // namespace zn::windows
