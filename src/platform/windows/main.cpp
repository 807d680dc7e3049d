// znpatch in a Windows console.
#include <windows.h>

#include <exception>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "cdimage/cd_images.h"
#include "patcher/znpatch.h"
#include "platform/hosted/end_notes.h"
#include "platform/hosted/escaped_text.h"
#include "platform/hosted/file_notes.h"
#include "platform/hosted/host_cd_files.h"
#include "platform/hosted/options.h"
#include "platform/hosted/restore_marker.h"
#include "platform/windows/console_session.h"
#include "platform/windows/win_files.h"
#include "platform/windows/windows_machine.h"

namespace {

using zn::windows::WriteStandardText;

// A run that ends before the menu: in a console window of its own (a double
// click, a shortcut) the window would close at once, so it stays until a
// key, as at the end of a run.
int EndEarly(int status) {
  zn::windows::WindowsMachine::HoldOwnWindow();
  return status;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(zn::windows::Utf8Of(argv[i]));
  zn::hosted::ParsedOptions options =
      zn::hosted::ParseOptions(args, zn::hosted::HostSystem::Windows, ZNPATCH_VERSION);
  if (!options.run) {
    bool written = WriteStandardText(1, options.out);
    WriteStandardText(2, zn::hosted::AnsweredErrors(options, written));
    return EndEarly(zn::hosted::AnsweredStatus(options, written));
  }
  if (options.showState) {
    // The files' state for a script: nothing drawn, nothing written.
    std::unique_ptr<zn::windows::WindowsMachine> files =
        zn::windows::WindowsMachine::CreateWithoutConsole();
    if (zn::hosted::DataFileIncomplete())
      WriteStandardText(2, std::string(zn::hosted::kIncompleteNote) + "\n");
    uint8_t rows = 0;
    zn::PatchState state = zn::CheckGameFiles(*files, rows);
    bool written = WriteStandardText(1, zn::hosted::StatusText(state, rows));
    // What was passed over, and why, as after a run.
    for (const std::string& note : zn::hosted::TakeNotesAfterEnd())
      WriteStandardText(2, zn::hosted::EscapedText(note) + "\n");
    if (written) return 0;
    WriteStandardText(2, "znpatch: cannot write to standard output\n");
    return 1;
  }
  std::shared_ptr<const zn::cdimage::CdSource> cd;
  if (options.hasCd) {
    std::string why;
    cd = zn::cdimage::OpenCd(zn::hosted::HostCdFiles(), options.cdPath, &why);
    if (!cd) {
      WriteStandardText(
          2, zn::hosted::EscapedText("znpatch: --cd " + options.cdPath + ": " + why) + "\n");
      for (const std::string& note : zn::hosted::TakeNotesAfterEnd())
        WriteStandardText(2, zn::hosted::EscapedText(note) + "\n");
      return EndEarly(2);
    }
  }
  std::string error;
  std::unique_ptr<zn::windows::WindowsMachine> machine =
      zn::windows::WindowsMachine::Create(error, std::move(cd));
  if (!machine) {
    WriteStandardText(2, error + "\n");
    return EndEarly(1);
  }
  if (zn::hosted::DataFileIncomplete())
    WriteStandardText(2, std::string(zn::hosted::kIncompleteNote) + "\n");
  // Whatever the run throws ends it here, with the console given back.
  try {
    zn::RunOptions run;
    run.patchWithoutBackup = options.withoutBackup;
    zn::RunZnpatch(*machine, run);
  } catch (const std::bad_alloc&) {
    machine->Abandon("out of memory");
  } catch (const std::exception& e) {
    machine->Abandon(e.what());
  }
  return 1;
}
