#include "platform/posix/key_decoder.h"

#include "platform/posix/cp437.h"

namespace zn::posix {
namespace {

using sim::PcKey;
namespace key = sim::key;

// xterm's modifier parameter: 2 Shift, 3 Alt, 5 Ctrl (and sums plus one).
bool HasCtrl(int modifier) { return modifier >= 2 && ((modifier - 1) & 4); }
bool HasShift(int modifier) { return modifier >= 2 && ((modifier - 1) & 1); }

bool CursorKey(char final, int modifier, PcKey& k) {
  bool ctrl = HasCtrl(modifier);
  switch (final) {
    case 'A': k = key::Up(); return true;
    case 'B': k = key::Down(); return true;
    case 'C': k = ctrl ? key::CtrlRight() : key::Right(); return true;
    case 'D': k = ctrl ? key::CtrlLeft() : key::Left(); return true;
    case 'H': k = ctrl ? key::CtrlHome() : key::Home(); return true;
    case 'F': k = ctrl ? key::CtrlEnd() : key::End(); return true;
    case 'P':
    case 'Q':
    case 'R':
    case 'S': {
      int n = final - 'P' + 1;
      k = HasShift(modifier) ? key::ShiftF(n) : key::F(n);
      return true;
    }
    case 'Z': k = key::ShiftTab(); return true;
    default: return false;
  }
}

bool TildeKey(int number, int modifier, PcKey& k) {
  bool ctrl = HasCtrl(modifier);
  bool shifted = HasShift(modifier);
  switch (number) {
    case 1:
    case 7: k = ctrl ? key::CtrlHome() : key::Home(); return true;
    case 2: k = key::Ins(); return true;
    case 3: k = key::Del(); return true;
    case 4:
    case 8: k = ctrl ? key::CtrlEnd() : key::End(); return true;
    case 5: k = ctrl ? key::CtrlPgUp() : key::PgUp(); return true;
    case 6: k = ctrl ? key::CtrlPgDn() : key::PgDn(); return true;
    default: break;
  }
  static const int kFunction[] = {11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 23, 24};
  for (int i = 0; i < 12; ++i) {
    if (kFunction[i] == number) {
      k = shifted ? key::ShiftF(i + 1) : key::F(i + 1);
      return true;
    }
  }
  return false;
}

// The bytes of a control sequence (ECMA-48): parameters 0x30-0x3F and
// intermediates 0x20-0x2F, then one final byte 0x40-0x7E.
bool ParameterByte(uint8_t c) { return c >= 0x20 && c <= 0x3F; }
bool FinalByte(uint8_t c) { return c >= 0x40 && c <= 0x7E; }

PcKey ControlKey(uint8_t c) {
  switch (c) {
    case 0x00: return key::Ctrl2();
    case 0x08: return key::Ctrl('H');
    case 0x09: return key::Tab();
    case 0x0A: return key::CtrlEnter();
    case 0x0D: return key::Enter();
    case 0x1B: return key::Esc();
    case 0x1C: return key::Ctrl('\\');
    case 0x1D: return key::Ctrl(']');
    case 0x1E: return key::Ctrl('6');
    case 0x1F: return key::Ctrl('-');
    case 0x7F: return key::Backspace();
    default: return key::Ctrl(static_cast<char>('A' + c - 1));
  }
}

}  // namespace

void KeyDecoder::Feed(const uint8_t* bytes, size_t n, std::vector<PcKey>& keys) {
  buffer_.append(reinterpret_cast<const char*>(bytes), n);
  while (!buffer_.empty()) {
    size_t used = discarding_ ? Discard() : DecodeOne(keys, false);
    if (used == 0) break;
    buffer_.erase(0, used);
  }
}

void KeyDecoder::Timeout(std::vector<PcKey>& keys) {
  discarding_ = false;  // whatever was left of an overlong sequence has ended
  while (!buffer_.empty()) {
    size_t used = DecodeOne(keys, true);
    buffer_.erase(0, used ? used : 1);
  }
}

size_t KeyDecoder::Discard() {
  size_t i = 0;
  while (i < buffer_.size() && ParameterByte(static_cast<uint8_t>(buffer_[i]))) ++i;
  if (i < buffer_.size()) {
    discarding_ = false;
    if (FinalByte(static_cast<uint8_t>(buffer_[i]))) ++i;
  }
  return i;
}

size_t KeyDecoder::DecodeOne(std::vector<PcKey>& keys, bool final) {
  const uint8_t* b = reinterpret_cast<const uint8_t*>(buffer_.data());
  size_t n = buffer_.size();
  uint8_t c = b[0];

  if (c == 0x1B) {
    if (n == 1) {
      if (!final) return 0;
      keys.push_back(key::Esc());
      return 1;
    }
    if (b[1] == '[' || b[1] == 'O') {
      // Parameter and intermediate bytes, then one final byte.
      size_t i = 2;
      while (i < n && ParameterByte(b[i])) ++i;
      if (i - 2 > kMaxParameterBytes) {
        // Too long to mean anything: dropped whole, also what is still to come.
        if (i < n && FinalByte(b[i])) return i + 1;
        discarding_ = i == n && !final;
        return i;
      }
      if (i >= n) {
        if (!final) return 0;
        keys.push_back(key::Esc());
        return 1;
      }
      // A sequence cut short by a byte that cannot end it is dropped; that
      // byte starts anew.
      if (!FinalByte(b[i])) return i;
      int numbers[2] = {0, 1};
      int count = 0;
      bool tooLarge = false;
      for (size_t j = 2; j < i; ++j) {
        if (b[j] == ';') {
          if (++count > 1) break;
          numbers[count] = 0;
        } else if (b[j] >= '0' && b[j] <= '9') {
          numbers[count] = numbers[count] * 10 + (b[j] - '0');
          if (numbers[count] > kMaxNumber) tooLarge = true;
        } else {
          tooLarge = true;  // private parameters ("?", "<", ...): no key of ours
        }
        if (tooLarge) break;
      }
      PcKey k;
      bool known = !tooLarge &&
                   (b[i] == '~' ? TildeKey(numbers[0], numbers[1], k)
                                : CursorKey(static_cast<char>(b[i]), count ? numbers[1] : 1, k));
      if (known) keys.push_back(k);
      return i + 1;  // an unknown sequence is dropped whole
    }
    if (b[1] == 0x1B) {
      keys.push_back(key::Esc());
      return 1;
    }
    // Esc and a key: that key with Alt (letters, and the top row's digits,
    // '-' and '=').
    uint8_t next = b[1];
    bool letter = (next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z');
    bool topRow = (next >= '0' && next <= '9') || next == '-' || next == '=';
    if (letter || topRow) {
      keys.push_back(key::Alt(static_cast<char>(next)));
      return 2;
    }
    keys.push_back(key::Esc());
    return 1;
  }
  if (c < 0x20 || c == 0x7F) {
    keys.push_back(ControlKey(c));
    return 1;
  }
  if (c < 0x80) {
    keys.push_back(key::Char(c));
    return 1;
  }
  // UTF-8. A byte that cannot start a character, or a start whose next
  // bytes do not continue it, is dropped alone: the bytes after it are keys.
  int length = Utf8Length(c);
  if (length == 1) return 1;
  for (size_t j = 1; j < n && j < static_cast<size_t>(length); ++j) {
    if ((b[j] & 0xC0) != 0x80) return 1;
  }
  if (static_cast<size_t>(length) > n) return final ? 1 : 0;
  long code = DecodeUtf8(b, length);
  if (code < 0) return 1;  // overlong or a surrogate
  int byte = Cp437Of(static_cast<char32_t>(code));
  if (byte >= 0) keys.push_back(key::Char(static_cast<uint8_t>(byte)));
  return static_cast<size_t>(length);
}

std::vector<PcKey> DecodeKeys(const std::string& bytes) {
  KeyDecoder decoder;
  std::vector<PcKey> keys;
  decoder.Feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), keys);
  decoder.Timeout(keys);
  return keys;
}

}  // namespace zn::posix
