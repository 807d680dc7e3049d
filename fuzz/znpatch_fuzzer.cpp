// The whole program on the simulated PC, fed any keys and any files: no
// sanitizer report; local.mix only ever holds the bytes it had, those bytes
// patched, the CD's bytes, or those patched; no file is left open.
//
// The input: which files are there (local.mix, long enough or short, the
// CD's file, the command interpreter), faults that stop the patch at its
// first call, the file contents, then the keys (see fuzz_input.h) or the
// bytes of a redirected standard input.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "base/ascii.h"
#include "fuzz_input.h"
#include "patcher/znpatch.h"
#include "scenario.h"

namespace {

namespace fs = std::filesystem;
using zn::sim::SimMachine;

constexpr size_t kGameFileMinimum = 66832;

// A file of `size` bytes that differs with `seed`.
std::string Contents(size_t size, uint8_t seed) {
  std::string bytes(size, '\0');
  uint32_t x = 0x9E3779B9u * (seed + 1u);
  for (size_t i = 0; i < size; ++i) {
    x = x * 1664525u + 1013904223u;
    bytes[i] = static_cast<char>(x >> 24);
  }
  return bytes;
}

// The six rows of the patch, as the menu's answer 1 writes them.
std::string Patched(std::string bytes) {
  static const std::pair<size_t, const char*> kRows[] = {
      {65221, "Farmer "},  {65720, " Infantry"}, {66003, "Infantry"},
      {66021, "Infantry"}, {66089, "   "},       {66819, "Kaserne      "}};
  if (bytes.size() < kGameFileMinimum) return bytes;
  for (const auto& row : kRows)
    bytes.replace(row.first, std::string(row.second).size(), row.second);
  return bytes;
}

// The folders of drive C: (the game's) and D: (the CD), made once and
// emptied before every run.
struct Drives {
  zn::test::TempFolder root;
  std::string c = root.File("c"), d = root.File("d");
  void Clear() {
    for (const std::string& folder : {c, d}) {
      fs::remove_all(folder);
      fs::create_directories(folder);
    }
  }
};

// The one local.mix of the game's folder, whatever the case of its name.
bool ReadGameFile(const std::string& folder, std::string& bytes, int& count) {
  count = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    zn::ascii::ToLower(name);
    if (name != "local.mix") continue;
    ++count;
    FILE* f = std::fopen(entry.path().c_str(), "rb");
    if (!f) return false;
    bytes.clear();
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
    std::fclose(f);
  }
  return count > 0;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  FILE* f = std::fopen(path.c_str(), "wb");
  FUZZ_CHECK(f != nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Drives drives;
  drives.Clear();

  zn::fuzz::Input in(data, size);
  uint8_t files = in.Byte(), faults = in.Byte(), sizes = in.Byte(), group = in.Byte() & 15;
  std::string keys = in.Rest();

  bool gameFile = !(files & 1), longEnough = !(files & 2), cdFile = !(files & 4);
  bool interpreter = !(files & 8);
  std::string original;
  if (gameFile) {
    size_t length = longEnough ? kGameFileMinimum + (sizes & 15) * 97 : (sizes & 15) * 4441u;
    original = Contents(length, static_cast<uint8_t>(sizes >> 4));
    WriteFile(drives.c + ((files & 0x80) ? "/LOCAL.MIX" : "/local.mix"), original);
  }
  std::string cd =
      Contents(kGameFileMinimum + (sizes >> 4) * 31u, static_cast<uint8_t>(sizes ^ 0x5A));
  if (cdFile) WriteFile(drives.d + "/install/LOCAL.MIX", cd);
  if (interpreter) WriteFile(drives.c + "/COMMAND.COM", "stand-in");

  SimMachine m;
  m.idleLimit = 50;
  m.MountDrive('C', drives.c);
  m.MountDrive('D', drives.d);
  m.child = SimMachine::CopyingInterpreter();
  if (files & 0x10) {
    m.RedirectInput(keys);
  } else {
    zn::fuzz::TypeKeys(m, keys, group);
  }
  if (files & 0x20) m.RedirectOutput();
  if (faults & 0x01) m.faults.readOnly.insert("LOCAL.MIX");
  if (faults & 0x02) m.faults.sharingViolation = true;
  if (faults & 0x04) m.faults.writeProtected = true;
  if (faults & 0x08) m.faults.driveNotReady = true;
  if (faults & 0x10) m.faults.printerFails = true;
  if (faults & 0x20) m.memory.failGrowBack = true;
  if (faults & 0x40) {
    auto copy = m.child.run;
    m.child.run = [copy](SimMachine& machine, const std::string& text) {
      copy(machine, text);
      machine.memory.arenaDestroyed = true;  // DOS's memory chain goes bad meanwhile
    };
  }

  zn::test::RunZnpatchOn(m);
  FUZZ_CHECK(m.openHandles() == 0);

  std::string now;
  int names = 0;
  bool present = ReadGameFile(drives.c, now, names);
  FUZZ_CHECK(names <= 1);
  if (!present) {
    FUZZ_CHECK(!gameFile);
  } else {
    bool known = now == cd || now == Patched(cd);
    if (gameFile) known = known || now == original || now == Patched(original);
    FUZZ_CHECK(known);
  }
  return 0;
}
