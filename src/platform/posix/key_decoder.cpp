// The terminal's bytes read by one state machine of the ECMA-48 grammar.
//
// The states are those of the DEC parser diagram, one function each with
// its byte classes: ground, escape, escape intermediate, CSI entry, CSI
// parameter, CSI intermediate, CSI ignore, SS3, DCS entry, DCS parameter,
// DCS intermediate, DCS passthrough and ignore, OSC string and SOS/PM/APC
// string, with the diagram's transitions (Esc from anywhere begins a
// sequence anew, CAN and SUB cancel one). Two states lie outside it: the
// three bytes of an X10 mouse report that follow ESC [ M, and the rest of a
// key string of the terminal that goes on after the grammar ended its
// sequence (the Linux console's F1 is ESC [ [ A). Each byte is read once,
// in the state it finds.
//
// The grammar only takes bytes in. Whether a sequence is over is decided in
// one place (`Settle`): when the grammar ended it, or when its bytes are
// one of the terminal's key strings and begin no longer one (rxvt's
// Shift+Home, ESC [ 7 $, ends in an intermediate byte); the finished
// sequence is then handed to the key table, whose one lookup gives its key.
// A UTF-8 character in ground is read apart from the sequence (base/utf8.h).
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
//   that key; any other is the key of its form (key_table.h). A CSI
//   sequence with a private marker or an intermediate byte, or with more
//   parameters than any key has, is no key, nor is a string.
// - SS3 takes no parameters: Esc, O and any byte but a final byte are Alt+O
//   and that byte's key.
#include "platform/posix/key_decoder.h"

#include <algorithm>

#include "base/utf8.h"
#include "runtime/bios_data.h"

namespace zn::posix {
namespace {

constexpr uint8_t kEsc = 0x1B, kCan = 0x18, kSub = 0x1A, kBel = 0x07, kDel = 0x7F;
// Each CSI parameter is kept up to a value beyond any key's number, past
// which it stays.
constexpr unsigned kLargestParameter = 9999;

// The grammar's classes of bytes (besides Esc, CAN, SUB and the C0 controls).
bool IsIntermediate(uint8_t b) { return b >= 0x20 && b <= 0x2F; }
bool IsParameter(uint8_t b) { return (b >= '0' && b <= '9') || b == ';'; }
bool IsPrivateMarker(uint8_t b) { return b >= 0x3C && b <= 0x3F; }
bool IsFinal(uint8_t b) { return b >= 0x40 && b <= 0x7E; }

}  // namespace

class KeyDecoder::Reader {
 public:
  using Keys = std::vector<pc::PcKey>;

  explicit Reader(std::shared_ptr<const KeyTable> table) : table_(std::move(table)) {}
  void Read(uint8_t b, Keys& keys);
  void Timeout(Keys& keys);
  bool pending() const { return state_ != State::kGround || text_.reader.pending(); }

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

  // The sequence under way.
  struct Progress {
    Sequence sequence;
    bool alt = false;        // an Esc came before it: Alt is held
    bool stringEnd = false;  // kEscape: the Esc came in a string, and a \ after it is ST
    bool ended = false;      // the grammar ended it, with `sequence.final`
    uint8_t mouseLeft = 0;   // kMouseData: bytes of the report still to come
  };
  // The UTF-8 character under way, in ground.
  struct Character {
    utf8::Reader reader;
    bool alt = false;  // an Esc came before it
  };

  // The grammar: one function per state.
  void Ground(uint8_t b, Keys& keys);
  void Escape(uint8_t b, Keys& keys);
  void EscapeIntermediate(uint8_t b, Keys& keys);
  void CsiEntry(uint8_t b, Keys& keys);
  void CsiParam(uint8_t b, Keys& keys);
  void CsiIntermediate(uint8_t b, Keys& keys);
  void CsiIgnore(uint8_t b, Keys& keys);
  void Ss3(uint8_t b, Keys& keys);
  void DcsEntry(uint8_t b, Keys& keys);
  void DcsParam(uint8_t b, Keys& keys);
  void DcsIntermediate(uint8_t b, Keys& keys);
  void StringBody(uint8_t b, Keys& keys);  // DCS passthrough and ignore, SOS/PM/APC
  void OscString(uint8_t b, Keys& keys);
  void MouseData(uint8_t b, Keys& keys);
  void KeyStringTail(uint8_t b, Keys& keys);

