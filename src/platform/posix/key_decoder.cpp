#include "platform/posix/key_decoder.h"

#include <termkey.h>
extern "C" {  // the header declares C functions without saying so
#include <unibilium.h>
}

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/posix/key_table.h"

namespace zn::posix {
namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kBell = 0x07;
constexpr size_t kBufferSize = 4096;  // the longest string or report it waits for
// The longest number in a CSI sequence that the library is given: longer
// than any key's or report's, and short of where its arithmetic overflows.
constexpr size_t kMaxDigits = 9;

// The key library loads the terminal's function keys as F1, F2 ... up to the
// first one the description lacks, and other key strings only under the
// standard names. The key strings of the description's extensions (rxvt's
// Ctrl+Left, xterm's Alt+Del, the keypad ...) therefore come in as function
// keys from kFirstSlot on, each standing for the key its name gives.
// Function keys the description lacks, and F13 to F20 (which the library's
// own reading of CSI sequences reports by their VT220 numbers), are held by
// a string that never reaches the library: 0xFF and the number (a byte that
// cannot start a character is dropped before it, see
// `CannotStartACharacter`).
constexpr int kFirstSlot = 21;

struct ExtraKey {
  std::string bytes;
  TermKeyKey key;
};

// The key an extended capability of the description names: the editing keys
// with xterm's modifier parameter (kLFT5 is Ctrl+Left; kUP and kDN are
// Shift), the keypad (kpADD ...).
bool KeyOfCapability(const char* name, TermKeyKey& key) {
  struct Name {
    const char* name;
    TermKeySym sym;
  };
  static const Name kEditing[] = {
      {"kUP", TERMKEY_SYM_UP},        {"kDN", TERMKEY_SYM_DOWN},   {"kLFT", TERMKEY_SYM_LEFT},
      {"kRIT", TERMKEY_SYM_RIGHT},    {"kHOM", TERMKEY_SYM_HOME},  {"kEND", TERMKEY_SYM_END},
      {"kIC", TERMKEY_SYM_INSERT},    {"kDC", TERMKEY_SYM_DELETE}, {"kPRV", TERMKEY_SYM_PAGEUP},
      {"kNXT", TERMKEY_SYM_PAGEDOWN}, {"kFND", TERMKEY_SYM_FIND},  {"kSLT", TERMKEY_SYM_SELECT},
  };
  static const Name kKeypad[] = {
      {"kpADD", TERMKEY_SYM_KPPLUS},   {"kpSUB", TERMKEY_SYM_KPMINUS},
      {"kpMUL", TERMKEY_SYM_KPMULT},   {"kpDIV", TERMKEY_SYM_KPDIV},
      {"kpDOT", TERMKEY_SYM_KPPERIOD}, {"kpCMA", TERMKEY_SYM_KPCOMMA},
      {"kpZRO", TERMKEY_SYM_KP0},      {"kpNUM", TERMKEY_SYM_UNKNOWN},
  };
  key = TermKeyKey{};
  key.type = TERMKEY_TYPE_KEYSYM;
  for (const Name& n : kKeypad) {
    if (std::strcmp(name, n.name) == 0) {
      key.code.sym = n.sym;
      return true;
    }
  }
  if (name[0] == 'k' && name[1] == 'p' && name[2] >= '1' && name[2] <= '9' && !name[3]) {
    key.code.sym = static_cast<TermKeySym>(TERMKEY_SYM_KP0 + (name[2] - '0'));
    return true;
  }
  for (const Name& n : kEditing) {
    size_t length = std::strlen(n.name);
    if (std::strncmp(name, n.name, length) != 0) continue;
    const char* suffix = name + length;
    if (!*suffix) {
      key.modifiers = TERMKEY_KEYMOD_SHIFT;
    } else if (suffix[0] >= '2' && suffix[0] <= '8' && !suffix[1]) {
      key.modifiers = suffix[0] - '1';  // xterm's parameter: 1 and the modifier bits
    } else {
      return false;
    }
    key.code.sym = n.sym;
    return true;
  }
  return false;
}

bool CannotStartACharacter(uint8_t b) { return (b >= 0x80 && b <= 0xC1) || b >= 0xF5; }

}  // namespace

