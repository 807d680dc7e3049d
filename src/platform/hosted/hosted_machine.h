// A hosted machine: the program run by a user on a system with a terminal
// or console window (POSIX, Windows), as the PC it was made for.
//
// `HostedMachine` does the DOS-level services once, for every such system;
// a system's machine is this class and a set of hooks. The screen and
// keyboard are a `PcModel` that the system presents (only changed cells,
// shown_cells.h) and fills with the keys it decodes: keys that come faster
// than the program takes them (a paste) wait in a queue and enter the BIOS
// buffer at the machine's interrupts, as many as it has room for, so that
// none is lost. The timer ticks come from the system's clock at the PC's
// 1193182/65536 Hz. Standard input and output that are not the console are
// the redirected handles, converted between code page 437 and UTF-8
// (streams.h). Files are the system's files under DOS's handle table: drive
// C: is the current folder, another drive the source that the lookup names
// (drive_sources.h), every name found by the one rule of host_folder.h; a
// file of a CD image is read-only and known by its recorded size. Commands
// run through the system's interpreter, except the restore's DOS copy
// command (dos_copy.h), which is done in-process and shows what the
// interpreter's copy shows.
//
// The CD file is read once: a file opened for reading only and read from
// its first byte on is staged, as it is read, as the new content of the file
// of its name in the current folder (`FilePrimitives::BeginReplace`); when it
// was read to its end, the copy of that very file puts the staged content in
// place, and reads nothing again. (The restore reads the CD file through
// before its copy, so that a damaged CD fails before anything is written.)
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/hosted/dos_copy.h"
#include "platform/hosted/drive_sources.h"
#include "platform/hosted/file_primitives.h"
#include "platform/hosted/game_files.h"
#include "platform/hosted/streams.h"
#include "platform/pc/key_queue.h"
#include "platform/pc/model_platform.h"

namespace zn::hosted {

class HostedMachine : public pc::ModelPlatform {
 public:
  virtual ~HostedMachine();  // a system's machine is owned as a hosted one
  // --- Platform ---
  void ResetSoundAndTimer() override {}  // no speaker or timer to reset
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
  DosResult CreateNewFile(const char* path, uint16_t model) override;
  DosResult RenameFile(const char* from, const char* to) override;
  DosResult DeleteFile(const char* path) override;
  void RemoveLeftover(const char* path) override;
  DosResult CommitFile(uint16_t handle) override;
  DosResult CloseHandle(uint16_t handle) override;
  void ReadsForCopy(uint16_t handle) override;
  DriveCd SelectCd(uint8_t drive, uint8_t index) override {
    return drives_->Select(static_cast<char>('A' + drive), index);
  }
  DosResult SeekFromStart(uint16_t handle, uint32_t offset) override;
  DosResult SeekToEnd(uint16_t handle, uint32_t& size) override;
  DosResult SetDeviceRaw(uint16_t) override { return DosResult{DosError::None, 0}; }
  void DiskReset() override {}
  uint8_t CurrentDrive() override { return 2; }  // C:, the current folder
  DosResult CurrentDirectory(uint8_t drive, char* buffer) override;
  DosResult Execute(const char* path, const uint8_t* commandTail) override;
  uint16_t GetReturnCode() override { return returnCode_; }
  // Kept as a line for standard error after the end (file_notes.h).
  void NoteFiles(FileNote note, const char* path, uint8_t detail) override;
  // A file of the current folder as game_files.h judges it; Trusted else.
  FileStanding StandingOf(const char* path) override;
  [[noreturn]] void Terminate(uint8_t status) override;
  [[noreturn]] void TerminateOldDos() override {
    Terminate(0);
    __builtin_unreachable();
  }

  // The last way out, for a failure that no service answers (an exception
  // that reached the program's main): files closed, the console given back,
  // one line "znpatch: `what`" on standard error, status 1.
  [[noreturn]] void Abandon(const char* what);

  // Copies `source` (a DOS path on a drive) into the current folder, over
  // the file of the same name, keeping that file; the staged content when
  // that file was just read through, else the drive's file read now.
  CopyFailure CopyIntoCurrentFolder(const std::string& dosSource);

