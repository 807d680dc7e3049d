#include "platform/pc/keys.h"

#include "platform/pc/pc_model.h"
#include "runtime/key_codes.h"
#include "runtime/platform.h"

namespace zn::pc::key {
namespace {

PcKey Make(uint8_t prefix, uint8_t make, uint16_t word, uint8_t shiftState = 0) {
  PcKey k;
  k.prefix = prefix;
  k.make = make;
  k.word = word;
  k.shiftState = shiftState;
  return k;
}

// A key of the grey cursor block. Its make code is the scan code that the
// key has without Ctrl (that of its twin on the keypad).
PcKey Grey(uint8_t plain) { return Make(make::kPrefix, plain, KeyWord(plain, kGreyKeyMark)); }
PcKey CtrlGrey(uint8_t withCtrl, uint8_t plain) {
  return Make(make::kPrefix, plain, KeyWord(withCtrl, kGreyKeyMark), shift::kCtrl);
}

// Scan codes of the US layout: unshifted and shifted characters.
constexpr char kUnshifted[] = "\0\0331234567890-=\b\tqwertyuiop[]\r\0asdfghjkl;'`\0\\zxcvbnm,./";
constexpr char kShifted[] = "\0\033!@#$%^&*()_+\b\tQWERTYUIOP{}\r\0ASDFGHJKL:\"~\0|ZXCVBNM<>?";

// The make code of the key that types an ASCII character; for these keys
// it is also the scan code.
uint8_t MakeOf(uint8_t c) {
  bool shifted;
  return ScanOfAscii(c, shifted);
}

}  // namespace

uint8_t ScanOfAscii(uint8_t c, bool& shifted) {
  shifted = false;
  if (c == ' ') return 0x39;  // the space bar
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
  uint8_t code = ScanOfAscii(c, shifted);
  if (code == 0) return Make(0, make::kAlt, KeyWord(0, c));  // Alt and the keypad
  return Make(0, code, KeyWord(code, c), shifted ? shift::kLeftShift : 0);
}

PcKey Ctrl(char letter) {
  uint8_t c = static_cast<uint8_t>(letter);
  if (c >= 'A' && c <= 'Z') c = static_cast<uint8_t>(c | 0x20);  // a letter's key types it small
  uint8_t code = MakeOf(c);
  return Make(0, code, KeyWord(code, zn::Ctrl(letter)), shift::kCtrl);
}

PcKey Alt(char letter) {
  uint8_t c = static_cast<uint8_t>(letter);
  bool topRow = (c >= '0' && c <= '9') || c == '-' || c == '=';
  uint8_t code = MakeOf(topRow ? c : static_cast<uint8_t>(c | 0x20));
  // The BIOS stores the top row's keys with Alt under scan codes of their
  // own: Alt+1 is scan::kAlt1, on to Alt+= at scan::kAltEquals.
  uint8_t stored = topRow ? static_cast<uint8_t>(code - MakeOf('1') + scan::kAlt1) : code;
  return Make(0, code, KeyWord(stored, 0), shift::kAlt);
}

PcKey Enter() { return Char(ascii::kReturn); }
PcKey CtrlEnter() {
  uint8_t code = MakeOf(ascii::kReturn);
  return Make(0, code, KeyWord(code, ascii::kLineFeed), shift::kCtrl);
}
PcKey Backspace() { return Char(ascii::kBackspace); }
PcKey Tab() { return Char(ascii::kTab); }
PcKey ShiftTab() {
  return Make(0, MakeOf(ascii::kTab), KeyWord(scan::kShiftTab, 0), shift::kLeftShift);
}
PcKey Esc() { return Char(ascii::kEsc); }

PcKey F(int n) {
  if (n == 11) return Make(0, make::kF11, KeyWord(scan::kF11, 0));
  if (n == 12) return Make(0, make::kF12, KeyWord(scan::kF12, 0));
  uint8_t code = static_cast<uint8_t>(scan::kF1 + n - 1);
  return Make(0, code, KeyWord(code, 0));
}

PcKey ShiftF(int n) {
  if (n == 11) return Make(0, make::kF11, KeyWord(scan::kShiftF11, 0), shift::kLeftShift);
  if (n == 12) return Make(0, make::kF12, KeyWord(scan::kShiftF11 + 1, 0), shift::kLeftShift);
  uint8_t code = static_cast<uint8_t>(scan::kF1 + n - 1);
  return Make(0, code, KeyWord(static_cast<uint8_t>(scan::kShiftF1 + n - 1), 0), shift::kLeftShift);
}

PcKey Home() { return Grey(scan::kHome); }
PcKey End() { return Grey(scan::kEnd); }
PcKey Up() { return Grey(scan::kUp); }
PcKey Down() { return Grey(scan::kDown); }
PcKey Left() { return Grey(scan::kLeft); }
PcKey Right() { return Grey(scan::kRight); }
PcKey PgUp() { return Grey(scan::kPgUp); }
PcKey PgDn() { return Grey(scan::kPgDn); }
PcKey Ins() { return Grey(scan::kIns); }
PcKey Del() { return Grey(scan::kDel); }
PcKey CtrlLeft() { return CtrlGrey(scan::kCtrlLeft, scan::kLeft); }
PcKey CtrlRight() { return CtrlGrey(scan::kCtrlRight, scan::kRight); }
PcKey CtrlHome() { return CtrlGrey(scan::kCtrlHome, scan::kHome); }
PcKey CtrlEnd() { return CtrlGrey(scan::kCtrlEnd, scan::kEnd); }
PcKey CtrlPgUp() { return CtrlGrey(scan::kCtrlPgUp, scan::kPgUp); }
PcKey CtrlPgDn() { return CtrlGrey(scan::kCtrlPgDn, scan::kPgDn); }
PcKey Ctrl2() { return Make(0, MakeOf('2'), KeyWord(scan::kCtrl2, 0), shift::kCtrl); }
PcKey KeypadHome() { return Make(0, scan::kHome, KeyWord(scan::kHome, 0)); }

PcKey CtrlBreak() {
  PcKey k = Make(make::kPrefix, make::kScrollLock, kBreakKeyWord, shift::kCtrl);
  k.bios = PcKey::Bios::CtrlBreak;
  return k;
}

PcKey CtrlNumLock() {
  PcKey k = Make(0, make::kNumLock, 0, shift::kCtrl);
  k.bios = PcKey::Bios::Nothing;  // the BIOS would pause the machine itself
  return k;
}

PcKey CtrlPrtSc() {
  return Make(make::kPrefix, make::kPrtSc, KeyWord(scan::kCtrlPrtSc, 0), shift::kCtrl);
}

PcKey Shift() {
  PcKey k = Make(0, make::kLeftShift, 0);
  k.bios = PcKey::Bios::Nothing;
  return k;
}

}  // namespace zn::pc::key

namespace zn::pc {

bool Press(PcModel& pc, const PcKey& key) {
  pc.Set(bda::kShiftState, key.shiftState);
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
  pc.KeyboardByte(static_cast<uint8_t>(key.make | make::kReleased));
  pc.Set(bda::kShiftState, 0);
  return stored;
}

}  // namespace zn::pc
