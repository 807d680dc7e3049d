// A model of the PC's screen and keyboard as the BIOS keeps them.
//
// `PcModel` owns text video memory (cells of character and attribute, laid
// out page by page as at segment B800), the BIOS data area (cursor words,
// shift state, the keyboard buffer with its head and tail, the video mode,
// the tick count; in the places of runtime/bios_data.h), the cursor
// shape and the border. It does what the video and keyboard BIOS services do
// to that state, and what INT 09h and INT 1Ch do with the two hooks. The
// simulated PC of the tests and the terminal backend both keep their screen
// and keyboard in one of these; the terminal presents its cells.
#pragma once

#include <stdint.h>

#include "runtime/bios_data.h"
#include "runtime/platform.h"

namespace zn::pc {

struct PcConfig {
  uint8_t columns = 80;
  uint8_t rows = 25;
  Adapter adapter = Adapter::Vga;
  bool enhancedKeyboard = true;
  bool monochrome = false;  // video mode 7 (always so on an MDA)
};

class PcModel {
 public:
  static constexpr uint32_t kVideoBytes = 0x8000;

  explicit PcModel(const PcConfig& config = PcConfig());

  // --- the BIOS data area ---
  template <typename T>
  T Get(bda::Field<T> field) const {
    T value = 0;
    for (unsigned i = 0; i < sizeof(T); ++i)
      value = static_cast<T>(value | static_cast<T>(bda_[field.offset + i]) << (8 * i));
    return value;
  }
  template <typename T>
  void Set(bda::Field<T> field, typename bda::Field<T>::Value value) {
    for (unsigned i = 0; i < sizeof(T); ++i)
      bda_[field.offset + i] = static_cast<uint8_t>(value >> (8 * i));
  }

  // --- the screen ---
  uint8_t columns() const { return columns_; }
  uint8_t rows() const { return rows_; }
  uint8_t activePage() const { return Get(bda::kActivePage); }
  // A cell of the active page, 0-based: low byte character, high attribute.
  uint16_t Cell(uint8_t row, uint8_t column) const;
  uint8_t CharAt(uint8_t row, uint8_t column) const { return Cell(row, column) & 0xFF; }
  uint8_t AttrAt(uint8_t row, uint8_t column) const { return Cell(row, column) >> 8; }
  void SetCell(uint8_t page, uint16_t index, uint16_t cell);
  uint16_t BiosCursorWord(uint8_t page) const { return Get(bda::CursorWord(page)); }
  // The hardware cursor (CRTC): where it is and whether its shape shows it.
  uint8_t hardwareRow() const { return hwRow_; }
  uint8_t hardwareColumn() const { return hwColumn_; }
  uint8_t shapeStart() const { return shapeStart_; }
  uint8_t shapeEnd() const { return shapeEnd_; }
  bool CursorVisible() const { return (shapeStart_ & bda::kCursorOff) == 0; }
  uint8_t border() const { return border_; }
  // Counts changes of cells and cursor, for presenters that send only news.
  uint32_t generation() const { return generation_; }

  // --- video BIOS services ---
  VideoState GetVideoState() const;
  Adapter adapter() const { return adapter_; }
  uint8_t CharacterRows() const { return static_cast<uint8_t>(rows_ - 1); }
  CursorInfo GetCursor(uint8_t page) const;
  void SetCursorPosition(uint8_t page, uint8_t row, uint8_t column);
  void SetCursorShape(uint8_t start, uint8_t end);
  void ScrollUp(uint8_t lines, uint8_t attribute, uint8_t top, uint8_t left, uint8_t bottom,
                uint8_t right);
  void WriteCharRepeated(uint8_t page, uint8_t character, uint8_t attribute, uint16_t count);
  void SetBorder(uint8_t colour) { border_ = colour; }
  void SelectPage(uint8_t page);
  void WriteCells(uint8_t page, uint16_t index, const uint16_t* cells, uint16_t count);
  void ReadCells(uint8_t page, uint16_t index, uint16_t* cells, uint16_t count) const;
  void SetBiosCursorWord(uint8_t page, uint16_t word);
  // The teletype output of DOS's console: keeps each cell's attribute.
  // Returns true for a bell.
  bool Teletype(uint8_t c);

  // --- keyboard BIOS and the two interrupts ---
  bool enhancedKeyboard() const { return (Get(bda::kKeyboardFlags) & bda::kEnhancedKeyboard) != 0; }
  static constexpr int kBufferKeys = 15;  // what the BIOS buffer holds
  bool StoreKey(uint16_t word);           // false when the buffer is full
  void FlushKeys();
  // What INT 09h's BIOS part does with Ctrl+Break: empty the buffer, store 0.
  void CtrlBreak();
  bool KeyWaiting(bool enhanced);
  uint16_t TakeKey(bool enhanced);
  int BufferedKeys() const;
  void SetKeyboardHook(KeyboardHookFn hook, void* context) {
    keyboardHook_ = hook;
    keyboardContext_ = context;
  }
  void SetTickHook(TickHookFn hook, void* context) {
    tickHook_ = hook;
    tickContext_ = context;
  }
  bool keyboardHooked() const { return keyboardHook_ != nullptr; }
  bool tickHooked() const { return tickHook_ != nullptr; }
  // A byte from the keyboard port: the hook sees it first; true when it was
  // passed on to the BIOS.
  bool KeyboardByte(uint8_t byte);
  // One timer tick: the count in the data area, then the hook.
  void Tick();

 private:
  uint32_t PageStart(uint8_t page) const {
    return page * static_cast<uint32_t>(Get(bda::kPageSize));
  }
  void ScrollWholeScreen(uint8_t attribute);
  // The standard functions (00h, 01h) cannot deliver enhanced-only keys.
  bool Deliverable(uint16_t& word, bool enhanced) const;

  uint8_t columns_;
  uint8_t rows_;
  Adapter adapter_;
  uint8_t bda_[256] = {};
  uint8_t video_[kVideoBytes] = {};
  uint8_t shapeStart_ = 6, shapeEnd_ = 7;
  uint8_t hwRow_ = 0, hwColumn_ = 0;
  uint8_t border_ = 0;
  uint32_t generation_ = 0;
  KeyboardHookFn keyboardHook_ = nullptr;
  void* keyboardContext_ = nullptr;
  TickHookFn tickHook_ = nullptr;
  void* tickContext_ = nullptr;
};

}  // namespace zn::pc
