#include "platform/windows/console_keys.h"

#include "platform/hosted/cp437.h"
#include "runtime/bios_data.h"
#include "runtime/key_codes.h"

namespace zn::windows {
namespace {

using pc::Key;
using pc::NamedKey;
using pc::PcKey;

// A console key that is a named key of the PC: the key with ENHANCED_KEY
// (the grey cursor block, the keypad's Enter and /), and without (the twins
// on the keypad, the main Enter).
struct ConsoleKey {
  uint16_t virtualKey;
  Key enhanced, plain;
};

constexpr ConsoleKey kConsoleKeys[] = {
    {vk::kEscape, Key::Esc, Key::Esc},
    {vk::kBack, Key::Backspace, Key::Backspace},
    {vk::kTab, Key::Tab, Key::Tab},
    {vk::kReturn, Key::KeypadEnter, Key::Enter},
    {vk::kHome, Key::Home, Key::KeypadHome},
    {vk::kUp, Key::Up, Key::KeypadUp},
    {vk::kPrior, Key::PgUp, Key::KeypadPgUp},
    {vk::kLeft, Key::Left, Key::KeypadLeft},
    {vk::kRight, Key::Right, Key::KeypadRight},
    {vk::kEnd, Key::End, Key::KeypadEnd},
    {vk::kDown, Key::Down, Key::KeypadDown},
    {vk::kNext, Key::PgDn, Key::KeypadPgDn},
    {vk::kInsert, Key::Ins, Key::KeypadIns},
    {vk::kDelete, Key::Del, Key::KeypadDel},
    {vk::kClear, Key::KeypadBegin, Key::KeypadBegin},  // 5 on the keypad, NumLock off
    // A console that never marks a key as enhanced (wine's) still finds these.
    {vk::kDivide, Key::KeypadSlash, Key::KeypadSlash},
    {vk::kMultiply, Key::KeypadStar, Key::KeypadStar},
    {vk::kSubtract, Key::KeypadMinus, Key::KeypadMinus},
    {vk::kAdd, Key::KeypadPlus, Key::KeypadPlus},
    {vk::kDecimal, Key::KeypadPoint, Key::KeypadPoint},
};

// The named key of a console key, or Key::None (a key of the typing block).
Key NamedKeyOf(uint16_t virtualKey, bool enhanced) {
  if (virtualKey >= vk::kF1 && virtualKey <= vk::kF12)
    return pc::FunctionKey(virtualKey - vk::kF1 + 1);
  if (virtualKey >= vk::kNumpad0 && virtualKey <= vk::kNumpad0 + 9)
    return pc::KeypadDigit(virtualKey - vk::kNumpad0);
  for (const ConsoleKey& k : kConsoleKeys) {
    if (k.virtualKey == virtualKey) return enhanced ? k.enhanced : k.plain;
  }
  return Key::None;
}

// The shift keys and locks; Key::None for any other key.
Key ModifierOf(const ConsoleKeyEvent& e, bool enhanced) {
  switch (e.virtualKey) {
    case vk::kShift: {
      bool right = e.virtualScan == pc::PressOf(NamedKey{Key::RightShift}).make;
      return right ? Key::RightShift : Key::LeftShift;
    }
    case vk::kControl: return enhanced ? Key::RightCtrl : Key::LeftCtrl;
    case vk::kMenu: return enhanced ? Key::RightAlt : Key::LeftAlt;
    case vk::kCapital: return Key::CapsLock;
    case vk::kNumLock: return Key::NumLock;
    case vk::kScroll: return Key::ScrollLock;
    default:
      // The left and right keys of their own: Shift, Ctrl, Alt in pairs.
      if (e.virtualKey >= vk::kLeftShift && e.virtualKey <= vk::kRightMenu)
        return static_cast<Key>(static_cast<int>(Key::LeftShift) + e.virtualKey - vk::kLeftShift);
      return Key::None;
  }
}

// Alt with a key of the keypad composes a character (the console does that
// itself and reports it when Alt is let go).
bool Composes(Key k) {
  return (k >= Key::KeypadIns && k <= Key::KeypadBegin) ||
         (k >= Key::Keypad0 && k <= Key::KeypadPoint);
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

}  // namespace

bool DecodeKeyEvent(const ConsoleKeyEvent& e, PcKey& key) {
  bool shift = (e.controlState & control::kShift) != 0;
  bool ctrl = (e.controlState & (control::kLeftCtrl | control::kRightCtrl)) != 0;
  bool alt = (e.controlState & (control::kLeftAlt | control::kRightAlt)) != 0;
  uint8_t shiftState = static_cast<uint8_t>((shift ? shift::kLeftShift : 0) |
                                            (ctrl ? shift::kCtrl : 0) | (alt ? shift::kAlt : 0));
  bool enhanced = (e.controlState & control::kEnhanced) != 0;

  if (!e.keyDown) {
    // Alt let go after digits on the keypad: the character they composed.
    int byte = ByteOf(e.unicode);
    if (e.virtualKey != vk::kMenu || byte < 0) return false;
    key = pc::PressOf(NamedKey{Key::Typed, 0, 0, static_cast<uint8_t>(byte)});
    return true;
  }

  switch (e.virtualKey) {
    case vk::kCancel: key = pc::key::CtrlBreak(); return true;
    case vk::kPause: key = pc::key::CtrlNumLock(); return true;  // the pause, as Ctrl+NumLock
    case vk::kSnapshot: key = pc::PressOf(NamedKey{Key::PrtSc, shiftState}); return true;
    case vk::kLeftWin:
    case vk::kRightWin:
    case vk::kApps: return false;  // keys the PC keyboard has not
    default: break;
  }
  Key named = ModifierOf(e, enhanced);
  if (named == Key::None) named = NamedKeyOf(e.virtualKey, enhanced);
  if (named != Key::None) {
    if (alt && Composes(named)) return false;
    key = pc::PressOf(NamedKey{named, shiftState});
    return true;
  }

  // A key of the typing block: the layout's character. Right Alt with Ctrl
  // that gives a character is AltGr, which types it.
  bool altGr = alt && ctrl && e.unicode != 0;
  int byte = ByteOf(e.unicode);
  uint8_t makeCode = MakeOfCharacterKey(e, byte);
  if (alt && !altGr) {
    if (makeCode == 0) return false;
    key = pc::PressOf(NamedKey{Key::Typed, shiftState, makeCode, 0});
    return true;
  }
  if (ctrl && !altGr) {
    if (makeCode == 0) {
      if (!(e.unicode >= 0x01 && e.unicode < 0x20)) return false;
      key = pc::key::Ctrl(static_cast<char>(e.unicode + 0x40));
      return true;
    }
    uint8_t character = e.unicode < 0x80 ? static_cast<uint8_t>(e.unicode) : 0;
    key = pc::PressOf(NamedKey{Key::Typed, shiftState, makeCode, character});
    return true;
  }
  if (byte < 0) return false;  // a dead key, or a character code page 437 lacks
  // With AltGr the BIOS stores the character typed; the hook sees Ctrl and Alt held.
  uint8_t typing = static_cast<uint8_t>(shiftState & ~(shift::kCtrl | shift::kAlt));
  key = pc::PressOf(NamedKey{Key::Typed, typing, makeCode, static_cast<uint8_t>(byte)});
  if (makeCode != 0) key.shiftState = shiftState;
  return true;
}

ConsoleKeyEvent CtrlCEvent() {
  ConsoleKeyEvent e;
  e.virtualKey = vk::kLetterA + ('C' - 'A');
  bool shifted;
  e.virtualScan = pc::key::ScanOfAscii('c', shifted);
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
