// The PC's enhanced keyboard: what it sends for each key and what its BIOS
// stores.
//
// One table, from a named key and the shift keys held to the BIOS pair: the
// scan code and the character, with 0xE0 as the character of the separate
// cursor block and 0x00 for keys without a character. The keyboard gives one
// code per key press, and of the modifiers held Alt counts first, then Ctrl,
// then Shift: Ctrl+Alt+Left is Alt+Left, Ctrl+Shift+F1 is Ctrl+F1.
//
// - A typed key (a key of the typing block, by its make code) stores the
//   character the layout gives it; a character that no key types is typed as
//   Alt and the keypad type it (scan code 0, the hook sees Alt).
// - Ctrl with a typed key stores the control character the layout gives it
//   (Ctrl+A 0x1E01, Ctrl+[ \ ] 0x1B to 0x1D); without one, the keys 2, 6 and
//   - give Ctrl+2 (scan 0x03, character 0), 0x1E and 0x1F, the space bar a
//   blank, any other key nothing.
// - Alt with a letter, and with the other keys of the letter rows ([ ] ; ' `
//   \ , . /): the key's scan code and character 0 (Alt+A 0x1E00). Alt with
//   the top row's 1 to 0, - and =: scan 0x78 to 0x83. Alt+Space types a blank.
//   Alt with any other typed key stores nothing.
// - Enter 0x1C0D, Ctrl 0x1C0A, Alt 0x1C00; Tab 0x0F09, Shift 0x0F00,
//   Ctrl 0x9400, Alt 0xA500; Backspace 0x0E08, Ctrl 0x0E7F, Alt 0x0E00;
//   Esc 0x011B, Alt 0x0100.
// - The cursor block (Ins, Del, Home, End, PgUp, PgDn and the arrows) gives
//   its scan code with 0xE0; Shift changes nothing; with Ctrl the Ctrl codes
//   (Ctrl+Left 0x73E0, Ctrl+Up 0x8DE0 ...), with Alt the Alt codes with
//   character 0 (Alt+Left 0x9B00 ...). Ctrl+Alt+Del stores nothing (the PC
//   restarts).
// - Their twins on the keypad, NumLock off, give the same scan codes with
//   character 0, with Ctrl the Ctrl codes with character 0; with Alt nothing
//   (Alt and the keypad compose a character). The middle key (Begin) 0x4C00.
// - F1 to F12 with nothing, Shift, Ctrl and Alt: scan 0x3B-0x44 and
//   0x85-0x86, 0x54-0x5D and 0x87-0x88, 0x5E-0x67 and 0x89-0x8A, 0x68-0x71 and
//   0x8B-0x8C.
// - The keypad with NumLock on types: digits and . with the keypad's scan
//   codes, * - + with theirs, Enter and / with scan 0xE0. With Alt, and with
//   Ctrl (but Ctrl+Enter 0xE00A), nothing.
// - Ctrl+PrtSc 0x7200; PrtSc alone, the shift keys and the locks store
//   nothing.
#include "platform/pc/keys.h"

#include "platform/pc/pc_model.h"
#include "runtime/key_codes.h"
#include "runtime/platform.h"

