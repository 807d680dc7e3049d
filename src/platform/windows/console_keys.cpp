#include "platform/windows/console_keys.h"

#include "platform/hosted/cp437.h"
#include "runtime/bios_data.h"
#include "runtime/key_codes.h"

namespace zn::windows {
namespace {

using pc::PcKey;

// Make codes of the keys the rules below name (for these keys they are also
// the BIOS scan codes).
constexpr uint8_t kMakeEsc = 0x01, kMakeDigit1 = 0x02, kMakeDigit2 = 0x03, kMakeDigit6 = 0x07,
                  kMakeMinus = 0x0C, kMakeEquals = 0x0D, kMakeBackspace = 0x0E, kMakeTab = 0x0F,
                  kMakeEnter = 0x1C, kMakeCtrl = 0x1D, kMakeSlash = 0x35, kMakeSpace = 0x39,
                  kMakeCapsLock = 0x3A, kMakeKeypad5 = 0x4C;

constexpr uint16_t Plain(uint8_t scanCode) { return KeyWord(scanCode, 0); }
constexpr uint16_t Grey(uint8_t scanCode) { return KeyWord(scanCode, kGreyKeyMark); }
constexpr uint16_t kNone = 0;  // the BIOS stores nothing (Ctrl+Break has a rule of its own)

// A key without a character of its own, as the enhanced keyboard BIOS
// stores it alone and with Shift, Ctrl and Alt. `grey`: the key of the
// separate block (ENHANCED_KEY), else its twin on the keypad. The
// combinations that only the enhanced BIOS functions deliver, under codes
// that have no name (Ctrl+Up, Alt+Home, Ctrl+Tab, ...), store nothing here;
// the program's keyboard hook still sees them pressed.
struct NamedKey {
  uint16_t virtualKey;
  bool grey;
  uint8_t make;
  uint16_t normal, shifted, ctrl, alt;
};

constexpr uint8_t F(int n) { return static_cast<uint8_t>(scan::kF1 + n - 1); }
constexpr uint8_t ShiftF(int n) { return static_cast<uint8_t>(scan::kShiftF1 + n - 1); }
constexpr uint8_t CtrlF(int n) { return static_cast<uint8_t>(scan::kShiftF1 + 10 + n - 1); }
constexpr uint8_t AltF(int n) { return static_cast<uint8_t>(scan::kShiftF1 + 20 + n - 1); }
constexpr uint8_t ShiftF1x(int n) { return static_cast<uint8_t>(scan::kShiftF11 + n - 11); }
constexpr uint8_t CtrlF1x(int n) { return static_cast<uint8_t>(scan::kShiftF11 + 2 + n - 11); }
constexpr uint8_t AltF1x(int n) { return static_cast<uint8_t>(scan::kShiftF11 + 4 + n - 11); }

constexpr NamedKey FunctionKey(int n) {
  uint16_t virtualKey = static_cast<uint16_t>(vk::kF1 + n - 1);
  return NamedKey{virtualKey,       false,           F(n),          Plain(F(n)),
                  Plain(ShiftF(n)), Plain(CtrlF(n)), Plain(AltF(n))};
}
constexpr NamedKey GreyKey(uint16_t virtualKey, uint8_t code, uint8_t ctrlCode) {
  uint16_t ctrl = ctrlCode ? Grey(ctrlCode) : kNone;
  return NamedKey{virtualKey, true, code, Grey(code), Grey(code), ctrl, kNone};
}
// Its twin on the keypad, with NumLock off: Alt there composes a character.
constexpr NamedKey KeypadKey(uint16_t virtualKey, uint8_t code, uint8_t ctrlCode) {
  uint16_t ctrl = ctrlCode ? Plain(ctrlCode) : kNone;
  return NamedKey{virtualKey, false, code, Plain(code), Plain(code), ctrl, kNone};
}

constexpr NamedKey kNamedKeys[] = {
    {vk::kEscape, false, kMakeEsc, KeyWord(kMakeEsc, ascii::kEsc), KeyWord(kMakeEsc, ascii::kEsc),
     KeyWord(kMakeEsc, ascii::kEsc), Plain(kMakeEsc)},
    {vk::kBack, false, kMakeBackspace, KeyWord(kMakeBackspace, ascii::kBackspace),
     KeyWord(kMakeBackspace, ascii::kBackspace), KeyWord(kMakeBackspace, 0x7F),
     Plain(kMakeBackspace)},
    {vk::kTab, false, kMakeTab, KeyWord(kMakeTab, ascii::kTab), Plain(scan::kShiftTab), kNone,
     kNone},
    {vk::kReturn, false, kMakeEnter, KeyWord(kMakeEnter, ascii::kReturn),
     KeyWord(kMakeEnter, ascii::kReturn), KeyWord(kMakeEnter, ascii::kLineFeed), Plain(kMakeEnter)},
    // The keypad's Enter and / have the grey mark as their scan code.
    {vk::kReturn, true, kMakeEnter, KeyWord(kGreyKeyMark, ascii::kReturn),
     KeyWord(kGreyKeyMark, ascii::kReturn), KeyWord(kGreyKeyMark, ascii::kLineFeed), kNone},
    {vk::kDivide, true, kMakeSlash, KeyWord(kGreyKeyMark, '/'), KeyWord(kGreyKeyMark, '/'), kNone,
     kNone},
    {vk::kSpace, false, kMakeSpace, KeyWord(kMakeSpace, ' '), KeyWord(kMakeSpace, ' '),
     KeyWord(kMakeSpace, ' '), KeyWord(kMakeSpace, ' ')},
    FunctionKey(1),
    FunctionKey(2),
    FunctionKey(3),
    FunctionKey(4),
    FunctionKey(5),
    FunctionKey(6),
    FunctionKey(7),
    FunctionKey(8),
    FunctionKey(9),
    FunctionKey(10),
    {vk::kF1 + 10, false, make::kF11, Plain(scan::kF11), Plain(ShiftF1x(11)), Plain(CtrlF1x(11)),
     Plain(AltF1x(11))},
    {vk::kF12, false, make::kF12, Plain(scan::kF12), Plain(ShiftF1x(12)), Plain(CtrlF1x(12)),
     Plain(AltF1x(12))},
    GreyKey(vk::kHome, scan::kHome, scan::kCtrlHome),
    KeypadKey(vk::kHome, scan::kHome, scan::kCtrlHome),
    GreyKey(vk::kUp, scan::kUp, 0),
    KeypadKey(vk::kUp, scan::kUp, 0),
    GreyKey(vk::kPrior, scan::kPgUp, scan::kCtrlPgUp),
    KeypadKey(vk::kPrior, scan::kPgUp, scan::kCtrlPgUp),
    GreyKey(vk::kLeft, scan::kLeft, scan::kCtrlLeft),
    KeypadKey(vk::kLeft, scan::kLeft, scan::kCtrlLeft),
    GreyKey(vk::kRight, scan::kRight, scan::kCtrlRight),
    KeypadKey(vk::kRight, scan::kRight, scan::kCtrlRight),
    GreyKey(vk::kEnd, scan::kEnd, scan::kCtrlEnd),
    KeypadKey(vk::kEnd, scan::kEnd, scan::kCtrlEnd),
    GreyKey(vk::kDown, scan::kDown, 0),
    KeypadKey(vk::kDown, scan::kDown, 0),
    GreyKey(vk::kNext, scan::kPgDn, scan::kCtrlPgDn),
    KeypadKey(vk::kNext, scan::kPgDn, scan::kCtrlPgDn),
    GreyKey(vk::kInsert, scan::kIns, 0),
    KeypadKey(vk::kInsert, scan::kIns, 0),
    GreyKey(vk::kDelete, scan::kDel, 0),
    KeypadKey(vk::kDelete, scan::kDel, 0),
    KeypadKey(vk::kClear, kMakeKeypad5, 0),  // 5 on the keypad
};

const NamedKey* FindNamedKey(uint16_t virtualKey, bool grey) {
  const NamedKey* other = nullptr;
  for (const NamedKey& k : kNamedKeys) {
    if (k.virtualKey != virtualKey) continue;
    if (k.grey == grey) return &k;
    other = &k;
  }
  // A console that never marks a key as enhanced (wine's) still finds it.
  return other;
}

// The shift keys and locks: the keyboard hook sees them, the BIOS stores nothing.
uint8_t ModifierMake(uint16_t virtualKey) {
  switch (virtualKey) {
    case vk::kShift: return make::kLeftShift;
    case vk::kControl: return kMakeCtrl;
    case vk::kMenu: return make::kAlt;
    case vk::kCapital: return kMakeCapsLock;
    case vk::kNumLock: return make::kNumLock;
    case vk::kScroll: return make::kScrollLock;
    default:
      if (virtualKey >= vk::kLeftShift && virtualKey <= vk::kRightMenu) return make::kLeftShift;
      return 0;
  }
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

// The code page 437 byte of a character, or -1.
int ByteOf(char16_t c) {
  if (c == 0) return -1;
  if (c < 0x80) return c;
  return hosted::Cp437Of(c);
}

// The make code of a key that gives a character: the console's, or that of
// the US layout's key for the character.
uint8_t MakeOfCharacterKey(const ConsoleKeyEvent& e, int byte) {
  if (e.virtualScan != 0 && e.virtualScan < 0x80) return static_cast<uint8_t>(e.virtualScan);
  bool shifted;
  if (byte >= 'A' && byte <= 'Z') byte |= 0x20;
  return byte > 0 ? pc::key::ScanOfAscii(static_cast<uint8_t>(byte), shifted) : 0;
}

// Alt with a key of the typing block: the key's scan code and no character;
// the row of digits has codes of its own.
uint16_t AltWord(uint8_t makeCode) {
  if (makeCode >= kMakeDigit1 && makeCode <= kMakeMinus)
    return Plain(static_cast<uint8_t>(scan::kAlt1 + makeCode - kMakeDigit1));
  if (makeCode == kMakeEquals) return Plain(scan::kAltEquals);
  return Plain(makeCode);
}

// Ctrl with a key of the typing block: a control character, or Ctrl+2, or
// nothing stored.
uint16_t CtrlWord(uint8_t makeCode, char16_t c) {
  if ((c >= 0x01 && c < 0x20) || c == 0x7F) return KeyWord(makeCode, static_cast<uint8_t>(c));
  switch (makeCode) {
    case kMakeDigit2: return Plain(scan::kCtrl2);
    case kMakeDigit6: return KeyWord(makeCode, zn::Ctrl('6'));
    case kMakeMinus: return KeyWord(makeCode, zn::Ctrl('-'));
    default: return kNone;
  }
}

}  // namespace

bool DecodeKeyEvent(const ConsoleKeyEvent& e, PcKey& key) {
  bool shift = (e.controlState & control::kShift) != 0;
  bool ctrl = (e.controlState & (control::kLeftCtrl | control::kRightCtrl)) != 0;
  bool alt = (e.controlState & (control::kLeftAlt | control::kRightAlt)) != 0;
  uint8_t shiftState = static_cast<uint8_t>((shift ? shift::kLeftShift : 0) |
                                            (ctrl ? shift::kCtrl : 0) | (alt ? shift::kAlt : 0));
  uint8_t prefix = (e.controlState & control::kEnhanced) ? make::kPrefix : 0;

  if (!e.keyDown) {
    // Alt let go after digits on the keypad: the character they composed.
    int byte = ByteOf(e.unicode);
    if (e.virtualKey != vk::kMenu || byte < 0) return false;
    key = Make(0, make::kAlt, KeyWord(0, static_cast<uint8_t>(byte)), 0);
    return true;
  }

  switch (e.virtualKey) {
    case vk::kCancel: key = pc::key::CtrlBreak(); return true;
    case vk::kPause: key = pc::key::CtrlNumLock(); return true;  // the pause, as Ctrl+NumLock
    case vk::kSnapshot:
      key = ctrl ? pc::key::CtrlPrtSc()
                 : Make(make::kPrefix, make::kPrtSc, 0, shiftState, PcKey::Bios::Nothing);
      return true;
    case vk::kLeftWin:
    case vk::kRightWin:
    case vk::kApps: return false;  // keys the PC keyboard has not
    default: break;
  }
  if (uint8_t modifier = ModifierMake(e.virtualKey)) {
    uint8_t makeCode = e.virtualScan != 0 ? static_cast<uint8_t>(e.virtualScan) : modifier;
    key = Make(prefix, makeCode, 0, shiftState, PcKey::Bios::Nothing);
    return true;
  }

  if (const NamedKey* k = FindNamedKey(e.virtualKey, prefix != 0)) {
    // Alt with a key of the keypad composes a character (the console does
    // that itself and reports it when Alt is let go).
    if (alt && !k->grey && k->make >= scan::kHome && k->make <= scan::kDel) return false;
    uint16_t word = alt ? k->alt : ctrl ? k->ctrl : shift ? k->shifted : k->normal;
    uint8_t makeCode = e.virtualScan != 0 ? static_cast<uint8_t>(e.virtualScan) : k->make;
    if (k->grey) prefix = make::kPrefix;
    key = Make(prefix, makeCode, word, shiftState,
               word == kNone ? PcKey::Bios::Nothing : PcKey::Bios::Store);
    return true;
  }

  // A key of the typing block (or a keypad digit): the layout's character.
  // Right Alt with Ctrl that gives a character is AltGr, which types it.
  bool altGr = alt && ctrl && e.unicode != 0;
  int byte = ByteOf(e.unicode);
  uint8_t makeCode = MakeOfCharacterKey(e, byte);
  if (alt && !altGr) {
    if (makeCode == 0) return false;
    key = Make(prefix, makeCode, AltWord(makeCode), shiftState);
    return true;
  }
  if (ctrl && !altGr) {
    if (makeCode == 0) {
      if (!(e.unicode >= 0x01 && e.unicode < 0x20)) return false;
      key = pc::key::Ctrl(static_cast<char>(e.unicode + 0x40));
      return true;
    }
    uint16_t word = CtrlWord(makeCode, e.unicode);
    key = Make(prefix, makeCode, word, shiftState,
               word == kNone ? PcKey::Bios::Nothing : PcKey::Bios::Store);
    return true;
  }
  if (byte < 0) return false;  // a dead key, or a character code page 437 lacks
  if (makeCode == 0) {
    key = pc::key::Char(static_cast<uint8_t>(byte));  // as typed with Alt and the keypad
    return true;
  }
  key = Make(prefix, makeCode, KeyWord(makeCode, static_cast<uint8_t>(byte)), shiftState);
  return true;
}

ConsoleKeyEvent CtrlCEvent() {
  ConsoleKeyEvent e;
  e.virtualKey = vk::kLetterA + ('C' - 'A');
  e.virtualScan = 0x2E;  // the key of C
  e.unicode = zn::Ctrl('C');
  e.controlState = control::kLeftCtrl;
  return e;
}

ConsoleKeyEvent CtrlBreakEvent() {
  ConsoleKeyEvent e;
  e.virtualKey = vk::kCancel;
  e.virtualScan = make::kScrollLock;
  e.controlState = control::kLeftCtrl | control::kEnhanced;
  return e;
}

}  // namespace zn::windows
