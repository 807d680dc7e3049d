// The POSIX machine: the program as a Linux or macOS user runs it.
//
// A `HostedMachine` (hosted_machine.h) with the POSIX system's hooks. The
// screen and keyboard are the model presented on the controlling terminal
// (terminal.h); the terminal's bytes are decoded into PC keys (key_decoder.h)
// and wait in the hosted machine's queue. A stop from outside gives the
// terminal back until the program is continued; the terminal's size is
// followed at every wait. The clock is the monotonic clock. Files are POSIX
// files, errno mapped onto DOS's error classes in one table (posix_files.cpp),
// the restore's write is replace_file.h; drives are looked up with the
// POSIX system's CDs (drive_source.h: mounted CDs, CD images). Commands run
// through the interpreter of "COMSPEC=" or /bin/sh, with posix_spawn.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/hosted/hosted_machine.h"
#include "platform/posix/drive_source.h"
#include "platform/posix/key_decoder.h"
#include "platform/posix/terminal.h"

namespace zn::posix {

// The POSIX system's file calls (posix_files.cpp).
std::unique_ptr<hosted::FilePrimitives> PosixFiles();

class PosixMachine final : public hosted::HostedMachine {
 public:
  // Builds the machine for the terminal there is (or none), its drives
  // looked up by `drives`.
  static std::unique_ptr<PosixMachine> Create(std::string& error,
                                              hosted::DriveSources drives = PosixDriveSources());
  // A machine with no terminal and no signal handlers (for tests).
  static std::unique_ptr<PosixMachine> CreateWithoutTerminal(
      hosted::DriveSources drives = PosixDriveSources());

  bool EnvironmentEntry(uint16_t index, char* buffer, uint16_t size) override;

 private:
  PosixMachine(const pc::PcConfig& config, hosted::DriveSources drives);

  // --- the hooks ---
  void Present() override;
  bool IsConsole(int handle) const override { return tty_[handle]; }
  bool HasKeyboard() const override { return hasTerminal_; }
  void ReadKeys(int timeoutMs, std::vector<pc::PcKey>& keys) override;
  void Bell() override { terminal_.Bell(); }
  size_t ReadStandardInput(uint8_t* buffer, size_t count) override;
  void WriteStandardOutput(const uint8_t* bytes, size_t count) override;
  long long MonotonicNs() const override;
  DosError RunCommand(const char* interpreter, const std::string& text,
                      uint16_t& returnCode) override;
  void GiveConsoleBack() override;
  void TakeConsoleAgain() override;
  void EndConsole() override;

  // Does what the signals noted since the last call ask: a stop (the
  // terminal given back, then taken again), a continue, a new size.
  void ActOnSignals();

  Terminal terminal_;
  bool hasTerminal_ = false;
  bool tty_[3] = {};  // standard input, output and error are terminals
  std::unique_ptr<KeyDecoder> decoder_;  // with the terminal: a run without one reads no terminfo
  long long escapeSince_ = 0;  // ms, while an Esc waits for what follows
};

}  // namespace zn::posix