  // The grammar's actions.
  // Esc, CAN and SUB inside a sequence: true when `b` was one of them.
  bool Anywhere(uint8_t b, Keys& keys, bool inString = false);
  // A control byte inside a sequence is its key, DEL and bytes beyond ASCII
  // are ignored: true when `b` was one of them.
  bool ExecuteOrIgnore(uint8_t b, Keys& keys);
  // Reads a byte of a UTF-8 character; false when it cut the character
  // under way short and begins another, to be read anew.
  bool Text(uint8_t b, Keys& keys);
  // Begins a sequence at an Esc.
  void Begin(bool alt, bool stringEnd);
  // Takes a byte into the sequence, and tests its bytes so far against the
  // terminal's key strings (nothing more: `Settle` decides).
  void Take(uint8_t b);
  void Parameter(uint8_t b);
  void CountStringByte();
  void Dispatch(uint8_t final);
  void Enter(State state) { state_ = state; }
  void Reset();

  // The end of a sequence and its meaning.
  // Hands the sequence on when it is over (see the opening).
  void Settle(Keys& keys);
  bool IsMouseReport() const;
  // Gives the sequence's key (the table's one lookup) and goes back to ground.
  void HandOn(Keys& keys);
  // Adds the key's press to `keys`, with Alt; a key the BIOS stores nothing
  // for is no key here. `EmitByte`: an ASCII byte's key, without Alt.
  static void Emit(pc::NamedKey key, bool alt, Keys& keys);
  void EmitByte(uint8_t b, Keys& keys) const;

