// The terminal's keys by the names it gives them, as named PC keys.
//
// A terminal names a key by a character it sends (a control character, a
// UTF-8 character), by the final byte and parameters of a CSI or SS3
// sequence, or by a key string of its terminfo description, whose
// capability names this table reads. Each is turned here into the key of the
// PC keyboard with the shift keys held (pc/keys.h, whose table says what the
// keyboard sends for it); a name the PC has no key for gives `Key::None`.
// key_table.cpp lists every name it knows.
//
// `KeyTable` is one terminal's: its key strings, read once from its terminfo
// description, and the one lookup that gives a finished sequence its key.
// A table is never changed once read, so that decoders may share it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/pc/keys.h"

namespace zn::posix {

// The longest key string of a terminal that is read (xterm's longest is 7
// bytes).
constexpr size_t kLongestKeyString = 16;
// The CSI parameters kept: more than any key has (two).
constexpr size_t kParameters = 4;

// How the bytes of a sequence so far stand to the terminal's key strings.
struct KeyStringMatch {
  int whole = -1;              // the key string they are, or -1
  bool more = false;           // a longer key string begins with them
  uint16_t first = 0, end = 0;  // the key strings they begin (or are), in the table's order
  bool any() const { return first < end; }
};

// A sequence as the key decoder's grammar took it in: Esc, the byte after
// it, and what followed.
struct Sequence {
  uint8_t introducer = 0;                 // the byte after the Esc ([ O P ] X ^ _ or another)
  uint8_t final = 0;                      // the final byte with which the grammar ended it
  bool marked = false;                    // a private marker or an intermediate byte: no CSI form
  uint8_t count = 0;                      // CSI parameters begun (to 255)
  uint16_t parameters[kParameters] = {};  // the first of them (0 where empty)
  uint8_t length = 0;                     // its bytes so far, the Esc included (to 255)
  KeyStringMatch keyString;               // how they stand to the terminal's key strings
};

// A key capability of terminfo and the key it names.
struct KeyCapability {
  std::string name;  // the short name: kcuu1, kLFT5, kf12 ...
  pc::NamedKey key;
};

// The capabilities that name keys. Where two give one string, the first in
// this list names its key.
std::vector<KeyCapability> KeyCapabilities();

class KeyTable {
 public:
  // The table of `terminal` (a terminfo name; none: TERM's, or dumb's),
  // read aside from the description that curses may be using; an unknown
  // terminal's has no key strings.
  static std::shared_ptr<const KeyTable> Read(const char* terminal = nullptr);

  // How an Esc alone stands to the key strings (each begins with one) ...
  KeyStringMatch Begin() const;
  // ... and bytes that stood as `match` with `b` after them, at `at`.
  KeyStringMatch Extend(const KeyStringMatch& match, size_t at, uint8_t b) const;
  // The key of a finished sequence: the key string its bytes are, or else
  // the key of its form (CSI by its final byte and parameters, SS3 by its
  // final byte, Esc and a byte as Alt with that byte's key).
  pc::NamedKey KeyOf(const Sequence& sequence) const;
  // The key of a byte the terminal sends alone: its Backspace byte (0x7F or
  // 0x08, as its description says), or the byte's character ...
  pc::NamedKey KeyOfByte(uint8_t b) const;
  // ... and, for an ASCII byte, what the keyboard sends for it, worked out
  // when the table is read (the decoder asks it for nearly every byte).
  const pc::PcKey& PressOfByte(uint8_t b) const { return bytePresses_[b & 0x7F]; }

 private:
  struct KeyString {
    std::string bytes;
    pc::NamedKey key;
  };
  void Add(const char* bytes, const pc::NamedKey& key);

  std::vector<KeyString> strings_;  // sorted by their bytes, each beginning with Esc
  uint8_t backspace_ = 0x7F;
  pc::PcKey bytePresses_[128] = {};
};

// The key of a character the terminal sends: a control character (0x01 is
// Ctrl+A, 0x0D Enter, 0x7F Backspace), ASCII, or beyond ASCII its code page
// 437 byte.
pc::NamedKey KeyOfCharacter(char32_t c);

// The key of a CSI sequence without private or intermediate bytes, by its
// final byte and its `count` parameters (0 where a parameter is empty).
pc::NamedKey KeyOfCsi(uint8_t final, const uint16_t* parameters, int count);

// The key of an SS3 sequence (Esc, O and a final byte).
pc::NamedKey KeyOfSs3(uint8_t final);

}  // namespace zn::posix
