/*
 * Runs the BIOS screen and keyboard services on two byte arrays, the data area and video memory,
 * reading settings such as the active page, page size and cursor words back from the data area on
 * each call. Cell writes go through SetCell, which checks the bounds and advances the generation
 * count that presenters compare. Keys enter at the buffer's tail through StoreKey and leave at its
 * head through TakeKey, with Deliverable deciding what a standard or enhanced caller gets. The
 * constructor must set the page size and buffer pointers first, since the later address arithmetic
 * rests on them.
 */
#include "platform/pc/pc_model.h"

#include "runtime/key_codes.h"

namespace zn::pc {

PcModel::PcModel(const PcConfig& config)
    : columns_(config.columns), rows_(config.rows), adapter_(config.adapter) {
  bool monochrome = config.monochrome || config.adapter == Adapter::Mda;
  Set(bda::kVideoMode, monochrome ? 7 : (columns_ == 40 ? 1 : 3));
  Set(bda::kColumns, columns_);
  uint32_t bytes = static_cast<uint32_t>(columns_) * rows_ * 2;
  // Rounds a page up to a multiple of 4096 bytes: 80 x 25 cells take 4000 bytes, so page 1 starts
  // at 4096.
  Set(bda::kPageSize, static_cast<uint16_t>((bytes + 0xFFF) & ~0xFFFu));
  Set(bda::kRowsMinusOne, static_cast<uint8_t>(rows_ - 1));
  // Equal head and tail mean an empty buffer.
  Set(bda::kBufferHead, bda::kBufferStart);
  Set(bda::kBufferTail, bda::kBufferStart);
  Set(bda::kCursorShape, 0x0607);
  if (config.enhancedKeyboard) Set(bda::kKeyboardFlags, bda::kEnhancedKeyboard);
  // A screen as DOS leaves it: blanks in grey on black.
  for (uint32_t i = 0; i + 1 < kVideoBytes; i += 2) {
    video_[i] = ' ';
    video_[i + 1] = 0x07;
  }
}

uint16_t PcModel::Cell(uint8_t row, uint8_t column) const {
  uint32_t at = PageStart(activePage()) + (static_cast<uint32_t>(row) * columns_ + column) * 2;
  if (at + 1 >= kVideoBytes) return 0;
  return static_cast<uint16_t>(video_[at] | (video_[at + 1] << 8));
}

void PcModel::SetCell(uint8_t page, uint16_t index, uint16_t cell) {
  uint32_t at = PageStart(page) + static_cast<uint32_t>(index) * 2;
  // A cell outside video memory is dropped, and the generation stays as it was.
  if (at + 1 >= kVideoBytes) return;
  video_[at] = static_cast<uint8_t>(cell & 0xFF);
  video_[at + 1] = static_cast<uint8_t>(cell >> 8);
  ++generation_;
}

VideoState PcModel::GetVideoState() const {
  return VideoState{Get(bda::kVideoMode), columns_, activePage()};
}

CursorInfo PcModel::GetCursor(uint8_t page) const {
  uint16_t word = BiosCursorWord(page);
  return CursorInfo{static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word & 0xFF), shapeStart_,
                    shapeEnd_};
}

void PcModel::SetCursorPosition(uint8_t page, uint8_t row, uint8_t column) {
  SetBiosCursorWord(page, static_cast<uint16_t>((row << 8) | column));
  // Another page only has its cursor word stored; the hardware cursor shows the active page.
  if (page == activePage()) {
    hwRow_ = row;
    hwColumn_ = column;
    ++generation_;
  }
}

void PcModel::SetCursorShape(uint8_t start, uint8_t end) {
  shapeStart_ = start;
  shapeEnd_ = end;
  Set(bda::kCursorShape, static_cast<uint16_t>((start << 8) | end));
  ++generation_;
}

