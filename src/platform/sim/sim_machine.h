// The simulated PC that the tests drive.
//
// A `SimMachine` is a whole PC for one scenario: the screen and keyboard of
// a `PcModel` (platform/pc); a virtual timer at 18.2 ticks a second that
// advances only while the program waits; a key script; standard input,
// output and printer as the console or as byte buffers; the hosted
// machines' DOS file services (hosted_machine.h) over drive letters mapped
// to host folders and nothing else, above the system's file calls with the
// faults a test injects (sim_files.cpp); a command interpreter stand-in; a
// DOS memory model and DOS versions; and `Terminate`, which returns control
// and the exit status to the test by throwing `SimExit`.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/hosted/hosted_machine.h"
#include "platform/pc/keys.h"

namespace zn::sim {

// Thrown by Terminate: the run is over.
struct SimExit {
  uint8_t status;
  bool oldDos;  // ended through the DOS 1 termination
};

// Thrown when the program waits for input that the script no longer has.
struct SimStarved {};

struct ScriptedKey {
  pc::PcKey key;
  int delay = 0;              // ticks of waiting since the previous key
  bool withPrevious = false;  // typed ahead together with the key before
};

// Faults that the file layer can be told to show.
struct FileFaults {
  long long diskFreeBytes = -1;             // bytes that still fit; -1 for no limit
  std::set<std::string> readOnly;           // upper-case names with the read-only attribute
  bool sharingViolation = false;            // every open is refused by sharing
  bool lockViolationOnWrite = false;        // a region of the file is locked
  bool writeProtected = false;              // critical error on a write
  bool driveNotReady = false;               // critical error on an open
  bool unknownUnit = false;                 // critical error on an open
  bool unknownMedium = false;               // critical error on an open
  char criticalDrive = 0;                   // the drive those three hit ('D'); 0 for every one
  bool writeFault = false;                  // critical error on a write
  long long readableBytes = -1;             // a read beyond this many bytes of a file is a
                                            // critical read fault (a scratched CD); -1 for none
  long long shortReadAt = -1;               // a read stops at this many bytes of a file with
                                            // no error (a file cut short beside the size
                                            // its directory records); -1 for none
  bool closeFails = false;                  // DOS refuses a close
  bool closeCritical = false;               // a critical error during a close
  DosError createRefusal = DosError::None;  // the create is denied, with this extended error
  bool renameFails = false;                 // DOS refuses every rename
  bool printerFails = false;                // a write to the printer fails
  bool printerOutOfPaper = false;           // critical error on a printer write
  // Upper-case names of files that the user cannot have put there; a
  // refused one is refused at every open, as a hosted machine refuses it.
  std::map<std::string, FileStanding> standings;
};

struct MemoryModel {
  uint16_t total = 0x9000;  // paragraphs from the program's block to the top
  uint16_t image = 0x1000;  // what the program cannot do without
  uint16_t block = 0x9000;  // a .COM program gets everything at first
  bool dataAreaFits = true;
  bool arenaDestroyed = false;
  bool refuseResize = false;  // any resize is refused with "invalid block"
  bool failGrowBack = false;  // after a command, the block cannot grow back
};

// What the command interpreter stand-in does when it is started.
struct ChildProgram {
  DosError startError = DosError::None;  // e.g. FileNotFound, InsufficientMemory
  uint16_t returnCode = 0;               // what function 4Dh reports once it has ended
  std::function<void(class SimMachine&, const std::string& commandText)> run;
};

// A note on the game's files that the program gave the machine.
struct SimNote {
  FileNote note;
  std::string path;
  uint8_t detail;
};

// What the machine looked like while the child ran.
struct ChildRun {
  std::string path;
  std::string tail;  // the whole command tail, count byte and CR included
  bool keyboardHooked, tickHooked, cursorVisible, ownErrorHandlers, breakCheck;
  uint16_t block;
};

// The simulated PC's disks: the folders mounted as drives and the faults of
// the file calls beneath the DOS services, there before those services are.
// The CDs a test gives the machine for a drive, as found by itself
// (`SimMachine::FindCds`): their folders in the order they are tried, or
// the one the user named.
struct FoundCds {
  std::vector<std::string> folders;
  bool named = false;
};

struct SimDisks {
  FileFaults faults;

