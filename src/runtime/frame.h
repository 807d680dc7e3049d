// The frame around the program: start, the three ways to end, run-time errors.
//
// `StartProgram` prepares the machine and runs the program. Every way out
// passes through here: the normal end (`EndProgram`), the break
// (`BreakProgram`) and every run-time error (`RaiseRuntimeError`, which writes
// the German report through DOS's direct console output). The end sequence
// runs the end steps that the other modules handed over, prompts for a key
// after an error or a break, gives the machine back and terminates.
//
// Exit status: 0 after the normal end and the break, or the status that the
// program hands to `EndProgram` (1 for a restore that did not happen); after
// an error report the run-time error number, 255 for the codes beyond 255.
#pragma once

#include <stdint.h>

#include "runtime/call_site.h"
#include "runtime/messages.h"
#include "runtime/platform.h"
#include "runtime/text.h"

namespace zn {

class Runtime;

class Frame {
 public:
  using Step = void (*)(void* context);
  // Takes a code back while it is set; must not return.
  using RetryHandler = void (*)(void* context, uint16_t code);

  explicit Frame(Runtime& rt) : rt_(rt) {}

  // Prepares the machine and runs `program`, which never returns.
  [[noreturn]] void StartProgram(void (*program)(void* context), void* context);
  [[noreturn]] void RaiseRuntimeError(uint16_t code);
  [[noreturn]] void EndProgram(uint8_t status = 0);
  [[noreturn]] void BreakProgram();

  void AddEndStep(Step step, void* context);
  void SetErrorRetryHook(RetryHandler handler, void* context) {
    retryHandler_ = handler;
    retryContext_ = context;
  }
  // The patcher's call that the next report names.
  void SetCallSite(CallSite site) { site_ = site; }
  uint16_t CurrentErrorCode() const { return currentErrorCode_; }

  // Writes a code's text through DOS's direct console output, no line end.
  void MessageOutput(uint16_t code);

  // Around another program: everything but the console is handed over to
  // it, then taken back (the memory, the break check, the error vectors).
  void HandOverMachine();
  void TakeBackMachine();

 private:
  [[noreturn]] void RunEndSequence(uint8_t status);
  void WriteDirect(TextRef text);
  void WriteErrorReport();
  void KeyPrompt();
  void StartMemory();
  void AllocateReserve();
  void TakeOverErrorVectors();
  void ReleaseReserve();
  static void OnCriticalError(void* context, CriticalError error);
  static void OnFault(void* context, uint8_t interrupt);

  Runtime& rt_;
  uint16_t currentErrorCode_ = 0;
  CallSite site_;
  RetryHandler retryHandler_ = nullptr;
  void* retryContext_ = nullptr;
  struct EndStep {
    Step step;
    void* context;
  };
  EndStep endSteps_[4] = {};
  uint8_t endStepCount_ = 0;
  bool savedBreakCheck_ = false;
  bool breakCheckSaved_ = false;
  bool reserveHeld_ = false;
  uint16_t handedParagraphs_ = 0;
};

}  // namespace zn
