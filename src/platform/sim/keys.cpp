/*
 * Builds the keystrokes of a PC keyboard as data and plays them into a PcModel. A PcKey holds the
 * prefix and make code the keyboard sends, the word the BIOS would store (scan code in the high
 * byte, character in the low one) and the shift state. Press turns one such key into the full
 * sequence of press, storing and release.
 */
#include "platform/sim/keys.h"

#include "platform/sim/pc_model.h"
#include "runtime/platform.h"

namespace zn::sim::key {
namespace {

PcKey Make(uint8_t prefix, uint8_t make, uint16_t word, uint8_t shiftState = 0) {
  PcKey k;
  k.prefix = prefix;
  k.make = make;
  k.word = word;
  k.shiftState = shiftState;
  return k;
}

// These keys carry 0xE0 both as prefix and as the low byte of the word. The scan code stored can
// differ from the make code: Ctrl+Left sends 0x4B and stores 0x73E0.
PcKey Grey(uint8_t scan, uint8_t make, uint8_t shiftState = 0) {
  return Make(0xE0, make, static_cast<uint16_t>(scan << 8 | 0xE0), shiftState);
}

// Scan codes of the US layout: unshifted and shifted characters.
constexpr char kUnshifted[] = "\0\0331234567890-=\b\tqwertyuiop[]\r\0asdfghjkl;'`\0\\zxcvbnm,./";
// The index is the scan code in both tables, so they must keep the same length: 'q' and 'Q' are at
// 0x10. A \0 fills the place of a key without a character.
constexpr char kShifted[] = "\0\033!@#$%^&*()_+\b\tQWERTYUIOP{}\r\0ASDFGHJKL:\"~\0|ZXCVBNM<>?";

}  // namespace

uint8_t ScanOfAscii(uint8_t c, bool& shifted) {
  shifted = false;
  if (c == ' ') return 0x39;
  // Without this, 0 would match one of the \0 fillers in the tables.
  if (c == 0) return 0;
  for (uint8_t s = 1; s < sizeof kUnshifted - 1; ++s) {
    if (static_cast<uint8_t>(kUnshifted[s]) == c) return s;
    if (static_cast<uint8_t>(kShifted[s]) == c) {
      shifted = true;
      return s;
    }
  }
  return 0;
}

PcKey Char(uint8_t c) {
  bool shifted;
  uint8_t scan = ScanOfAscii(c, shifted);
  if (scan == 0) return Make(0, 0x38, c);  // Alt and the keypad
  return Make(0, scan, static_cast<uint16_t>(scan << 8 | c), shifted ? shift::kLeftShift : 0);
}

PcKey Ctrl(char letter) {
  uint8_t c = static_cast<uint8_t>(letter);
  if (c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 32);
  bool shifted;
  // The mask below would make 0x16 of '6' and 0x0D of '-', not the 0x1E and 0x1F these keys give.
  if (c == '6') return Make(0, 0x07, 0x071E, shift::kCtrl);
  if (c == '-') return Make(0, 0x0C, 0x0C1F, shift::kCtrl);
  uint8_t scan = ScanOfAscii(static_cast<uint8_t>(c | 0x20), shifted);
  // Letters are looked up in lower case, other characters as they are. Ctrl+C has scan code 0x2E,
  // and 'C' & 0x1F is 3, so its word is 0x2E03.
  if (c < 'A' || c > 'Z') scan = ScanOfAscii(c, shifted);
  return Make(0, scan, static_cast<uint16_t>(scan << 8 | (c & 0x1F)), shift::kCtrl);
}

PcKey Alt(char letter) {
  bool shifted;
  uint8_t c = static_cast<uint8_t>(letter);
  bool digitRow = (c >= '0' && c <= '9') || c == '-' || c == '=';
  uint8_t scan = ScanOfAscii(digitRow ? c : static_cast<uint8_t>(c | 0x20), shifted);
  // The BIOS stores the top row's keys with Alt under scan codes of their
  // own: Alt+1 is 0x78, on to Alt+= at 0x83.
  uint8_t stored = digitRow ? static_cast<uint8_t>(scan + 0x76) : scan;
  return Make(0, scan, static_cast<uint16_t>(stored << 8), shift::kAlt);
}

PcKey Enter() { return Make(0, 0x1C, 0x1C0D); }
PcKey CtrlEnter() { return Make(0, 0x1C, 0x1C0A, shift::kCtrl); }
PcKey Backspace() { return Make(0, 0x0E, 0x0E08); }
PcKey Tab() { return Make(0, 0x0F, 0x0F09); }
PcKey ShiftTab() { return Make(0, 0x0F, 0x0F00, shift::kLeftShift); }
PcKey Esc() { return Make(0, 0x01, 0x011B); }

// Takes 1 to 12. F1 to F10 run from 0x3B to 0x44, while F11 and F12 lie apart and store another
// scan code than they send.
PcKey F(int n) {
  if (n == 11) return Make(0, 0x57, 0x8500);
  if (n == 12) return Make(0, 0x58, 0x8600);
  uint8_t scan = static_cast<uint8_t>(0x3B + n - 1);
  return Make(0, scan, static_cast<uint16_t>(scan << 8));
}

PcKey ShiftF(int n) {
  if (n == 11) return Make(0, 0x57, 0x8700, shift::kLeftShift);
  if (n == 12) return Make(0, 0x58, 0x8800, shift::kLeftShift);
  // Shift changes only the stored code: Shift+F1 still sends 0x3B but stores 0x5400.
  uint8_t make = static_cast<uint8_t>(0x3B + n - 1);
  return Make(0, make, static_cast<uint16_t>((0x54 + n - 1) << 8), shift::kLeftShift);
}

PcKey Home() { return Grey(0x47, 0x47); }
PcKey End() { return Grey(0x4F, 0x4F); }
PcKey Up() { return Grey(0x48, 0x48); }
PcKey Down() { return Grey(0x50, 0x50); }
PcKey Left() { return Grey(0x4B, 0x4B); }
PcKey Right() { return Grey(0x4D, 0x4D); }
PcKey PgUp() { return Grey(0x49, 0x49); }
PcKey PgDn() { return Grey(0x51, 0x51); }
PcKey Ins() { return Grey(0x52, 0x52); }
PcKey Del() { return Grey(0x53, 0x53); }
PcKey CtrlLeft() { return Grey(0x73, 0x4B, shift::kCtrl); }
PcKey CtrlRight() { return Grey(0x74, 0x4D, shift::kCtrl); }
PcKey CtrlHome() { return Grey(0x77, 0x47, shift::kCtrl); }
PcKey CtrlEnd() { return Grey(0x75, 0x4F, shift::kCtrl); }
PcKey CtrlPgUp() { return Grey(0x84, 0x49, shift::kCtrl); }
PcKey CtrlPgDn() { return Grey(0x76, 0x51, shift::kCtrl); }
PcKey Ctrl2() { return Make(0, 0x03, 0x0300, shift::kCtrl); }
PcKey KeypadHome() { return Make(0, 0x47, 0x4700); }

PcKey CtrlBreak() {
  PcKey k = Make(0xE0, 0x46, 0x0000, shift::kCtrl);
  k.bios = PcKey::Bios::CtrlBreak;
  return k;
}

PcKey CtrlNumLock() {
  PcKey k = Make(0, 0x45, 0, shift::kCtrl);
  k.bios = PcKey::Bios::Nothing;  // the BIOS would pause the machine itself
  return k;
}

PcKey CtrlPrtSc() { return Make(0xE0, 0x37, 0x7200, shift::kCtrl); }

PcKey Shift() {
  PcKey k = Make(0, 0x2A, 0);
  k.bios = PcKey::Bios::Nothing;
  return k;
}

}  // namespace zn::sim::key

namespace zn::sim {

// The result is false only when StoreKey returned false; it is also true when KeyboardByte
// returned false for the make code and nothing was stored.
bool Press(PcModel& pc, const PcKey& key) {
  pc.SetBda8(bda::kShiftState, key.shiftState);
  if (key.prefix) pc.KeyboardByte(key.prefix);
  bool stored = true;
  if (pc.KeyboardByte(key.make)) {
    switch (key.bios) {
      case PcKey::Bios::Store: stored = pc.StoreKey(key.word); break;
      case PcKey::Bios::CtrlBreak: pc.CtrlBreak(); break;
      case PcKey::Bios::Nothing: break;
    }
  }
  if (key.prefix) pc.KeyboardByte(key.prefix);
  // The release is the make code with bit 7 set, after the same prefix: 0x1E becomes 0x9E.
  pc.KeyboardByte(static_cast<uint8_t>(key.make | 0x80));
  pc.SetBda8(bda::kShiftState, 0);
  return stored;
}

}  // namespace zn::sim
