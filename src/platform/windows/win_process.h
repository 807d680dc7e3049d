// Windows processes, the environment and the clock, as the hosted machine
// needs them.
//
// A command line runs as "interpreter /C text" through `CreateProcessW`, on
// the program's own console and with its standard handles; the caller gives
// the console back before and takes it again after (console_session.h). The
// environment is read once, at the start, entry by entry as DOS keeps it
// ("NAME=value", UTF-8; the per-drive entries that start with "=" are
// Windows' own and left out).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "platform/windows/win_errors.h"

namespace zn::windows {

struct CommandOutcome {
  bool started = false;
  WindowsError failure{WindowsError::Kind::Class, DosError::None, 0};  // when not started
  uint32_t exitCode = 0;  // when started: Windows' exit code of the command
};

// Runs `text` through `interpreter` with its /C switch and waits for it.
CommandOutcome RunCommand(const std::string& interpreter, const std::string& text);

// The system's command interpreter: %ComSpec%, or cmd.exe of the system folder.
std::string SystemInterpreter();

class Environment {
 public:
  void Load();
  size_t size() const { return entries_.size(); }
  // The entry at `index`; false past the last.
  bool Entry(size_t index, std::string& entry) const;

 private:
  std::vector<std::string> entries_;
};

// Nanoseconds of a clock that only goes forward (for the PC's timer ticks).
long long MonotonicNs();

}  // namespace zn::windows
