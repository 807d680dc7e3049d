/*
 * Turns raw fuzz bytes into keystrokes on the simulated PC. TypeKeys walks the input and sends
 * each byte through KeyOf, which hands the range 0x80 to 0xBF on to NamedKey. Each byte gives
 * exactly one key and no state is kept, so an input always replays the same way.
 */
#include "fuzz_input.h"

namespace zn::fuzz {
namespace {

using pc::PcKey;
namespace key = pc::key;

PcKey NamedKey(uint8_t n) {  // 0 to 63
  if (n < 12) return key::F(n + 1);
  // 12 to 23 become Shift+F1 to Shift+F12.
  if (n < 24) return key::ShiftF(n - 11);
  switch (n) {
    case 24: return key::Home();
    case 25: return key::End();
    case 26: return key::Up();
    case 27: return key::Down();
    case 28: return key::Left();
    case 29: return key::Right();
    case 30: return key::PgUp();
    case 31: return key::PgDn();
    case 32: return key::Ins();
    case 33: return key::Del();
    case 34: return key::CtrlLeft();
    case 35: return key::CtrlRight();
    case 36: return key::CtrlHome();
    case 37: return key::CtrlEnd();
    case 38: return key::CtrlPgUp();
    case 39: return key::CtrlPgDn();
    case 40: return key::Ctrl2();
    case 41: return key::CtrlBreak();
    case 42: return key::CtrlNumLock();
    case 43: return key::CtrlPrtSc();
    case 44: return key::Shift();
    case 45: return key::KeypadHome();
    case 46: return key::ShiftTab();
    case 47: return key::CtrlEnter();
    // 48 to 63 give Alt+A to Alt+P; the caller's range keeps n from going further.
    default: return key::Alt(static_cast<char>('a' + (n - 48)));
  }
}

}  // namespace

// The exceptions come first and win over the ranges below: 0x0A is Ctrl+Enter, not Ctrl+J.
PcKey KeyOf(uint8_t b) {
  switch (b) {
    case 0x00: return key::Ctrl2();
    case 0x08: return key::Backspace();
    case 0x09: return key::Tab();
    case 0x0A: return key::CtrlEnter();
    case 0x0D: return key::Enter();
    case 0x1B: return key::Esc();
    case 0x1C: return key::Ctrl('\\');
    case 0x1D: return key::Ctrl(']');
    case 0x1E: return key::Ctrl('6');
    case 0x1F: return key::Ctrl('-');
    case 0x7F: return key::Del();
    default: break;
  }
  // 0x01 gives 'A' and 0x1A gives 'Z'; the switch has already taken 0x00 and 0x1B to 0x1F.
  if (b < 0x20) return key::Ctrl(static_cast<char>('A' + b - 1));
  if (b < 0x80) return key::Char(b);
  if (b < 0xC0) return NamedKey(static_cast<uint8_t>(b - 0x80));
  return key::Char(static_cast<uint8_t>(b ^ 0x40));  // 0x80 to 0xBF: umlauts and more
}

void TypeKeys(sim::SimMachine& m, const std::string& bytes, uint8_t group) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    // With a group of 3, keys 0, 3 and 6 start a group and the others join the key before. Testing
    // group first avoids a division by zero.
    bool withPrevious = group > 0 && i % group != 0;
    m.Type(KeyOf(static_cast<uint8_t>(bytes[i])), 0, withPrevious);
  }
}

}  // namespace zn::fuzz
