// The POSIX machine: the program as a Linux or macOS user runs it.
//
// Keys that come faster than the program takes them (a paste) wait in a
// queue and enter the BIOS buffer at the machine's interrupts, as many as it
// has room for, so that none is lost. A stop from outside gives the terminal
// back until the program is continued; the terminal's size is followed at
// every wait.
//
// The screen and keyboard are a `PcModel` presented on the controlling
// terminal; the terminal's keys are decoded into PC keys, and each press also
// reaches the keyboard hook. The timer ticks come from the monotonic clock at
// the PC's 1193182/65536 Hz. Standard input and output that are not the
// terminal are the redirected handles, converted between code page 437 and
// UTF-8. Files are POSIX files: drive C: is the current folder, another
// drive the folder or CD image that the source lookup names (drive_source.h),
// every name is matched without regard to case, and errno maps onto DOS's
// error classes in one table. Commands run through the interpreter of "COMSPEC=" or /bin/sh;
// the restore's DOS copy command is done in-process.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/hosted/streams.h"
#include "platform/pc/key_queue.h"
#include "platform/pc/model_platform.h"
#include "platform/posix/drive_source.h"
#include "platform/posix/key_decoder.h"
#include "platform/posix/terminal.h"

namespace zn::posix {

class PosixMachine final : public pc::ModelPlatform {
 public:
  // Builds the machine for the terminal there is (or none), its drives
  // looked up by `drives`.
  static std::unique_ptr<PosixMachine> Create(std::string& error,
                                              DriveSources drives = DriveSources());
  // A machine with no terminal and no signal handlers (for tests).
  static std::unique_ptr<PosixMachine> CreateWithoutTerminal(DriveSources drives = DriveSources());

  // --- Platform ---
  void ResetSoundAndTimer() override {}  // a terminal has no speaker or timer to reset
  DosVersion GetDosVersion() override { return DosVersion{6, 22}; }
  DosResult DeviceInformation(uint16_t handle) override;
  DosResult ReadHandle(uint16_t handle, uint8_t* buffer, uint16_t count) override;
  DosResult WriteHandle(uint16_t handle, const uint8_t* bytes, uint16_t count) override;
  void DirectConsoleOutput(uint8_t character) override;
  void FlushKeyboard() override;
  uint8_t FlushKeyboardAndWait() override;
  bool GetBreakCheck() override { return breakCheck_; }
  void SetBreakCheck(bool on) override { breakCheck_ = on; }  // DOS's own check: none here
  bool DataAreaFits() override { return true; }
  uint16_t MemoryBlockParagraphs() override { return block_; }
  uint16_t ImageParagraphs() override { return kImage; }
  DosResult ResizeMemoryBlock(uint16_t paragraphs) override;
  DosResult OpenFile(const char* path, FileAccess access) override;
  DosResult CreateFile(const char* path) override;
  DosResult CloseHandle(uint16_t handle) override;
  DosResult SeekFromStart(uint16_t handle, uint32_t offset) override;
  DosResult SeekToEnd(uint16_t handle, uint32_t& size) override;
  DosResult SetDeviceRaw(uint16_t) override { return DosResult{DosError::None, 0}; }
  void DiskReset() override {}
  uint8_t CurrentDrive() override { return 2; }  // C:, the current folder
  DosResult CurrentDirectory(uint8_t drive, char* buffer) override;
  bool EnvironmentEntry(uint16_t index, char* buffer, uint16_t size) override;
  DosResult Execute(const char* path, const uint8_t* commandTail) override;
  uint16_t GetReturnCode() override { return returnCode_; }
  [[noreturn]] void Terminate(uint8_t status) override;
  [[noreturn]] void TerminateOldDos() override {
    Terminate(0);
    __builtin_unreachable();
  }

  // Copies `source` (a DOS path on a drive) into the current folder, over
  // the file of the same name, keeping that file (replace_file.h); false on
  // failure. It reads whatever the drive's source is, folder or image.
  bool CopyIntoCurrentFolder(const std::string& dosSource);

 private:
  static constexpr uint16_t kImage = 0x1000;
  static constexpr uint16_t kTotal = 0x9000;

  PosixMachine(const pc::PcConfig& config, DriveSources drives);

  // An open file: a host file, or a file of a CD image (fd -1), open for
  // reading only and known by its recorded size.
  struct HostFile {
    int fd;
    FileAccess access;
    bool writeProtected;  // on a read-only file system: the write is refused
    uint64_t position;
    uint64_t imageSize;  // of a file of a CD image
  };

  void Present();
  // Output and screen out, then the terminal's keys and the clock's ticks
  // in; with `wait`, the keys waiting in the queue enter the BIOS buffer
  // after a wait for a key or the next tick.
  void Advance(bool wait) override;
  // Reads what the terminal has sent into the key queue, waiting at most
  // `timeoutMs`.
  void PumpInput(int timeoutMs);
  // Does what the signals noted since the last call ask: a stop (the
  // terminal given back, then taken again), a continue, a new size.
  void ActOnSignals();
  void DeliverTicks();
  DosResult FailErrno(int error);
  // Where a DOS path leads: the source of its drive (null when the drive
  // has none) and the rest of the path, behind the drive.
  std::shared_ptr<const CdSource> DriveOf(const std::string& dosPath, std::string& rest) const;
  // Resolves a DOS path on a folder drive to a host path without regard to
  // case; PathNotFound on a drive with no source or an image's.
  DosError Resolve(const char* dosPath, std::string& host, bool& exists) const;
  // Opens a file of a CD image for reading.
  DosResult OpenOnImage(const CdSource& image, const std::string& rest, FileAccess access);
  uint16_t NewHandle(HostFile file);
  // Standard output in UTF-8, written out whenever the program waits or reads.
  void WriteStandardOutput(const uint8_t* bytes, uint16_t count);
  void FlushOutput();
  // Bytes of redirected standard input as they come; 0 at its end.
  size_t ReadStandardInput(uint8_t* buffer, size_t count);

  DriveSources drives_;
  Terminal terminal_;
  bool hasTerminal_ = false;
  bool tty_[3] = {};  // standard input, output and error are terminals
  hosted::OutputConversion output_;
  KeyDecoder decoder_;
  pc::KeyQueue queue_;         // keys decoded, not yet in the BIOS buffer
  long long escapeSince_ = 0;  // ms, while an Esc waits for what follows
  long long startNs_ = 0;
  long long ticksDelivered_ = 0;
  bool breakCheck_ = true;
  uint16_t block_ = kTotal;
  uint16_t returnCode_ = 0;  // of the last command; the in-process copy's is 1 when it failed
  std::map<uint16_t, HostFile> files_;
  hosted::InputConversion input_;  // redirected standard input
};

}  // namespace zn::posix
