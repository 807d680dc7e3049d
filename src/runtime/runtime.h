// The run-time services of one run: the machine and every Part's state.
//
// A run owns one `Runtime`; nothing of it survives the run, so a test can
// create a fresh one per scenario. The modules reach each other through it.
#pragma once

#include "runtime/backup.h"
#include "runtime/cd_choice.h"
#include "runtime/console.h"
#include "runtime/files.h"
#include "runtime/frame.h"
#include "runtime/line_input.h"
#include "runtime/platform.h"

namespace zn {

class Runtime {
 public:
  explicit Runtime(Platform& platform)
      : pc(platform),
        frame(*this),
        console(*this),
        input(*this),
        files(*this),
        backup(*this),
        cdChoice(*this) {}
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  Platform& pc;
  Frame frame;
  Console console;
  LineInput input;
  Files files;
  Backup backup;
  CdChoice cdChoice;
};

}  // namespace zn
