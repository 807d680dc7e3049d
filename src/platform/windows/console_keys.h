// Console key events decoded into PC keys.
//
// A key event of the console (what `ReadConsoleInputW` reports in a
// KEY_EVENT_RECORD) names the key by its virtual key code and its virtual
// scan code (the PC keyboard's make code, with ENHANCED_KEY for the keys that
// send the 0xE0 prefix), the character the layout gives, and the state of
// the shift keys. `DecodeKeyEvent` names, once, the key of the PC keyboard
// it stands for (pc/keys.h): a key of the typing block by its make code with
// the character the layout gives it (an umlaut of a German keyboard is its
// code page 437 byte), or a named key by its virtual key code, the grey one
// where ENHANCED_KEY says so and its twin on the keypad where not; the PC's
// one table says what the keyboard sends for it (the bytes the keyboard hook
// sees, the word the enhanced keyboard BIOS stores, the shift state).
//
// The unit is pure: it needs no Windows header and its table test runs on
// any host. The numbers of the Windows constants it reads are repeated here
// and checked against <windows.h> where that header exists.
#pragma once

#include <stdint.h>

#include "platform/pc/keys.h"

namespace zn::windows {

// The fields of a KEY_EVENT_RECORD that decide the key.
struct ConsoleKeyEvent {
  bool keyDown = true;
  uint16_t virtualKey = 0;
  uint16_t virtualScan = 0;
  char16_t unicode = 0;
  uint32_t controlState = 0;
};

namespace control {  // bits of dwControlKeyState
constexpr uint32_t kRightAlt = 0x0001, kLeftAlt = 0x0002, kRightCtrl = 0x0004, kLeftCtrl = 0x0008,
                   kShift = 0x0010, kNumLock = 0x0020, kScrollLock = 0x0040, kCapsLock = 0x0080,
                   kEnhanced = 0x0100;
}  // namespace control

namespace vk {  // virtual key codes that the decoder tells apart
constexpr uint16_t kCancel = 0x03, kBack = 0x08, kTab = 0x09, kClear = 0x0C, kReturn = 0x0D,
                   kShift = 0x10, kControl = 0x11, kMenu = 0x12, kPause = 0x13, kCapital = 0x14,
                   kEscape = 0x1B, kSpace = 0x20, kPrior = 0x21, kNext = 0x22, kEnd = 0x23,
                   kHome = 0x24, kLeft = 0x25, kUp = 0x26, kRight = 0x27, kDown = 0x28,
                   kSnapshot = 0x2C, kInsert = 0x2D, kDelete = 0x2E, kLetterA = 0x41,
                   kLeftWin = 0x5B, kRightWin = 0x5C, kApps = 0x5D, kNumpad0 = 0x60,
                   kMultiply = 0x6A, kAdd = 0x6B, kSubtract = 0x6D, kDecimal = 0x6E, kDivide = 0x6F,
                   kF1 = 0x70, kF12 = 0x7B, kNumLock = 0x90, kScroll = 0x91, kLeftShift = 0xA0,
                   kRightMenu = 0xA5, kOemPlus = 0xBB, kOemMinus = 0xBD;
}  // namespace vk

// Decodes one key event; false when nothing reaches the PC keyboard (a
// release, a character that code page 437 lacks, a key the PC has not). A
// release of Alt that carries a character is the character that Alt and the
// keypad composed. The caller presses the key `wRepeatCount` times.
bool DecodeKeyEvent(const ConsoleKeyEvent& event, pc::PcKey& key);

// The key events that stand for the console's Ctrl+C and Ctrl+Break control
// events, for a console that reports them only as control events: written
// into the console's input, they reach the decoder in their turn.
ConsoleKeyEvent CtrlCEvent();
ConsoleKeyEvent CtrlBreakEvent();

}  // namespace zn::windows
