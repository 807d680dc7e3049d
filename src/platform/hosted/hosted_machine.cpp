// The hosted machine's keys, clock, console and streams, memory and
// commands; its DOS files are in hosted_files.cpp.
#include "platform/hosted/hosted_machine.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "platform/hosted/end_notes.h"
#include "platform/hosted/escaped_text.h"
#include "platform/hosted/restore_marker.h"
#include "runtime/command_tail.h"

namespace zn::hosted {
namespace {

// The PC timer: 1193182 / 65536 ticks a second.
long long TicksSince(long long startNs, long long nowNs) {
  return static_cast<long long>(static_cast<__int128>(nowNs - startNs) * 1193182 /
                                (65536LL * 1000000000LL));
}

long long NsOfTick(long long tick) {
  return static_cast<long long>(static_cast<__int128>(tick) * 65536LL * 1000000000LL / 1193182) + 1;
}

}  // namespace

HostedMachine::HostedMachine(const pc::PcConfig& config, DriveSources drives,
                             std::unique_ptr<FilePrimitives> files)
    : HostedMachine(config, std::make_unique<DriveSources>(std::move(drives)), kGameFolder,
                    std::move(files)) {}

HostedMachine::HostedMachine(const pc::PcConfig& config, std::unique_ptr<DriveMap> drives,
                             std::string gameFolder, std::unique_ptr<FilePrimitives> files)
    : ModelPlatform(config),
      drives_(std::move(drives)),
      gameFolder_(std::move(gameFolder)),
      files_(std::move(files)),
      input_([this](uint8_t* buffer, size_t count) {
        // What was written comes out before the program waits for input
        // that may be slow to come.
        FlushOutput();
        return ReadStandardInput(buffer, count);
      }) {}

HostedMachine::~HostedMachine() = default;

void HostedMachine::PumpKeys(int timeoutMs) {
  std::vector<pc::PcKey> keys;
  ReadKeys(timeoutMs, keys);
  for (const pc::PcKey& k : keys) queue_.Add(k);
}

void HostedMachine::DeliverTicks() {
  long long due = TicksSince(startNs_, MonotonicNs());
  while (ticksDelivered_ < due) {
    ++ticksDelivered_;
    pc_.Tick();
  }
}

void HostedMachine::Advance(bool wait) {
  FlushOutput();
  Present();
  // The keys that wait enter the BIOS buffer at the machine's interrupt, as
  // many as it has room for: so a paste reaches the program in runs of up
  // to 15 keys, as very fast typing would.
  int waitMs = 0;
  if (wait && !queue_.Ready(pc_)) {
    long long next = NsOfTick(ticksDelivered_ + 1) + startNs_;
    long long waitNs = next - MonotonicNs();
    waitMs = waitNs > 0 ? static_cast<int>((waitNs + 999999) / 1000000) : 0;
  }
  PumpKeys(waitMs);
  if (wait) queue_.FeedInto(pc_);
  DeliverTicks();
}

DosResult HostedMachine::DeviceInformation(uint16_t handle) {
  if (handle <= 2) {
    return DosResult{DosError::None, static_cast<uint16_t>(IsConsole(handle) ? 0x80D3 : 0x0002)};
  }
  if (handle == 4) return DosResult{DosError::None, 0x80A0};
  if (!handles_.count(handle)) return Fail(DosError::InvalidHandle);
  return DosResult{DosError::None, 0x0002};
}

DosResult HostedMachine::ReadHandle(uint16_t handle, uint8_t* buffer, uint16_t count) {
  if (handle != 0) {
    auto it = handles_.find(handle);
    if (it == handles_.end()) return Fail(DosError::InvalidHandle);
    return ReadFile(it->second, buffer, count);
  }
  if (IsConsole(0)) return DosResult{DosError::None, 0};  // the keyboard is read as keys
  return DosResult{DosError::None, input_.Read(buffer, count)};
}

void HostedMachine::WriteConverted(const uint8_t* bytes, uint16_t count) {
  output_.Write(bytes, count);
  if (output_.full()) FlushOutput();
}

void HostedMachine::FlushOutput() {
  if (output_.empty()) return;
  WriteStandardOutput(reinterpret_cast<const uint8_t*>(output_.text().data()),
                      output_.text().size());
  output_.Clear();
}

DosResult HostedMachine::WriteHandle(uint16_t handle, const uint8_t* bytes, uint16_t count) {
  if (handle == 1 || handle == 2) {
    if (!IsConsole(1) || handle == 2) {
      WriteConverted(bytes, count);
    } else {
      for (uint16_t i = 0; i < count; ++i) {
        if (pc_.Teletype(bytes[i])) Bell();
      }
    }
    return DosResult{DosError::None, count};
  }
  if (handle == 4) return Critical(false, critical::kNotReady);  // no printer here
  auto it = handles_.find(handle);
  if (it == handles_.end()) return Fail(DosError::InvalidHandle);
  OpenFileEntry& f = it->second;
  if (f.file.writeProtected) return Critical(true, critical::kWriteProtected);
  if (f.access == FileAccess::ReadOnly) return Fail(DosError::AccessDenied);
  if (!StillNamed(f)) return Fail(DosError::AccessDenied);
  uint16_t done = 0;
  FileOutcome outcome = files_->WriteAt(f.file.handle, f.position, bytes, count, done);
  if (!outcome.ok()) return Answer(outcome);
  f.position += done;
  return DosResult{DosError::None, done};
}

void HostedMachine::DirectConsoleOutput(uint8_t character) {
  if (!IsConsole(1)) {
    WriteConverted(&character, 1);
  } else if (pc_.Teletype(character)) {
    Bell();
  }
}

void HostedMachine::FlushKeyboard() {
  PumpKeys(0);
  queue_.Clear();  // the keys typed ahead, also those not yet in the buffer
  pc_.FlushKeys();
}

uint8_t HostedMachine::FlushKeyboardAndWait() {
  FlushKeyboard();
  if (!HasKeyboard()) return 0;  // no keyboard to wait for
  bool enhanced = pc_.enhancedKeyboard();
  while (!KeyWaiting(enhanced)) WaitForInterrupt();
  return static_cast<uint8_t>(pc_.TakeKey(enhanced) & 0xFF);
}

DosResult HostedMachine::ResizeMemoryBlock(uint16_t paragraphs) {
  if (paragraphs > kTotal) return DosResult{DosError::InsufficientMemory, kTotal};
  block_ = paragraphs;
  return DosResult{DosError::None, 0};
}

DosResult HostedMachine::CurrentDirectory(uint8_t drive, char* buffer) {
  // Every drive's current directory is its root: C: is the current folder.
  if (drive > 25 || !drives_->Source(static_cast<char>('A' + drive)))
    return Fail(DosError::InvalidDrive);
  buffer[0] = 0;
  return DosResult{DosError::None, 0};
}

DosResult HostedMachine::Execute(const char* path, const uint8_t* commandTail) {
  // The text behind the tail's "/C " goes to the interpreter as one argument
  // behind its own switch.
  std::string text(reinterpret_cast<const char*>(command_tail::Text(commandTail)),
                   command_tail::TextSize(commandTail));
  FlushOutput();
  if (std::optional<CopyCommand> copy = ParseCopyCommand(text)) {
    // Done here, with the console kept: no interpreter knows DOS paths.
    CopyFailure failure = CopyIntoCurrentFolder(copy->source);
    returnCode_ = failure == CopyFailure::None ? 0 : 1;
    ShowCopyReport(CopyReport(failure, copy->source));
    // The ticks of the copy's time are past before anything after it (the
    // restore's pause) begins to count, as on a PC, whose timer ticked on.
    DeliverTicks();
    return DosResult{DosError::None, 0};
  }
  GiveConsoleBack();
  DosResult result{DosError::None, 0};
  uint16_t returnCode = 0;
  DosError error = RunCommand(path, text, returnCode);
  if (error == DosError::None) {
    returnCode_ = returnCode;
  } else {
    result = Fail(error);
  }
  TakeConsoleAgain();
  DeliverTicks();
  return result;
}

void HostedMachine::EndRun(const std::string& last) {
  FlushOutput();
  for (auto& entry : handles_) {
    if (entry.second.native) files_->Drop(entry.second.file.handle);
  }
  handles_.clear();
  staged_.reset();  // a staged copy that was not made leaves nothing
  EndConsole();
  // After the screen: what the user should know of the files.
  std::vector<std::string> notes = imageFaults_;
  for (std::string& note : TakeNotesAfterEnd()) notes.push_back(std::move(note));
  if (DataFileIncomplete()) notes.push_back(kIncompleteNote);
  for (std::string& note : drives_->Notes()) notes.push_back(std::move(note));
  // (Every name from outside in them was escaped where it entered.)
  for (const std::string& note : notes) WriteErrorLine(note);
  if (!last.empty()) WriteErrorLine(last);
  HoldWindow(!notes.empty() || !last.empty());
}

void HostedMachine::WriteErrorLine(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
}

void HostedMachine::Terminate(uint8_t status) {
  EndRun();
  std::exit(status);
}

void HostedMachine::Abandon(const char* what) {
  EndRun("znpatch: " + EscapedText(what));
  std::exit(1);
}

}  // namespace zn::hosted
