#include "runtime/frame.h"

#include "runtime/messages.h"
#include "runtime/runtime.h"

namespace zn {
namespace {

// The name by which error reports identify the program.
constexpr uint8_t kModuleName[8] = {'D', '&', 'I', 'Z', 'O', 'D', 'E', 'V'};

uint8_t ExitStatusOf(uint16_t code) {
  if (code == 0 || code == code::kBreak) return 0;
  return code <= 255 ? static_cast<uint8_t>(code) : 255;
}

}  // namespace

void Frame::StartProgram(void (*program)(void*), void* context) {
  Platform& pc = rt_.pc;
  DosVersion version = pc.GetDosVersion();
  if (version.major < 2) {
    pc.TerminateOldDos();
    __builtin_unreachable();
  }

  // The program keeps only what it needs; there is no floating-point support
  // to start, so its report never appears.
  pc.ResizeMemoryBlock(pc.ImageParagraphs());
  if (version.major == 2 && version.minor < 10) RaiseRuntimeError(code::kDosTooOld);

  TakeOverErrorVectors();
  rt_.console.Start();
  if (!pc.DataAreaFits()) RaiseRuntimeError(code::kNoMemoryAtStart);
  StartMemory();

  savedBreakCheck_ = pc.GetBreakCheck();
  breakCheckSaved_ = true;
  pc.SetBreakCheck(false);

  AllocateReserve();
  rt_.files.Start();
  rt_.console.InstallKeyboardHook();
  program(context);
  // The program never returns; should it, that is a normal end.
  EndProgram();
}

void Frame::StartMemory() {
  // Take all memory DOS can give: ask for more than there is, then for the
  // largest block that the refusal names.
  DosResult all = rt_.pc.ResizeMemoryBlock(0xFFFF);
  if (all.ok() || all.error == DosError::ArenaDestroyed) RaiseRuntimeError(code::kArenaDestroyed);
  if (all.error != DosError::InsufficientMemory) RaiseRuntimeError(code::kFarHeapDamaged);
  DosResult largest = rt_.pc.ResizeMemoryBlock(all.value);
  if (largest.ok()) return;
  if (largest.error == DosError::InsufficientMemory || largest.error == DosError::ArenaDestroyed)
    RaiseRuntimeError(code::kArenaDestroyed);
  RaiseRuntimeError(code::kFarHeapDamaged);
}

void Frame::AllocateReserve() {
  // The 256-byte reserve lies in the data area, which the start has made
  // sure of: it can always be had.
  reserveHeld_ = true;
}

void Frame::TakeOverErrorVectors() {
  rt_.pc.SaveErrorVectors();
  rt_.pc.InstallErrorHandlers(&Frame::OnCriticalError, &Frame::OnFault, &rt_);
}

void Frame::OnCriticalError(void* context, CriticalError error) {
  Files::OnCriticalError(&static_cast<Runtime*>(context)->files, error);
}

void Frame::OnFault(void* context, uint8_t interrupt) {
  // Division by zero and overflow, as the run-time numbers them.
  static_cast<Runtime*>(context)->frame.RaiseRuntimeError(interrupt == 0 ? error::kDivisionByZero
                                                                         : error::kOverflow);
}

void Frame::ReleaseReserve() {
  rt_.pc.ResetSoundAndTimer();
  reserveHeld_ = false;
}

void Frame::HandOverMachine() {
  Platform& pc = rt_.pc;
  ReleaseReserve();
  uint16_t block = pc.MemoryBlockParagraphs();
  uint16_t image = pc.ImageParagraphs();
  handedParagraphs_ = block > image ? static_cast<uint16_t>(block - image) : 0;
  if (handedParagraphs_ > 0) pc.ResizeMemoryBlock(image);
  pc.SetBreakCheck(savedBreakCheck_);
  pc.RestoreErrorVectors();
}

void Frame::TakeBackMachine() {
  Platform& pc = rt_.pc;
  TakeOverErrorVectors();
  // The child's break-check setting is the one to give back at the end.
  savedBreakCheck_ = pc.GetBreakCheck();
  pc.SetBreakCheck(false);
  if (handedParagraphs_ > 0) {
    DosResult r =
        pc.ResizeMemoryBlock(static_cast<uint16_t>(pc.ImageParagraphs() + handedParagraphs_));
    handedParagraphs_ = 0;
    if (r.error == DosError::InsufficientMemory) RaiseRuntimeError(error::kOutOfMemory);
    if (r.error == DosError::ArenaDestroyed) RaiseRuntimeError(code::kArenaDestroyed);
    if (!r.ok()) RaiseRuntimeError(code::kFarHeapDamaged);
  }
  AllocateReserve();
}

void Frame::AddEndStep(Step step, void* context) {
  if (endStepCount_ < sizeof endSteps_ / sizeof endSteps_[0]) {
    endSteps_[endStepCount_++] = EndStep{step, context};
  }
}

void Frame::RaiseRuntimeError(uint16_t code) {
  if (retryHandler_) {
    RetryHandler handler = retryHandler_;
    void* context = retryContext_;
    retryHandler_ = nullptr;
    handler(context, code);  // does not return
  }
  currentErrorCode_ = code;
  Console& console = rt_.console;
  console.AbortOperation();
  // A report on black-on-black cells could not be read: make the screen
  // readable again first.
  const ConsoleState& st = console.state();
  if (!st.outputRedirected && st.writeAttribute == 0x00) {
    console.SetColours(Given(7), Given(0), kAbsent);
    console.ClearScreen();
  }
  if (code < code::kDosTooOld) {
    WriteErrorReport();
  } else {
    WriteDirect("\r\n"_t);
    MessageOutput(code);
    WriteDirect("\r\n"_t);
  }
  RunEndSequence(ExitStatusOf(code));
}

void Frame::WriteErrorReport() {
  WriteDirect("\r\n"_t);
  MessageOutput(currentErrorCode_);
  if (currentErrorCode_ < code::kFirstWithoutIn) MessageOutput(msg::kIn);
  MessageOutput(msg::kModule);
  WriteDirect(TextRef::Of(kModuleName, 8));
  MessageOutput(msg::kAtAddress);
  static const char kHex[] = "0123456789ABCDEF";
  uint8_t location[9];
  uint16_t groups[2] = {site_.segment, site_.offset};
  for (int g = 0; g < 2; ++g) {
    for (int d = 0; d < 4; ++d) {
      location[g * 5 + d] = static_cast<uint8_t>(kHex[(groups[g] >> (12 - 4 * d)) & 0xF]);
    }
  }
  location[4] = ':';
  WriteDirect(TextRef::Of(location, 9));
  WriteDirect("\r\n"_t);
}

void Frame::EndProgram(uint8_t status) {
  currentErrorCode_ = 0;
  RunEndSequence(status);
}

void Frame::BreakProgram() {
  // Keys typed ahead are discarded. A redirected standard input has none,
  // and DOS's flush would read that file to its end, or wait on it forever.
  if (!rt_.console.state().inputRedirected) rt_.pc.FlushKeyboard();
  currentErrorCode_ = code::kBreak;
  MessageOutput(code::kBreak);
  RunEndSequence(0);
}

void Frame::MessageOutput(uint16_t code) {
  TextRef text = LookUpMessage(MessageKey(code));
  if (!text.chars) text = LookUpMessage(msg::kCannotReport);
  WriteDirect(text);
}

void Frame::WriteDirect(TextRef text) {
  for (uint16_t i = 0; i < text.size; ++i) rt_.pc.DirectConsoleOutput(text[i]);
}

void Frame::KeyPrompt() {
  const ConsoleState& st = rt_.console.state();
  if (st.inputRedirected || st.outputRedirected) return;
  WriteDirect("\r\n"_t);
  MessageOutput(msg::kKeyPrompt);
  // A short busy pause, so that a key still held is not taken as the answer.
  for (int pass = 0; pass < 200; ++pass) {
    for (volatile int count = 1000; count > 0; count = count - 1) {
    }
  }
  rt_.pc.FlushKeyboardAndWait();
  WriteDirect("\r\n"_t);
}

void Frame::RunEndSequence(uint8_t status) {
  Platform& pc = rt_.pc;
  auto runEndSteps = [this] {
    for (uint8_t i = 0; i < endStepCount_; ++i) endSteps_[i].step(endSteps_[i].context);
  };
  runEndSteps();
  // What comes after the run (the key prompt, the command interpreter's
  // prompt and what is typed there) is written into the cells with the
  // attributes they have: those the run left black on black (the restore's
  // blank screen) would hide it. From the cursor on they are grey on black
  // again.
  if (breakCheckSaved_) rt_.console.GreyFromCursor();
  if (currentErrorCode_ < code::kDosTooOld) {
    runEndSteps();
    ReleaseReserve();
    if (currentErrorCode_ != 0) KeyPrompt();
    rt_.console.End();
    if (breakCheckSaved_) pc.SetBreakCheck(savedBreakCheck_);
  } else if (breakCheckSaved_) {
    // A memory error when memory is taken back after a command: the run had
    // hidden the cursor and switched the break check off, which a start-up
    // report finds as the DOS prompt left them. Give both back.
    rt_.console.End();
    pc.SetBreakCheck(savedBreakCheck_);
  }
  pc.RestoreErrorVectors();
  if (currentErrorCode_ >= code::kDosTooOld) {
    PauseState& p = rt_.console.pause();
    if (p.keyboardHookInstalled) pc.SetKeyboardHook(nullptr, nullptr);
    if (p.tickHookInstalled) pc.SetTickHook(nullptr, nullptr);
  }
  pc.Terminate(status);
  __builtin_unreachable();
}

}  // namespace zn