struct KeyLibrary {
  TermKey* tk = nullptr;
  TermKey* plain = nullptr;  // no description: reads a sequence rewritten
  std::vector<ExtraKey> extras;
  size_t nextExtra = 0;
  std::vector<TermKeyKey> slots;    // the keys of F-numbers from kFirstSlot on
  std::vector<std::string> loaded;  // the key strings the library holds
  bool starts[256] = {};            // the bytes they begin with
  std::string held;                 // the bytes the library holds
  std::string waiting;         // bytes that begin a key string of the description, not yet given
  bool skipping = false;       // the rest of a sequence that the library misreads
  bool csiUnfinished = false;  // what is pending ends in a CSI sequence without its final byte

  ~KeyLibrary() {
    if (tk) termkey_destroy(tk);
    if (plain) termkey_destroy(plain);
  }

  // Whether the library takes a key string: one byte is always that byte's
  // key (Ctrl+Z, not a Suspend key), except Backspace; and no string may
  // begin with another or repeat it (the library cannot hold the one and
  // loses the memory of the other).
  bool Accept(const char* s, bool single) {
    if (!s || s == reinterpret_cast<const char*>(-1) || !*s) return false;
    size_t n = std::strlen(s);
    if (n == 1 && !single) return false;
    for (const std::string& t : loaded) {
      if (std::memcmp(s, t.data(), n < t.size() ? n : t.size()) == 0) return false;
    }
    loaded.emplace_back(s);
    starts[static_cast<uint8_t>(s[0])] = true;
    return true;
  }
  const char* Never(int f) {
    const char never[] = {'\xFF', static_cast<char>(f), 0};
    return Accept(never, false) ? loaded.back().c_str() : nullptr;
  }

  static const char* Terminfo(const char* name, const char* value, void* data) {
    KeyLibrary& lib = *static_cast<KeyLibrary*>(data);
    // Mouse reports of every kind are the library's own CSI reading; as
    // the description's key_mouse it would take SGR reports for X10 ones.
    if (std::strcmp(name, "key_mouse") == 0) return nullptr;
    // The library's Enter is the main key; the description's is the keypad's.
    if (std::strcmp(name, "key_enter") == 0) {
      if (value && value != reinterpret_cast<const char*>(-1) && *value) {
        TermKeyKey key{};
        key.type = TERMKEY_TYPE_KEYSYM;
        key.code.sym = TERMKEY_SYM_KPENTER;
        lib.extras.push_back({value, key});
      }
      return nullptr;
    }
    int f = 0;
    if (std::sscanf(name, "key_f%d", &f) != 1) {
      return lib.Accept(value, std::strcmp(name, "key_backspace") == 0) ? value : nullptr;
    }
    if (f <= 12 && lib.Accept(value, false)) return value;
    if (f < kFirstSlot) return lib.Never(f);
    while (lib.nextExtra < lib.extras.size()) {
      const ExtraKey& e = lib.extras[lib.nextExtra++];
      if (lib.Accept(e.bytes.c_str(), false)) {
        lib.slots.push_back(e.key);
        return e.bytes.c_str();
      }
    }
    return nullptr;
  }

  void LoadExtras(const char* terminal) {
    unibi_term* ut = unibi_from_term(terminal);
    if (!ut) return;
    // The standard names of shifted keys the library looks for only beside
    // others (kNXT and kPRV beside knxt and kprv) ...
    for (int i = unibi_string_begin_ + 1; i < unibi_string_end_; ++i) {
      enum unibi_string cap = static_cast<enum unibi_string>(i);
      const char* value = unibi_get_str(ut, cap);
      TermKeyKey key;
      if (value && *value && KeyOfCapability(unibi_short_name_str(cap), key)) {
        extras.push_back({value, key});
      }
    }
    // ... and the extensions.
    for (size_t i = 0; i < unibi_count_ext_str(ut); ++i) {
      const char* name = unibi_get_ext_str_name(ut, i);
      const char* value = unibi_get_ext_str(ut, i);
      TermKeyKey key;
      if (name && value && *value && KeyOfCapability(name, key)) extras.push_back({value, key});
    }
    unibi_destroy(ut);
  }

