// Binary file access and command execution.
//
// `OpenFileTable` maps file numbers (1 to 255) to DOS handles. Files are
// opened for binary access, written at 1-based positions straight through
// DOS (nothing is buffered: one pointer move and one write call a text) and
// closed; every end of the program closes all files through the end step
// that `Start` hands to the frame. No operation reports a failure to its
// caller: every failure is a run-time error, and so is a DOS critical error
// met during one of these calls.
//
// `RunCommandLine` runs one command line through the command interpreter
// named by "COMSPEC=", handing the machine over to it and taking it back.
#pragma once

#include <stdint.h>

#include "runtime/command_tail.h"
#include "runtime/platform.h"
#include "runtime/text.h"

namespace zn {

class Runtime;

struct OpenFileEntry {
  uint8_t number;  // 0 marks a free entry
  uint16_t handle;
};

// A full DOS path ("C:\GAME\LOCAL.MIX"), NUL-terminated.
struct FullPath {
  static constexpr uint8_t kMax = 128;
  char text[kMax + 1];
  uint8_t size;
};

// Makes a name into a full path; returns 0 or the run-time error it raises.
uint8_t MakeFullPath(Platform& pc, TextRef name, FullPath& out);

// The command tail for a command text (command_tail.h): count, "/C ", the
// text, CR.
struct CommandTail {
  uint8_t bytes[command_tail::kMaxSize];
};
void BuildCommandTail(TextRef command, CommandTail& tail);

class Files {
 public:
  static constexpr uint8_t kMaxOpen = 8;  // OpenFileTable entries

  explicit Files(Runtime& rt) : rt_(rt) {}

  // Opens the table and hands CloseAllFiles to the end steps.
  void Start();
  // Checks, opening nothing for good, that a file exists with at least
  // `minimum` bytes: error 53 when it is missing, 63 when it is shorter.
  void RequireFile(TextRef name, int32_t minimum);
  // The length of a file that can be opened (to read, or else to write), or
  // -1 when it cannot; raises nothing, a critical error included.
  int32_t FileLength(TextRef name);
  // The length of a file that reads whole from its first byte to its last,
  // or -1 when it cannot be opened to read or a read fails or falls short
  // (a scratched CD); raises nothing, a critical error included. It reads
  // the source of the copy that follows, and says so at the door
  // (`ReadsForCopy`), so that a machine may copy what it read.
  int32_t ReadableLength(TextRef name);
  void OpenBinaryFile(TextRef name, int16_t fileNumber);
  void WriteTextAt(int16_t fileNumber, int32_t position, TextRef text);
  void CloseFile(int16_t fileNumber);
  void CloseAllFiles();
  void RunCommandLine(TextRef command);
  // The return code of the command last run (DOS's function 4Dh): 0 when it
  // ended normally with exit code 0.
  uint16_t CommandReturnCode() const { return returnCode_; }

  static void OnCriticalError(void* context, CriticalError error);
  // While quiet, a critical error is the failing call's outcome, not a
  // report; returns what it was before.
  bool SetQuiet(bool on) {
    bool was = quiet_;
    quiet_ = on;
    return was;
  }

 private:
  OpenFileEntry* Find(int16_t fileNumber);
  // Raises `code` for the file `path` that may not be written, with the note
  // that says so.
  [[noreturn]] void RaiseUnwritable(const FullPath& path, uint8_t code);
  bool SharingOrLock(DosError error);
  void FindInterpreter(char* path, uint16_t size);
  // Opens a full path to learn its length: to read, or else to write.
  DosResult OpenToMeasure(const FullPath& path);
  static void CloseAllStep(void* context);

  Runtime& rt_;
  OpenFileEntry table_[kMaxOpen] = {};
  bool resettingDisk_ = false;
  bool quiet_ = false;  // a critical error now is an outcome, not a report
  bool writing_ = false;  // a text is being written into `opened_`
  uint16_t returnCode_ = 0;
  // The file opened last, for the note on a write it refuses.
  FullPath opened_ = {};
};

}  // namespace zn
