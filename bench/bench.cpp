// Benchmarks (not tests): printing on the simulated PC, the bytes the
// terminal backend sends, the time to the first menu, the patch against dd,
// and the restore's copy against cp.
//
// Run: build/default/bench/znpatch_bench (from the top of the source tree).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/posix/posix_machine.h"
#include "platform/posix/terminal.h"
#include "platform/sim/sim_machine.h"
#include "runtime/runtime.h"

// posix_spawnp takes the child's environment as an argument. Spawn passes this process's own,
// including whatever the benchmarks have changed with setenv.
extern char** environ;

namespace zn {
namespace {

// The path is made absolute because Spawn changes to another folder before it starts the program,
// where a relative path would no longer lead to it. When realpath finds no such file, the bare
// name is left for posix_spawnp to look up in PATH.
std::string ProgramPath() {
  const char* p = std::getenv("ZNPATCH");
  char full[4096];
  return realpath(p ? p : "build/default/znpatch", full) ? full : "znpatch";
}

std::string TempFolder() {
  char pattern[] = "/tmp/znpatch-bench.XXXXXX";
  return mkdtemp(pattern);
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Runs a command with `input` on its standard input and its output thrown
// away; returns the exit status.
int Spawn(const std::vector<std::string>& args, const std::string& folder,
          const std::string& input) {
  int in[2];
  if (pipe(in) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The actions run in the child in the order they are added. The child must close its copy of the
  // pipe's write end, or it would itself keep its standard input from ever ending.
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_addclose(&actions, in[1]);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  // The result is an error number, not -1 with errno. On failure pid is not usable, which is why
  // the write and the wait below depend on error being 0.
  int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  if (error == 0 && !input.empty()) {
    ssize_t ignored = write(in[1], input.data(), input.size());
    (void)ignored;
  }
  // This comes before the wait: a child that reads to the end of its input would otherwise never
  // finish, and waitpid would block forever.
  close(in[1]);
  // This is the raw wait status: 0 means a normal exit with code 0, while exit code 1 shows as
  // 256. It stays -1 when the program could not be started.
  int status = -1;
  if (error == 0) waitpid(pid, &status, 0);
  return status;
}

void WriteFile(const std::string& path, size_t size) {
  std::ofstream out(path, std::ios::binary);
  std::string block(65536, '\x80');
  // The last block is cut to what remains: a size of 70000 gives one write of 65536 bytes and one
  // of 4464.
  for (size_t done = 0; done < size; done += block.size())
    out.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), size - done)));
}

// --- the simulated PC ---

void BM_PrintFullScreen(benchmark::State& state) {
  sim::SimMachine machine;
  Runtime rt(machine);
  rt.console.Start();
  std::string line(80, 'x');
  TextRef text{line.data(), 80};
  for (auto _ : state) {
    for (int row = 0; row < 24; ++row) rt.console.PrintLine(text);
  }
  // One item is one printed line, so the reported rate is lines per second, with 24 lines to each
  // pass.
  state.SetItemsProcessed(state.iterations() * 24);
}
BENCHMARK(BM_PrintFullScreen);

// --- the terminal backend on a pseudo-terminal ---

const char* const kMenuRows[] = {
    "\xDA\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "\xC4\xBF",
    "\xB3 Z&N-PATCHER V.1.0 for Z&N-Version 1.07 (dt.) \xB3",
    "\xB3 Deutsch-Englisch-Umstellung der Spieltexte   \xB3",
    "\xC0\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "\xC4\xD9",
    "",
    "1=Z&N patchen (German to English)",
    "2=Patchvorgang rueckgaengig machen",
    "3=Programm verlassen",
    ""};

// Draws the menu into the model as the program does.
void DrawMenu(Runtime& rt) {
  rt.console.ClearScreen();
  for (const char* row : kMenuRows)
    rt.console.PrintLine(TextRef{row, static_cast<uint16_t>(strlen(row))});
  rt.console.PrintText("Eingabe: "_t);
}