void PcModel::ScrollUp(uint8_t lines, uint8_t attribute, uint8_t top, uint8_t left, uint8_t bottom,
                       uint8_t right) {
  // Clamping comes before the test for an empty window, so the height below is at least 1.
  if (bottom >= rows_) bottom = static_cast<uint8_t>(rows_ - 1);
  if (right >= columns_) right = static_cast<uint8_t>(columns_ - 1);
  if (top > bottom || left > right) return;
  uint8_t page = activePage();
  int height = bottom - top + 1;
  // Zero lines, or as many as the window has, blank it whole.
  if (lines == 0 || lines >= height) lines = static_cast<uint8_t>(height);
  // Rows go from top to bottom because each takes its cells from a row further down, which must
  // not be overwritten yet. With rows 0 to 24 and one line, row 0 takes row 1, and row 24 finds no
  // source and is blanked.
  for (int r = top; r <= bottom; ++r) {
    for (int c = left; c <= right; ++c) {
      int from = r + lines;
      uint16_t cell = from <= bottom ? Cell(static_cast<uint8_t>(from), static_cast<uint8_t>(c))
                                     : static_cast<uint16_t>(' ' | (attribute << 8));
      SetCell(page, static_cast<uint16_t>(r * columns_ + c), cell);
    }
  }
}

// Starts at the page's stored cursor and leaves it there; a long run goes on into the next row.
void PcModel::WriteCharRepeated(uint8_t page, uint8_t character, uint8_t attribute,
                                uint16_t count) {
  uint16_t word = BiosCursorWord(page);
  uint16_t index = static_cast<uint16_t>((word >> 8) * columns_ + (word & 0xFF));
  for (uint16_t i = 0; i < count; ++i) {
    SetCell(page, static_cast<uint16_t>(index + i),
            static_cast<uint16_t>(character | (attribute << 8)));
  }
}

void PcModel::SelectPage(uint8_t page) {
  Set(bda::kActivePage, page);
  ++generation_;
}

void PcModel::WriteCells(uint8_t page, uint16_t index, const uint16_t* cells, uint16_t count) {
  for (uint16_t i = 0; i < count; ++i) SetCell(page, static_cast<uint16_t>(index + i), cells[i]);
}

void PcModel::ReadCells(uint8_t page, uint16_t index, uint16_t* cells, uint16_t count) const {
  for (uint16_t i = 0; i < count; ++i) {
    uint32_t at = PageStart(page) + (static_cast<uint32_t>(index) + i) * 2;
    cells[i] = at + 1 < kVideoBytes ? static_cast<uint16_t>(video_[at] | (video_[at + 1] << 8)) : 0;
  }
}

void PcModel::SetBiosCursorWord(uint8_t page, uint16_t word) { Set(bda::CursorWord(page), word); }

void PcModel::ScrollWholeScreen(uint8_t attribute) {
  ScrollUp(1, attribute, 0, 0, static_cast<uint8_t>(rows_ - 1), static_cast<uint8_t>(columns_ - 1));
}

bool PcModel::Teletype(uint8_t c) {
  uint8_t page = activePage();
  uint16_t word = BiosCursorWord(page);
  int row = word >> 8, column = word & 0xFF;
  auto newLine = [&] {
    if (row >= rows_ - 1) {
      // The new bottom line takes the attribute of the old one's first cell, read before the
      // scroll.
      ScrollWholeScreen(AttrAt(static_cast<uint8_t>(rows_ - 1), 0));
      row = rows_ - 1;
    } else {
      ++row;
    }
  };
  bool bell = false;
  switch (c) {
    case ascii::kBell: bell = true; break;
    case ascii::kBackspace:
      if (column > 0) --column;
      break;
    case ascii::kReturn: column = 0; break;
    case ascii::kLineFeed: newLine(); break;
    default: {
      // The stored cursor may lie past the right edge, as nothing limits it when it is set.
      if (column >= columns_) {
        column = 0;
        newLine();
      }
      uint16_t index = static_cast<uint16_t>(row * columns_ + column);
      uint16_t old = Cell(static_cast<uint8_t>(row), static_cast<uint8_t>(column));
      SetCell(page, index, static_cast<uint16_t>((old & 0xFF00) | c));
      // Wraps at once: in 80 columns, a character in column 79 leaves the cursor at column 0 of
      // the next row, scrolling if that was the bottom row.
      if (++column >= columns_) {
        column = 0;
        newLine();
      }
    }
  }
  SetCursorPosition(page, static_cast<uint8_t>(row), static_cast<uint8_t>(column));
  return bell;
}

