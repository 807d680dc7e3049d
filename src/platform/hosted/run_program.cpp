#include "platform/hosted/run_program.h"

#include <exception>
#include <new>
#include <utility>

#include "cdimage/cd_images.h"
#include "patcher/znpatch.h"
#include "platform/hosted/end_notes.h"
#include "platform/hosted/escaped_text.h"
#include "platform/hosted/file_notes.h"
#include "platform/hosted/host_cd_files.h"
#include "platform/hosted/restore_marker.h"

namespace zn::hosted {

namespace {

// What was passed over, and why, one line each on standard error (each
// name from outside in them escaped where it entered).
void WriteNotesAfterEnd(ProgramHooks& hooks) {
  for (const std::string& note : TakeNotesAfterEnd()) hooks.WriteText(2, note + "\n");
}

// A local.mix that a restore left incomplete is named before anything else.
void WriteIncompleteNote(ProgramHooks& hooks) {
  if (DataFileIncomplete()) hooks.WriteText(2, std::string(kIncompleteNote) + "\n");
}

// The files' state for a script: nothing drawn, nothing written.
int ShowState(ProgramHooks& hooks) {
  std::unique_ptr<HostedMachine> files = hooks.CreateWithoutScreen();
  WriteIncompleteNote(hooks);
  uint8_t rows = 0;
  PatchState state = CheckGameFiles(*files, rows);
  bool written = hooks.WriteText(1, StatusText(state, rows));
  // What was passed over, and why, as after a run.
  WriteNotesAfterEnd(hooks);
  if (written) return 0;
  hooks.WriteText(2, "znpatch: cannot write to standard output\n");
  return 1;
}

}  // namespace

int RunProgram(const std::vector<std::string>& args, HostSystem system, const char* version,
               ProgramHooks& hooks) {
  ParsedOptions options = ParseOptions(args, system, version);
  if (!options.run) {
    hooks.BeforeAnswer();
    bool written = hooks.WriteText(1, options.out);
    hooks.WriteText(2, AnsweredErrors(options, written));
    return hooks.EndEarly(AnsweredStatus(options, written));
  }
  if (options.showState) {
    hooks.BeforeAnswer();
    return ShowState(hooks);
  }
  std::shared_ptr<const cdimage::CdSource> cd;
  if (options.hasCd) {
    std::string why;
    cd = cdimage::OpenCd(HostCdFiles(), options.cdPath, &why);
    if (!cd) {
      hooks.WriteText(2, "znpatch: --cd " + EscapedText(options.cdPath) + ": " + why + "\n");
      WriteNotesAfterEnd(hooks);
      return hooks.EndEarly(2);
    }
  }
  hooks.BeforeScreen();
  std::string error;
  std::unique_ptr<HostedMachine> machine = hooks.Create(error, std::move(cd));
  if (!machine) {
    hooks.WriteText(2, error + "\n");
    return hooks.EndEarly(1);
  }
  WriteIncompleteNote(hooks);
  // Whatever the run throws ends it here, with the screen given back.
  try {
    RunOptions run;
    run.patchWithoutBackup = options.withoutBackup;
    RunZnpatch(*machine, run);
  } catch (const std::bad_alloc&) {
    machine->Abandon("out of memory");
  } catch (const std::exception& e) {
    machine->Abandon(e.what());
  }
  return 1;
}

}  // namespace zn::hosted