 protected:
  // A system's machine: drive C: is the current folder, the other drives
  // what `drives` looks up.
  HostedMachine(const pc::PcConfig& config, DriveSources drives,
                std::unique_ptr<FilePrimitives> files);
  // A machine whose drives are `drives`, its game folder (drive C:'s root)
  // `gameFolder`.
  HostedMachine(const pc::PcConfig& config, std::unique_ptr<DriveMap> drives,
                std::string gameFolder, std::unique_ptr<FilePrimitives> files);

  // The clock's start: tick 0 is now (the system's clock must work).
  void StartClock() { startNs_ = MonotonicNs(); }
  // Writes out what the program wrote to redirected standard output.
  void FlushOutput();

  // --- the hooks of a system ---
  // Shows what changed in the model (no-op without a screen).
  virtual void Present() = 0;
  // Standard input, output or error (0, 1, 2) is the console, not redirected.
  virtual bool IsConsole(int handle) const = 0;
  // Whether there is a keyboard to wait for (a console whose keys are read).
  virtual bool HasKeyboard() const = 0;
  // Waits at most `timeoutMs` for the console's input (0: only what is
  // there), acting meanwhile on what the system reports (a stop, a new
  // window size); appends the keys decoded. Without a console it only waits.
  virtual void ReadKeys(int timeoutMs, std::vector<pc::PcKey>& keys) = 0;
  // Sounds the console's bell.
  virtual void Bell() = 0;
  // Bytes of redirected standard input as they come, waiting as long as it
  // takes; 0 at its end.
  virtual size_t ReadStandardInput(uint8_t* buffer, size_t count) = 0;
  // Writes all bytes to standard output; a failure is ignored.
  virtual void WriteStandardOutput(const uint8_t* bytes, size_t count) = 0;
  // Nanoseconds of a clock that only goes forward.
  virtual long long MonotonicNs() const = 0;
  // Runs `text` through the command interpreter `interpreter` (COMSPEC's,
  // "\COMMAND.COM" when none is set) with the console given back; None and
  // the command's return code as DOS tells it, or the error class DOS
  // gives when it could not be started.
  virtual DosError RunCommand(const char* interpreter, const std::string& text,
                              uint16_t& returnCode) = 0;
  // Gives the console back before a command runs, and takes it again after.
  virtual void GiveConsoleBack() = 0;
  virtual void TakeConsoleAgain() = 0;
  // The end: the console given back as it was found, the last screen kept
  // (the model's cursor tells where the prompt goes). Then the lines after
  // the end are written, and the process ends.
  virtual void EndConsole() = 0;
  // After the lines after the end (`written`: there were some): a window
  // that closes with the process may keep them until a key.
  virtual void HoldWindow(bool written) { (void)written; }
  // One line (without its line end) to standard error, after the end.
  virtual void WriteErrorLine(const std::string& line);
  // (EnvironmentEntry, a service of the door, is a hook as well.)

  std::unique_ptr<DriveMap> drives_;

  // The entry of the game folder named `name` in any case (game_files.h).
  virtual GameEntry GameEntryOf(const std::string& name) const;
  // Resolves a DOS path on a folder drive to a host path without regard to
  // case; PathNotFound on a drive with no source or an image's. A file of
  // the current folder is the one that game_files.h finds, and `standing`
  // tells how far it may be trusted (any other file: Trusted).
  DosError Resolve(const char* dosPath, std::string& host, bool& exists,
                   FileStanding* standing = nullptr) const;
  // The number of files open.
  size_t OpenFiles() const { return handles_.size(); }
  // Drive C:'s root on the system becomes `folder`.
  void SetGameFolder(std::string folder) { gameFolder_ = std::move(folder); }

 private:
  static constexpr uint16_t kImage = 0x1000;
  static constexpr uint16_t kTotal = 0x9000;

