/*
 * Builds the run-time, its services and the patcher as locals; StartProgram then runs the menu,
 * given the patcher as a plain pointer.
 */
#include "patcher/znpatch.h"

#include "patcher/patcher.h"
#include "runtime/runtime.h"

namespace zn {

void RunZnpatch(Platform& machine) {
  Runtime runtime(machine);
  Services services(runtime);
  Patcher patcher(services);
  runtime.frame.StartProgram([](void* p) { static_cast<Patcher*>(p)->MainMenu(); }, &patcher);
}

}  // namespace zn
