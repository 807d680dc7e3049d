// A model of the PC's screen and keyboard as the BIOS keeps them.
//
// `PcModel` owns text video memory (cells of character and attribute, laid
// out page by page as at segment B800), the BIOS data area (cursor words,
// shift state, the keyboard buffer with its head and tail, the video mode,
// the tick count; at the offsets a PC has them from 0040:0000), the cursor
// shape and the border. It does what the video and keyboard BIOS services do
// to that state, and what INT 09h and INT 1Ch do with the two hooks. The
// simulated PC of the tests and the terminal backend both keep their screen
// and keyboard in one of these; the terminal presents its cells.
#pragma once

#include <stdint.h>

#include "runtime/platform.h"

namespace zn::sim {

namespace bda {  // offsets in the BIOS data area (segment 0040h)
constexpr uint16_t kShiftState = 0x17;
constexpr uint16_t kBufferHead = 0x1A;
constexpr uint16_t kBufferTail = 0x1C;
constexpr uint16_t kBufferStart = 0x1E;
constexpr uint16_t kBufferEnd = 0x3E;
constexpr uint16_t kVideoMode = 0x49;
constexpr uint16_t kColumns = 0x4A;
constexpr uint16_t kPageSize = 0x4C;
constexpr uint16_t kCursorWords = 0x50;
constexpr uint16_t kCursorShape = 0x60;
constexpr uint16_t kActivePage = 0x62;
constexpr uint16_t kTickCount = 0x6C;
constexpr uint16_t kRowsMinusOne = 0x84;
constexpr uint16_t kKeyboardFlags = 0x96;  // bit 4: an enhanced keyboard
}  // namespace bda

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
  uint8_t Bda8(uint16_t offset) const { return bda_[offset]; }
  uint16_t Bda16(uint16_t offset) const {
    return static_cast<uint16_t>(bda_[offset] | (bda_[offset + 1] << 8));
  }
  void SetBda8(uint16_t offset, uint8_t v) { bda_[offset] = v; }
  void SetBda16(uint16_t offset, uint16_t v);

  // --- the screen ---
  uint8_t columns() const { return columns_; }
  uint8_t rows() const { return rows_; }
  uint8_t activePage() const { return Bda8(bda::kActivePage); }
  // A cell of the active page, 0-based: low byte character, high attribute.
  uint16_t Cell(uint8_t row, uint8_t column) const;
  uint8_t CharAt(uint8_t row, uint8_t column) const { return Cell(row, column) & 0xFF; }
  uint8_t AttrAt(uint8_t row, uint8_t column) const { return Cell(row, column) >> 8; }
  void SetCell(uint8_t page, uint16_t index, uint16_t cell);
  uint16_t BiosCursorWord(uint8_t page) const {
    return Bda16(static_cast<uint16_t>(bda::kCursorWords + 2 * page));
  }
  // The hardware cursor (CRTC): where it is and whether its shape shows it.
  uint8_t hardwareRow() const { return hwRow_; }
  uint8_t hardwareColumn() const { return hwColumn_; }
  uint8_t shapeStart() const { return shapeStart_; }
  uint8_t shapeEnd() const { return shapeEnd_; }
  bool CursorVisible() const { return (shapeStart_ & 0x20) == 0; }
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
  void SetBiosCursorWord(uint8_t page, uint16_t word);
  // The teletype output of DOS's console: keeps each cell's attribute.
  // Returns true for a bell.
  bool Teletype(uint8_t c);

  // --- keyboard BIOS and the two interrupts ---
  bool enhancedKeyboard() const { return (Bda8(bda::kKeyboardFlags) & 0x10) != 0; }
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
    return page * static_cast<uint32_t>(Bda16(bda::kPageSize));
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

}  // namespace zn::sim