  // An open file: a native file, or a file of a CD image (no native file),
  // open for reading only.
  struct OpenFileEntry {
    bool native;
    NativeFile file;
    FileAccess access;
    uint64_t position = 0;
    std::shared_ptr<const cdimage::CdFile> cdFile = nullptr;  // a file of a CD image
    std::string dosPath = {};                                 // as opened, for the copy
    std::string host = {};                                    // the system's path of a native one
    std::string imagePath = {};                               // the image it is read from
    // Read for the copy that follows (`ReadsForCopy`): the bytes read so
    // far from the first on, staged as the copy's new content; null once the
    // reads left that order (or before the first).
    bool forCopy = false;
    std::shared_ptr<NewContent> stage = nullptr;
    uint64_t staged = 0;
    bool stageTried = false;
  };
  // A file read through to its end, staged as the new content of its copy.
  struct StagedRead {
    std::string dosPath;
    std::shared_ptr<NewContent> content;
  };
  // Reads from an open file: a native one through the system, one of a CD
  // image through its source; and stages what it read.
  DosResult ReadFile(OpenFileEntry& file, uint8_t* buffer, uint16_t count);
  void Stage(OpenFileEntry& file, uint64_t at, const uint8_t* bytes, uint16_t count);
  // Whether all of `file`, to its end, is staged.
  bool StagedWhole(const OpenFileEntry& file);
  // Keeps a line for after the end on what of an image failed to read: the
  // screen says only that the restore did not happen.
  void NoteImageFault(const std::string& image, const std::string& what);
  void NoteCdFault(const std::string& note);  // the same for any CD, the line as it is
  // Where a DOS path of the current folder is on the system, for a new file
  // (its name in lower case when the folder has no such entry); PathNotFound
  // for a path elsewhere, on an image, or a folder on the way missing.
  DosError ResolveNew(const char* dosPath, std::string& host, bool& exists) const;
  // A DOS path as the user knows it: a file of the current folder by its
  // name there, a file of a drive by its host path (or its image's path),
  // those names escaped (escaped_text.h), a DOS path as it is.
  std::string ShownPath(const std::string& dosPath) const;
  // The file in the current folder that a copy of `dosPath` replaces;
  // false when that name is refused (game_files.h).
  bool CopyTarget(const std::string& dosPath, std::string& target) const;
  // Whether a DOS path names a file of the current folder itself, and its name.
  static bool GameFile(const std::string& dosPath, std::string& name);
  // The copy of the drive's file read now, piece by piece.
  CopyFailure CopyNow(const std::string& dosSource);
  // Shows the copy's report as the interpreter would: on the screen in
  // grey (the screen is black on black), or on redirected output.
  void ShowCopyReport(const std::string& report);

  // Output and screen out, then the system's keys and the clock's ticks in;
  // with `wait`, the keys waiting in the queue enter the BIOS buffer after a
  // wait for a key or the next tick.
  void Advance(bool wait) override;
  void PumpKeys(int timeoutMs);
  // Files closed, the console given back, the notes for after the end
  // written, `last` (when not empty) behind them; then the window held.
  void EndRun(const std::string& last = std::string());
  void DeliverTicks();
  DosResult Answer(const FileOutcome& outcome);
  // Standard output in UTF-8, written out whenever the program waits or reads.
  void WriteConverted(const uint8_t* bytes, uint16_t count);
  // Where a DOS path leads: the source of its drive (null when the drive
  // has none) and the rest of the path, behind the drive.
  std::shared_ptr<const cdimage::CdSource> DriveOf(const std::string& dosPath,
                                                   std::string& rest) const;
  // Opens a file of a CD image for reading.
  DosResult OpenOnImage(const std::shared_ptr<const cdimage::CdSource>& image,
                        const std::string& rest, FileAccess access);
  uint16_t NewHandle(OpenFileEntry file);
  // Whether a file open for writing is still the one its name holds; a
  // line for after the end when it is not.
  bool StillNamed(const OpenFileEntry& file);

  std::string gameFolder_;  // drive C:'s root on the system
  std::unique_ptr<FilePrimitives> files_;
  std::map<uint16_t, OpenFileEntry> handles_;
  std::optional<StagedRead> staged_;
  std::vector<std::string> imageFaults_;  // lines for after the end
  uint32_t lastSystemError_ = 0;          // of the last file call that failed
  std::vector<std::string> swept_;        // folders whose leftovers are gone
  pc::KeyQueue queue_;                    // keys decoded, not yet in the BIOS buffer
  long long startNs_ = 0;
  long long ticksDelivered_ = 0;
  bool breakCheck_ = true;
  uint16_t block_ = kTotal;
  uint16_t returnCode_ = 0;  // of the last command; the in-process copy's is 1 when it failed
  InputConversion input_;    // redirected standard input
  OutputConversion output_;  // redirected standard output, not yet written
};

}  // namespace zn::hosted
