#include "scenario.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "patcher/znpatch.h"

namespace zn::test {

namespace {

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

}  // namespace

Outcome RunZnpatchOn(sim::SimMachine& machine) {
  return Guard([&] { RunZnpatch(machine); });
}

Outcome RunBody(sim::SimMachine& machine, const std::function<void(Runtime&)>& body) {
  return Guard([&] {
    Runtime runtime(machine);
    struct Context {
      Runtime& rt;
      const std::function<void(Runtime&)>& body;
    } context{runtime, body};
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

std::string GameFile(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(0x80 + i % 97);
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

TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "znpatch-test.XXXXXX").string();
  char* made = mkdtemp(&pattern[0]);
  path_ = made ? made : "";
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

void TempFolder::Write(const std::string& name, const std::string& bytes) const {
  std::filesystem::create_directories(std::filesystem::path(File(name)).parent_path());
  std::ofstream out(File(name), std::ios::binary);
  out << bytes;
}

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
