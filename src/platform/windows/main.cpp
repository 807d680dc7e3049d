// znpatch in a Windows console.
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "patcher/znpatch.h"
#include "platform/hosted/cd_images.h"
#include "platform/hosted/end_notes.h"
#include "platform/hosted/escaped_text.h"
#include "platform/hosted/options.h"
#include "platform/hosted/restore_marker.h"
#include "platform/windows/win_files.h"
#include "platform/windows/windows_machine.h"

#ifndef ZNPATCH_VERSION
#define ZNPATCH_VERSION "1.0.0"
#endif

namespace {

// Writes all of `text` to a standard handle as bytes; false when it could not.
bool WriteAll(DWORD which, const std::string& text) {
  HANDLE h = GetStdHandle(which);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return text.empty();
  size_t at = 0;
  while (at < text.size()) {
    DWORD n = 0;
    if (!WriteFile(h, text.data() + at, static_cast<DWORD>(text.size() - at), &n, nullptr) ||
        n == 0)
      return false;
    at += n;
  }
  return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(zn::windows::Utf8Of(argv[i]));
  zn::hosted::ParsedOptions options =
      zn::hosted::ParseOptions(args, zn::hosted::HostSystem::Windows, ZNPATCH_VERSION);
  if (!options.run) {
    bool written = WriteAll(STD_OUTPUT_HANDLE, options.out);
    WriteAll(STD_ERROR_HANDLE, zn::hosted::AnsweredErrors(options, written));
    return zn::hosted::AnsweredStatus(options, written);
  }
  std::shared_ptr<const zn::hosted::CdSource> cd;
  if (options.hasCd) {
    std::string why;
    cd = zn::hosted::OpenCd(options.cdPath, &why);
    if (!cd) {
      WriteAll(STD_ERROR_HANDLE,
               zn::hosted::EscapedText("znpatch: --cd " + options.cdPath + ": " + why) + "\n");
      for (const std::string& note : zn::hosted::TakeNotesAfterEnd())
        WriteAll(STD_ERROR_HANDLE, zn::hosted::EscapedText(note) + "\n");
      return 2;
    }
  }
  std::string error;
  std::unique_ptr<zn::windows::WindowsMachine> machine =
      zn::windows::WindowsMachine::Create(error, std::move(cd));
  if (!machine) {
    WriteAll(STD_ERROR_HANDLE, error + "\n");
    return 1;
  }
  if (zn::hosted::DataFileIncomplete())
    WriteAll(STD_ERROR_HANDLE, std::string(zn::hosted::kIncompleteNote) + "\n");
  zn::RunZnpatch(*machine);
}
