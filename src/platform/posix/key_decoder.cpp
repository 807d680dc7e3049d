// The terminal's bytes read by one state machine of the ECMA-48 grammar.
//
// The states are those of the DEC parser diagram: ground, escape, escape
// intermediate, CSI entry, CSI parameter, CSI intermediate, CSI ignore, SS3,
// DCS entry, DCS parameter, DCS intermediate, DCS passthrough, DCS ignore,
// OSC string and SOS/PM/APC string, with the diagram's transitions (Esc
// from anywhere begins a sequence anew, CAN and SUB cancel one). Two states
// lie outside it: the three bytes of an X10 mouse report that follow ESC [ M,
// and the rest of a key string of the terminal that goes on after the
// grammar ended its sequence (the Linux console's F1 is ESC [ [ A). Each
// byte is read once, in the state it finds; `Progress` is all that is kept.
//
// - Ground: a printable character, in UTF-8, is its key; a control byte is
//   its key (0x01 is Ctrl+A; the byte the terminal sends for Backspace, 0x7F
//   or 0x08, is Backspace). A byte that is not UTF-8 is dropped alone; a
//   character cut short is dropped, with the byte that cut it when that byte
//   can be no character's start.
// - Esc and a byte that begins no sequence, or a UTF-8 character, is Alt
//   with its key; Esc Esc is Alt with the key that follows (ESC ESC [ A is
//   Alt+Up), and a third Esc makes the first two Alt+Esc.
// - A control byte inside a CSI sequence is its key, as the diagram executes
//   it; DEL and bytes beyond ASCII are ignored there.
// - A finished sequence whose bytes are one of the terminal's key strings is
//   that key; a sequence that is the whole of one, and begins no longer one,
//   is that key at once, finished or not (rxvt's Shift+Home, ESC [ 7 $, ends
//   in an intermediate byte). Any other is the key of its form (key_table.h):
//   CSI by its final byte and parameters, SS3 by its final byte. A CSI
//   sequence with a private marker or an intermediate byte, or with more
//   parameters than any key has, is no key, nor is a string.
// - SS3 takes no parameters: Esc, O and any byte but a final byte are Alt+O
//   and that byte's key.
#include "platform/posix/key_decoder.h"

#include <curses.h>
#include <term.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/posix/key_table.h"
#include "runtime/bios_data.h"

namespace zn::posix {
namespace {

constexpr uint8_t kEsc = 0x1B, kCan = 0x18, kSub = 0x1A, kBel = 0x07, kDel = 0x7F;
// The longest key string of the terminal read (xterm's longest is 7 bytes).
constexpr size_t kLongestKeyString = 16;
// The CSI parameters kept: more than any key has (two) ...
constexpr size_t kParameters = 4;
// ... and each up to a value beyond any key's number, past which it stays.
constexpr unsigned kLargestParameter = 9999;

bool IsIntermediate(uint8_t b) { return b >= 0x20 && b <= 0x2F; }
bool IsFinal(uint8_t b) { return b >= 0x40 && b <= 0x7E; }
bool CanStartACharacter(uint8_t b) { return b < 0x80 || (b >= 0xC2 && b <= 0xF4); }

}  // namespace

class KeyDecoder::Reader {
 public:
  using Keys = std::vector<pc::PcKey>;

  explicit Reader(const char* terminal);
  void Read(uint8_t b, Keys& keys);
  void Timeout(Keys& keys);
  bool pending() const { return at_.state != State::kGround || at_.needed > 0; }

 private:
  enum class State : uint8_t {
    kGround,
    kEscape,
    kEscapeIntermediate,
    kCsiEntry,
    kCsiParam,
    kCsiIntermediate,
    kCsiIgnore,
    kSs3,
    kDcsEntry,
    kDcsParam,
    kDcsIntermediate,
    kDcsPassthrough,
    kDcsIgnore,
    kOscString,
    kSosPmApcString,
    kMouseData,      // beyond the diagram: the X10 mouse report after ESC [ M
    kKeyStringTail,  // beyond the diagram: a key string past the grammar's end
  };

