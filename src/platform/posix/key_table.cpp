// The terminal's keys by the names it gives them, as named PC keys.
//
// - Characters: a character of the US layout is the key that types it, with
//   Shift where the layout needs it; a character beyond ASCII with a code
//   page 437 glyph is typed as that byte (as Alt and the keypad type it); any
//   other is no key. The control characters are Ctrl with the key of their
//   letter (0x01 Ctrl+A, 0x08 Ctrl+H) or of \ ] 6 - (0x1C to 0x1F), 0x00 is
//   Ctrl+2; 0x09 is Tab, 0x0D Enter, 0x0A Ctrl+Enter, 0x1B Esc, 0x7F
//   Backspace.
// - CSI sequences: the final byte A B C D H F E (the arrows, Home, End and the
//   keypad's middle key, Begin), P Q R S (F1 to F4), Z (Shift+Tab), and ~
//   after the VT220's key numbers (1 and 7 Home, 2 Ins, 3 Del, 4 and 8 End,
//   5 PgUp, 6 PgDn, 11 to 24 F1 to F12); a second parameter is xterm's
//   modifier (2 to 8: 1 and the bits Shift 1, Alt 2, Ctrl 4). rxvt's ^ and @
//   in place of ~ add Ctrl and Ctrl+Shift. F13 to F20 (25 to 34, what rxvt,
//   the Linux console and PuTTY send for Shift+F3 to Shift+F10) are Shift+F3
//   to Shift+F10.
// - SS3 sequences: A B C D H F E as with CSI, P Q R S F1 to F4, and the
//   keypad of the VT100's application mode (p to y the digits, n . j * k +
//   m - o / M Enter); its , and = (the PC's keypad has neither) no key.
// - The terminal's key strings (terminfo): the cursor block with and without
//   modifiers (kcuu1, kUP for Shift+Up, kUP5 for Ctrl+Up ...), Find and
//   Select (the VT220's keys where the PC has Home and End) as Home and End,
//   Shift+Tab, Backspace, F1 to F12, and the keypad.
// - A modifier beyond Shift, Ctrl and Alt (Meta), a key number or final byte
//   not listed, mouse data and reports: no key.
// - Of a terminal's key strings, only those that the decoder's machine can
//   read are taken: Esc and bytes of a sequence, or Esc and one control
//   byte, at most kLongestKeyString long. A string of one byte is taken
//   only for Backspace; any other byte is that byte's key (0x1A Ctrl+Z, not
//   Suspend).
#include "platform/posix/key_table.h"

#include <curses.h>
#include <term.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/hosted/cp437.h"
#include "runtime/bios_data.h"
#include "runtime/key_codes.h"

