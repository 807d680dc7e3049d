// znpatch in a Windows console.
#include <windows.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/hosted/run_program.h"
#include "platform/windows/console_session.h"
#include "platform/windows/win_files.h"
#include "platform/windows/windows_machine.h"

namespace {

// The Windows system's hooks of the program's steps.
class WindowsHooks final : public zn::hosted::ProgramHooks {
 public:
  bool WriteText(int handle, const std::string& text) override {
    return zn::windows::WriteStandardText(handle, text);
  }
  // A run that ends before the menu: in a console window of its own (a
  // double click, a shortcut) the window would close at once, so it stays
  // until a key, as at the end of a run.
  int EndEarly(int status) override {
    zn::windows::WindowsMachine::HoldOwnWindow();
    return status;
  }
  std::unique_ptr<zn::hosted::HostedMachine> CreateWithoutScreen() override {
    return zn::windows::WindowsMachine::CreateWithoutConsole();
  }
  std::unique_ptr<zn::hosted::HostedMachine> Create(
      std::string& error, std::shared_ptr<const zn::cdimage::CdSource> cd) override {
    return zn::windows::WindowsMachine::Create(error, std::move(cd));
  }
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(zn::windows::Utf8Of(argv[i]));
  WindowsHooks hooks;
  return zn::hosted::RunProgram(args, zn::hosted::HostSystem::Windows, ZNPATCH_VERSION, hooks);
}
