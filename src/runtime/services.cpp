/*
 * Forwards the patcher's calls to the modules of one `Runtime`. The call site goes into the shared
 * frame first, because the modules are handed just the operation's own arguments and an error
 * raised in them takes its location from there. Without that step a report would point at the
 * previous operation. Results come back to the caller as the module gave them. `NoteText` goes
 * straight to the platform instead of a module, and `CommandReturnCode` leaves the frame as it is.
 */
#include "runtime/services.h"

#include "runtime/runtime.h"

namespace zn {

void Services::ClearScreen(CallSite at) {
  rt_.frame.SetCallSite(at);
  rt_.console.ClearScreen();
}

void Services::SetColours(Optional16 foreground, Optional16 background, Optional16 border,
                          CallSite at) {
  rt_.frame.SetCallSite(at);
  rt_.console.SetColours(foreground, background, border);
}

void Services::PrintLine(TextRef text, CallSite at) {
  rt_.frame.SetCallSite(at);
  rt_.console.PrintLine(text);
}

Text Services::PollKey(CallSite at) {
  rt_.frame.SetCallSite(at);
  return rt_.console.PollKey();
}

void Services::Pause(int32_t seconds, CallSite at) {
  rt_.frame.SetCallSite(at);
  rt_.console.Pause(seconds);
}

void Services::PromptedInput(TextRef prompt, bool questionMark, bool stayOnLine, Text& target,
                             CallSite at) {
  rt_.frame.SetCallSite(at);
  // The input module fills a list of targets; a single variable is passed as a list of one, whose
  // count is the last argument.
  Text* targets[1] = {&target};
  rt_.input.PromptedInput(prompt, questionMark, stayOnLine, targets, 1);
}

void Services::RequireFile(TextRef name, int32_t minimum, CallSite at) {
  rt_.frame.SetCallSite(at);
  rt_.files.RequireFile(name, minimum);
}

void Services::OpenBinaryFile(TextRef name, int16_t fileNumber, CallSite at) {
  rt_.frame.SetCallSite(at);
  rt_.files.OpenBinaryFile(name, fileNumber);
}

void Services::WriteTextAt(int16_t fileNumber, int32_t position, TextRef text, CallSite at) {
  rt_.frame.SetCallSite(at);
  rt_.files.WriteTextAt(fileNumber, position, text);
}

void Services::CloseFile(int16_t fileNumber, CallSite at) {
  rt_.frame.SetCallSite(at);
  rt_.files.CloseFile(fileNumber);
}

void Services::RunCommandLine(TextRef command, CallSite at) {
  rt_.frame.SetCallSite(at);
  rt_.files.RunCommandLine(command);
}

int32_t Services::FileLength(TextRef name, CallSite at) {
  rt_.frame.SetCallSite(at);
  return rt_.files.FileLength(name);
}

int32_t Services::CdFileToCopy(TextRef source, TextRef data, TextRef backup, const PatchRow* rows,
                               uint8_t count, CallSite at) {
  rt_.frame.SetCallSite(at);
  return rt_.cdChoice.FileToCopy(source, data, backup, rows, count);
}

// A plain read that takes no call site, so the frame keeps the one of the operation before it.
uint16_t Services::CommandReturnCode() const { return rt_.files.CommandReturnCode(); }

PatchState Services::CheckPatch(TextRef data, TextRef backup, const PatchRow* rows, uint8_t count,
                                CallSite at) {
  rt_.frame.SetCallSite(at);
  return rt_.backup.Check(data, backup, rows, count);
}

bool Services::KeepBackup(TextRef data, TextRef backup, const PatchState& state, bool required,
                          NoBackup& why, CallSite at) {
  rt_.frame.SetCallSite(at);
  return rt_.backup.Keep(data, backup, state, required, why);
}

UndoOutcome Services::UndoFromBackup(TextRef data, TextRef backup, const PatchRow* rows,
                                     uint8_t count, CallSite at) {
  rt_.frame.SetCallSite(at);
  return rt_.backup.Undo(data, backup, rows, count);
}

void Services::Note(FileNote note, TextRef name, CallSite at) {
  rt_.frame.SetCallSite(at);
  rt_.backup.Note(note, name);
}

void Services::RemoveBackupLeftovers(TextRef backup, CallSite at) {
  rt_.frame.SetCallSite(at);
  rt_.backup.RemoveLeftovers(backup);
}

void Services::NoteText(FileNote note, TextRef text, CallSite at) {
  rt_.frame.SetCallSite(at);
  char buffer[Text::kCapacity + 1];
  uint16_t n = 0;
  // Copies up to the text's end or its first zero byte, whichever comes first, as the platform
  // takes a zero-terminated string. A text of the full 255 bytes leaves exactly `buffer[255]` for
  // the closing zero.
  for (; n < text.size && text[n] != 0; ++n) buffer[n] = static_cast<char>(text[n]);
  buffer[n] = 0;
  rt_.pc.NoteFiles(note, buffer, 0);
}

void Services::EndProgram(uint8_t status, CallSite at) {
  rt_.frame.SetCallSite(at);
  // Must not return, since the declaration promises `[[noreturn]]` and callers have no code for
  // that.
  rt_.frame.EndProgram(status);
}

}  // namespace zn
