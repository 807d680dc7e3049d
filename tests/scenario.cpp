/*
 * Runs the patcher, or a single function, on a simulated PC and turns what is left on its screen
 * into text that tests compare. A run ends by exception, and one wrapper turns that into an
 * Outcome. The screen is first dumped as raw cells and then cut into trimmed rows, so a dump from
 * elsewhere takes the same path as the simulated machine. Expected screens are built from shared
 * row constants in the same form, and a row-by-row diff explains a mismatch. The rest supplies
 * test data, shell quoting and a temporary folder that lives as long as its object.
 */
#include "scenario.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "base/utf8.h"
#include "patcher/znpatch.h"
#include "platform/hosted/cp437.h"

namespace zn::test {

namespace {

// Only the two simulator exceptions are caught; others reach the test. A run that returns without
// throwing keeps status -1.
Outcome Guard(const std::function<void()>& run) {
  Outcome outcome;
  try {
    run();
  } catch (const sim::SimExit& exit) {
    outcome.status = exit.status;
    outcome.oldDos = exit.oldDos;
  } catch (const sim::SimStarved&) {
    outcome.starved = true;
  }
  return outcome;
}

// Empty rows at the end are dropped, so "a\n\nb\n\n" gives "a", "", "b", and a missing last line
// feed makes no difference.
std::vector<std::string> SplitRows(const std::string& text) {
  std::vector<std::string> rows;
  for (size_t start = 0; start < text.size();) {
    size_t end = std::min(text.find('\n', start), text.size());
    rows.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  return rows;
}

// A row as the screen shows it, in UTF-8: box lines as lines, control codes
// as their pictures.
std::string Shown(const std::string& row) {
  std::string text;
  // The cast keeps bytes from 0x80 up from becoming negative where char is signed.
  for (char c : row) utf8::Append(text, hosted::GlyphOf(static_cast<uint8_t>(c)));
  return text;
}

// "-  12 |text": the mark, the 1-based row and the row.
std::string Numbered(char mark, size_t index, const std::string& row) {
  std::string number = std::to_string(index + 1);
  return std::string(1, mark) + std::string(number.size() < 3 ? 3 - number.size() : 0, ' ') +
         number + " |" + Shown(row) + "\n";
}

}  // namespace

Outcome RunZnpatchOn(sim::SimMachine& machine, const RunOptions& options) {
  return Guard([&] { RunZnpatch(machine, options); });
}

Outcome RunBody(sim::SimMachine& machine, const std::function<void(Runtime&)>& body) {
  return Guard([&] {
    Runtime runtime(machine);
    struct Context {
      Runtime& rt;
      const std::function<void(Runtime&)>& body;
    } context{runtime, body};
    // StartProgram takes a plain function and a pointer, so the lambda captures nothing and
    // reaches the run-time and the body through context, which lives on this stack frame.
    runtime.frame.StartProgram(
        [](void* p) {
          auto* c = static_cast<Context*>(p);
          c->body(c->rt);
        },
        &context);
  });
}

std::string Trimmed(const sim::SimMachine& machine, int row) {
  std::string s = machine.Row(row);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::string Cells(const sim::SimMachine& machine) {
  const pc::PcModel& pc = machine.pc();
  std::string bytes;
  for (uint8_t row = 0; row < pc.rows(); ++row) {
    for (uint8_t column = 0; column < pc.columns(); ++column) {
      uint16_t cell = pc.Cell(row, column);
      bytes.push_back(static_cast<char>(cell & 0xFF));
      bytes.push_back(static_cast<char>(cell >> 8));
    }
  }
  return bytes;
}

std::string Rows(const sim::SimMachine& machine) {
  return Rows(Cells(machine), machine.pc().columns());
}

std::string Rows(const std::string& cells, int columns) {
  const size_t width = 2 * static_cast<size_t>(columns);
  std::string rows, blankRows;  // blank rows count only when text follows them
  // An incomplete row at the end of the cells is ignored.
  for (size_t at = 0; at + width <= cells.size(); at += width) {
    std::string row;
    for (size_t i = at; i < at + width; i += 2) row.push_back(cells[i]);
    // On a blank row the search gives npos, and adding 1 wraps to 0, so the whole row is erased.
    row.erase(row.find_last_not_of(' ') + 1);
    if (row.empty()) {
      blankRows += "\n";
    } else {
      rows += blankRows + row + "\n";
      blankRows.clear();
    }
  }
  return rows;
}

std::string Trimmed(const std::string& cells, int row, int columns) {
  const size_t width = 2 * static_cast<size_t>(columns);
  const size_t at = static_cast<size_t>(row - 1) * width;
  // Row 3 of 80 columns starts at byte 320. A row beyond the cells gives an empty text; row must
  // be at least 1, since the offset is unsigned.
  std::string text = at + width <= cells.size() ? Rows(cells.substr(at, width), columns) : "";
  if (!text.empty()) text.pop_back();  // its line feed
  return text;
}

std::string Lines(std::initializer_list<std::string> rows) {
  std::string text;
  for (const std::string& row : rows) text += row + "\n";
  return text;
}

std::string MenuLines() {
  std::string text;
  // Stops before index 9, the prompt row, which a test adds with whatever follows the prompt.
  for (int i = 0; i < 9; ++i) text += kMenuRows[i] + "\n";
  return text;
}

std::string FarewellLines() {
  return Lines({kFarewellRows[0], kFarewellRows[1], kFarewellRows[2]});
}

std::string NoDriveLines() {
  return Lines({"Laufwerk konnte nicht gefunden werden!",
                "Kopieren sie bitte die Datei LOCAL.MIX manuell in das Z&N-Verzeichnis", ""});
}

std::string RowsDiff(const std::string& expected, const std::string& actual) {
  const std::vector<std::string> want = SplitRows(expected), got = SplitRows(actual);
  const size_t count = std::max(want.size(), got.size());
  auto row = [](const std::vector<std::string>& rows, size_t i) {
    return i < rows.size() ? rows[i] : std::string();
  };
  std::vector<bool> differs(count);
  // Worked out for all rows first, because the loop below also looks ahead for differences.
  for (size_t i = 0; i < count; ++i) differs[i] = row(want, i) != row(got, i);
  // Each differing row with the two rows around it; "..." for rows left out.
  constexpr size_t kAround = 2;
  std::string diff;
  size_t next = 0;  // the first row not shown yet
  for (size_t i = 0; i < count; ++i) {
    bool near = false;
    // The test against kAround keeps the unsigned start from wrapping. If only row 10 differs,
    // rows 8 to 12 are shown.
    for (size_t j = i > kAround ? i - kAround : 0; j < count && j <= i + kAround; ++j) {
      near = near || differs[j];
    }
    if (!near) continue;
    if (i > next) diff += "   ...\n";
    next = i + 1;
    if (!differs[i]) {
      diff += Numbered(' ', i, row(got, i));
      continue;
    }
    const std::string a = row(want, i), b = row(got, i);
    size_t column = 0;
    while (column < a.size() && column < b.size() && a[column] == b[column]) ++column;
    // The blank prefix is as wide as Numbered's for up to three digits, so the caret stands under
    // the first differing glyph, or just past the shorter row.
    diff += Numbered('-', i, a) + Numbered('+', i, b) + "     |" + std::string(column, ' ') +
            "^ column " + std::to_string(column + 1) + "\n";
  }
  // Equal screens must give an empty text, which EXPECT_ROWS takes as success.
  if (next < count && !diff.empty()) diff += "   ...\n";
  return diff;
}

std::string GameFile(size_t size) {
  std::string bytes(size, '\0');
  // Values run from 0x80 to 0xE0. The period 97 shares no factor with 512, so neighbouring sectors
  // start differently: offset 512 holds 0x9B.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(0x80 + i % 97);
  return bytes;
}

std::vector<uint8_t> Pattern(size_t size, uint32_t seed) {
  std::vector<uint8_t> bytes(size);
  uint32_t state = seed;
  for (uint8_t& b : bytes) {
    // Shifts and exclusive-ors keep a zero state at zero, hence the nonzero seed.
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    b = static_cast<uint8_t>(state);
  }
  return bytes;
}

std::string Repeat(char c, int n) { return std::string(static_cast<size_t>(n), c); }

const std::string kMenuRows[10] = {
    "\xDA" + Repeat('\xC4', 46) + "\xBF",
    "\xB3 Z&N-PATCHER V.1.0 for Z&N-Version 1.07 (dt.) \xB3",
    "\xB3 Deutsch-Englisch-Umstellung der Spieltexte   \xB3",
    "\xC0" + Repeat('\xC4', 46) + "\xD9",
    "",
    "1=Z&N patchen (German to English)",
    "2=Patchvorgang rueckgaengig machen",
    "3=Programm verlassen",
    "",
    "Eingabe:",
};

const std::string kFarewellRows[3] = {
    Repeat(' ', 12) + "\xDA" + Repeat('\xC4', 42) + "\xBF",
    Repeat(' ', 12) + "\xB3  Auf Wiedersehen und viel Spa\xE1 mit Z&N!  \xB3",
    Repeat(' ', 12) + "\xC0" + Repeat('\xC4', 42) + "\xD9",
};

// Split after \x81 because a hex escape takes every hex digit that follows, and the "c" would
// become part of it.
const std::string kKeyPrompt =
    "Beliebige Taste zum Fortsetzen dr\x81"
    "cken";

std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  // A quote closes the word, adds an escaped quote and opens it again: a'b becomes 'a'\''b'.
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The folder lies inside a parent of its own: the program looks one folder
// up for CD images, and what others left in the system's temporary folder
// must never be found there.
TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "znpatch-test.XXXXXX").string();
  // mkdtemp writes the chosen name into the pattern itself, so it needs a writable buffer. If
  // either folder cannot be made, path() stays empty.
  char* made = mkdtemp(&pattern[0]);
  if (!made) return;
  parent_ = made;
  chmod(made, 0755);  // a test's other users reach into the folder
  std::string folder = parent_ + "/folder";
  if (mkdir(folder.c_str(), 0700) == 0) path_ = folder;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  // A test may have taken away its own rights to the folder, and without them the entries inside
  // could not be removed. Errors are ignored, as a destructor should not throw.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(parent_, ignored);
}

void TempFolder::Write(const std::string& name, const std::string& bytes) const {
  // The name may contain subfolders, which are made as needed.
  std::filesystem::create_directories(std::filesystem::path(File(name)).parent_path());
  std::ofstream out(File(name), std::ios::binary);
  out << bytes;
}

// A file that cannot be opened reads as empty; Exists tells a missing file from an empty one.
std::string TempFolder::Read(const std::string& name) const {
  std::ifstream in(File(name), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool TempFolder::Exists(const std::string& name) const {
  return access(File(name).c_str(), F_OK) == 0;
}

}  // namespace zn::test
