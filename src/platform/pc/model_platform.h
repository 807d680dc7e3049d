// The services of a machine whose screen and keyboard are a `PcModel`:
// what the simulated PC and the hosted machines have in common.
//
// Video and keyboard services go to the model. Time passes through one hook,
// `Advance`: what happened outside the model (keys, timer ticks) enters it,
// after a wait for the machine's next interrupt when asked. A program that
// only polls for keys lets time pass too: a run of `kPollsPerIdle` empty
// polls counts as one wait. The error vectors are the critical-error handler
// the program installs, saved and restored as DOS's vectors are; a critical
// error (`Critical`) goes to that handler while it is installed, and the
// call fails with the extended error DOS would give.
#pragma once

#include <vector>

#include "platform/pc/pc_model.h"
#include "runtime/platform.h"

namespace zn::pc {

class ModelPlatform : public Platform {
 public:
  explicit ModelPlatform(const PcConfig& config) : pc_(config) {}

  PcModel& pc() { return pc_; }

  // 60 KiB of the machine's own (a DOS program's segment has about as much).
  uint8_t* TransferBuffer(uint16_t& size) override {
    size = static_cast<uint16_t>(transfer_.size());
    return transfer_.data();
  }
  const PcModel& pc() const { return pc_; }

  VideoState GetVideoState() override { return pc_.GetVideoState(); }
  Adapter GetAdapter() override { return pc_.adapter(); }
  uint8_t GetCharacterRows() override { return pc_.CharacterRows(); }
  CursorInfo GetCursor(uint8_t page) override { return pc_.GetCursor(page); }
  void SetCursorPosition(uint8_t page, uint8_t row, uint8_t column) override {
    pc_.SetCursorPosition(page, row, column);
  }
  void SetCursorShape(uint8_t start, uint8_t end) override { pc_.SetCursorShape(start, end); }
  void ScrollUp(uint8_t lines, uint8_t attribute, uint8_t top, uint8_t left, uint8_t bottom,
                uint8_t right) override {
    pc_.ScrollUp(lines, attribute, top, left, bottom, right);
  }
  void WriteCharRepeated(uint8_t page, uint8_t character, uint8_t attribute,
                         uint16_t count) override {
    pc_.WriteCharRepeated(page, character, attribute, count);
  }
  void SetBorder(uint8_t colour) override { pc_.SetBorder(colour); }
  void SelectPage(uint8_t page) override { pc_.SelectPage(page); }
  void WriteCells(uint8_t page, uint16_t index, const uint16_t* cells, uint16_t count) override {
    pc_.WriteCells(page, index, cells, count);
  }
  void ReadCells(uint8_t page, uint16_t index, uint16_t* cells, uint16_t count) override {
    pc_.ReadCells(page, index, cells, count);
  }
  void SetBiosCursorWord(uint8_t page, uint16_t word) override {
    pc_.SetBiosCursorWord(page, word);
  }

  bool EnhancedKeyboard() override { return pc_.enhancedKeyboard(); }
  bool KeyWaiting(bool enhanced) final;
  void WaitForInterrupt() final;
  uint16_t TakeKey(bool enhanced) override { return pc_.TakeKey(enhanced); }
  void SetKeyboardHook(KeyboardHookFn hook, void* context) override {
    pc_.SetKeyboardHook(hook, context);
  }
  void SetTickHook(TickHookFn hook, void* context) override { pc_.SetTickHook(hook, context); }

  void SaveErrorVectors() final { savedHandler_ = handler_; }
  // A divide error or an overflow ends a hosted program by its own means:
  // only the critical-error handler is kept.
  void InstallErrorHandlers(CriticalErrorFn critical, FaultFn, void* context) final {
    handler_ = Handler{critical, context};
  }
  void RestoreErrorVectors() final { handler_ = savedHandler_; }
  DosError ExtendedError() final { return extendedError_; }

  // The program's critical-error handler is installed.
  bool ownErrorHandlers() const { return handler_.critical != nullptr; }

  // Empty key polls in a row that take as long as one wait for an interrupt.
  static constexpr int kPollsPerIdle = 16;

 protected:
  ~ModelPlatform() = default;

  // What happened outside the model since the last call enters it: keys
  // into the BIOS buffer, timer ticks. With `wait`, first waits for the
  // machine's next interrupt (a key or a tick).
  virtual void Advance(bool wait) = 0;

  // A failed call: its error class, and the extended error DOS reports.
  DosResult Fail(DosError error, DosError extended);
  DosResult Fail(DosError error) { return Fail(error, error); }
  // A DOS critical error: the installed handler answers it (and raises);
  // should it return, or with none installed, the call fails.
  DosResult Critical(bool onDisk, uint8_t code);

  PcModel pc_;

 private:
  struct Handler {
    CriticalErrorFn critical = nullptr;
    void* context = nullptr;
  };

  Handler handler_;
  Handler savedHandler_;
  DosError extendedError_ = DosError::None;
  int emptyPolls_ = 0;
  std::vector<uint8_t> transfer_ = std::vector<uint8_t>(60 * 1024);
};

}  // namespace zn::pc
