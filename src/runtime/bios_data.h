// The BIOS data area, as a PC lays it out from 0040:0000.
//
// Each place that this system reads or keeps is declared here once, with its
// width: a `bda::Field<T>` is an offset that holds a T, little-endian as the
// PC stores it. The PC model keeps its data area in these places and the DOS
// machine reads the real one through them. The bits named here are those of
// the data area's bytes that the console and the machines test.
//
// Part of the portable core: it compiles freestanding for the 16-bit DOS
// target as well as for the host.
#pragma once

#include <stdint.h>

namespace zn {

namespace bda {

constexpr uint16_t kSegment = 0x0040;

template <typename T>
struct Field {
  using Value = T;
  uint16_t offset;
};

constexpr Field<uint8_t> kShiftState{0x17};   // the `shift` bits
constexpr Field<uint16_t> kBufferHead{0x1A};  // the offset of the next key to take
constexpr Field<uint16_t> kBufferTail{0x1C};  // the offset where the next key goes
constexpr uint16_t kBufferStart = 0x1E;       // the key buffer: 16 key words
constexpr uint16_t kBufferEnd = 0x3E;
constexpr Field<uint8_t> kVideoMode{0x49};
constexpr Field<uint16_t> kColumns{0x4A};
constexpr Field<uint16_t> kPageSize{0x4C};  // bytes of one page of video memory
// The cursor of a page (8 pages): high byte row, low byte column, 0-based.
constexpr Field<uint16_t> CursorWord(uint8_t page) {
  return Field<uint16_t>{static_cast<uint16_t>(0x50 + 2 * page)};
}
constexpr Field<uint16_t> kCursorShape{0x60};  // high byte start line, low byte end line
constexpr Field<uint8_t> kActivePage{0x62};
constexpr Field<uint32_t> kTickCount{0x6C};  // timer ticks since midnight
constexpr Field<uint8_t> kRowsMinusOne{0x84};
constexpr Field<uint8_t> kKeyboardFlags{0x96};  // kEnhancedKeyboard
// A key word in the buffer, at the offset that the head or the tail holds.
constexpr Field<uint16_t> KeySlot(uint16_t offset) { return Field<uint16_t>{offset}; }

// The bit of kKeyboardFlags that marks an enhanced (101/102-key) keyboard.
constexpr uint8_t kEnhancedKeyboard = 0x10;
// The bit of a cursor shape's start line that turns the cursor off.
constexpr uint8_t kCursorOff = 0x20;

}  // namespace bda

namespace shift {  // bits of bda::kShiftState
constexpr uint8_t kRightShift = 0x01, kLeftShift = 0x02, kCtrl = 0x04, kAlt = 0x08;
}

}  // namespace zn