namespace zn::posix {
namespace {

using pc::Key;
using pc::NamedKey;

constexpr NamedKey kNoKey{};
constexpr uint8_t kEsc = 0x1B, kDel = 0x7F;

// The BIOS shift state of xterm's modifier parameter (0 and 1: none); false
// for a modifier the PC has not (Meta, 9 and beyond).
bool ShiftStateOfParameter(unsigned parameter, uint8_t& state) {
  state = 0;
  if (parameter <= 1) return true;
  if (parameter > 8) return false;
  unsigned bits = parameter - 1;
  state = static_cast<uint8_t>(((bits & 1) ? shift::kLeftShift : 0) |
                               ((bits & 2) ? shift::kAlt : 0) | ((bits & 4) ? shift::kCtrl : 0));
  return true;
}

// The key of the final byte of a CSI or SS3 sequence that the cursor block
// and F1 to F4 have in common; Key::None for another.
Key KeyOfFinal(uint8_t final) {
  switch (final) {
    case 'A': return Key::Up;
    case 'B': return Key::Down;
    case 'C': return Key::Right;
    case 'D': return Key::Left;
    case 'H': return Key::Home;
    case 'F': return Key::End;
    case 'E': return Key::KeypadBegin;
    case 'P': return Key::F1;
    case 'Q': return Key::F2;
    case 'R': return Key::F3;
    case 'S': return Key::F4;
    default: return Key::None;
  }
}

// The key of a VT220 key number, with Shift added to `state` for F13 to F20.
Key KeyOfNumber(unsigned n, uint8_t& state) {
  switch (n) {
    case 1:
    case 7: return Key::Home;
    case 2: return Key::Ins;
    case 3: return Key::Del;
    case 4:
    case 8: return Key::End;
    case 5: return Key::PgUp;
    case 6: return Key::PgDn;
    default: break;
  }
  // F1 to F20 are 11 to 34, skipping 16, 22, 27 and 30.
  static const uint8_t kFunctionNumbers[] = {11, 12, 13, 14, 15, 17, 18, 19, 20, 21,
                                             23, 24, 25, 26, 28, 29, 31, 32, 33, 34};
  for (int f = 1; f <= 20; ++f) {
    if (kFunctionNumbers[f - 1] != n) continue;
    if (f <= 12) return pc::FunctionKey(f);
    state |= shift::kLeftShift;
    return pc::FunctionKey(f - 10);
  }
  return Key::None;
}

NamedKey Typed(char key, uint8_t character, uint8_t state) {
  bool shifted;
  return NamedKey{Key::Typed, state, pc::key::ScanOfAscii(static_cast<uint8_t>(key), shifted),
                  character};
}

}  // namespace

std::vector<KeyCapability> KeyCapabilities() {
  std::vector<KeyCapability> caps;
  auto add = [&](const std::string& name, Key key, uint8_t state = 0) {
    caps.push_back({name, NamedKey{key, state}});
  };
  add("kbeg", Key::KeypadBegin);  // before kp5, which xterm gives the same string
  static const struct {
    const char* plain;
    const char* shifted;  // also the stem of the names with xterm's parameter
    Key key;
  } kCursorBlock[] = {
      {"kcuu1", "kUP", Key::Up},     {"kcud1", "kDN", Key::Down},  {"kcub1", "kLFT", Key::Left},
      {"kcuf1", "kRIT", Key::Right}, {"khome", "kHOM", Key::Home}, {"kend", "kEND", Key::End},
      {"kich1", "kIC", Key::Ins},    {"kdch1", "kDC", Key::Del},   {"kpp", "kPRV", Key::PgUp},
      {"knp", "kNXT", Key::PgDn},    {"kfnd", "kFND", Key::Home},  {"kslt", "kSLT", Key::End},
  };
  for (const auto& k : kCursorBlock) {
    add(k.plain, k.key);
    add(k.shifted, k.key, shift::kLeftShift);
    for (unsigned parameter = 2; parameter <= 8; ++parameter) {
      uint8_t state;
      ShiftStateOfParameter(parameter, state);
      add(k.shifted + std::to_string(parameter), k.key, state);
    }
  }
  add("kcbt", Key::Tab, shift::kLeftShift);
  add("kbs", Key::Backspace);
  for (int f = 1; f <= 12; ++f) add("kf" + std::to_string(f), pc::FunctionKey(f));
  add("kent", Key::KeypadEnter);
  add("kpADD", Key::KeypadPlus);
  add("kpSUB", Key::KeypadMinus);
  add("kpMUL", Key::KeypadStar);
  add("kpDIV", Key::KeypadSlash);
  add("kpDOT", Key::KeypadPoint);
  add("kpZRO", Key::Keypad0);
  for (int n = 1; n <= 9; ++n) add("kp" + std::to_string(n), pc::KeypadDigit(n));
  add("kpCMA", Key::None);
  add("kpNUM", Key::None);  // PuTTY's NumLock
  return caps;
}

std::shared_ptr<const KeyTable> KeyTable::Read(const char* terminal) {
  if (!terminal || !*terminal) terminal = std::getenv("TERM");
  if (!terminal || !*terminal) terminal = "dumb";
  auto table = std::make_shared<KeyTable>();
  TERMINAL* used = cur_term;
  int error = 0;
  if (setupterm(const_cast<char*>(terminal), -1, &error) == OK) {
    for (const KeyCapability& cap : KeyCapabilities())
      table->Add(tigetstr(const_cast<char*>(cap.name.c_str())), cap.key);
  }
  if (cur_term != used) del_curterm(set_curterm(used));
  std::vector<KeyString>& strings = table->strings_;
  std::stable_sort(strings.begin(), strings.end(),
                   [](const KeyString& a, const KeyString& b) { return a.bytes < b.bytes; });
  // Of two capabilities with one string, the first named.
  auto end = std::unique(strings.begin(), strings.end(),
                         [](const KeyString& a, const KeyString& b) { return a.bytes == b.bytes; });
  strings.resize(static_cast<size_t>(end - strings.begin()));
  for (uint8_t b = 0; b < 128; ++b) table->bytePresses_[b] = pc::PressOf(table->KeyOfByte(b));
  return table;
}

void KeyTable::Add(const char* s, const NamedKey& key) {
  if (!s || s == reinterpret_cast<const char*>(-1) || !*s) return;
  size_t n = std::strlen(s);
  const uint8_t* b = reinterpret_cast<const uint8_t*>(s);
  if (n == 1) {
    if (key.key == Key::Backspace && (b[0] < 0x20 || b[0] == kDel) && b[0] != kEsc)
      backspace_ = b[0];
    return;
  }
  if (b[0] != kEsc || n > kLongestKeyString) return;
  for (size_t i = 1; i < n; ++i) {
    bool control = b[i] < 0x20 || b[i] == kDel;
    if (b[i] >= 0x80 || b[i] == kEsc || (control && n != 2)) return;
  }
  strings_.push_back({std::string(s, n), key});
}

KeyStringMatch KeyTable::Begin() const {
  KeyStringMatch match;
  match.end = static_cast<uint16_t>(strings_.size());
  match.more = !strings_.empty();
  return match;
}

KeyStringMatch KeyTable::Extend(const KeyStringMatch& match, size_t at, uint8_t b) const {
  // The strings that begin with the same bytes lie side by side, the one
  // that is those bytes first, the others in the order of their next byte.
  auto byteAt = [at](const KeyString& k) {
    return k.bytes.size() > at ? static_cast<int>(static_cast<uint8_t>(k.bytes[at])) : -1;
  };
  auto lo = std::lower_bound(strings_.begin() + match.first, strings_.begin() + match.end, b,
                             [&](const KeyString& k, uint8_t v) { return byteAt(k) < v; });
  auto hi = std::upper_bound(lo, strings_.begin() + match.end, b,
                             [&](uint8_t v, const KeyString& k) { return v < byteAt(k); });
  KeyStringMatch next;
  if (lo == hi) return next;
  next.first = static_cast<uint16_t>(lo - strings_.begin());
  next.end = static_cast<uint16_t>(hi - strings_.begin());
  if (lo->bytes.size() == at + 1) next.whole = next.first;
  next.more = next.end - next.first > (next.whole >= 0 ? 1 : 0);
  return next;
}

NamedKey KeyTable::KeyOf(const Sequence& s) const {
  if (s.keyString.whole >= 0) return strings_[static_cast<size_t>(s.keyString.whole)].key;
  switch (s.introducer) {
    case '[':
      if (s.marked || s.count > kParameters) return kNoKey;
      return KeyOfCsi(s.final, s.parameters, s.count);
    case 'O': return KeyOfSs3(s.final);
    default: {
      if (s.introducer >= 0x20 && s.introducer <= 0x2F) return kNoKey;  // an intermediate byte
      NamedKey key = KeyOfByte(s.introducer);  // Esc and a key: Alt with it
      key.shiftState |= shift::kAlt;
      return key;
    }
  }
}

NamedKey KeyTable::KeyOfByte(uint8_t b) const {
  return b == backspace_ ? NamedKey{Key::Backspace} : KeyOfCharacter(b);
}

NamedKey KeyOfCharacter(char32_t c) {
  switch (c) {
    case 0x00: return Typed('2', 0, shift::kCtrl);
    case 0x09: return NamedKey{Key::Tab};
    case 0x0A: return NamedKey{Key::Enter, shift::kCtrl};
    case 0x0D: return NamedKey{Key::Enter};
    case 0x1B: return NamedKey{Key::Esc};
    case 0x1C: return Typed('\\', 0x1C, shift::kCtrl);
    case 0x1D: return Typed(']', 0x1D, shift::kCtrl);
    case 0x1E: return Typed('6', 0x1E, shift::kCtrl);
    case 0x1F: return Typed('-', 0x1F, shift::kCtrl);
    case 0x7F: return NamedKey{Key::Backspace};
    default: break;
  }
  if (c < 0x20) return Typed(static_cast<char>(c + 0x60), static_cast<uint8_t>(c), shift::kCtrl);
  if (c < 0x7F) {
    bool shifted;
    uint8_t code = pc::key::ScanOfAscii(static_cast<uint8_t>(c), shifted);
    return NamedKey{Key::Typed, shifted ? shift::kLeftShift : uint8_t{0}, code,
                    static_cast<uint8_t>(c)};
  }
  int byte = c <= 0x10FFFF ? hosted::Cp437Of(c) : -1;
  if (byte < 0) return kNoKey;
  return NamedKey{Key::Typed, 0, 0, static_cast<uint8_t>(byte)};
}

NamedKey KeyOfCsi(uint8_t final, const uint16_t* parameters, int count) {
  if (count > 2) return kNoKey;
  unsigned first = count > 0 ? parameters[0] : 0, second = count > 1 ? parameters[1] : 0;
  uint8_t state = 0;
  Key key;
  switch (final) {
    case '~': key = KeyOfNumber(first, state); break;
    case '^':
      key = count == 1 ? KeyOfNumber(first, state) : Key::None;
      state |= shift::kCtrl;
      break;
    case '@':
      key = count == 1 ? KeyOfNumber(first, state) : Key::None;
      state |= shift::kCtrl | shift::kLeftShift;
      break;
    case 'Z':
      key = first <= 1 ? Key::Tab : Key::None;
      state = shift::kLeftShift;
      break;
    default: key = first <= 1 ? KeyOfFinal(final) : Key::None; break;
  }
  uint8_t modifiers;
  if (key == Key::None || !ShiftStateOfParameter(second, modifiers)) return kNoKey;
  return NamedKey{key, static_cast<uint8_t>(state | modifiers)};
}

NamedKey KeyOfSs3(uint8_t final) {
  if (final >= 'p' && final <= 'y') return NamedKey{pc::KeypadDigit(final - 'p')};
  switch (final) {
    case 'n': return NamedKey{Key::KeypadPoint};
    case 'j': return NamedKey{Key::KeypadStar};
    case 'k': return NamedKey{Key::KeypadPlus};
    case 'm': return NamedKey{Key::KeypadMinus};
    case 'o': return NamedKey{Key::KeypadSlash};
    case 'M': return NamedKey{Key::KeypadEnter};
    default: return NamedKey{KeyOfFinal(final)};
  }
}

}  // namespace zn::posix