  size_t Holding() const { return termkey_get_buffer_size(tk) - termkey_get_buffer_remaining(tk); }
  void Account() {
    size_t h = Holding();
    if (h < held.size()) held.erase(0, held.size() - h);
  }
  std::string Pending() const { return held + waiting; }
  bool OnlyEsc() const {
    return Pending().find_first_not_of(static_cast<char>(kEsc)) == std::string::npos;
  }
  // The pending bytes are an escape sequence under way, with more than its
  // Esc: a byte that cannot start a character is part of it there (a DCS
  // string, a mouse report's coordinates), and dropped alone elsewhere.
  bool InEscapeString() const {
    std::string p = Pending();
    return !p.empty() && p[0] == kEsc && !OnlyEsc();
  }
  // The pending bytes are the start of a UTF-8 character, waiting for the
  // bytes that continue it (0x80 to 0xBF).
  bool InUtf8Character() const {
    std::string p = Pending();
    uint8_t lead = p.empty() ? 0 : static_cast<uint8_t>(p[0]);
    return lead >= 0xC2 && lead <= 0xF4;
  }
  // The pending bytes begin a CSI or SS3 sequence (Alt with one, too).
  bool InSequence() const {
    std::string p = Pending();
    size_t at = p.find_first_not_of(static_cast<char>(kEsc));
    return at != std::string::npos && at > 0 && (p[at] == '[' || p[at] == 'O');
  }
  bool InOsc() const {
    std::string p = Pending();
    return p.size() >= 2 && p[0] == kEsc && p[1] == ']';
  }
  // The bytes are the beginning of a longer key string of the description.
  // The library's own reading of CSI sequences would take them for a whole
  // sequence (the Linux console's F1, ESC [ [ A, cut after ESC [ [).
  bool BeginsAKeyString(const std::string& p) const {
    if (p.empty() || !starts[static_cast<uint8_t>(p[0])]) return false;
    for (const std::string& t : loaded) {
      if (t.size() > p.size() && t.compare(0, p.size(), p) == 0) return true;
    }
    return false;
  }

  // A key as the table sees it: a slot's key, and rxvt's Ctrl (^) and
  // Ctrl+Shift (@) forms of the CSI number keys, read as xterm's.
  void Emit(TermKeyKey key, std::vector<pc::PcKey>& keys) {
    if (key.type == TERMKEY_TYPE_FUNCTION && key.code.number >= kFirstSlot) {
      size_t slot = static_cast<size_t>(key.code.number - kFirstSlot);
      if (slot >= slots.size()) return;
      int modifiers = key.modifiers;
      key = slots[slot];
      key.modifiers |= modifiers;
    } else if (key.type == TERMKEY_TYPE_UNKNOWN_CSI && !Reread(key)) {
      return;
    }
    pc::PcKey pc;
    if (PcKeyOf(key, pc)) keys.push_back(pc);
  }

  bool Reread(TermKeyKey& key) {
    long args[17];  // the library writes one more than the 16 it reads
    size_t count = 16;
    unsigned long command;
    if (termkey_interpret_csi(tk, &key, args, &count, &command) != TERMKEY_RES_KEY) return false;
    if ((command != '^' && command != '@') || count != 1 || args[0] < 1 || args[0] > 99)
      return false;
    char bytes[8];
    int n = std::snprintf(bytes, sizeof bytes, "\x1b[%ld~", args[0]);
    termkey_push_bytes(plain, bytes, static_cast<size_t>(n));
    TermKeyKey read;
    bool known = termkey_getkey_force(plain, &read) == TERMKEY_RES_KEY &&
                 (read.type == TERMKEY_TYPE_KEYSYM || read.type == TERMKEY_TYPE_FUNCTION);
    while (termkey_getkey_force(plain, &read) == TERMKEY_RES_KEY) {
    }
    if (!known) return false;
    read.modifiers |= key.modifiers | TERMKEY_KEYMOD_CTRL;
    if (command == '@') read.modifiers |= TERMKEY_KEYMOD_SHIFT;
    key = read;
    return true;
  }

