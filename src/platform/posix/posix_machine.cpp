#include "platform/posix/posix_machine.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/hosted/host_folder.h"
#include "platform/posix/replace_file.h"

extern char** environ;

namespace zn::posix {
namespace {

constexpr int kEscapeWaitMs = 40;  // what follows an Esc of a sequence comes sooner

long long NowNs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

void OnFatalSignal(int sig) {
  RemoveTemporaryFile();  // of a restore under way
  Terminal::RestoreFromSignal();
  signal(sig, SIG_DFL);
  raise(sig);
}

void InstallSignalHandlers() {
  const int kSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGSEGV,
                          SIGBUS,  SIGFPE, SIGILL, SIGABRT};
  for (int sig : kSignals) {
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = OnFatalSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
  }
}

// A write into a pipe whose reader has gone is a failed write, as any other:
// SIGPIPE is caught by a handler that does nothing (not ignored, so that a
// command the program runs starts with SIGPIPE as usual).
void OnBrokenPipe(int) {}

// Job control and the terminal's size. The handlers only note the signal
// and wake the machine's wait through a pipe; the machine acts on it in its
// own flow (`ActOnSignals`). Installed before curses starts, so that curses
// installs no handlers of its own, and set back at the end.
volatile sig_atomic_t g_stopRequested = 0;
volatile sig_atomic_t g_continued = 0;
volatile sig_atomic_t g_resized = 0;
int g_wakePipe[2] = {-1, -1};

void OnJobSignal(int sig) {
  int saved = errno;
  if (sig == SIGTSTP) g_stopRequested = 1;
  if (sig == SIGCONT) g_continued = 1;
  if (sig == SIGWINCH) g_resized = 1;
  if (g_wakePipe[1] >= 0) {
    char byte = 0;
    ssize_t ignored = write(g_wakePipe[1], &byte, 1);
    (void)ignored;
  }
  errno = saved;
}

void Handle(int sig, void (*handler)(int)) {
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sigaction(sig, &sa, nullptr);
}

void InstallTerminalSignalHandlers() {
  if (g_wakePipe[0] < 0 && pipe2(g_wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    g_wakePipe[0] = g_wakePipe[1] = -1;
  }
  for (int sig : {SIGTSTP, SIGCONT, SIGWINCH}) Handle(sig, OnJobSignal);
}

// The terminal's first row while standard output is redirected.
const char kOutputElsewhere[] = "znpatch: the screen's text goes to the redirected output";

// Whether a shell's job control runs the program: it is in a process group
// of its own within the session, and a stop is not ignored (as a shell
// without job control has it for what it starts in the background).
bool UnderJobControl() {
  struct sigaction now;
  if (sigaction(SIGTSTP, nullptr, &now) != 0 || now.sa_handler == SIG_IGN) return false;
  return getpgrp() != getsid(0);
}

void RemoveTerminalSignalHandlers() {
  for (int sig : {SIGTSTP, SIGCONT, SIGWINCH}) Handle(sig, SIG_DFL);
}

}  // namespace

std::unique_ptr<PosixMachine> PosixMachine::Create(std::string& error,
                                                   hosted::DriveSources drives) {
  Terminal probe;  // only to learn the size, before the model is made
  int rows = 25, columns = 80;
  // With input and output both redirected the terminal is left alone; with
  // only the output redirected, the screen's text goes there, and the
  // terminal's first row says so above the (blank) screen.
  bool hasTerminal = (isatty(0) || isatty(1)) && probe.Open();
  bool heading = isatty(0) && !isatty(1);
  if (hasTerminal) {
    std::string problem;
    int terminalRows, terminalColumns;
    if (!probe.Size(terminalRows, terminalColumns)) {
      terminalRows = 25;
      terminalColumns = 80;
    }
    // The line's row, where the screen can spare it.
    heading = heading && terminalRows > 12;
    int screenRows = heading ? terminalRows - 1 : terminalRows;
    if (!probe.Usable(problem)) {
      problem = "znpatch: " + problem + "; run it with its input and output redirected instead.";
    } else if (!hosted::ChooseScreen(screenRows, terminalColumns, rows, columns)) {
      problem = "znpatch: the terminal has " + std::to_string(terminalColumns) + " columns and " +
                std::to_string(terminalRows) + " rows; it needs at least 40 columns and 12 rows.";
    }
    if (!problem.empty()) {
      // With input and output both redirected the run needs no terminal.
      if (isatty(0) || isatty(1)) {
        error = problem;
        return nullptr;
      }
      hasTerminal = false;
      rows = 25;
      columns = 80;
    }
  }
  pc::PcConfig config;
  config.rows = static_cast<uint8_t>(rows);
  config.columns = static_cast<uint8_t>(columns);
  config.adapter = Adapter::Vga;
  std::unique_ptr<PosixMachine> machine(new PosixMachine(config, std::move(drives)));
  machine->StartClock();
  InstallSignalHandlers();
  Handle(SIGPIPE, OnBrokenPipe);
  if (hasTerminal && machine->terminal_.Open()) {
    if (heading) machine->terminal_.KeepHeading(kOutputElsewhere);
    bool jobControl = UnderJobControl();
    InstallTerminalSignalHandlers();
    // With standard input redirected no key is read from the terminal: it
    // keeps its signal keys, and Ctrl+C there ends the run as it would.
    // Under a shell's job control Ctrl+Z stops the run as a stop from
    // outside does; elsewhere nobody could continue it, and it is a key.
    if (!machine->terminal_.Start(!machine->tty_[0], jobControl)) {
      RemoveTerminalSignalHandlers();
      error = "znpatch: the terminal cannot be used.";
      return nullptr;
    }
    machine->hasTerminal_ = true;
    machine->decoder_ = std::make_unique<KeyDecoder>();
  }
  // The model's screen starts blank, its cursor at the top left; the
  // program's first step clears the screen in any case.
  machine->pc_.SetCursorPosition(0, 0, 0);
  return machine;
}

PosixMachine::PosixMachine(const pc::PcConfig& config, hosted::DriveSources drives)
    : HostedMachine(config, std::move(drives), PosixFiles()) {
  for (int fd = 0; fd < 3; ++fd) tty_[fd] = isatty(fd) == 1;
}

std::unique_ptr<PosixMachine> PosixMachine::CreateWithoutTerminal(hosted::DriveSources drives) {
  std::unique_ptr<PosixMachine> machine(new PosixMachine(pc::PcConfig(), std::move(drives)));
  machine->StartClock();
  return machine;
}

long long PosixMachine::MonotonicNs() const { return NowNs(); }

void PosixMachine::Present() {
  if (hasTerminal_) terminal_.Present(pc_);
}

void PosixMachine::ActOnSignals() {
  if (g_wakePipe[0] >= 0) {
    char bytes[64];
    while (read(g_wakePipe[0], bytes, sizeof bytes) > 0) {
    }
  }
  if (g_stopRequested) {
    g_stopRequested = 0;
    FlushOutput();
    bool takeBack = hasTerminal_ && !terminal_.suspended();
    if (takeBack) {
      Present();
      terminal_.Suspend(true);
    }
    Handle(SIGTSTP, SIG_DFL);
    raise(SIGTSTP);  // stopped here until continued
    Handle(SIGTSTP, OnJobSignal);
    g_continued = 0;
    if (takeBack) terminal_.Resume();
  }
  if (g_continued) {
    // Continued after a stop that was not ours: the terminal may have been
    // used meanwhile; take it again.
    g_continued = 0;
    if (hasTerminal_ && !terminal_.suspended()) {
      terminal_.Suspend();
      terminal_.Resume();
    }
  }
  g_resized = 0;
  if (hasTerminal_) terminal_.FollowSize();
}

void PosixMachine::ReadKeys(int timeoutMs, std::vector<pc::PcKey>& keys) {
  ActOnSignals();
  if (!hasTerminal_) {
    if (timeoutMs > 0) {
      struct timespec ts {
        timeoutMs / 1000, (timeoutMs % 1000) * 1000000L
      };
      nanosleep(&ts, nullptr);
    }
    return;
  }
  if (decoder_->pending()) {
    long long waited = NowNs() / 1000000 - escapeSince_;
    int left = static_cast<int>(kEscapeWaitMs - waited);
    if (left <= 0) {
      decoder_->Timeout(keys);
      return;
    }
    if (timeoutMs > left) timeoutMs = left;
  }
  struct pollfd p[2] = {{terminal_.fd(), POLLIN, 0}, {g_wakePipe[0], POLLIN, 0}};
  int ready = poll(p, g_wakePipe[0] >= 0 ? 2 : 1, timeoutMs);
  if (ready > 0 && (p[1].revents & POLLIN)) ActOnSignals();
  if (ready <= 0 || !(p[0].revents & POLLIN)) return;
  uint8_t bytes[256];
  ssize_t n = read(terminal_.fd(), bytes, sizeof bytes);
  if (n <= 0) return;
  decoder_->Feed(bytes, static_cast<size_t>(n), keys);
  if (decoder_->pending()) escapeSince_ = NowNs() / 1000000;
}

size_t PosixMachine::ReadStandardInput(uint8_t* buffer, size_t count) {
  // The screen comes out before the program waits for input that may be
  // slow to come; signals are acted on meanwhile.
  for (;;) {
    ActOnSignals();
    Present();
    struct pollfd p[2] = {{0, POLLIN, 0}, {g_wakePipe[0], POLLIN, 0}};
    if (poll(p, g_wakePipe[0] >= 0 ? 2 : 1, -1) < 0 && errno != EINTR) break;
    if (p[0].revents) break;
  }
  ssize_t n;
  do {
    n = read(0, buffer, count);
  } while (n < 0 && errno == EINTR);
  return n > 0 ? static_cast<size_t>(n) : 0;
}

void PosixMachine::WriteStandardOutput(const uint8_t* bytes, size_t count) {
  // A failed write to standard output is ignored.
  WriteAll(1, reinterpret_cast<const char*>(bytes), count);
}

bool PosixMachine::EnvironmentEntry(uint16_t index, char* buffer, uint16_t size) {
  for (uint16_t i = 0; i < index; ++i) {
    if (!environ[i]) return false;
  }
  const char* entry = environ[index];
  if (!entry || size == 0) return false;
  size_t n = strlen(entry);
  if (n >= size) n = size - 1u;
  memcpy(buffer, entry, n);
  buffer[n] = 0;
  return true;
}

void PosixMachine::GiveConsoleBack() {
  if (hasTerminal_) {
    Present();
    terminal_.Suspend();
  }
}

void PosixMachine::TakeConsoleAgain() {
  if (hasTerminal_) terminal_.Resume();
}

DosError PosixMachine::RunCommand(const char* path, const std::string& text, uint16_t& returnCode) {
  // No COMSPEC names the root's COMMAND.COM; here that is the system shell.
  std::string interpreter = strcmp(path, "\\COMMAND.COM") == 0 ? "/bin/sh" : path;
  const char* argv[] = {interpreter.c_str(), "-c", text.c_str(), nullptr};
  pid_t child;
  int error = posix_spawn(&child, interpreter.c_str(), nullptr, nullptr,
                          const_cast<char* const*>(argv), environ);
  if (error != 0) return error == ENOMEM ? DosError::InsufficientMemory : DosError::FileNotFound;
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) ActOnSignals();  // a stop
  // As DOS tells it: the exit code, or a program that a signal ended.
  returnCode = WIFEXITED(status) ? static_cast<uint16_t>(WEXITSTATUS(status)) : 0x0100;
  return DosError::None;
}

void PosixMachine::EndConsole() {
  if (hasTerminal_) {
    terminal_.Present(pc_);
    uint16_t cursor = pc_.BiosCursorWord(pc_.activePage());
    terminal_.End(cursor >> 8, cursor & 0xFF);
    RemoveTerminalSignalHandlers();
  }
}

}  // namespace zn::posix
