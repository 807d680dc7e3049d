// The run-time operations as the patcher calls them.
//
// Each operation notes the patcher's call site (for the location of an error
// report) and hands over to the module that does the work. Texts are
// compared and assigned with `CompareText` and `AssignText` of text.h, which
// cannot fail.
#pragma once

#include <stdint.h>

#include "runtime/backup.h"
#include "runtime/call_site.h"
#include "runtime/console.h"
#include "runtime/text.h"

namespace zn {

class Runtime;

class Services {
 public:
  explicit Services(Runtime& rt) : rt_(rt) {}

  void ClearScreen(CallSite at = CallSite::Here());
  void SetColours(Optional16 foreground, Optional16 background, Optional16 border,
                  CallSite at = CallSite::Here());
  void PrintLine(TextRef text, CallSite at = CallSite::Here());
  Text PollKey(CallSite at = CallSite::Here());
  void Pause(int32_t seconds, CallSite at = CallSite::Here());
  void PromptedInput(TextRef prompt, bool questionMark, bool stayOnLine, Text& target,
                     CallSite at = CallSite::Here());

  // Raises 53 unless the file exists, 63 when it is shorter than `minimum`.
  void RequireFile(TextRef name, int32_t minimum, CallSite at = CallSite::Here());
  void OpenBinaryFile(TextRef name, int16_t fileNumber, CallSite at = CallSite::Here());
  void WriteTextAt(int16_t fileNumber, int32_t position, TextRef text,
                   CallSite at = CallSite::Here());
  void CloseFile(int16_t fileNumber, CallSite at = CallSite::Here());
  void RunCommandLine(TextRef command, CallSite at = CallSite::Here());
  // The length of a file that can be opened, or -1 when it cannot; raises
  // nothing.
  int32_t FileLength(TextRef name, CallSite at = CallSite::Here());
  // The restore's check of the CD file `source` before its copy: of the
  // CDs found for its drive, the one whose file is the data file's own
  // (cd_choice.h), its file read whole; its length, or -1 when there is
  // none to copy. Raises nothing.
  int32_t CdFileToCopy(TextRef source, TextRef data, TextRef backup, const PatchRow* rows,
                       uint8_t count, CallSite at = CallSite::Here());
  // The return code of the command last run: 0 when it reported no failure.
  uint16_t CommandReturnCode() const;

  // The patch's backup (backup.h): the state of the data file and its
  // backup against the rows; the backup kept before the patch (true when
  // this file's backup is there; with `required`, its absence is noted as
  // the patch's refusal); the rows written back from it (undone when the
  // data file is the backup again, else why not). A note for after the end
  // on a file.
  PatchState CheckPatch(TextRef data, TextRef backup, const PatchRow* rows, uint8_t count,
                        CallSite at = CallSite::Here());
  bool KeepBackup(TextRef data, TextRef backup, const PatchState& state, bool required,
                  NoBackup& why, CallSite at = CallSite::Here());
  UndoOutcome UndoFromBackup(TextRef data, TextRef backup, const PatchRow* rows, uint8_t count,
                             CallSite at = CallSite::Here());
  void Note(FileNote note, TextRef name, CallSite at = CallSite::Here());
  // A note whose text is not a file's name (the answer as typed).
  void NoteText(FileNote note, TextRef text, CallSite at = CallSite::Here());
  // What runs cut off while they wrote the backup `backup` left of it, removed.
  void RemoveBackupLeftovers(TextRef backup, CallSite at = CallSite::Here());

  // The normal end, with exit status 0 or the patcher's own status.
  [[noreturn]] void EndProgram(uint8_t status = 0, CallSite at = CallSite::Here());

 private:
  Runtime& rt_;
};

}  // namespace zn
