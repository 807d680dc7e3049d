// The simulated PC's clock, keys, console, memory and commands; its file
// calls and drives are in sim_files.cpp.
#include "platform/sim/sim_machine.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

#include "base/ascii.h"
#include "platform/hosted/dos_copy.h"
#include "platform/hosted/end_notes.h"
#include "platform/hosted/host_folder.h"
#include "runtime/command_tail.h"

namespace zn::sim {

// The base class is initialised before this class's own members, so it is handed references to
// faults, commits_ and mounts_ that do not exist yet. That works because the two helpers only
// store the references; neither may read them in its constructor.
SimMachine::SimMachine(const pc::PcConfig& config)
    : HostedMachine(config, Mounts(mounts_, foundCds_), std::string(),
                    FaultedSystemFiles(faults, commits_, mounts_)) {}

SimMachine::~SimMachine() { hosted::TakeNotesAfterEnd(); }

// Only queues the key; Advance delivers it once delay ticks have passed since the last delivery.
// With delay 2, the two waits after a delivery tick the clock and the third delivers the key.
void SimMachine::Type(const pc::PcKey& key, int delay, bool withPrevious) {
  script_.push_back(ScriptedKey{key, delay, withPrevious});
}

void SimMachine::TypeText(const std::string& bytes) {
  for (char c : bytes) Type(pc::key::Char(static_cast<uint8_t>(c)));
}

// The first key starts a delivery of its own and the rest join it, so one wait brings the whole
// text, as if typed while the program was busy.
void SimMachine::TypeAhead(const std::string& bytes) {
  for (size_t i = 0; i < bytes.size(); ++i)
    Type(pc::key::Char(static_cast<uint8_t>(bytes[i])), 0, i > 0);
}

void SimMachine::RedirectInput(const std::string& bytes) {
  inputRedirected_ = true;
  stdin_ = bytes;
}

void SimMachine::MountDrive(char letter, const std::string& folder) {
  mounts_[static_cast<uint8_t>(ascii::Upper(letter) - 'A')] = folder;
  if (ascii::Upper(letter) == 'C') SetGameFolder(folder);
}

// The first folder is mounted at once, before the list is moved away. An empty list leaves the
// drive's mount as it is. With named set, Select leaves the mount alone too.
void SimMachine::FindCds(char letter, std::vector<std::string> folders, bool named) {
  uint8_t drive = static_cast<uint8_t>(ascii::Upper(letter) - 'A');
  if (!folders.empty()) mounts_[drive] = folders.front();
  foundCds_[drive] = FoundCds{std::move(folders), named};
}

void SimMachine::SetCurrentDirectory(char letter, const std::string& directory) {
  directories_[static_cast<uint8_t>(ascii::Upper(letter) - 'A')] = hosted::UpperCase(directory);
}

// Takes a 1-based row, so Row(1) is the model's row 0. The bytes are the raw cell characters with
// trailing blanks kept, one for each column.
std::string SimMachine::Row(int row) const {
  std::string s;
  for (uint8_t c = 0; c < pc_.columns(); ++c)
    s.push_back(static_cast<char>(pc_.CharAt(static_cast<uint8_t>(row - 1), c)));
  return s;
}

void SimMachine::DeliverKey(const ScriptedKey& k) { pc::Press(pc_, k.key); }

// Simulated time moves only here: a wait either delivers keys or makes one tick, never both, and a
// call that does not wait changes nothing.
void SimMachine::Advance(bool wait) {
  if (!wait) return;
  if (next_ < script_.size() && sinceDelivery_ >= script_[next_].delay) {
    // Keys marked withPrevious follow in the same wait, whatever their own delay says.
    DeliverKey(script_[next_++]);
    while (next_ < script_.size() && script_[next_].withPrevious) DeliverKey(script_[next_++]);
    sinceDelivery_ = 0;
    return;
  }
  ++now_;
  ++sinceDelivery_;
  pc_.Tick();
  // Counts only ticks made after the script has run out. With idleLimit 100 the 101st such tick
  // throws, which ends a program that would wait forever for a key.
  if (next_ >= script_.size() && ++starved_ > idleLimit) throw SimStarved{};
}

DosResult SimMachine::DeviceInformation(uint16_t handle) {
  switch (handle) {
    case 0:
      return DosResult{DosError::None, static_cast<uint16_t>(inputRedirected_ ? 0x0002 : 0x80D3)};
    case 1:
    case 2:
      return DosResult{DosError::None, static_cast<uint16_t>(outputRedirected_ ? 0x0002 : 0x80D3)};
    case 3: return DosResult{DosError::None, 0x80C0};
    case 4: return DosResult{DosError::None, 0x80A0};
    default: break;
  }
  // The base class only decides whether the handle is valid. Its information word is replaced by
  // the current drive's number, 0 for A:, which has the device bit (bit 7) clear.
  DosResult file = HostedMachine::DeviceInformation(handle);
  if (!file.ok()) return file;
  return DosResult{DosError::None, currentDrive_};
}

// Without redirection, handle 0 reads as end of input. With it, stdinAt_ carries on between calls:
// five bytes read three at a time give 3, 2 and then 0.
DosResult SimMachine::ReadHandle(uint16_t handle, uint8_t* buffer, uint16_t count) {
  if (handle == 0) {
    if (!inputRedirected_) return DosResult{DosError::None, 0};
    uint16_t n = 0;
    while (n < count && stdinAt_ < stdin_.size())
      buffer[n++] = static_cast<uint8_t>(stdin_[stdinAt_++]);
    return DosResult{DosError::None, n};
  }
  return HostedMachine::ReadHandle(handle, buffer, count);
}

DosResult SimMachine::WriteHandle(uint16_t handle, const uint8_t* bytes, uint16_t count) {
  if (handle == 1 || handle == 2) {
    if (outputRedirected_) {
      stdout_.append(reinterpret_cast<const char*>(bytes), count);
    } else {
      for (uint16_t i = 0; i < count; ++i) bells_ += pc_.Teletype(bytes[i]) ? 1 : 0;
    }
    return DosResult{DosError::None, count};
  }
  if (handle == 4) {
    // Out of paper is tested first, so it wins when both printer faults are set; either way
    // printer_ stays unchanged.
    if (faults.printerOutOfPaper) return Critical(false, critical::kOutOfPaper);
    if (faults.printerFails) return Fail(DosError::WriteFault);
    printer_.append(reinterpret_cast<const char*>(bytes), count);
    return DosResult{DosError::None, count};
  }
  return HostedMachine::WriteHandle(handle, bytes, count);
}

void SimMachine::DirectConsoleOutput(uint8_t character) {
  if (outputRedirected_) {
    stdout_.push_back(static_cast<char>(character));
  } else if (pc_.Teletype(character)) {
    ++bells_;
  }
}

// The flush empties only the model's buffer, so keys still waiting in the script arrive
// afterwards. Testing and taking use the same enhanced flag, so the key that ends the loop is one
// TakeKey can deliver.
uint8_t SimMachine::FlushKeyboardAndWait() {
  pc_.FlushKeys();
  bool enhanced = pc_.enhancedKeyboard();
  while (!pc_.KeyWaiting(enhanced)) WaitForInterrupt();
  return static_cast<uint8_t>(pc_.TakeKey(enhanced) & 0xFF);
}

DosResult SimMachine::ResizeMemoryBlock(uint16_t paragraphs) {
  if (memory.arenaDestroyed) return Fail(DosError::ArenaDestroyed);
  if (memory.refuseResize) return Fail(DosError::InvalidBlock);
  // Refuses growth only once Execute has recorded a child, so a program can shrink its block, run
  // the child and then fail to get its memory back. The answer carries the block's present size.
  if (memory.failGrowBack && !childRuns_.empty() && paragraphs > memory.block)
    return DosResult{DosError::InsufficientMemory, memory.block};
  uint16_t largest = memory.total;
  if (paragraphs > largest) return DosResult{DosError::InsufficientMemory, largest};
  memory.block = paragraphs;
  return DosResult{DosError::None, 0};
}

bool SimMachine::EnvironmentEntry(uint16_t index, char* buffer, uint16_t size) {
  // A size of 0 must be refused here, since size - 1u would wrap round below. A longer entry is
  // cut: with size 8, ten characters become seven and the terminating zero.
  if (index >= environment.size() || size == 0) return false;
  const std::string& e = environment[index];
  size_t n = std::min<size_t>(e.size(), size - 1u);
  e.copy(buffer, n);
  buffer[n] = 0;
  return true;
}

// The attempt is recorded with the machine's state before any check, so a start that fails also
// appears in childRuns_. returnCode_ changes only when the child has run.
DosResult SimMachine::Execute(const char* path, const uint8_t* commandTail) {
  ChildRun run;
  run.path = path;
  run.tail.assign(reinterpret_cast<const char*>(commandTail), command_tail::Size(commandTail));
  run.keyboardHooked = pc_.keyboardHooked();
  run.tickHooked = pc_.tickHooked();
  run.cursorVisible = pc_.CursorVisible();
  run.ownErrorHandlers = ownErrorHandlers();
  run.breakCheck = breakCheck_;
  run.block = memory.block;
  childRuns_.push_back(run);

  // The interpreter must exist: the path names a file on a mounted drive, or
  // the stand-in's own start error applies.
  if (child.startError != DosError::None) return Fail(child.startError);
  std::string host;
  bool exists = false;
  std::string full = path;
  // A path from the root gets the current drive's letter: on C:, \COMMAND.COM becomes
  // C:\COMMAND.COM. What still has no drive afterwards is not found.
  if (full.size() >= 1 && full[0] == '\\')
    full = std::string(1, static_cast<char>('A' + currentDrive_)) + ":" + full;
  if (full.size() < 3 || full[1] != ':') return Fail(DosError::FileNotFound);
  DosError e = Resolve(hosted::UpperCase(full).c_str(), host, exists);
  if (!exists) return Fail(e == DosError::None ? DosError::FileNotFound : e);
  std::string text(reinterpret_cast<const char*>(command_tail::Text(commandTail)),
                   command_tail::TextSize(commandTail));
  if (child.run) child.run(*this, text);
  returnCode_ = child.returnCode;
  return DosResult{DosError::None, 0};
}

ChildProgram SimMachine::CopyingInterpreter() {
  ChildProgram p;
  p.run = [](SimMachine& m, const std::string& text) {
    // "copy d:\install\local.mix /Y": the file into the current directory,
    // the command parsed as the hosted machines parse it.
    std::optional<hosted::CopyCommand> copy = hosted::ParseCopyCommand(text);
    if (!copy) return;  // no other command is known here
    const std::string& source = copy->source;
    std::string host;
    bool exists;
    m.Resolve(hosted::UpperCase(source).c_str(), host, exists);
    std::string name = hosted::UpperCase(source.substr(source.rfind('\\') + 1));
    std::string dir =
        m.directories_.count(m.currentDrive_) ? m.directories_.at(m.currentDrive_) : "";
    // The current drive must be mounted, as at() throws otherwise.
    std::string target = m.mounts_.at(m.currentDrive_) + (dir.empty() ? "" : "/" + dir);
    // A file that already has this DOS name is overwritten under its host path; otherwise the copy
    // gets the upper-case name.
    std::string existing = m.HostPath(name);
    std::string to = existing.empty() ? target + "/" + name : existing;
    hosted::CopyFailure failure = hosted::CopyFailure::None;
    if (exists) {
      int in = open(host.c_str(), O_RDONLY);
      int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      char buffer[65536];
      ssize_t n;
      while ((n = read(in, buffer, sizeof buffer)) > 0) {
        if (write(out, buffer, static_cast<size_t>(n)) != n) break;
      }
      close(in);
      close(out);
    } else {
      failure = hosted::CopyFailure::NotFound;
    }
    // The report goes straight to the screen model, so stdout_ does not receive it even when
    // output is redirected.
    for (char c : hosted::CopyReport(failure, source)) m.pc_.Teletype(static_cast<uint8_t>(c));
  };
  return p;
}

}  // namespace zn::sim