  // Where the reading stands: in one sequence, or one UTF-8 character.
  struct Progress {
    State state = State::kGround;
    bool alt = false;        // an Esc came before the sequence or character: Alt is held
    bool stringEnd = false;  // kEscape: the Esc came in a string, and a \ after it is ST
    uint8_t introducer = 0;  // the byte after the sequence's Esc ([ O P ] X ^ _ or another)
    uint8_t final = 0;       // the final byte with which the grammar ended the sequence
    uint8_t length = 0;      // the bytes of the sequence so far, its Esc included (to 255)
    uint8_t bytes[kLongestKeyString] = {};  // the first of them, while they begin a key string
    bool keyString = false;                 // `bytes` begin one of the terminal's key strings
    int whole = -1;                         // the key string that `bytes` are, or -1
    bool marked = false;                    // a private marker or an intermediate byte: no CSI form
    uint8_t count = 0;                      // CSI parameters begun (to 255)
    uint16_t parameters[kParameters] = {};  // the first of them
    uint8_t mouseLeft = 0;                  // kMouseData: bytes of the report still to come
    char32_t character = 0;                 // ground: the bits of the UTF-8 character under way
    uint8_t needed = 0;                     // the continuation bytes it still needs
    uint8_t low = 0, high = 0;  // the range of its next byte (no overlong form, no surrogate)
  };

  struct KeyString {
    std::string bytes;
    pc::NamedKey key;
  };

  void ReadKeyStrings(const char* terminal);
  void AddKeyString(const char* bytes, const pc::NamedKey& key);

  void Ground(uint8_t b, Keys& keys);
  void Escape(uint8_t b, Keys& keys);
  void EscapeIntermediate(uint8_t b, Keys& keys);
  void Csi(uint8_t b, Keys& keys);
  void Ss3(uint8_t b, Keys& keys);
  void String(uint8_t b);
  void KeyStringTail(uint8_t b, Keys& keys);

  // Begins a sequence at an Esc.
  void Begin(bool alt, bool stringEnd);
  void Reset() { at_ = Progress{}; }
  // Takes a byte into the sequence; true when that made it a whole key
  // string that begins no longer one, whose key it then gave.
  bool Collect(uint8_t b, Keys& keys);
  void AddParameter(uint8_t b);
  // The grammar ended the sequence with `final`.
  void Dispatch(uint8_t final, Keys& keys);
  // Gives the key string `whole`, or else the key of the sequence's form,
  // and goes back to ground.
  void Finish(int whole, Keys& keys);
  pc::NamedKey FormKey() const;
  pc::NamedKey KeyOfByte(uint8_t b) const;
  // Adds the key's press to `keys`, with Alt; a key the BIOS stores nothing
  // for is no key here.
  static void Emit(pc::NamedKey key, bool alt, Keys& keys);