// The menu's visible text in UTF-8 (its box characters take 3 bytes).
double VisibleUtf8() {
  double bytes = 9;  // "Eingabe: "
  for (const char* row : kMenuRows) {
    // The cast matters where char is signed: 0xC4 would be negative there and count as 1. The
    // title row has 46 ASCII characters between two bars, so it adds 46 + 2 * 3 = 52.
    for (const char* c = row; *c; ++c) bytes += static_cast<unsigned char>(*c) >= 0x80 ? 3 : 1;
  }
  return bytes;
}

// Counts and discards what the terminal side has written, until nothing arrives for 50 ms or the
// read fails. A call that ends by silence therefore costs at least 50 ms, which goes into the time
// of the benchmark around it.
size_t Drain(int master) {
  size_t total = 0;
  char buffer[65536];
  for (;;) {
    struct pollfd p {
      master, POLLIN, 0
    };
    if (poll(&p, 1, 50) <= 0) break;
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    total += static_cast<size_t>(n);
  }
  return total;
}

void BM_TerminalBytesForTheMenu(benchmark::State& state) {
  setenv("TERM", "xterm-256color", 0);  // unless TERM names another
  // Both keep the values of the last pass; they are not summed or averaged over the iterations.
  size_t first = 0, again = 0;
  for (auto _ : state) {
    int master, slave;
    char name[256];
    struct winsize size {
      25, 80, 0, 0
    };
    if (openpty(&master, &slave, name, nullptr, &size) != 0) {
      state.SkipWithError("no pseudo-terminal");
      return;
    }
    sim::SimMachine machine;
    Runtime rt(machine);
    rt.console.Start();
    {
      // The terminal opens the pseudo-terminal by its name, and its block ends before slave and
      // master are closed, so it never outlives the device it draws on.
      posix::Terminal terminal;
      terminal.Open(name);
      terminal.Start(false);
      Drain(master);  // the start's own bytes
      DrawMenu(rt);
      terminal.Present(machine.pc());
      // Only the bytes of the first Present are counted here, since the drain before it emptied
      // the master.
      first = Drain(master);
      DrawMenu(rt);  // the menu drawn again: the same cells
      terminal.Present(machine.pc());
      again = Drain(master);
      terminal.End(10, 0);
    }
    close(slave);
    close(master);
  }
  const double visible = VisibleUtf8();
  state.counters["bytes_first"] = static_cast<double>(first);
  state.counters["bytes_redraw"] = static_cast<double>(again);
  state.counters["visible_utf8"] = visible;
  // The visible text alone would give 1; what lies above that is the cost of cursor moves, colours
  // and other control sequences.
  state.counters["ratio_first"] = first / visible;
}
BENCHMARK(BM_TerminalBytesForTheMenu)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_StartToFirstMenu(benchmark::State& state) {
  std::string program = ProgramPath();
  for (auto _ : state) {
    // The clock starts before the fork, so the result includes creating the process and loading
    // the program.
    auto start = std::chrono::steady_clock::now();
    int master;
    struct winsize size {
      25, 80, 0, 0
    };
    pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid == 0) {
      setenv("TERM", "xterm-256color", 0);  // unless TERM names another
      execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
      // Reached only when execl fails. _exit leaves out the exit handlers and stream buffers
      // copied from the benchmark process, which must run only in the parent.
      _exit(127);
    }
    std::string seen;
    char buffer[4096];
    // The whole output so far is searched, not just the latest piece, because a read may end
    // inside the word: "Ein" and then "gabe:" still match.
    while (seen.find("Eingabe:") == std::string::npos) {
      struct pollfd p {
        master, POLLIN, 0
      };
      if (poll(&p, 1, 2000) <= 0) break;
      ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) break;
      seen.append(buffer, static_cast<size_t>(n));
    }
    // Taken before the program is stopped, so its shutdown is not measured. UseManualTime below
    // makes this the reported time.
    state.SetIterationTime(Seconds(start));
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    close(master);
  }
}
BENCHMARK(BM_StartToFirstMenu)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

// --- the patch and the restore ---

