// The video and keyboard services of a machine whose screen and keyboard
// are a `PcModel`: what the simulated PC and the terminal have in common.
#pragma once

#include "platform/pc/pc_model.h"
#include "runtime/platform.h"

namespace zn::pc {

class ModelPlatform : public Platform {
 public:
  explicit ModelPlatform(const PcConfig& config) : pc_(config) {}

  PcModel& pc() { return pc_; }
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
  void SetBiosCursorWord(uint8_t page, uint16_t word) override {
    pc_.SetBiosCursorWord(page, word);
  }

  bool EnhancedKeyboard() override { return pc_.enhancedKeyboard(); }
  bool KeyWaiting(bool enhanced) override { return pc_.KeyWaiting(enhanced); }
  uint16_t TakeKey(bool enhanced) override { return pc_.TakeKey(enhanced); }
  void SetKeyboardHook(KeyboardHookFn hook, void* context) override {
    pc_.SetKeyboardHook(hook, context);
  }
  void SetTickHook(TickHookFn hook, void* context) override { pc_.SetTickHook(hook, context); }

 protected:
  ~ModelPlatform() = default;

  PcModel pc_;
};

}  // namespace zn::pc