bool PcModel::StoreKey(uint16_t word) {
  uint16_t tail = Get(bda::kBufferTail);
  uint16_t next = static_cast<uint16_t>(tail + 2);
  if (next >= bda::kBufferEnd) next = bda::kBufferStart;
  // One slot stays free, as a tail that caught up with the head would read as empty.
  if (next == Get(bda::kBufferHead)) return false;
  Set(bda::KeySlot(tail), word);
  Set(bda::kBufferTail, next);
  return true;
}

void PcModel::FlushKeys() { Set(bda::kBufferHead, Get(bda::kBufferTail)); }

void PcModel::CtrlBreak() {
  // Emptying first guarantees room for the break word.
  FlushKeys();
  StoreKey(kBreakKeyWord);
}

int PcModel::BufferedKeys() const {
  int head = Get(bda::kBufferHead), tail = Get(bda::kBufferTail);
  int n = (tail - head) / 2;
  // Negative when the tail has wrapped: in 16 slots, head at slot 15 and tail at slot 1 give -14,
  // so 2 keys.
  return n < 0 ? n + (bda::kBufferEnd - bda::kBufferStart) / 2 : n;
}

// May rewrite the word into what a standard caller expects; false means that caller can never get
// it.
bool PcModel::Deliverable(uint16_t& word, bool enhanced) const {
  if (enhanced) return true;
  uint8_t code = ScanOf(word);
  if (code == scan::kGreyKeypad) {  // the keypad's Enter and /: those of the main keys
    uint8_t c = CharacterOf(word);
    word = KeyWord(c == '/' ? make::kSlash : make::kEnter, c);
    return true;
  }
  if (code >= scan::kF11) return false;  // F11, F12 and their shifted forms
  // With scan code 0 the same byte is a typed character and stays.
  if (CharacterOf(word) == kGreyKeyMark && code != 0) word = KeyWord(code, 0);
  return true;
}

// A standard caller's poll removes undeliverable keys from the head, so a later enhanced call no
// longer finds them.
bool PcModel::KeyWaiting(bool enhanced) {
  while (BufferedKeys() > 0) {
    uint16_t head = Get(bda::kBufferHead);
    uint16_t word = Get(bda::KeySlot(head));
    if (Deliverable(word, enhanced)) return true;
    uint16_t next = static_cast<uint16_t>(head + 2);
    Set(bda::kBufferHead, next >= bda::kBufferEnd ? bda::kBufferStart : next);
  }
  return false;
}

uint16_t PcModel::TakeKey(bool enhanced) {
  if (!KeyWaiting(enhanced)) return 0;
  uint16_t head = Get(bda::kBufferHead);
  uint16_t word = Get(bda::KeySlot(head));
  // KeyWaiting translated only its own copy, so the stored word is translated again here.
  Deliverable(word, enhanced);
  uint16_t next = static_cast<uint16_t>(head + 2);
  Set(bda::kBufferHead, next >= bda::kBufferEnd ? bda::kBufferStart : next);
  return word;
}

bool PcModel::KeyboardByte(uint8_t byte) {
  // The hook gets the shift state as it stands in the data area, so a caller must update that
  // before sending the byte.
  if (keyboardHook_ && !keyboardHook_(keyboardContext_, byte, Get(bda::kShiftState))) return false;
  return true;
}

void PcModel::Tick() {
  // Counted first, so the hook sees the new tick.
  Set(bda::kTickCount, Get(bda::kTickCount) + 1);
  if (tickHook_) tickHook_(tickContext_);
}

}  // namespace zn::pc
