// PC keys as the keyboard sends them and the BIOS stores them.
//
// A `PcKey` is one key press: the bytes the keyboard sends (an optional 0xE0
// prefix, the make code; the break code follows), the word the BIOS stores
// for it (high byte scan code, low byte character), the shift state held
// with it, and what the BIOS does with it. The tests' key scripts and the
// terminal's key decoder both produce these.
#pragma once

#include <stdint.h>

namespace zn::pc {

struct PcKey {
  enum class Bios : uint8_t { Store, Nothing, CtrlBreak };

  uint8_t prefix = 0;  // 0 or 0xE0
  uint8_t make = 0;    // the make code; the break code is make | 0x80
  uint16_t word = 0;   // stored in the BIOS buffer
  uint8_t shiftState = 0;
  Bios bios = Bios::Store;
};

namespace key {
// A character as typed on a US keyboard; bytes beyond ASCII arrive as if
// typed with Alt and the keypad (scan code 0).
PcKey Char(uint8_t c);
PcKey Ctrl(char letter);  // Ctrl+A to Ctrl+Z, also Ctrl+[ ] \ 6 -
PcKey Alt(char letter);   // a letter, or 1-9, 0, - and = of the top row
PcKey Enter();
PcKey CtrlEnter();
PcKey Backspace();
PcKey Tab();
PcKey ShiftTab();
PcKey Esc();
PcKey F(int n);  // F1 to F12
PcKey ShiftF(int n);
PcKey Home();
PcKey End();
PcKey Up();
PcKey Down();
PcKey Left();
PcKey Right();
PcKey PgUp();
PcKey PgDn();
PcKey Ins();
PcKey Del();
PcKey CtrlLeft();
PcKey CtrlRight();
PcKey CtrlHome();
PcKey CtrlEnd();
PcKey CtrlPgUp();
PcKey CtrlPgDn();
PcKey Ctrl2();
PcKey CtrlBreak();
PcKey CtrlNumLock();
PcKey CtrlPrtSc();
PcKey Shift();  // Shift alone: nothing reaches the buffer
// The keypad's cursor keys, which the BIOS stores with character 0.
PcKey KeypadHome();
// The scan code of a key (US layout) that types an ASCII character, or 0.
uint8_t ScanOfAscii(uint8_t c, bool& shifted);
}  // namespace key

class PcModel;
// Presses and releases a key on the model: the keyboard hook sees the bytes,
// and the BIOS does its part when the hook passed the make code on. Returns
// false when the BIOS buffer was full and the key was lost.
bool Press(PcModel& pc, const PcKey& key);

}  // namespace zn::pc
