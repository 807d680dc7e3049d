// Scenario helpers: run znpatch, or a piece of the run-time, on a fresh
// simulated PC and read back what it left.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "patcher/znpatch.h"
#include "platform/sim/sim_machine.h"
#include "runtime/runtime.h"

namespace zn::test {

struct Outcome {
  int status = -1;       // the exit status, -1 when the run did not end
  bool starved = false;  // the program waited for keys the script did not have
  bool oldDos = false;
};

// Runs znpatch to its end.
Outcome RunZnpatchOn(sim::SimMachine& machine, const RunOptions& options = RunOptions());
// Starts the run-time as znpatch does, runs `body` in place of the menu and
// ends the program normally when it returns.
Outcome RunBody(sim::SimMachine& machine, const std::function<void(Runtime&)>& body);

// A row of the screen without its trailing blanks.
std::string Trimmed(const sim::SimMachine& machine, int row);
// "1" and seven blanks: a text repeated, for rows of box characters.
std::string Repeat(char c, int n);

// --- whole screens ---
// The screen's cells row by row, two bytes each (the character, then the
// attribute), as HARNESS.COM dumps DOSBox's screen.
std::string Cells(const sim::SimMachine& machine);
// A screen as text, to compare whole: every row without its trailing blanks
// and ended by a line feed, down to the last row that is not blank.
std::string Rows(const sim::SimMachine& machine);
std::string Rows(const std::string& cells, int columns = 80);
// One row (1-based) of such cells, without its trailing blanks.
std::string Trimmed(const std::string& cells, int row, int columns = 80);
// Rows written out by a test, in the form Rows() gives them.
std::string Lines(std::initializer_list<std::string> rows);

// Two screens given as rows compared: nothing when they are the same, else
// the rows that differ, numbered, "-" as expected and "+" as they are, with
// the two rows around them, in the screen's own glyphs. Rows missing at the
// end are blank rows.
std::string RowsDiff(const std::string& expected, const std::string& actual);
// In a test: EXPECT_ROWS(expected, Rows(m)), with RowsDiff on failure.
#define EXPECT_ROWS(expected, actual)                                            \
  switch (0)                                                                     \
  case 0:                                                                        \
  default:                                                                       \
    if (const std::string rowsDiff = ::zn::test::RowsDiff((expected), (actual)); \
        rowsDiff.empty()) {                                                      \
    } else                                                                       \
      ADD_FAILURE() << "the screens differ (- " #expected ", + " #actual "):\n" << rowsDiff

// A game file of `size` bytes, none of them equal to a byte of the patch.
std::string GameFile(size_t size);

// `size` bytes of a xorshift sequence from `seed` (not 0): no two sectors
// alike, so that a block read from the wrong place shows.
std::vector<uint8_t> Pattern(size_t size, uint32_t seed);

// The screen rows of the menu down to the prompt (trimmed), as code page
// 437 bytes; the farewell's three rows.
extern const std::string kMenuRows[10];
extern const std::string kFarewellRows[3];
// The key prompt after an error report or a break.
extern const std::string kKeyPrompt;
// As Lines: the menu above its prompt row (9 rows); the farewell (3 rows);
// the two rows and the empty one above the farewell when no restore
// happened.
std::string MenuLines();
std::string FarewellLines();
std::string NoDriveLines();

// `text` as one word of a shell command line (in single quotes).
std::string ShellQuoted(const std::string& text);

// A fresh folder under the system's temporary folder, in a parent folder of
// its own (so that nothing of others is one folder up), removed at the end.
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
  std::string parent_;
  std::string path_;
};

}  // namespace zn::test