 protected:
  std::map<uint8_t, std::string> mounts_;  // the host folder of each drive
  std::map<uint8_t, FoundCds> foundCds_;   // a drive's CDs, the one mounted among them
  int commits_ = 0;
};

class SimMachine : public SimDisks, public hosted::HostedMachine {
 public:
  explicit SimMachine(const pc::PcConfig& config = pc::PcConfig());
  // Tests own machines, and derive from them. The lines for after the end
  // that the file services kept go with the machine: a scenario leaves
  // nothing for the next.
  ~SimMachine() override;

  // --- the scenario ---
  void Type(const pc::PcKey& key, int delay = 0, bool withPrevious = false);
  void TypeText(const std::string& bytes);   // one key per byte
  void TypeAhead(const std::string& bytes);  // all at the same moment
  void Stuff(uint16_t word) { pc_.StoreKey(word); }
  void RedirectInput(const std::string& bytes);
  void RedirectOutput() { outputRedirected_ = true; }
  void SetDosVersion(uint8_t major, uint8_t minor) { version_ = DosVersion{major, minor}; }
  void MountDrive(char letter, const std::string& folder);
  // The CDs the machine found for drive `letter` by itself, folders in the
  // order it tries them (the first mounted), or with `named` the one CD
  // the user named for it; a drive without is a PC's drive (`SelectCd`).
  void FindCds(char letter, std::vector<std::string> folders, bool named = false);
  void SetCurrentDirectory(char letter, const std::string& directory);
  void SetCursor(uint8_t row, uint8_t column) { pc_.SetCursorPosition(0, row, column); }
  // The interpreter stand-in copies a file as "copy x:\dir\name /Y" would,
  // and returns 0 whatever happened, as DOS's command interpreter does.
  static ChildProgram CopyingInterpreter();

  std::vector<std::string> environment = {"PATH=C:\\DOS", "COMSPEC=C:\\COMMAND.COM"};
  MemoryModel memory;
  ChildProgram child;
  int idleLimit = 5000;  // ticks of waiting allowed once the script is used up

  // --- what the run left ---
  const std::string& standardOutput() const { return stdout_; }
  const std::string& printerOutput() const { return printer_; }
  int bells() const { return bells_; }
  long long ticks() const { return now_; }
  bool scriptUsedUp() const { return next_ >= script_.size(); }
  const std::vector<ChildRun>& childRuns() const { return childRuns_; }
  bool breakCheck() const { return breakCheck_; }
  int openHandles() const { return static_cast<int>(OpenFiles()); }
  int soundResets() const { return soundResets_; }
  const std::vector<SimNote>& notes() const { return notes_; }
  // A row of the screen (1-based), as code page 437 bytes; its attributes.
  std::string Row(int row) const;
  uint8_t Attr(int row, int column) const {
    return pc_.AttrAt(static_cast<uint8_t>(row - 1), static_cast<uint8_t>(column - 1));
  }
  // The host path of a DOS name in the current directory, if the file exists.
  std::string HostPath(const std::string& dosPath) const;

