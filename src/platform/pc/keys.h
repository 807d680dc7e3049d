// PC keys as the keyboard sends them and the BIOS stores them.
//
// A `PcKey` is one key press: the bytes the keyboard sends (an optional 0xE0
// prefix, the make code; the break code follows), the word the BIOS stores
// for it (high byte scan code, low byte character), the shift state held
// with it, and what the BIOS does with it. A `NamedKey` is a key of the
// enhanced keyboard by name and the shift keys held with it; `PressOf` is the
// one table of what the keyboard sends and its BIOS stores for each (keys.cpp
// writes the rules out). Every machine's keys come through it: the tests' key
// scripts (the functions of `key`), the terminal's decoder and the Windows
// console's key events each name the key, and the table says the rest.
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

// The keys of the enhanced keyboard by name. The keys that type a character
// are `Typed`: the key at a make code of the typing block, with the
// character the layout gives it.
enum class Key : uint8_t {
  None,  // a key the PC has not (a terminal's keypad =): nothing is sent
  Typed,
  Esc,
  Backspace,
  Tab,
  Enter,
  F1,  // to F12, in order
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  F11,
  F12,
  // The grey cursor block, which sends the prefix 0xE0.
  Ins,
  Del,
  Home,
  End,
  PgUp,
  PgDn,
  Up,
  Down,
  Left,
  Right,
  // Its twins on the keypad with NumLock off, and the keypad's middle key.
  KeypadIns,
  KeypadDel,
  KeypadHome,
  KeypadEnd,
  KeypadPgUp,
  KeypadPgDn,
  KeypadUp,
  KeypadDown,
  KeypadLeft,
  KeypadRight,
  KeypadBegin,
  // The keypad with NumLock on.
  Keypad0,  // to Keypad9, in order
  Keypad1,
  Keypad2,
  Keypad3,
  Keypad4,
  Keypad5,
  Keypad6,
  Keypad7,
  Keypad8,
  Keypad9,
  KeypadPoint,
  KeypadSlash,
  KeypadStar,
  KeypadMinus,
  KeypadPlus,
  KeypadEnter,
  PrtSc,
  // The shift keys and locks: the keyboard hook sees them, the BIOS stores
  // nothing.
  LeftShift,  // to RightAlt, in this order
  RightShift,
  LeftCtrl,
  RightCtrl,
  LeftAlt,
  RightAlt,
  CapsLock,
  NumLock,
  ScrollLock,
};

constexpr Key FunctionKey(int n) {  // F1 to F12
  return static_cast<Key>(static_cast<int>(Key::F1) + n - 1);
}
constexpr Key KeypadDigit(int n) { return static_cast<Key>(static_cast<int>(Key::Keypad0) + n); }

// A key by name, and the shift keys held with it: the bits of the BIOS shift
// state (shift::kLeftShift or kRightShift, kCtrl, kAlt of bios_data.h).
struct NamedKey {
  Key key = Key::None;
  uint8_t shiftState = 0;
  uint8_t make = 0;       // Typed: the key's make code; 0 for a character no key types
  uint8_t character = 0;  // Typed: what the layout types with it (with Ctrl: a control character)
};

// What the enhanced keyboard sends for the key and what its BIOS stores, the
// shift state as given; `PcKey::Bios::Nothing` (and word 0) where the BIOS
// stores nothing.
PcKey PressOf(const NamedKey& key);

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
