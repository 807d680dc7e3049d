// The terminal's keys as the PC's enhanced keyboard gives them.
//
// One table, from a key as the key library decodes it (a character, a
// function key or a named key, with Shift, Ctrl and Alt) to the BIOS pair of
// the PC's enhanced keyboard: the character code and the scan code, with
// 0xE0 as the character of the separate cursor block and 0x00 for keys
// without a character. The PC keyboard gives one code per key press, and
// of the modifiers held Alt counts first, then Ctrl, then Shift: Ctrl+Alt+Left
// is Alt+Left, Ctrl+Shift+F1 is Ctrl+F1.
//
// - Characters: a character of the US layout is typed as that key with or
//   without Shift; a character beyond ASCII with a code page 437 glyph is
//   typed as that byte (as Alt and the keypad type it); any other is no key.
// - Ctrl with a letter is the control character (Ctrl+A 0x1E01); Ctrl with
//   [ \ ] 6 - and 2 (also ^ _ @ and the blank) gives 0x1B to 0x1F and
//   Ctrl+2 (scan 0x03, character 0). The byte 0x0A is Ctrl+Enter. Ctrl with
//   any other character has no code.
// - Alt with a letter, and with the other keys of the letter rows ([ ] ; ' `
//   \ , . /): the key's scan code and character 0 (Alt+A 0x1E00). Alt with
//   the top row's 1 to 0, - and =: scan 0x78 to 0x83. Alt+Space types a blank.
// - Enter 0x1C0D, Ctrl 0x1C0A, Alt 0x1C00; Tab 0x0F09, Shift 0x0F00,
//   Ctrl 0x9400, Alt 0xA500; Backspace 0x0E08 (also the byte 0x7F), Ctrl
//   0x0E7F, Alt 0x0E00; Esc 0x011B, Alt 0x0100.
// - The cursor block (Ins, Del, Home, End, PgUp, PgDn and the arrows) gives
//   its scan code with 0xE0; Shift changes nothing; with Ctrl the Ctrl codes
//   (Ctrl+Left 0x73E0, Ctrl+Up 0x8DE0 ...), with Alt the Alt codes with
//   character 0 (Alt+Left 0x9B00 ...). Ctrl+Alt+Del has no code. Find and
//   Select (the VT220's keys where the PC has Home and End) are Home and End.
// - F1 to F12 with nothing, Shift, Ctrl and Alt: scan 0x3B-0x44 and
//   0x85-0x86, 0x54-0x5D and 0x87-0x88, 0x5E-0x67 and 0x89-0x8A, 0x68-0x71 and
//   0x8B-0x8C. F13 to F20 (what rxvt, the Linux console and PuTTY send for
//   Shift+F3 to Shift+F10) are Shift+F3 to Shift+F10.
// - The keypad as NumLock on types it: digits and . with the keypad's scan
//   codes, * - + with theirs, Enter and / with scan 0xE0; the middle key
//   without NumLock (Begin) 0x4C00. With Ctrl or Alt, and the keypad's = and
//   , (the PC's keypad has neither), no key.
// - Every other key, a modifier beyond Shift, Ctrl and Alt (Meta), mouse
//   data and reports: no key.
#include "platform/posix/key_table.h"

#include "platform/hosted/cp437.h"
#include "runtime/bios_data.h"
#include "runtime/key_codes.h"