  // --- Platform ---
  void ResetSoundAndTimer() override { ++soundResets_; }
  DosVersion GetDosVersion() override { return version_; }
  DosResult DeviceInformation(uint16_t handle) override;
  DosResult ReadHandle(uint16_t handle, uint8_t* buffer, uint16_t count) override;
  DosResult WriteHandle(uint16_t handle, const uint8_t* bytes, uint16_t count) override;
  void DirectConsoleOutput(uint8_t character) override;
  void FlushKeyboard() override { pc_.FlushKeys(); }
  uint8_t FlushKeyboardAndWait() override;
  bool GetBreakCheck() override { return breakCheck_; }
  void SetBreakCheck(bool on) override { breakCheck_ = on; }
  bool DataAreaFits() override { return memory.dataAreaFits; }
  uint16_t MemoryBlockParagraphs() override { return memory.block; }
  uint16_t ImageParagraphs() override { return memory.image; }
  DosResult ResizeMemoryBlock(uint16_t paragraphs) override;
  // As on DOS: one program at a time, so a file of that name is a leftover.
  void RemoveLeftover(const char* path) override { DeleteFile(path); }
  DosResult SetDeviceRaw(uint16_t) override { return DosResult{DosError::None, 0}; }
  void DiskReset() override { ++diskResets_; }
  uint8_t CurrentDrive() override { return currentDrive_; }
  DosResult CurrentDirectory(uint8_t drive, char* buffer) override;
  bool EnvironmentEntry(uint16_t index, char* buffer, uint16_t size) override;
  DosResult Execute(const char* path, const uint8_t* commandTail) override;
  uint16_t GetReturnCode() override { return returnCode_; }
  void NoteFiles(FileNote note, const char* path, uint8_t detail) override {
    notes_.push_back(SimNote{note, path, detail});
  }
  // The simulated copy command reads its source itself.
  void ReadsForCopy(uint16_t) override {}
  [[noreturn]] void Terminate(uint8_t status) override { throw SimExit{status, false}; }
  [[noreturn]] void TerminateOldDos() override { throw SimExit{0, true}; }

  int diskResets() const { return diskResets_; }
  int commits() const { return commits_; }

 protected:
  // A file of the game folder, as the faults' standings judge it.
  hosted::GameEntry GameEntryOf(const std::string& name) const override;

 private:
  // The system's file calls with the faults injected, and the drives as
  // mounted (sim_files.cpp).
  static std::unique_ptr<hosted::FilePrimitives> FaultedSystemFiles(
      FileFaults& faults, int& commits, const std::map<uint8_t, std::string>& mounts);
  static std::unique_ptr<hosted::DriveMap> Mounts(std::map<uint8_t, std::string>& mounts,
                                                  const std::map<uint8_t, FoundCds>& found);

  // --- the hooks of a hosted machine: the simulated PC answers every
  // service that would reach them itself ---
  void Present() override {}
  bool IsConsole(int) const override { return false; }
  bool HasKeyboard() const override { return true; }
  void ReadKeys(int, std::vector<pc::PcKey>&) override {}
  void Bell() override { ++bells_; }
  size_t ReadStandardInput(uint8_t*, size_t) override { return 0; }
  void WriteStandardOutput(const uint8_t*, size_t) override {}
  long long MonotonicNs() const override { return 0; }
  DosError RunCommand(const char*, const std::string&, uint16_t&) override {
    return DosError::FileNotFound;
  }
  void GiveConsoleBack() override {}
  void TakeConsoleAgain() override {}
  void EndConsole() override {}

  // The virtual timer: only a wait lets time pass, one tick at a time, and
  // the script's next key comes when its delay is over.
  void Advance(bool wait) override;
  void DeliverKey(const ScriptedKey& key);

  std::vector<ScriptedKey> script_;
  size_t next_ = 0;
  long long now_ = 0;
  int sinceDelivery_ = 0;
  int starved_ = 0;
  bool inputRedirected_ = false;
  bool outputRedirected_ = false;
  std::string stdin_;
  size_t stdinAt_ = 0;
  std::string stdout_;
  std::string printer_;
  int bells_ = 0;
  int soundResets_ = 0;
  int diskResets_ = 0;
  DosVersion version_{6, 22};
  bool breakCheck_ = true;
  std::map<uint8_t, std::string> directories_;
  uint8_t currentDrive_ = 2;
  std::vector<ChildRun> childRuns_;
  std::vector<SimNote> notes_;
  uint16_t returnCode_ = 0;
};

}  // namespace zn::sim