  std::vector<KeyString> keyStrings_;  // sorted by their bytes, each beginning with Esc
  uint8_t backspace_ = kDel;           // the byte the terminal sends for Backspace
  Progress at_;
};

KeyDecoder::Reader::Reader(const char* terminal) {
  const char* name = terminal ? terminal : std::getenv("TERM");
  ReadKeyStrings(name && *name ? name : "dumb");
}

// The terminal's key strings from its terminfo description, read aside
// from the description that curses may be using.
void KeyDecoder::Reader::ReadKeyStrings(const char* terminal) {
  TERMINAL* used = cur_term;
  int error = 0;
  if (setupterm(terminal, -1, &error) == OK) {
    for (const KeyCapability& cap : KeyCapabilities()) {
      AddKeyString(tigetstr(cap.name.c_str()), cap.key);
    }
  }
  if (cur_term != used) del_curterm(set_curterm(used));
  std::stable_sort(keyStrings_.begin(), keyStrings_.end(),
                   [](const KeyString& a, const KeyString& b) { return a.bytes < b.bytes; });
  // Of two capabilities with one string, the first named.
  auto end = std::unique(keyStrings_.begin(), keyStrings_.end(),
                         [](const KeyString& a, const KeyString& b) { return a.bytes == b.bytes; });
  keyStrings_.resize(static_cast<size_t>(end - keyStrings_.begin()));
}

// Takes a key string that the machine can read: Esc and bytes of a sequence,
// or Esc and one control byte. A string of one byte is taken only for
// Backspace; any other byte is that byte's key (0x1A Ctrl+Z, not Suspend).
void KeyDecoder::Reader::AddKeyString(const char* s, const pc::NamedKey& key) {
  if (!s || s == reinterpret_cast<const char*>(-1) || !*s) return;
  size_t n = std::strlen(s);
  const uint8_t* b = reinterpret_cast<const uint8_t*>(s);
  if (n == 1) {
    if (key.key == pc::Key::Backspace && (b[0] < 0x20 || b[0] == kDel) && b[0] != kEsc)
      backspace_ = b[0];
    return;
  }
  if (b[0] != kEsc || n > kLongestKeyString) return;
  for (size_t i = 1; i < n; ++i) {
    bool control = b[i] < 0x20 || b[i] == kDel;
    if (b[i] >= 0x80 || b[i] == kEsc || (control && n != 2)) return;
  }
  keyStrings_.push_back({std::string(s, n), key});
}

void KeyDecoder::Reader::Read(uint8_t b, Keys& keys) {
  switch (at_.state) {
    case State::kGround: Ground(b, keys); return;
    case State::kEscape: Escape(b, keys); return;
    case State::kKeyStringTail: KeyStringTail(b, keys); return;
    default: break;
  }
  // From anywhere else: Esc begins a sequence (in a string, perhaps ST);
  // CAN and SUB cancel the sequence and are their keys.
  bool inString = at_.state >= State::kDcsEntry && at_.state <= State::kSosPmApcString;
  if (b == kEsc) {
    Begin(false, inString);
    return;
  }
  if (b == kCan || b == kSub) {
    Reset();
    Emit(KeyOfByte(b), false, keys);
    return;
  }
  switch (at_.state) {
    case State::kEscapeIntermediate: EscapeIntermediate(b, keys); return;
    case State::kCsiEntry:
    case State::kCsiParam:
    case State::kCsiIntermediate:
    case State::kCsiIgnore: Csi(b, keys); return;
    case State::kSs3: Ss3(b, keys); return;
    case State::kMouseData:
      if (--at_.mouseLeft == 0) Reset();
      return;
    default: String(b); return;
  }
}

void KeyDecoder::Reader::Ground(uint8_t b, Keys& keys) {
  Progress& p = at_;
  if (p.needed > 0) {
    if (b >= p.low && b <= p.high) {
      p.character = p.character << 6 | (b & 0x3F);
      p.low = 0x80;
      p.high = 0xBF;
      if (--p.needed > 0) return;
      char32_t c = p.character;
      bool alt = p.alt;
      Reset();
      Emit(KeyOfCharacter(c), alt, keys);
      return;
    }
    Reset();  // a character cut short, and with it a byte that starts none
    if (!CanStartACharacter(b)) return;
  }
  if (b == kEsc) {
    Begin(false, false);
    return;
  }
  if (b < 0x80) {
    Emit(KeyOfByte(b), false, keys);
    return;
  }
  // The lead byte of a character: how many bytes follow, the bits it holds,
  // and the range of the next byte.
  uint8_t needed = 0, low = 0x80, high = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    needed = 1;
  } else if (b >= 0xE0 && b <= 0xEF) {
    needed = 2;
    if (b == 0xE0) low = 0xA0;
    if (b == 0xED) high = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    needed = 3;
    if (b == 0xF0) low = 0x90;
    if (b == 0xF4) high = 0x8F;
  } else {
    p.alt = false;  // a byte that starts no character: dropped alone
    return;
  }
  p.needed = needed;
  p.character = b & (0x3F >> needed);
  p.low = low;
  p.high = high;
}

void KeyDecoder::Reader::Escape(uint8_t b, Keys& keys) {
  Progress& p = at_;
  if (b == '\\' && p.stringEnd) {
    Reset();  // ST: the string is over
    return;
  }
  p.stringEnd = false;
  if (b == kEsc) {
    if (!p.alt) {
      Begin(true, false);  // Esc Esc: Alt with the key that follows
    } else {
      Reset();
      Emit(pc::NamedKey{pc::Key::Esc}, true, keys);
      Begin(false, false);
    }
    return;
  }
  if (b >= 0x80) {
    if (!CanStartACharacter(b)) return;  // dropped alone
    Reset();
    at_.alt = true;  // a character with Alt
    Ground(b, keys);
    return;
  }
  p.introducer = b;
  if (Collect(b, keys)) return;
  switch (b) {
    case '[': p.state = State::kCsiEntry; return;
    case 'O': p.state = State::kSs3; return;
    case 'P': p.state = State::kDcsEntry; return;
    case ']': p.state = State::kOscString; return;
    case 'X':
    case '^':
    case '_': p.state = State::kSosPmApcString; return;
    default: break;
  }
  if (IsIntermediate(b)) {
    p.state = State::kEscapeIntermediate;
    return;
  }
  Dispatch(b, keys);
}