namespace zn::posix {
namespace {

using pc::PcKey;

constexpr uint16_t kNone = 0xFFFF;  // no BIOS code: no key
enum Column { kPlain, kShifted, kWithCtrl, kWithAlt };

constexpr uint16_t Grey(uint8_t code) { return KeyWord(code, kGreyKeyMark); }
constexpr uint16_t Extended(uint8_t code) { return KeyWord(code, 0); }

// A named key: where it is on the keyboard (prefix and make code) and the
// word the BIOS stores for it, plain, with Shift, with Ctrl, with Alt.
struct NamedKey {
  TermKeySym sym;
  uint8_t prefix, make;
  uint16_t words[4];
};

// The cursor block: Shift changes nothing, Alt gives character 0.
constexpr NamedKey CursorKey(TermKeySym sym, uint8_t plain, uint8_t ctrl, uint8_t alt) {
  return {sym, make::kPrefix, plain, {Grey(plain), Grey(plain), Grey(ctrl), Extended(alt)}};
}
// The keypad as NumLock on types it; with Ctrl or Alt no key.
constexpr NamedKey KeypadKey(TermKeySym sym, uint8_t prefix, uint8_t make, uint16_t word) {
  return {sym, prefix, make, {word, word, kNone, kNone}};
}
constexpr NamedKey KeypadKey(TermKeySym sym, uint8_t code, char c) {
  return KeypadKey(sym, 0, code, KeyWord(code, static_cast<uint8_t>(c)));
}

constexpr NamedKey CharacterKey(TermKeySym sym, uint8_t make, uint16_t plain, uint16_t shifted,
                                uint16_t ctrl, uint16_t alt) {
  return {sym, 0, make, {plain, shifted, ctrl, alt}};
}
constexpr uint16_t kEnterWord = KeyWord(make::kEnter, ascii::kReturn);
constexpr uint16_t kBackspaceWord = KeyWord(make::kBackspace, ascii::kBackspace);
constexpr uint16_t kEscWord = KeyWord(make::kEsc, ascii::kEsc);

constexpr NamedKey kNamedKeys[] = {
    CursorKey(TERMKEY_SYM_INSERT, scan::kIns, scan::kCtrlIns, scan::kAltIns),
    CursorKey(TERMKEY_SYM_DELETE, scan::kDel, scan::kCtrlDel, scan::kAltDel),
    CursorKey(TERMKEY_SYM_HOME, scan::kHome, scan::kCtrlHome, scan::kAltHome),
    CursorKey(TERMKEY_SYM_FIND, scan::kHome, scan::kCtrlHome, scan::kAltHome),
    CursorKey(TERMKEY_SYM_END, scan::kEnd, scan::kCtrlEnd, scan::kAltEnd),
    CursorKey(TERMKEY_SYM_SELECT, scan::kEnd, scan::kCtrlEnd, scan::kAltEnd),
    CursorKey(TERMKEY_SYM_PAGEUP, scan::kPgUp, scan::kCtrlPgUp, scan::kAltPgUp),
    CursorKey(TERMKEY_SYM_PAGEDOWN, scan::kPgDn, scan::kCtrlPgDn, scan::kAltPgDn),
    CursorKey(TERMKEY_SYM_UP, scan::kUp, scan::kCtrlUp, scan::kAltUp),
    CursorKey(TERMKEY_SYM_DOWN, scan::kDown, scan::kCtrlDown, scan::kAltDown),
    CursorKey(TERMKEY_SYM_LEFT, scan::kLeft, scan::kCtrlLeft, scan::kAltLeft),
    CursorKey(TERMKEY_SYM_RIGHT, scan::kRight, scan::kCtrlRight, scan::kAltRight),
    // Keys with a character: plain, Shift, Ctrl, Alt. (DEL is the byte 0x7F,
    // which most terminals send for Backspace.)
    CharacterKey(TERMKEY_SYM_ENTER, make::kEnter, kEnterWord, kEnterWord,
                 KeyWord(make::kEnter, ascii::kLineFeed), Extended(scan::kAltEnter)),
    CharacterKey(TERMKEY_SYM_TAB, make::kTab, KeyWord(make::kTab, ascii::kTab),
                 Extended(scan::kShiftTab), Extended(scan::kCtrlTab), Extended(scan::kAltTab)),
    CharacterKey(TERMKEY_SYM_BACKSPACE, make::kBackspace, kBackspaceWord, kBackspaceWord,
                 KeyWord(make::kBackspace, 0x7F), Extended(scan::kAltBackspace)),
    CharacterKey(TERMKEY_SYM_DEL, make::kBackspace, kBackspaceWord, kBackspaceWord,
                 KeyWord(make::kBackspace, 0x7F), Extended(scan::kAltBackspace)),
    CharacterKey(TERMKEY_SYM_ESCAPE, make::kEsc, kEscWord, kEscWord, kEscWord,
                 Extended(scan::kAltEsc)),
    // The keypad.
    KeypadKey(TERMKEY_SYM_KPENTER, make::kPrefix, make::kEnter,
              KeyWord(scan::kGreyKeypad, ascii::kReturn)),
    KeypadKey(TERMKEY_SYM_KPDIV, make::kPrefix, make::kSlash, KeyWord(scan::kGreyKeypad, '/')),
    KeypadKey(TERMKEY_SYM_KPMULT, make::kPrtSc, '*'),
    KeypadKey(TERMKEY_SYM_KPMINUS, make::kKeypadMinus, '-'),
    KeypadKey(TERMKEY_SYM_KPPLUS, make::kKeypadPlus, '+'),
    KeypadKey(TERMKEY_SYM_KPPERIOD, scan::kDel, '.'),
    KeypadKey(TERMKEY_SYM_KP0, scan::kIns, '0'),
    KeypadKey(TERMKEY_SYM_KP1, scan::kEnd, '1'),
    KeypadKey(TERMKEY_SYM_KP2, scan::kDown, '2'),
    KeypadKey(TERMKEY_SYM_KP3, scan::kPgDn, '3'),
    KeypadKey(TERMKEY_SYM_KP4, scan::kLeft, '4'),
    KeypadKey(TERMKEY_SYM_KP5, scan::kKeypad5, '5'),
    KeypadKey(TERMKEY_SYM_KP6, scan::kRight, '6'),
    KeypadKey(TERMKEY_SYM_KP7, scan::kHome, '7'),
    KeypadKey(TERMKEY_SYM_KP8, scan::kUp, '8'),
    KeypadKey(TERMKEY_SYM_KP9, scan::kPgUp, '9'),
    KeypadKey(TERMKEY_SYM_BEGIN, 0, scan::kKeypad5, Extended(scan::kKeypad5)),
};

// F1 to F10 and F11, F12: the make code and scan code of the first, plain,
// with Shift, with Ctrl, with Alt; the others follow it.
struct FunctionKeys {
  int first;
  uint8_t make;
  uint8_t codes[4];
};
constexpr FunctionKeys kFunctionKeys[] = {
    {1, scan::kF1, {scan::kF1, scan::kShiftF1, scan::kCtrlF1, scan::kAltF1}},
    {11, make::kF11, {scan::kF11, scan::kShiftF11, scan::kCtrlF11, scan::kAltF11}},
};

constexpr int kShift = TERMKEY_KEYMOD_SHIFT, kAlt = TERMKEY_KEYMOD_ALT, kCtrl = TERMKEY_KEYMOD_CTRL;

Column ColumnOf(int modifiers) {
  if (modifiers & kAlt) return kWithAlt;
  if (modifiers & kCtrl) return kWithCtrl;
  if (modifiers & kShift) return kShifted;
  return kPlain;
}

PcKey Press(uint8_t prefix, uint8_t makeCode, uint16_t word, int modifiers) {
  PcKey k;
  k.prefix = prefix;
  k.make = makeCode;
  k.word = word;
  k.shiftState = static_cast<uint8_t>(((modifiers & kShift) ? shift::kLeftShift : 0) |
                                      ((modifiers & kCtrl) ? shift::kCtrl : 0) |
                                      ((modifiers & kAlt) ? shift::kAlt : 0));
  return k;
}

bool NamedKeyOf(TermKeySym sym, int modifiers, PcKey& pc) {
  for (const NamedKey& n : kNamedKeys) {
    if (n.sym != sym) continue;
    if (sym == TERMKEY_SYM_DELETE && (modifiers & kCtrl) && (modifiers & kAlt)) return false;
    uint16_t word = n.words[ColumnOf(modifiers)];
    if (word == kNone) return false;
    pc = Press(n.prefix, n.make, word, modifiers);
    return true;
  }
  return false;
}

bool FunctionKeyOf(int number, int modifiers, PcKey& pc) {
  if (number >= 13 && number <= 20) {
    number -= 10;
    modifiers |= kShift;
  }
  if (number < 1 || number > 12) return false;
  const FunctionKeys& f = kFunctionKeys[number <= 10 ? 0 : 1];
  int offset = number - f.first;
  pc = Press(0, static_cast<uint8_t>(f.make + offset),
             Extended(static_cast<uint8_t>(f.codes[ColumnOf(modifiers)] + offset)), modifiers);
  return true;
}

bool InLetterRows(uint8_t code) {
  return (code >= scan::kAltQ && code <= scan::kAltRightBracket) ||
         (code >= scan::kAltA && code <= scan::kAltBackquote) || code == scan::kAltBackslash ||
         (code >= scan::kAltZ && code <= scan::kAltSlash);
}

bool CtrlCharacterOf(long c, PcKey& pc) {
  if (c == 'j' || c == 'J') {
    pc = pc::key::CtrlEnter();
    return true;
  }
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
    pc = pc::key::Ctrl(static_cast<char>(c));
    return true;
  }
  switch (c) {
    case '[':
    case '\\':
    case ']': pc = pc::key::Ctrl(static_cast<char>(c)); return true;
    case '^':
    case '6': pc = pc::key::Ctrl('6'); return true;
    case '_':
    case '-': pc = pc::key::Ctrl('-'); return true;
    case ' ':
    case '@':
    case '2': pc = pc::key::Ctrl2(); return true;
    default: return false;
  }
}

bool AltCharacterOf(long c, int modifiers, PcKey& pc) {
  if (c <= 0x20 || c >= 0x7F) {
    if (c != ' ') return false;
    pc = Press(0, make::kSpace, KeyWord(make::kSpace, ' '), modifiers);
    return true;
  }
  bool shifted;
  uint8_t code = pc::key::ScanOfAscii(static_cast<uint8_t>(c), shifted);
  if (shifted) modifiers |= kShift;
  if (code >= make::kDigit1 && code <= make::kEquals) {
    pc = Press(0, code, Extended(static_cast<uint8_t>(scan::kAlt1 + (code - make::kDigit1))),
               modifiers);
    return true;
  }
  if (!InLetterRows(code)) return false;
  pc = Press(0, code, Extended(code), modifiers);
  return true;
}

bool CharacterOf(long c, int modifiers, PcKey& pc) {
  if (modifiers & kAlt) return AltCharacterOf(c, modifiers, pc);
  if (modifiers & kCtrl) return CtrlCharacterOf(c, pc);
  if (c >= 0x20 && c < 0x7F) {
    pc = pc::key::Char(static_cast<uint8_t>(c));
    return true;
  }
  int byte = c >= 0x80 && c <= 0x10FFFF ? hosted::Cp437Of(static_cast<char32_t>(c)) : -1;
  if (byte < 0) return false;
  pc = pc::key::Char(static_cast<uint8_t>(byte));
  return true;
}

}  // namespace

bool PcKeyOf(const TermKeyKey& key, PcKey& pc) {
  if (key.modifiers & ~(kShift | kAlt | kCtrl)) return false;
  switch (key.type) {
    case TERMKEY_TYPE_UNICODE: return CharacterOf(key.code.codepoint, key.modifiers, pc);
    case TERMKEY_TYPE_FUNCTION: return FunctionKeyOf(key.code.number, key.modifiers, pc);
    case TERMKEY_TYPE_KEYSYM: return NamedKeyOf(key.code.sym, key.modifiers, pc);
    default: return false;
  }
}

}  // namespace zn::posix
