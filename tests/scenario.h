// Scenario helpers: run znpatch, or a piece of the run-time, on a fresh
// simulated PC and read back what it left.
#pragma once

#include <functional>
#include <string>

#include "platform/sim/sim_machine.h"
#include "runtime/runtime.h"

namespace zn::test {

struct Outcome {
  int status = -1;       // the exit status, -1 when the run did not end
  bool starved = false;  // the program waited for keys the script did not have
  bool oldDos = false;
};

// Runs znpatch to its end.
Outcome RunZnpatchOn(sim::SimMachine& machine);
// Starts the run-time as znpatch does, runs `body` in place of the menu and
// ends the program normally when it returns.
Outcome RunBody(sim::SimMachine& machine, const std::function<void(Runtime&)>& body);

// A row of the screen without its trailing blanks.
std::string Trimmed(const sim::SimMachine& machine, int row);
// "1" and seven blanks: a text repeated, for rows of box characters.
std::string Repeat(char c, int n);

// A game file of `size` bytes, none of them equal to a byte of the patch.
std::string GameFile(size_t size);

// The screen rows of the menu down to the prompt (trimmed), as code page
// 437 bytes; the farewell's three rows.
extern const std::string kMenuRows[10];
extern const std::string kFarewellRows[3];

// A fresh folder under the system's temporary folder, removed at the end.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  void Write(const std::string& name, const std::string& bytes) const;
  std::string Read(const std::string& name) const;
  bool Exists(const std::string& name) const;

 private:
  std::string path_;
};

}  // namespace zn::test
