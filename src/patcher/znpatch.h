// The program's entry: one run of znpatch on a machine.
#pragma once

#include "runtime/platform.h"

namespace zn {

// Starts the run-time services on the machine and runs the menu; returns
// only as the machine's `Terminate` does.
[[noreturn]] void RunZnpatch(Platform& machine);

}  // namespace zn