void KeyDecoder::Reader::EscapeIntermediate(uint8_t b, Keys& keys) {
  if (b < 0x20) {
    Emit(KeyOfByte(b), false, keys);
    return;
  }
  if (b >= kDel || Collect(b, keys) || IsIntermediate(b)) return;
  Dispatch(b, keys);
}

void KeyDecoder::Reader::Csi(uint8_t b, Keys& keys) {
  Progress& p = at_;
  if (b < 0x20) {
    Emit(KeyOfByte(b), false, keys);
    return;
  }
  if (b >= kDel || Collect(b, keys)) return;
  if (IsFinal(b)) {
    if (p.state == State::kCsiIgnore) p.marked = true;
    Dispatch(b, keys);
  } else if (IsIntermediate(b)) {
    p.marked = true;
    if (p.state != State::kCsiIgnore) p.state = State::kCsiIntermediate;
  } else if (p.state == State::kCsiIntermediate || p.state == State::kCsiIgnore || b == ':') {
    p.state = State::kCsiIgnore;
  } else if (b >= 0x3C) {  // a private marker, which only the first byte may be
    p.marked = true;
    p.state = p.state == State::kCsiEntry ? State::kCsiParam : State::kCsiIgnore;
  } else {
    p.state = State::kCsiParam;
    AddParameter(b);
  }
}

void KeyDecoder::Reader::AddParameter(uint8_t b) {
  Progress& p = at_;
  if (p.count == 0) p.count = 1;
  if (b == ';') {
    if (p.count < 255) ++p.count;
  } else if (p.count <= kParameters) {
    uint16_t& value = p.parameters[p.count - 1];
    value = static_cast<uint16_t>(std::min(value * 10u + (b - '0'), kLargestParameter));
  }
}

void KeyDecoder::Reader::Ss3(uint8_t b, Keys& keys) {
  if (b == kDel) return;
  if (IsFinal(b)) {
    if (!Collect(b, keys)) Dispatch(b, keys);
    return;
  }
  Reset();
  Emit(KeyOfByte('O'), true, keys);
  Ground(b, keys);
}

void KeyDecoder::Reader::String(uint8_t b) {
  Progress& p = at_;
  if (p.length < 255) ++p.length;
  switch (p.state) {
    case State::kDcsEntry:
    case State::kDcsParam:
    case State::kDcsIntermediate:
      if (b < 0x20 || b >= kDel) return;
      if (IsFinal(b)) {
        p.state = State::kDcsPassthrough;
      } else if (IsIntermediate(b)) {
        p.state = State::kDcsIntermediate;
      } else if (p.state == State::kDcsIntermediate || b == ':' ||
                 (b >= 0x3C && p.state == State::kDcsParam)) {
        p.state = State::kDcsIgnore;
      } else {
        p.state = State::kDcsParam;
      }
      return;
    case State::kOscString:
      if (b == kBel) Reset();  // BEL ends it as ST does
      return;
    default: return;  // DCS passthrough and ignore, SOS/PM/APC: dropped
  }
}

void KeyDecoder::Reader::KeyStringTail(uint8_t b, Keys& keys) {
  int before = at_.whole;
  if (b != kEsc && b != kCan && b != kSub) {
    if (Collect(b, keys) || at_.keyString) return;
  }
  // The key string broke off: the sequence as the grammar ended it, and the
  // byte read anew.
  Finish(before, keys);
  Read(b, keys);
}

void KeyDecoder::Reader::Begin(bool alt, bool stringEnd) {
  Reset();
  at_.state = State::kEscape;
  at_.alt = alt;
  at_.stringEnd = stringEnd;
  at_.length = 1;
  at_.bytes[0] = kEsc;
  at_.keyString = !keyStrings_.empty();
}

