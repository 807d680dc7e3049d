/*
 * Both entries build a fresh runtime, its services and a patcher on the caller's machine; one
 * starts the menu through the runtime's frame, the other only asks for the patch state.
 */
#include "patcher/znpatch.h"

#include "patcher/patcher.h"
#include "runtime/runtime.h"

namespace zn {

void RunZnpatch(Platform& machine, const RunOptions& options) {
  Runtime runtime(machine);
  Services services(runtime);
  Patcher patcher(services, options.patchWithoutBackup);
  runtime.frame.StartProgram([](void* p) { static_cast<Patcher*>(p)->MainMenu(); }, &patcher);
}

PatchState CheckGameFiles(Platform& machine, uint8_t& rows) {
  rows = Patcher::kPatchRows;
  Runtime runtime(machine);
  Services services(runtime);
  Patcher patcher(services);
  return patcher.CheckDataFile();
}

}  // namespace zn
