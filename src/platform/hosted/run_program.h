// The program's steps from its command line to its status, once for every
// hosted system: the options answered without a screen (usage, version,
// errors), the files' state for a script (--status), the CD of --cd opened,
// then the machine made and the run. A system's main gives its hooks (how
// it writes standard output and error, how it makes its machines, what it
// does before an answer and before the screen) and calls RunProgram.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cdimage/cd_source.h"
#include "platform/hosted/hosted_machine.h"
#include "platform/hosted/options.h"

namespace zn::hosted {

class ProgramHooks {
 public:
  virtual ~ProgramHooks() = default;

  // Writes all of `text` to standard output (1) or standard error (2);
  // false when it could not.
  virtual bool WriteText(int handle, const std::string& text) = 0;
  // Before an answer that draws nothing (the options', --status).
  virtual void BeforeAnswer() {}
  // A run that ends before the menu with `status`; returns the status.
  virtual int EndEarly(int status) { return status; }
  // A machine for the files only: no screen is opened or changed.
  virtual std::unique_ptr<HostedMachine> CreateWithoutScreen() = 0;
  // Before the machine with the screen is made.
  virtual void BeforeScreen() {}
  // The machine with the screen there is, `cd` the CD of --cd or null; null
  // with `error` set when it cannot be had.
  virtual std::unique_ptr<HostedMachine> Create(std::string& error,
                                                std::shared_ptr<const cdimage::CdSource> cd) = 0;
};

// Runs the program with the arguments after its name; returns the status
// when the run ends before the menu (a run that reached it ends through the
// machine's Terminate).
int RunProgram(const std::vector<std::string>& args, HostSystem system, const char* version,
               ProgramHooks& hooks);

}  // namespace zn::hosted