namespace zn::pc {
namespace {

constexpr uint16_t kNothing = 0;  // the BIOS stores no word (no named key's word is 0)
enum Column { kNormal, kWithShift, kWithCtrl, kWithAlt };

// Scan codes of the US layout: unshifted and shifted characters.
constexpr char kUnshifted[] = "\0\0331234567890-=\b\tqwertyuiop[]\r\0asdfghjkl;'`\0\\zxcvbnm,./";
constexpr char kShifted[] = "\0\033!@#$%^&*()_+\b\tQWERTYUIOP{}\r\0ASDFGHJKL:\"~\0|ZXCVBNM<>?";

// The make code of the key of the US layout that types an ASCII character.
constexpr uint8_t ScanOf(uint8_t c, bool& shifted) {
  shifted = false;
  if (c == ' ') return make::kSpace;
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

// The make code of the key that types an ASCII character; for these keys it
// is also the scan code.
constexpr uint8_t MakeOf(char c) {
  bool shifted = false;
  return ScanOf(static_cast<uint8_t>(c), shifted);
}

constexpr uint16_t Grey(uint8_t code) { return KeyWord(code, kGreyKeyMark); }
constexpr uint16_t Extended(uint8_t code) { return KeyWord(code, 0); }

// A named key: where it is on the keyboard (prefix and make code) and the
// word the BIOS stores for it, plain, with Shift, with Ctrl, with Alt.
struct Entry {
  Key key;
  uint8_t prefix, make;
  uint16_t words[4];
};

constexpr Entry CursorKey(Key key, uint8_t plain, uint8_t ctrl, uint8_t alt) {
  return {key, make::kPrefix, plain, {Grey(plain), Grey(plain), Grey(ctrl), Extended(alt)}};
}
constexpr Entry KeypadTwin(Key key, uint8_t plain, uint8_t ctrl) {
  return {key, 0, plain, {Extended(plain), Extended(plain), Extended(ctrl), kNothing}};
}
constexpr Entry NumLockKey(Key key, uint8_t prefix, uint8_t makeCode, uint16_t word) {
  return {key, prefix, makeCode, {word, word, kNothing, kNothing}};
}
constexpr Entry NumLockKey(Key key, uint8_t code, char c) {
  return NumLockKey(key, 0, code, KeyWord(code, static_cast<uint8_t>(c)));
}
constexpr Entry FKey(int n) {
  bool low = n <= 10;
  uint8_t offset = static_cast<uint8_t>(low ? n - 1 : n - 11);
  uint8_t makeCode = static_cast<uint8_t>((low ? scan::kF1 : make::kF11) + offset);
  auto code = [&](uint8_t lowFirst, uint8_t highFirst) {
    return Extended(static_cast<uint8_t>((low ? lowFirst : highFirst) + offset));
  };
  return {FunctionKey(n),
          0,
          makeCode,
          {code(scan::kF1, scan::kF11), code(scan::kShiftF1, scan::kShiftF11),
           code(scan::kCtrlF1, scan::kCtrlF11), code(scan::kAltF1, scan::kAltF11)}};
}
constexpr Entry ShiftKey(Key key, uint8_t prefix, uint8_t makeCode) {
  return {key, prefix, makeCode, {kNothing, kNothing, kNothing, kNothing}};
}

constexpr uint16_t kEnterWord = KeyWord(make::kEnter, ascii::kReturn);
constexpr uint16_t kBackspaceWord = KeyWord(make::kBackspace, ascii::kBackspace);
constexpr uint16_t kEscWord = KeyWord(make::kEsc, ascii::kEsc);
// Make codes of the keys that only this table names.
constexpr uint8_t kMakeRightShift = 0x36, kMakeCtrl = 0x1D, kMakeCapsLock = 0x3A;

constexpr Entry kEntries[] = {
    {Key::Esc, 0, make::kEsc, {kEscWord, kEscWord, kEscWord, Extended(scan::kAltEsc)}},
    {Key::Backspace,
     0,
     make::kBackspace,
     {kBackspaceWord, kBackspaceWord, KeyWord(make::kBackspace, 0x7F),
      Extended(scan::kAltBackspace)}},
    {Key::Tab,
     0,
     make::kTab,
     {KeyWord(make::kTab, ascii::kTab), Extended(scan::kShiftTab), Extended(scan::kCtrlTab),
      Extended(scan::kAltTab)}},
    {Key::Enter,
     0,
     make::kEnter,
     {kEnterWord, kEnterWord, KeyWord(make::kEnter, ascii::kLineFeed), Extended(scan::kAltEnter)}},
    FKey(1),
    FKey(2),
    FKey(3),
    FKey(4),
    FKey(5),
    FKey(6),
    FKey(7),
    FKey(8),
    FKey(9),
    FKey(10),
    FKey(11),
    FKey(12),
    CursorKey(Key::Ins, scan::kIns, scan::kCtrlIns, scan::kAltIns),
    CursorKey(Key::Del, scan::kDel, scan::kCtrlDel, scan::kAltDel),
    CursorKey(Key::Home, scan::kHome, scan::kCtrlHome, scan::kAltHome),
    CursorKey(Key::End, scan::kEnd, scan::kCtrlEnd, scan::kAltEnd),
    CursorKey(Key::PgUp, scan::kPgUp, scan::kCtrlPgUp, scan::kAltPgUp),
    CursorKey(Key::PgDn, scan::kPgDn, scan::kCtrlPgDn, scan::kAltPgDn),
    CursorKey(Key::Up, scan::kUp, scan::kCtrlUp, scan::kAltUp),
    CursorKey(Key::Down, scan::kDown, scan::kCtrlDown, scan::kAltDown),
    CursorKey(Key::Left, scan::kLeft, scan::kCtrlLeft, scan::kAltLeft),
    CursorKey(Key::Right, scan::kRight, scan::kCtrlRight, scan::kAltRight),
    KeypadTwin(Key::KeypadIns, scan::kIns, scan::kCtrlIns),
    KeypadTwin(Key::KeypadDel, scan::kDel, scan::kCtrlDel),
    KeypadTwin(Key::KeypadHome, scan::kHome, scan::kCtrlHome),
    KeypadTwin(Key::KeypadEnd, scan::kEnd, scan::kCtrlEnd),
    KeypadTwin(Key::KeypadPgUp, scan::kPgUp, scan::kCtrlPgUp),
    KeypadTwin(Key::KeypadPgDn, scan::kPgDn, scan::kCtrlPgDn),
    KeypadTwin(Key::KeypadUp, scan::kUp, scan::kCtrlUp),
    KeypadTwin(Key::KeypadDown, scan::kDown, scan::kCtrlDown),
    KeypadTwin(Key::KeypadLeft, scan::kLeft, scan::kCtrlLeft),
    KeypadTwin(Key::KeypadRight, scan::kRight, scan::kCtrlRight),
    NumLockKey(Key::KeypadBegin, 0, scan::kKeypad5, Extended(scan::kKeypad5)),
    NumLockKey(Key::Keypad0, scan::kIns, '0'),
    NumLockKey(Key::Keypad1, scan::kEnd, '1'),
    NumLockKey(Key::Keypad2, scan::kDown, '2'),
    NumLockKey(Key::Keypad3, scan::kPgDn, '3'),
    NumLockKey(Key::Keypad4, scan::kLeft, '4'),
    NumLockKey(Key::Keypad5, scan::kKeypad5, '5'),
    NumLockKey(Key::Keypad6, scan::kRight, '6'),
    NumLockKey(Key::Keypad7, scan::kHome, '7'),
    NumLockKey(Key::Keypad8, scan::kUp, '8'),
    NumLockKey(Key::Keypad9, scan::kPgUp, '9'),
    NumLockKey(Key::KeypadPoint, scan::kDel, '.'),
    NumLockKey(Key::KeypadSlash, make::kPrefix, make::kSlash, KeyWord(scan::kGreyKeypad, '/')),
    NumLockKey(Key::KeypadStar, make::kPrtSc, '*'),
    NumLockKey(Key::KeypadMinus, make::kKeypadMinus, '-'),
    NumLockKey(Key::KeypadPlus, make::kKeypadPlus, '+'),
    {Key::KeypadEnter,
     make::kPrefix,
     make::kEnter,
     {KeyWord(scan::kGreyKeypad, ascii::kReturn), KeyWord(scan::kGreyKeypad, ascii::kReturn),
      KeyWord(scan::kGreyKeypad, ascii::kLineFeed), kNothing}},
    {Key::PrtSc,
     make::kPrefix,
     make::kPrtSc,
     {kNothing, kNothing, Extended(scan::kCtrlPrtSc), kNothing}},
    ShiftKey(Key::LeftShift, 0, make::kLeftShift),
    ShiftKey(Key::RightShift, 0, kMakeRightShift),
    ShiftKey(Key::LeftCtrl, 0, kMakeCtrl),
    ShiftKey(Key::RightCtrl, make::kPrefix, kMakeCtrl),
    ShiftKey(Key::LeftAlt, 0, make::kAlt),
    ShiftKey(Key::RightAlt, make::kPrefix, make::kAlt),
    ShiftKey(Key::CapsLock, 0, kMakeCapsLock),
    ShiftKey(Key::NumLock, 0, make::kNumLock),
    ShiftKey(Key::ScrollLock, 0, make::kScrollLock),
};

Column ColumnOf(uint8_t shiftState) {
  if (shiftState & shift::kAlt) return kWithAlt;
  if (shiftState & shift::kCtrl) return kWithCtrl;
  if (shiftState & (shift::kLeftShift | shift::kRightShift)) return kWithShift;
  return kNormal;
}

PcKey Make(uint8_t prefix, uint8_t makeCode, uint16_t word, uint8_t shiftState,
           PcKey::Bios bios = PcKey::Bios::Store) {
  PcKey k;
  k.prefix = prefix;
  k.make = makeCode;
  k.word = word;
  k.shiftState = shiftState;
  k.bios = bios;
  return k;
}

// A press the BIOS stores, or with no word one that only the hook sees.
PcKey Stored(uint8_t prefix, uint8_t makeCode, uint16_t word, uint8_t shiftState) {
  return Make(prefix, makeCode, word, shiftState,
              word == kNothing ? PcKey::Bios::Nothing : PcKey::Bios::Store);
}

bool InLetterRows(uint8_t code) {
  return (code >= scan::kAltQ && code <= scan::kAltRightBracket) ||
         (code >= scan::kAltA && code <= scan::kAltBackquote) || code == scan::kAltBackslash ||
         (code >= scan::kAltZ && code <= scan::kAltSlash);
}

// What Alt with a typed key stores.
uint16_t AltWord(uint8_t makeCode) {
  if (makeCode >= make::kDigit1 && makeCode <= make::kEquals)
    return Extended(static_cast<uint8_t>(scan::kAlt1 + (makeCode - make::kDigit1)));
  if (makeCode == make::kSpace) return KeyWord(make::kSpace, ' ');
  return InLetterRows(makeCode) ? Extended(makeCode) : kNothing;
}

// What Ctrl with a typed key stores, the layout giving it `character`.
uint16_t CtrlWord(uint8_t makeCode, uint8_t character) {
  if ((character >= 0x01 && character < 0x20) || character == 0x7F)
    return KeyWord(makeCode, character);
  if (makeCode == MakeOf('2')) return Extended(scan::kCtrl2);
  if (makeCode == MakeOf('6')) return KeyWord(makeCode, zn::Ctrl('6'));
  if (makeCode == MakeOf('-')) return KeyWord(makeCode, zn::Ctrl('-'));
  if (makeCode == make::kSpace) return KeyWord(make::kSpace, ' ');
  return kNothing;
}

PcKey TypedPress(const NamedKey& k) {
  switch (ColumnOf(k.shiftState)) {
    case kWithAlt: return Stored(0, k.make, k.make ? AltWord(k.make) : kNothing, k.shiftState);
    case kWithCtrl:
      return Stored(0, k.make, k.make ? CtrlWord(k.make, k.character) : kNothing, k.shiftState);
    default:
      if (k.make == 0) return Make(0, make::kAlt, KeyWord(0, k.character), 0);
      return Make(0, k.make, KeyWord(k.make, k.character), k.shiftState);
  }
}

}  // namespace

PcKey PressOf(const NamedKey& k) {
  if (k.key == Key::Typed) return TypedPress(k);
  for (const Entry& e : kEntries) {
    if (e.key != k.key) continue;
    uint16_t word = e.words[ColumnOf(k.shiftState)];
    bool ctrlAlt = (k.shiftState & shift::kCtrl) && (k.shiftState & shift::kAlt);
    if (k.key == Key::Del && ctrlAlt) word = kNothing;
    return Stored(e.prefix, e.make, word, k.shiftState);
  }
  return Make(0, 0, kNothing, k.shiftState, PcKey::Bios::Nothing);  // Key::None
}

}  // namespace zn::pc

namespace zn::pc::key {
namespace {

PcKey Named(Key key, uint8_t shiftState = 0) { return PressOf(NamedKey{key, shiftState}); }
PcKey Typed(char c, uint8_t character, uint8_t shiftState) {
  return PressOf(NamedKey{Key::Typed, shiftState, MakeOf(c), character});
}

// ScanOf of every ASCII character, worked out once: the terminal's decoder
// asks it for every character typed.
struct AsciiScans {
  uint8_t code[128] = {};
  bool shifted[128] = {};
  constexpr AsciiScans() {
    for (uint8_t c = 0; c < 128; ++c) code[c] = ScanOf(c, shifted[c]);
  }
};
constexpr AsciiScans kAsciiScans;

}  // namespace

uint8_t ScanOfAscii(uint8_t c, bool& shifted) {
  if (c >= 128) return ScanOf(c, shifted);
  shifted = kAsciiScans.shifted[c];
  return kAsciiScans.code[c];
}

PcKey Char(uint8_t c) {
  bool shifted;
  uint8_t code = ScanOf(c, shifted);
  return PressOf(NamedKey{Key::Typed, shifted ? shift::kLeftShift : uint8_t{0}, code, c});
}

PcKey Ctrl(char letter) {
  char c = letter >= 'A' && letter <= 'Z' ? static_cast<char>(letter | 0x20) : letter;
  return Typed(c, zn::Ctrl(letter), shift::kCtrl);
}

PcKey Alt(char letter) {
  char c = letter >= 'A' && letter <= 'Z' ? static_cast<char>(letter | 0x20) : letter;
  return Typed(c, 0, shift::kAlt);
}

PcKey Enter() { return Named(Key::Enter); }
PcKey CtrlEnter() { return Named(Key::Enter, shift::kCtrl); }
PcKey Backspace() { return Named(Key::Backspace); }
PcKey Tab() { return Named(Key::Tab); }
PcKey ShiftTab() { return Named(Key::Tab, shift::kLeftShift); }
PcKey Esc() { return Named(Key::Esc); }
PcKey F(int n) { return Named(FunctionKey(n)); }
PcKey ShiftF(int n) { return Named(FunctionKey(n), shift::kLeftShift); }
PcKey Home() { return Named(Key::Home); }
PcKey End() { return Named(Key::End); }
PcKey Up() { return Named(Key::Up); }
PcKey Down() { return Named(Key::Down); }
PcKey Left() { return Named(Key::Left); }
PcKey Right() { return Named(Key::Right); }
PcKey PgUp() { return Named(Key::PgUp); }
PcKey PgDn() { return Named(Key::PgDn); }
PcKey Ins() { return Named(Key::Ins); }
PcKey Del() { return Named(Key::Del); }
PcKey CtrlLeft() { return Named(Key::Left, shift::kCtrl); }
PcKey CtrlRight() { return Named(Key::Right, shift::kCtrl); }
PcKey CtrlHome() { return Named(Key::Home, shift::kCtrl); }
PcKey CtrlEnd() { return Named(Key::End, shift::kCtrl); }
PcKey CtrlPgUp() { return Named(Key::PgUp, shift::kCtrl); }
PcKey CtrlPgDn() { return Named(Key::PgDn, shift::kCtrl); }
PcKey Ctrl2() { return Typed('2', 0, shift::kCtrl); }
PcKey KeypadHome() { return Named(Key::KeypadHome); }
PcKey CtrlPrtSc() { return Named(Key::PrtSc, shift::kCtrl); }

PcKey CtrlBreak() {
  PcKey k = Make(make::kPrefix, make::kScrollLock, kBreakKeyWord, shift::kCtrl);
  k.bios = PcKey::Bios::CtrlBreak;
  return k;
}

PcKey CtrlNumLock() {
  PcKey k = Named(Key::NumLock, shift::kCtrl);  // the BIOS would pause the machine itself
  return k;
}

PcKey Shift() { return Named(Key::LeftShift); }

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
