#include "platform/posix/posix_machine.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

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

// The PC timer: 1193182 / 65536 ticks a second.
long long TicksSince(long long startNs, long long nowNs) {
  return static_cast<long long>(static_cast<__int128>(nowNs - startNs) * 1193182 /
                                (65536LL * 1000000000LL));
}

long long NsOfTick(long long tick) {
  return static_cast<long long>(static_cast<__int128>(tick) * 65536LL * 1000000000LL / 1193182) + 1;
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

void RemoveTerminalSignalHandlers() {
  for (int sig : {SIGTSTP, SIGCONT, SIGWINCH}) Handle(sig, SIG_DFL);
}

}  // namespace

std::unique_ptr<PosixMachine> PosixMachine::Create(std::string& error, DriveSources drives) {
  Terminal probe;  // only to learn the size, before the model is made
  int rows = 25, columns = 80;
  bool hasTerminal = probe.Open();
  if (hasTerminal) {
    std::string problem;
    int terminalRows, terminalColumns;
    if (!probe.Size(terminalRows, terminalColumns)) {
      terminalRows = 25;
      terminalColumns = 80;
    }
    if (!probe.Usable(problem)) {
      problem = "znpatch: " + problem + "; run it with its input and output redirected instead.";
    } else if (!hosted::ChooseScreen(terminalRows, terminalColumns, rows, columns)) {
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
  machine->startNs_ = NowNs();
  InstallSignalHandlers();
  Handle(SIGPIPE, OnBrokenPipe);
  if (hasTerminal && machine->terminal_.Open()) {
    InstallTerminalSignalHandlers();
    // With standard input redirected no key is read from the terminal: it
    // keeps its signal keys, and Ctrl+C there ends the run as it would.
    if (!machine->terminal_.Start(!machine->tty_[0])) {
      RemoveTerminalSignalHandlers();
      error = "znpatch: the terminal cannot be used.";
      return nullptr;
    }
    machine->hasTerminal_ = true;
  }
  // The model's screen starts blank, its cursor at the top left; the
  // program's first step clears the screen in any case.
  machine->pc_.SetCursorPosition(0, 0, 0);
  return machine;
}

PosixMachine::PosixMachine(const pc::PcConfig& config, DriveSources drives)
    : ModelPlatform(config),
      drives_(std::move(drives)),
      input_([this](uint8_t* buffer, size_t count) { return ReadStandardInput(buffer, count); }) {
  for (int fd = 0; fd < 3; ++fd) tty_[fd] = isatty(fd) == 1;
}

std::unique_ptr<PosixMachine> PosixMachine::CreateWithoutTerminal(DriveSources drives) {
  std::unique_ptr<PosixMachine> machine(new PosixMachine(pc::PcConfig(), std::move(drives)));
  machine->startNs_ = NowNs();
  return machine;
}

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

void PosixMachine::PumpInput(int timeoutMs) {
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
  if (decoder_.pending()) {
    long long waited = NowNs() / 1000000 - escapeSince_;
    int left = static_cast<int>(kEscapeWaitMs - waited);
    if (left <= 0) {
      std::vector<pc::PcKey> keys;
      decoder_.Timeout(keys);
      for (const pc::PcKey& k : keys) queue_.Add(k);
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
  std::vector<pc::PcKey> keys;
  decoder_.Feed(bytes, static_cast<size_t>(n), keys);
  if (decoder_.pending()) escapeSince_ = NowNs() / 1000000;
  for (const pc::PcKey& k : keys) queue_.Add(k);
}

void PosixMachine::DeliverTicks() {
  long long due = TicksSince(startNs_, NowNs());
  while (ticksDelivered_ < due) {
    ++ticksDelivered_;
    pc_.Tick();
  }
}

void PosixMachine::Advance(bool wait) {
  FlushOutput();
  Present();
  // The keys that wait enter the BIOS buffer at the machine's interrupt, as
  // many as it has room for: so a paste reaches the program in runs of up
  // to 15 keys, as very fast typing would.
  int waitMs = 0;
  if (wait && !queue_.Ready(pc_)) {
    long long next = NsOfTick(ticksDelivered_ + 1) + startNs_;
    long long waitNs = next - NowNs();
    waitMs = waitNs > 0 ? static_cast<int>((waitNs + 999999) / 1000000) : 0;
  }
  PumpInput(waitMs);
  if (wait) queue_.FeedInto(pc_);
  DeliverTicks();
}

DosResult PosixMachine::DeviceInformation(uint16_t handle) {
  if (handle <= 2) {
    return DosResult{DosError::None, static_cast<uint16_t>(tty_[handle] ? 0x80D3 : 0x0002)};
  }
  if (handle == 4) return DosResult{DosError::None, 0x80A0};
  if (!files_.count(handle)) return Fail(DosError::InvalidHandle);
  return DosResult{DosError::None, 0x0002};
}

size_t PosixMachine::ReadStandardInput(uint8_t* buffer, size_t count) {
  // What was written, and the screen, come out before the program waits
  // for input that may be slow to come; signals are acted on meanwhile.
  FlushOutput();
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

DosResult PosixMachine::ReadHandle(uint16_t handle, uint8_t* buffer, uint16_t count) {
  if (handle != 0) return Fail(DosError::InvalidHandle);
  if (tty_[0]) return DosResult{DosError::None, 0};  // the keyboard is read as keys
  return DosResult{DosError::None, input_.Read(buffer, count)};
}

void PosixMachine::WriteStandardOutput(const uint8_t* bytes, uint16_t count) {
  output_.Write(bytes, count);
  if (output_.full()) FlushOutput();
}

void PosixMachine::FlushOutput() {
  const std::string& text = output_.text();
  size_t at = 0;
  while (at < text.size()) {
    ssize_t w = write(1, text.data() + at, text.size() - at);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;  // a failed write to standard output is ignored
    at += static_cast<size_t>(w);
  }
  output_.Clear();
}

DosResult PosixMachine::WriteHandle(uint16_t handle, const uint8_t* bytes, uint16_t count) {
  if (handle == 1 || handle == 2) {
    if (!tty_[1] || handle == 2) {
      WriteStandardOutput(bytes, count);
    } else {
      for (uint16_t i = 0; i < count; ++i) {
        if (pc_.Teletype(bytes[i])) terminal_.Bell();
      }
    }
    return DosResult{DosError::None, count};
  }
  if (handle == 4) return Critical(false, critical::kNotReady);  // no printer here
  auto it = files_.find(handle);
  if (it == files_.end()) return Fail(DosError::InvalidHandle);
  HostFile& f = it->second;
  if (f.writeProtected) return Critical(true, critical::kWriteProtected);
  if (f.access == FileAccess::ReadOnly) return Fail(DosError::AccessDenied);
  uint16_t done = 0;
  while (done < count) {
    ssize_t w = pwrite(f.fd, bytes + done, count - done, static_cast<off_t>(f.position + done));
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) {
      // A full disk is a short write; the rest are DOS's errors.
      if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG) break;
      return FailErrno(errno);
    }
    if (w == 0) break;
    done = static_cast<uint16_t>(done + w);
  }
  f.position += done;
  return DosResult{DosError::None, done};
}

void PosixMachine::DirectConsoleOutput(uint8_t character) {
  if (!tty_[1]) {
    WriteStandardOutput(&character, 1);
  } else if (pc_.Teletype(character)) {
    terminal_.Bell();
  }
}

void PosixMachine::FlushKeyboard() {
  PumpInput(0);
  queue_.Clear();  // the keys typed ahead, also those not yet in the buffer
  pc_.FlushKeys();
}

uint8_t PosixMachine::FlushKeyboardAndWait() {
  FlushKeyboard();
  if (!hasTerminal_) return 0;  // no keyboard to wait for
  bool enhanced = pc_.enhancedKeyboard();
  while (!KeyWaiting(enhanced)) WaitForInterrupt();
  return static_cast<uint8_t>(pc_.TakeKey(enhanced) & 0xFF);
}

DosResult PosixMachine::ResizeMemoryBlock(uint16_t paragraphs) {
  if (paragraphs > kTotal) return DosResult{DosError::InsufficientMemory, kTotal};
  block_ = paragraphs;
  return DosResult{DosError::None, 0};
}

DosResult PosixMachine::CurrentDirectory(uint8_t drive, char* buffer) {
  // Every drive's current directory is its root: C: is the current folder.
  if (drive > 25 || !drives_.Source(static_cast<char>('A' + drive)))
    return Fail(DosError::InvalidDrive);
  buffer[0] = 0;
  return DosResult{DosError::None, 0};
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

DosResult PosixMachine::Execute(const char* path, const uint8_t* commandTail) {
  // The tail is "/C " and the text: the text goes to the interpreter as one
  // argument behind its own switch.
  std::string text(reinterpret_cast<const char*>(commandTail) + 4,
                   commandTail[0] >= 3 ? commandTail[0] - 3 : 0);
  FlushOutput();
  if (hasTerminal_) {
    Present();
    terminal_.Suspend();
  }
  DosResult result{DosError::None, 0};
  // A DOS copy of one file ("copy d:\install\local.mix /Y") is done here:
  // no shell knows DOS paths.
  std::string lower = text;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  bool dosCopy = lower.size() > 11 && lower.compare(0, 5, "copy ") == 0 &&
                 std::isalpha(static_cast<unsigned char>(lower[5])) && lower[6] == ':' &&
                 lower[7] == '\\' && lower.compare(lower.size() - 3, 3, " /y") == 0;
  if (dosCopy) {
    returnCode_ = CopyIntoCurrentFolder(text.substr(5, text.size() - 8)) ? 0 : 1;
  } else {
    // No COMSPEC names the root's COMMAND.COM; here that is the system shell.
    std::string interpreter = strcmp(path, "\\COMMAND.COM") == 0 ? "/bin/sh" : path;
    const char* argv[] = {interpreter.c_str(), "-c", text.c_str(), nullptr};
    pid_t child;
    int error = posix_spawn(&child, interpreter.c_str(), nullptr, nullptr,
                            const_cast<char* const*>(argv), environ);
    if (error == 0) {
      int status = 0;
      while (waitpid(child, &status, 0) < 0 && errno == EINTR) ActOnSignals();  // a stop
      // As DOS tells it: the exit code, or a program that a signal ended.
      returnCode_ = WIFEXITED(status) ? static_cast<uint16_t>(WEXITSTATUS(status)) : 0x0100;
    } else {
      result = Fail(error == ENOMEM ? DosError::InsufficientMemory : DosError::FileNotFound);
    }
  }
  if (hasTerminal_) terminal_.Resume();
  return result;
}

void PosixMachine::Terminate(uint8_t status) {
  FlushOutput();
  for (auto& entry : files_) {
    if (entry.second.fd >= 0) close(entry.second.fd);
  }
  files_.clear();
  if (hasTerminal_) {
    terminal_.Present(pc_);
    uint16_t cursor = pc_.BiosCursorWord(pc_.activePage());
    terminal_.End(cursor >> 8, cursor & 0xFF);
    RemoveTerminalSignalHandlers();
  }
  std::exit(status);
}

}  // namespace zn::posix