  void Drain(std::vector<pc::PcKey>& keys) {
    TermKeyKey key;
    while (termkey_getkey(tk, &key) == TERMKEY_RES_KEY) Emit(key, keys);
    Account();
  }

  // Drops what is pending: an unfinished sequence gives no key.
  void Discard() {
    TermKeyKey key;
    while (termkey_getkey_force(tk, &key) == TERMKEY_RES_KEY) {
    }
    held.clear();
    waiting.clear();
  }

  void Push(const uint8_t* bytes, size_t n, std::vector<pc::PcKey>& keys) {
    if (n == 0) return;
    waiting.append(reinterpret_cast<const char*>(bytes), n);
    if (skipping) {  // up to the sequence's final byte
      size_t end = 0;
      while (end < waiting.size() && !IsFinal(waiting[end])) ++end;
      if (end == waiting.size()) {
        waiting.clear();
        return;
      }
      skipping = false;
      waiting.erase(0, end + 1);
      if (waiting.empty()) return;
    }
    csiUnfinished = false;
    if (DropsAMisreadSequence(keys)) return;
    // A CSI sequence reaches the library whole, once its final byte has
    // come, so that it is read alike however the reads cut it.
    if (csiUnfinished) return;
    std::string p = Pending();
    if (BeginsAKeyString(p) || (p[0] == kEsc && BeginsAKeyString(p.substr(1)))) return;
    GiveWaiting(keys);
  }

  static bool IsFinal(char c) { return c >= 0x40 && c <= 0x7E; }

  static bool IsIntermediate(char c) { return c >= 0x20 && c <= 0x2F; }
  static bool IsPrivate(char c) { return c >= 0x3C && c <= 0x3F; }  // < = > ?
  bool IsAKeyString(const std::string& p) const {
    return std::find(loaded.begin(), loaded.end(), p) != loaded.end();
  }

  // A CSI sequence that the library misreads is dropped whole, before the
  // library sees it: one with a number of more than kMaxDigits digits
  // (its arithmetic wraps round), one with an intermediate byte before its
  // final byte (it reads beyond its tables there: ESC [ , C crashed it),
  // and one with a private parameter byte (ESC [ = 5 ~ came out as PgUp).
  // No key has any of them: they are reports and mouse data, which mean
  // nothing here. rxvt's keys that end in "$" are key strings of the
  // description and are left to it.
  bool DropsAMisreadSequence(std::vector<pc::PcKey>& keys) {
    // The CSI sequence under way: the last ESC [ of what is pending. What
    // stands before it is left unfinished by it and goes with it.
    std::string p = Pending();
    size_t csi = p.rfind("\x1b[");
    if (csi == std::string::npos) return false;
    size_t at = csi + 1;
    size_t run = 0, end = at + 1;
    bool misread = false;
    for (; end < p.size() && !IsFinal(p[end]); ++end) {
      run = p[end] >= '0' && p[end] <= '9' ? run + 1 : 0;
      if (run > kMaxDigits) misread = true;
      if (IsIntermediate(p[end]) || IsPrivate(p[end])) {
        if (IsAKeyString(p.substr(at - 1, end - at + 2))) return false;
        misread = true;
      }
    }
    if (!misread) {
      csiUnfinished = end == p.size();
      return false;
    }
    std::string rest = end < p.size() ? p.substr(end + 1) : std::string();
    Discard();
    skipping = end == p.size();
    Push(reinterpret_cast<const uint8_t*>(rest.data()), rest.size(), keys);
    return true;
  }

  void GiveWaiting(std::vector<pc::PcKey>& keys) {
    std::string w;
    w.swap(waiting);
    Give(reinterpret_cast<const uint8_t*>(w.data()), w.size(), keys);
  }

