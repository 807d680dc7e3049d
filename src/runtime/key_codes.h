// Keys by name, as the PC keyboard and its BIOS deliver them.
//
// The keyboard BIOS stores a key as one word: the scan code in the high byte,
// the character in the low byte. A key without a character has 0 there (on an
// enhanced keyboard also a mark, 0xE0 for the grey cursor block) and is told
// by its scan code, named in `scan`. `Ctrl('K')` is the character that Ctrl
// with a key gives, `ascii` names the control characters that have keys of
// their own. `make` names the bytes that the keyboard itself sends (INT 09h)
// where the keyboard hook or a model of the keyboard looks at them (for the
// keys that have a character, the scan code the BIOS stores is the same).
//
// Part of the portable core: the line editor's key tables, the console's key
// poll and hook, and the PC model's key names all read these.
#pragma once

#include <stdint.h>

namespace zn {

constexpr uint16_t KeyWord(uint8_t scanCode, uint8_t character) {
  return static_cast<uint16_t>(scanCode << 8 | character);
}
constexpr uint8_t CharacterOf(uint16_t word) { return static_cast<uint8_t>(word & 0xFF); }
constexpr uint8_t ScanOf(uint16_t word) { return static_cast<uint8_t>(word >> 8); }

// What the BIOS stores for Ctrl+Break, after throwing away the keys before it.
constexpr uint16_t kBreakKeyWord = 0x0000;

// The character that Ctrl with a key of the US layout gives: the letters,
// @ [ \ ] ^ _, and 6 and - (the keys of ^ and _).
constexpr uint8_t Ctrl(char key) {
  char base = key == '6' ? '^' : key == '-' ? '_' : key;
  return static_cast<uint8_t>(base & 0x1F);
}

namespace ascii {  // control characters with keys of their own
constexpr uint8_t kBell = Ctrl('G');
constexpr uint8_t kBackspace = Ctrl('H');
constexpr uint8_t kTab = Ctrl('I');
constexpr uint8_t kLineFeed = Ctrl('J');  // also Ctrl+Enter
constexpr uint8_t kReturn = Ctrl('M');    // Enter
constexpr uint8_t kEsc = Ctrl('[');
}  // namespace ascii

// The marks in the character byte of keys without a character, which the
// enhanced keyboard functions deliver: the grey cursor block, and others.
constexpr uint8_t kGreyKeyMark = 0xE0;
constexpr uint8_t kEnhancedKeyMark = 0xF0;

// A key without a character, which its scan code names.
constexpr bool HasNoCharacter(uint8_t character, bool enhanced) {
  return character == 0 ||
         (enhanced && (character == kGreyKeyMark || character == kEnhancedKeyMark));
}

namespace scan {  // scan codes of the keys without a character
constexpr uint8_t kAltEsc = 0x01;
constexpr uint8_t kCtrl2 = 0x03;
constexpr uint8_t kAltBackspace = 0x0E;
constexpr uint8_t kShiftTab = 0x0F;
constexpr uint8_t kAltQ = 0x10, kAltP = 0x19;  // the three rows of letters with Alt
constexpr uint8_t kAltA = 0x1E, kAltL = 0x26;
constexpr uint8_t kAltZ = 0x2C, kAltM = 0x32;
// The enhanced keyboard also gives Alt with the other keys of those rows:
// [ ] after P, ; ' ` after L, \ before Z, and , . / after M.
constexpr uint8_t kAltRightBracket = 0x1B;
constexpr uint8_t kAltBackquote = 0x29;
constexpr uint8_t kAltBackslash = 0x2B;
constexpr uint8_t kAltSlash = 0x35;
constexpr uint8_t kAltEnter = 0x1C;
constexpr uint8_t kF1 = 0x3B, kF10 = 0x44;
constexpr uint8_t kHome = 0x47;
constexpr uint8_t kUp = 0x48;
constexpr uint8_t kPgUp = 0x49;
constexpr uint8_t kLeft = 0x4B;
constexpr uint8_t kKeypad5 = 0x4C;  // the keypad's middle key without NumLock
constexpr uint8_t kRight = 0x4D;
constexpr uint8_t kEnd = 0x4F;
constexpr uint8_t kDown = 0x50;
constexpr uint8_t kPgDn = 0x51;
constexpr uint8_t kIns = 0x52;
constexpr uint8_t kDel = 0x53;
constexpr uint8_t kShiftF1 = 0x54, kAltF10 = 0x71;  // Shift, Ctrl and Alt with F1 to F10
constexpr uint8_t kCtrlF1 = 0x5E, kAltF1 = 0x68;
constexpr uint8_t kCtrlPrtSc = 0x72;
constexpr uint8_t kCtrlLeft = 0x73;
constexpr uint8_t kCtrlRight = 0x74;
constexpr uint8_t kCtrlEnd = 0x75;
constexpr uint8_t kCtrlPgDn = 0x76;
constexpr uint8_t kCtrlHome = 0x77;
constexpr uint8_t kAlt1 = 0x78, kAltEquals = 0x83;  // Alt with 1 to 0, - and =
constexpr uint8_t kCtrlPgUp = 0x84;
constexpr uint8_t kF11 = 0x85, kF12 = 0x86;
constexpr uint8_t kShiftF11 = 0x87, kAltF12 = 0x8C;  // Shift, Ctrl and Alt with F11 and F12
constexpr uint8_t kCtrlF11 = 0x89, kAltF11 = 0x8B;
// Keys of the enhanced keyboard alone (its BIOS functions 0x10 and 0x11).
constexpr uint8_t kCtrlUp = 0x8D;
constexpr uint8_t kCtrlDown = 0x91;
constexpr uint8_t kCtrlIns = 0x92;
constexpr uint8_t kCtrlDel = 0x93;
constexpr uint8_t kCtrlTab = 0x94;
constexpr uint8_t kAltHome = 0x97;
constexpr uint8_t kAltUp = 0x98;
constexpr uint8_t kAltPgUp = 0x99;
constexpr uint8_t kAltLeft = 0x9B;
constexpr uint8_t kAltRight = 0x9D;
constexpr uint8_t kAltEnd = 0x9F;
constexpr uint8_t kAltDown = 0xA0;
constexpr uint8_t kAltPgDn = 0xA1;
constexpr uint8_t kAltIns = 0xA2;
constexpr uint8_t kAltDel = 0xA3;
constexpr uint8_t kAltTab = 0xA5;
// The keypad's Enter and /, which have a character: their own scan code,
// told from Enter and / of the main keys (the standard functions give those).
constexpr uint8_t kGreyKeypad = 0xE0;

constexpr bool IsAltLetter(uint8_t code) {
  return (code >= kAltQ && code <= kAltP) || (code >= kAltA && code <= kAltL) ||
         (code >= kAltZ && code <= kAltM);
}
}  // namespace scan

namespace make {                        // bytes from the keyboard
constexpr uint8_t kPrefix = 0xE0;       // before the make and break codes of a grey key
constexpr uint8_t kPausePrefix = 0xE1;  // before the Pause key's codes
constexpr uint8_t kReleased = 0x80;     // a key's break code is its make code with this bit
constexpr uint8_t kEsc = 0x01;
constexpr uint8_t kDigit1 = 0x02, kEquals = 0x0D;  // the top row: 1 to 0, - and =
constexpr uint8_t kBackspace = 0x0E;
constexpr uint8_t kTab = 0x0F;
constexpr uint8_t kEnter = 0x1C;  // with kPrefix: the keypad's Enter
constexpr uint8_t kLeftShift = 0x2A;
constexpr uint8_t kSlash = 0x35;  // with kPrefix: the keypad's /
constexpr uint8_t kPrtSc = 0x37;  // with kPrefix; the keypad's * without it
constexpr uint8_t kAlt = 0x38;
constexpr uint8_t kSpace = 0x39;
constexpr uint8_t kKeypadMinus = 0x4A;
constexpr uint8_t kKeypadPlus = 0x4E;
constexpr uint8_t kNumLock = 0x45;
constexpr uint8_t kScrollLock = 0x46;  // Break with Ctrl and kPrefix
constexpr uint8_t kF11 = 0x57, kF12 = 0x58;
}  // namespace make

}  // namespace zn