  std::shared_ptr<const KeyTable> table_;
  State state_ = State::kGround;
  Progress at_;
  Character text_;
};

void KeyDecoder::Reader::Read(uint8_t b, Keys& keys) {
  switch (state_) {
    case State::kGround: Ground(b, keys); break;
    case State::kEscape: Escape(b, keys); break;
    case State::kEscapeIntermediate: EscapeIntermediate(b, keys); break;
    case State::kCsiEntry: CsiEntry(b, keys); break;
    case State::kCsiParam: CsiParam(b, keys); break;
    case State::kCsiIntermediate: CsiIntermediate(b, keys); break;
    case State::kCsiIgnore: CsiIgnore(b, keys); break;
    case State::kSs3: Ss3(b, keys); break;
    case State::kDcsEntry: DcsEntry(b, keys); break;
    case State::kDcsParam: DcsParam(b, keys); break;
    case State::kDcsIntermediate: DcsIntermediate(b, keys); break;
    case State::kDcsPassthrough:
    case State::kDcsIgnore:
    case State::kSosPmApcString: StringBody(b, keys); break;
    case State::kOscString: OscString(b, keys); break;
    case State::kMouseData: MouseData(b, keys); break;
    case State::kKeyStringTail: KeyStringTail(b, keys); break;
  }
  if (state_ != State::kGround) Settle(keys);  // in ground no sequence is under way
}

// --- the states ---

void KeyDecoder::Reader::Ground(uint8_t b, Keys& keys) {
  if (text_.reader.pending() && Text(b, keys)) return;
  if (b == kEsc) return Begin(false, false);
  if (b < 0x80) return EmitByte(b, keys);
  text_.alt = false;
  Text(b, keys);  // a lead byte, or one that begins no character
}

void KeyDecoder::Reader::Escape(uint8_t b, Keys& keys) {
  if (b == '\\' && at_.stringEnd) return Reset();  // ST: the string is over
  at_.stringEnd = false;
  if (b == kEsc) {
    if (!at_.alt) return Begin(true, false);  // Esc Esc: Alt with the key that follows
    Emit(pc::NamedKey{pc::Key::Esc}, true, keys);
    return Begin(false, false);
  }
  if (b >= 0x80) {
    if (!utf8::BeginsCharacter(b)) return;  // dropped alone
    Reset();
    text_.alt = true;  // a character with Alt
    Text(b, keys);
    return;
  }
  at_.sequence.introducer = b;
  Take(b);
  switch (b) {
    case '[': return Enter(State::kCsiEntry);
    case 'O': return Enter(State::kSs3);
    case 'P': return Enter(State::kDcsEntry);
    case ']': return Enter(State::kOscString);
    case 'X':
    case '^':
    case '_': return Enter(State::kSosPmApcString);
    default: break;
  }
  if (IsIntermediate(b)) return Enter(State::kEscapeIntermediate);
  Dispatch(b);  // any other byte, a control byte too: Esc and that key
}

void KeyDecoder::Reader::EscapeIntermediate(uint8_t b, Keys& keys) {
  if (Anywhere(b, keys) || ExecuteOrIgnore(b, keys)) return;
  Take(b);
  if (!IsIntermediate(b)) Dispatch(b);
}

void KeyDecoder::Reader::CsiEntry(uint8_t b, Keys& keys) {
  if (Anywhere(b, keys) || ExecuteOrIgnore(b, keys)) return;
  Take(b);
  if (IsParameter(b)) {
    Parameter(b);
    return Enter(State::kCsiParam);
  }
  if (IsPrivateMarker(b)) {
    at_.sequence.marked = true;
    return Enter(State::kCsiParam);
  }
  if (IsIntermediate(b)) {
    at_.sequence.marked = true;
    return Enter(State::kCsiIntermediate);
  }
  if (IsFinal(b)) return Dispatch(b);
  Enter(State::kCsiIgnore);  // ':'
}

void KeyDecoder::Reader::CsiParam(uint8_t b, Keys& keys) {
  if (Anywhere(b, keys) || ExecuteOrIgnore(b, keys)) return;
  Take(b);
  if (IsParameter(b)) return Parameter(b);
  if (IsIntermediate(b)) {
    at_.sequence.marked = true;
    return Enter(State::kCsiIntermediate);
  }
  if (IsFinal(b)) return Dispatch(b);
  Enter(State::kCsiIgnore);  // ':', or a private marker after the first byte
}

void KeyDecoder::Reader::CsiIntermediate(uint8_t b, Keys& keys) {
  if (Anywhere(b, keys) || ExecuteOrIgnore(b, keys)) return;
  Take(b);
  if (IsIntermediate(b)) return;
  if (IsFinal(b)) return Dispatch(b);
  Enter(State::kCsiIgnore);  // a parameter after an intermediate byte
}

void KeyDecoder::Reader::CsiIgnore(uint8_t b, Keys& keys) {
  if (Anywhere(b, keys) || ExecuteOrIgnore(b, keys)) return;
  Take(b);
  if (!IsFinal(b)) return;
  at_.sequence.marked = true;  // no form; the terminal's key strings may still know it
  Dispatch(b);
}

void KeyDecoder::Reader::Ss3(uint8_t b, Keys& keys) {
  if (Anywhere(b, keys) || b == kDel) return;
  if (IsFinal(b)) {
    Take(b);
    return Dispatch(b);
  }
  Reset();
  Emit(table_->KeyOfByte('O'), true, keys);
  Ground(b, keys);
}

void KeyDecoder::Reader::DcsEntry(uint8_t b, Keys& keys) {
  if (Anywhere(b, keys, true)) return;
  CountStringByte();
  if (b < 0x20 || b >= kDel) return;
  if (IsIntermediate(b)) return Enter(State::kDcsIntermediate);
  if (IsFinal(b)) return Enter(State::kDcsPassthrough);
  Enter(b == ':' ? State::kDcsIgnore : State::kDcsParam);
}

void KeyDecoder::Reader::DcsParam(uint8_t b, Keys& keys) {
  if (Anywhere(b, keys, true)) return;
  CountStringByte();
  if (b < 0x20 || b >= kDel || IsParameter(b)) return;
  if (IsIntermediate(b)) return Enter(State::kDcsIntermediate);
  if (IsFinal(b)) return Enter(State::kDcsPassthrough);
  Enter(State::kDcsIgnore);  // ':', or a private marker after the first byte
}

void KeyDecoder::Reader::DcsIntermediate(uint8_t b, Keys& keys) {
  if (Anywhere(b, keys, true)) return;
  CountStringByte();
  if (b < 0x20 || b >= kDel || IsIntermediate(b)) return;
  Enter(IsFinal(b) ? State::kDcsPassthrough : State::kDcsIgnore);
}

void KeyDecoder::Reader::StringBody(uint8_t b, Keys& keys) {
  if (Anywhere(b, keys, true)) return;
  CountStringByte();  // dropped, up to its ST
}

void KeyDecoder::Reader::OscString(uint8_t b, Keys& keys) {
  if (Anywhere(b, keys, true)) return;
  CountStringByte();
  if (b == kBel) Reset();  // BEL ends it as ST does
}

void KeyDecoder::Reader::MouseData(uint8_t b, Keys& keys) {
  if (Anywhere(b, keys)) return;
  if (--at_.mouseLeft == 0) Reset();
}

void KeyDecoder::Reader::KeyStringTail(uint8_t b, Keys& keys) {
  if (b != kEsc && b != kCan && b != kSub) {
    Sequence before = at_.sequence;
    Take(b);
    if (at_.sequence.keyString.any()) return;  // the key string goes on
    at_.sequence = before;
  }
  // The key string broke off: the sequence as it stood, and the byte read
  // anew.
  HandOn(keys);
  Read(b, keys);
}

// --- the grammar's actions ---

bool KeyDecoder::Reader::Anywhere(uint8_t b, Keys& keys, bool inString) {
  if (b == kEsc) {
    Begin(false, inString);  // in a string, perhaps its ST
    return true;
  }
  if (b != kCan && b != kSub) return false;
  Reset();
  EmitByte(b, keys);
  return true;
}

bool KeyDecoder::Reader::ExecuteOrIgnore(uint8_t b, Keys& keys) {
  if (b < 0x20) {
    EmitByte(b, keys);
    return true;
  }
  return b >= kDel;
}

bool KeyDecoder::Reader::Text(uint8_t b, Keys& keys) {
  char32_t c = 0;
  switch (text_.reader.Take(b, c)) {
    case utf8::Reader::Step::Character: Emit(KeyOfCharacter(c), text_.alt, keys); return true;
    case utf8::Reader::Step::Interrupted: return false;
    default: return true;  // a character under way, or a byte dropped
  }
}

void KeyDecoder::Reader::Begin(bool alt, bool stringEnd) {
  Reset();
  state_ = State::kEscape;
  at_.alt = alt;
  at_.stringEnd = stringEnd;
  at_.sequence.length = 1;
  at_.sequence.keyString = table_->Begin();
}

void KeyDecoder::Reader::Take(uint8_t b) {
  Sequence& s = at_.sequence;
  if (s.keyString.any()) s.keyString = table_->Extend(s.keyString, s.length, b);
  if (s.length < 255) ++s.length;
}

void KeyDecoder::Reader::Parameter(uint8_t b) {
  Sequence& s = at_.sequence;
  if (s.count == 0) s.count = 1;
  if (b == ';') {
    if (s.count < 255) ++s.count;
  } else if (s.count <= kParameters) {
    uint16_t& value = s.parameters[s.count - 1];
    value = static_cast<uint16_t>(std::min(value * 10u + (b - '0'), kLargestParameter));
  }
}

void KeyDecoder::Reader::CountStringByte() {
  if (at_.sequence.length < 255) ++at_.sequence.length;
}

void KeyDecoder::Reader::Dispatch(uint8_t final) {
  at_.sequence.final = final;
  at_.ended = true;
}

void KeyDecoder::Reader::Reset() {
  state_ = State::kGround;
  at_ = Progress{};
}

// --- the end of a sequence ---

void KeyDecoder::Reader::Settle(Keys& keys) {
  const KeyStringMatch& k = at_.sequence.keyString;
  bool wholeKeyString = k.whole >= 0 && !k.more;  // over, finished or not
  if (!wholeKeyString && !at_.ended) return;
  at_.ended = false;
  if (k.whole >= 0 || (!k.more && !IsMouseReport())) return HandOn(keys);
  if (k.more) return Enter(State::kKeyStringTail);  // a key string goes on past the grammar's end
  at_.mouseLeft = 3;
  Enter(State::kMouseData);
}

bool KeyDecoder::Reader::IsMouseReport() const {
  const Sequence& s = at_.sequence;
  return s.introducer == '[' && s.final == 'M' && s.count == 0 && !s.marked;
}

void KeyDecoder::Reader::HandOn(Keys& keys) {
  pc::NamedKey key = table_->KeyOf(at_.sequence);
  bool alt = at_.alt;
  Reset();
  Emit(key, alt, keys);
}

void KeyDecoder::Reader::Emit(pc::NamedKey key, bool alt, Keys& keys) {
  if (alt) key.shiftState |= shift::kAlt;
  pc::PcKey press = pc::PressOf(key);
  if (press.bios != pc::PcKey::Bios::Nothing) keys.push_back(press);
}

void KeyDecoder::Reader::EmitByte(uint8_t b, Keys& keys) const {
  const pc::PcKey& press = table_->PressOfByte(b);
  if (press.bios != pc::PcKey::Bios::Nothing) keys.push_back(press);
}

void KeyDecoder::Reader::Timeout(Keys& keys) {
  const Progress& p = at_;
  text_ = Character{};  // a character cut short gives nothing
  if (state_ == State::kKeyStringTail || p.sequence.keyString.whole >= 0) return HandOn(keys);
  pc::NamedKey key;
  bool alt = p.alt;
  if (state_ == State::kEscape) {
    if (!p.stringEnd) key = pc::NamedKey{pc::Key::Esc};
  } else if (state_ != State::kGround && p.sequence.length == 2) {
    key = table_->KeyOfByte(p.sequence.introducer);  // Esc and a byte that began a sequence
    alt = true;
  }
  Reset();
  Emit(key, alt, keys);
}

KeyDecoder::KeyDecoder(const char* terminal) : KeyDecoder(KeyTable::Read(terminal)) {}

KeyDecoder::KeyDecoder(std::shared_ptr<const KeyTable> table)
    : reader_(new Reader(std::move(table))) {}

KeyDecoder::~KeyDecoder() = default;

void KeyDecoder::Feed(const uint8_t* bytes, size_t n, std::vector<pc::PcKey>& keys) {
  for (size_t i = 0; i < n; ++i) reader_->Read(bytes[i], keys);
}

void KeyDecoder::Timeout(std::vector<pc::PcKey>& keys) { reader_->Timeout(keys); }

bool KeyDecoder::pending() const { return reader_->pending(); }

std::vector<pc::PcKey> DecodeKeys(const std::string& bytes,
                                  const std::shared_ptr<const KeyTable>& table) {
  KeyDecoder decoder(table);
  std::vector<pc::PcKey> keys;
  keys.reserve(bytes.size() + 1);  // no byte gives more than one key, and the wait one more
  decoder.Feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), keys);
  decoder.Timeout(keys);
  return keys;
}

std::vector<pc::PcKey> DecodeKeys(const std::string& bytes, const char* terminal) {
  return DecodeKeys(bytes, KeyTable::Read(terminal));
}

}  // namespace zn::posix