bool KeyDecoder::Reader::Collect(uint8_t b, Keys& keys) {
  Progress& p = at_;
  if (p.length < 255) ++p.length;
  if (!p.keyString) return false;
  p.whole = -1;
  if (p.length > kLongestKeyString) {
    p.keyString = false;
    return false;
  }
  p.bytes[p.length - 1] = b;
  std::string_view sequence(reinterpret_cast<const char*>(p.bytes), p.length);
  auto first = std::lower_bound(
      keyStrings_.begin(), keyStrings_.end(), sequence,
      [](const KeyString& k, std::string_view s) { return std::string_view(k.bytes) < s; });
  auto begins = [&](std::vector<KeyString>::const_iterator it) {
    return it != keyStrings_.end() && it->bytes.compare(0, sequence.size(), sequence) == 0;
  };
  if (!begins(first)) {
    p.keyString = false;
    return false;
  }
  if (first->bytes.size() != sequence.size()) return false;
  p.whole = static_cast<int>(first - keyStrings_.begin());
  if (begins(first + 1)) return false;
  Finish(p.whole, keys);
  return true;
}

void KeyDecoder::Reader::Dispatch(uint8_t final, Keys& keys) {
  Progress& p = at_;
  p.final = final;
  if (p.keyString && p.whole < 0) {
    p.state = State::kKeyStringTail;
  } else if (p.whole < 0 && p.introducer == '[' && final == 'M' && p.count == 0 && !p.marked) {
    p.state = State::kMouseData;
    p.mouseLeft = 3;
  } else {
    Finish(p.whole, keys);
  }
}

void KeyDecoder::Reader::Finish(int whole, Keys& keys) {
  pc::NamedKey key = whole >= 0 ? keyStrings_[static_cast<size_t>(whole)].key : FormKey();
  bool alt = at_.alt;
  Reset();
  Emit(key, alt, keys);
}

pc::NamedKey KeyDecoder::Reader::FormKey() const {
  const Progress& p = at_;
  switch (p.introducer) {
    case '[':
      if (p.marked || p.count > kParameters) return pc::NamedKey{};
      return KeyOfCsi(p.final, p.parameters, p.count);
    case 'O': return KeyOfSs3(p.final);
    default: {
      if (IsIntermediate(p.introducer)) return pc::NamedKey{};
      pc::NamedKey key = KeyOfByte(p.introducer);  // Esc and a key: Alt with it
      key.shiftState |= shift::kAlt;
      return key;
    }
  }
}

pc::NamedKey KeyDecoder::Reader::KeyOfByte(uint8_t b) const {
  return b == backspace_ ? pc::NamedKey{pc::Key::Backspace} : KeyOfCharacter(b);
}

void KeyDecoder::Reader::Emit(pc::NamedKey key, bool alt, Keys& keys) {
  if (alt) key.shiftState |= shift::kAlt;
  pc::PcKey press = pc::PressOf(key);
  if (press.bios != pc::PcKey::Bios::Nothing) keys.push_back(press);
}

void KeyDecoder::Reader::Timeout(Keys& keys) {
  Progress& p = at_;
  if (p.state == State::kKeyStringTail) {
    Finish(p.whole, keys);
    return;
  }
  pc::NamedKey key;
  bool alt = p.alt;
  if (p.whole >= 0) {
    key = keyStrings_[static_cast<size_t>(p.whole)].key;
  } else if (p.state == State::kEscape) {
    if (!p.stringEnd) key = pc::NamedKey{pc::Key::Esc};
  } else if (p.state != State::kGround && p.length == 2) {
    key = KeyOfByte(p.introducer);  // Esc and a byte that began a sequence
    alt = true;
  }
  Reset();
  Emit(key, alt, keys);
}

KeyDecoder::KeyDecoder(const char* terminal) : reader_(new Reader(terminal)) {}

KeyDecoder::~KeyDecoder() = default;

void KeyDecoder::Feed(const uint8_t* bytes, size_t n, std::vector<pc::PcKey>& keys) {
  for (size_t i = 0; i < n; ++i) reader_->Read(bytes[i], keys);
}

void KeyDecoder::Timeout(std::vector<pc::PcKey>& keys) { reader_->Timeout(keys); }

bool KeyDecoder::pending() const { return reader_->pending(); }

std::vector<pc::PcKey> DecodeKeys(const std::string& bytes, const char* terminal) {
  KeyDecoder decoder(terminal);
  std::vector<pc::PcKey> keys;
  decoder.Feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), keys);
  decoder.Timeout(keys);
  return keys;
}

}  // namespace zn::posix