  void Give(const uint8_t* bytes, size_t n, std::vector<pc::PcKey>& keys) {
    while (n > 0) {
      size_t took = termkey_push_bytes(tk, reinterpret_cast<const char*>(bytes), n);
      if (took == static_cast<size_t>(-1)) took = 0;  // full
      held.append(reinterpret_cast<const char*>(bytes), took);
      bytes += took;
      n -= took;
      Drain(keys);
      if (took == 0) Discard();  // one sequence as long as the whole buffer
    }
  }

  // The bytes that need a look before the library sees them: Esc, which
  // cuts short a sequence; BEL, which ends an OSC string as ST does; and
  // the bytes that cannot start a character, dropped alone where they would.
  void Feed(const uint8_t* bytes, size_t n, std::vector<pc::PcKey>& keys) {
    size_t from = 0;
    for (size_t i = 0; i < n; ++i) {
      uint8_t b = bytes[i];
      if (b != kEsc && b != kBell && !CannotStartACharacter(b)) continue;
      Push(bytes + from, i - from, keys);
      from = i + 1;
      if (b == kEsc) {
        skipping = false;
        if (InSequence()) Discard();
        Push(&b, 1, keys);
      } else if (b == kBell && InOsc()) {
        static const uint8_t kStringEnd[] = {kEsc, '\\'};
        Push(kStringEnd, 2, keys);
      } else if (b == kBell || InEscapeString() || (b <= 0xBF && InUtf8Character())) {
        Push(&b, 1, keys);
      } else if (InUtf8Character()) {
        Discard();  // a character cut short: its lead goes with the byte that cut it
      }
    }
    Push(bytes + from, n - from, keys);
  }

  void Timeout(std::vector<pc::PcKey>& keys) {
    skipping = false;
    GiveWaiting(keys);
    TermKeyKey key;
    bool first = true;
    while (!held.empty() && termkey_getkey_force(tk, &key) == TERMKEY_RES_KEY) {
      Account();
      // Esc and [ O P or ] with more after them: a sequence left unfinished.
      bool introducer = key.type == TERMKEY_TYPE_UNICODE && (key.modifiers & TERMKEY_KEYMOD_ALT) &&
                        std::strchr("[OP]", static_cast<int>(key.code.codepoint)) != nullptr;
      if (first && introducer && !held.empty()) break;
      first = false;
      Emit(key, keys);
    }
    Discard();
  }
};

KeyDecoder::KeyDecoder(const char* terminal) : library_(new KeyLibrary) {
  const char* name = terminal ? terminal : std::getenv("TERM");
  if (!name || !*name) name = "dumb";
  KeyLibrary& lib = *library_;
  lib.LoadExtras(name);
  const int flags = TERMKEY_FLAG_UTF8 | TERMKEY_FLAG_NOTERMIOS | TERMKEY_FLAG_NOSTART;
  lib.tk = termkey_new_abstract(name, flags);
  lib.plain = termkey_new_abstract("dumb", flags & ~TERMKEY_FLAG_NOSTART);
  if (!lib.tk || !lib.plain) std::abort();  // only when memory runs out
  termkey_hook_terminfo_getstr(lib.tk, KeyLibrary::Terminfo, &lib);
  termkey_set_buffer_size(lib.tk, kBufferSize);
  termkey_start(lib.tk);
}

KeyDecoder::~KeyDecoder() = default;

void KeyDecoder::Feed(const uint8_t* bytes, size_t n, std::vector<pc::PcKey>& keys) {
  library_->Feed(bytes, n, keys);
}

void KeyDecoder::Timeout(std::vector<pc::PcKey>& keys) { library_->Timeout(keys); }

bool KeyDecoder::pending() const {
  return !library_->held.empty() || !library_->waiting.empty() || library_->skipping;
}

std::vector<pc::PcKey> DecodeKeys(const std::string& bytes, const char* terminal) {
  KeyDecoder decoder(terminal);
  std::vector<pc::PcKey> keys;
  decoder.Feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), keys);
  decoder.Timeout(keys);
  return keys;
}

}  // namespace zn::posix