void BM_PatchAgainstDd(benchmark::State& state) {
  std::string folder = TempFolder();
  WriteFile(folder + "/local.mix", 1 << 20);
  // With bs=1, seek counts bytes, and conv=notrunc keeps the rest of the file. The last write ends
  // at 66819 + 13 = 66832, well inside the 1 MB file.
  const std::string script =
      "printf 'Farmer ' | dd of=local.mix bs=1 seek=65221 conv=notrunc status=none;"
      "printf ' Infantry' | dd of=local.mix bs=1 seek=65720 conv=notrunc status=none;"
      "printf 'Infantry' | dd of=local.mix bs=1 seek=66003 conv=notrunc status=none;"
      "printf 'Infantry' | dd of=local.mix bs=1 seek=66021 conv=notrunc status=none;"
      "printf '   ' | dd of=local.mix bs=1 seek=66089 conv=notrunc status=none;"
      "printf 'Kaserne      ' | dd of=local.mix bs=1 seek=66819 conv=notrunc status=none";
  double patch = 0, dd = 0;
  std::string program = ProgramPath();
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    // The input picks menu item 1, and the pipe then ends. The time covers the whole process, from
    // its start to its exit.
    if (Spawn({program}, folder, "1\n") != 0) state.SkipWithError("the patch failed");
    patch += Seconds(start);
    start = std::chrono::steady_clock::now();
    // One shell starts dd six times, so this side pays for several processes where znpatch needs
    // one.
    Spawn({"sh", "-c", script}, folder, "");
    dd += Seconds(start);
  }
  // The sums are in seconds: 0.08 s over 20 passes would show as 4 ms. A ratio below 1 means that
  // znpatch was faster.
  state.counters["znpatch_ms"] = 1000 * patch / state.iterations();
  state.counters["dd_script_ms"] = 1000 * dd / state.iterations();
  state.counters["ratio"] = patch / dd;
  std::string cleanup = "rm -rf " + folder;
  if (std::system(cleanup.c_str()) != 0) state.SkipWithError("cleanup");
}
BENCHMARK(BM_PatchAgainstDd)->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_RestoreCopyAgainstCp(benchmark::State& state) {
  std::string folder = TempFolder();
  WriteFile(folder + "/source.mix", 64u << 20);
  WriteFile(folder + "/local.mix", 70000);
  char here[4096];
  std::string previous = getcwd(here, sizeof here) ? here : "/";
  double copy = 0, cp = 0;
  for (auto _ : state) {
    // The copy goes into the process's current folder, so the process itself has to move there and
    // back in each pass.
    if (chdir(folder.c_str()) != 0) break;
    // Makes the bench folder drive D, so that d:\source.mix names the 64 MB file written above.
    setenv("ZNPATCH_DRIVE_D", folder.c_str(), 1);
    auto machine = posix::PosixMachine::CreateWithoutTerminal();
    // Creating the machine is left out of the time; only the copy is measured.
    auto start = std::chrono::steady_clock::now();
    machine->CopyIntoCurrentFolder("d:\\source.mix");
    copy += Seconds(start);
    if (chdir(previous.c_str()) != 0) break;
    // cp, with the same flush to disk that the copy does.
    start = std::chrono::steady_clock::now();
    // The time of this side also includes starting the shell, cp and sync.
    Spawn({"sh", "-c", "cp source.mix copy.mix && sync copy.mix"}, folder, "");
    cp += Seconds(start);
  }
  // The environment belongs to the whole process, so the setting would otherwise reach whatever
  // runs after this benchmark.
  unsetenv("ZNPATCH_DRIVE_D");
  state.counters["copy_ms"] = 1000 * copy / state.iterations();
  state.counters["cp_ms"] = 1000 * cp / state.iterations();
  state.counters["ratio"] = copy / cp;
  std::string cleanup = "rm -rf " + folder;
  if (std::system(cleanup.c_str()) != 0) state.SkipWithError("cleanup");
}
BENCHMARK(BM_RestoreCopyAgainstCp)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zn

// A main of its own, rather than the library's, lets the locale be set before any benchmark runs.
// Initialize then takes the library's own options out of argv.
int main(int argc, char** argv) {
  // The terminal backend draws in UTF-8, as znpatch's main sets it up.
  std::setlocale(LC_ALL, "C.UTF-8");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
