// Terminal bytes decoded into PC keys.
//
// Every key a terminal can send arrives as bytes: a character, a control
// byte, UTF-8, or an escape sequence. A key library reads them as the
// terminal's own description (terminfo, for the terminal that TERM names)
// says, and knows the common forms beyond it (xterm's modifier parameter,
// rxvt's, mouse data and reports, DCS and OSC strings); key_table.cpp turns
// the key it names into the key the PC keyboard would have sent: its make
// code for the keyboard hook and the word the BIOS stores.
//
// A lone Esc is told apart from the start of a sequence by time: the caller
// calls `Timeout` when no further byte came within a short wait. Esc and a
// key within the wait is that key with Alt; after it, a lone Esc is Esc and
// a sequence left unfinished gives nothing. Bytes that form no key are
// dropped, and never more than they: a byte that is not UTF-8 alone, a
// sequence whole (also one with a number too long for any key), a sequence
// cut short by Esc up to that Esc.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/pc/keys.h"

namespace zn::posix {

struct KeyLibrary;

class KeyDecoder {
 public:
  // Decodes as `terminal` sends keys (a terminfo name); none: as TERM says.
  explicit KeyDecoder(const char* terminal = nullptr);
  ~KeyDecoder();
  KeyDecoder(const KeyDecoder&) = delete;
  KeyDecoder& operator=(const KeyDecoder&) = delete;

  // Decodes what it can of the bytes so far into `keys`.
  void Feed(const uint8_t* bytes, size_t n, std::vector<pc::PcKey>& keys);
  // No byte came after a pending start: an Esc (or nothing).
  void Timeout(std::vector<pc::PcKey>& keys);
  // Bytes wait for what follows (the caller calls `Timeout` after a wait).
  bool pending() const;

 private:
  std::unique_ptr<KeyLibrary> library_;
};

// The keys decoded from a whole byte string, the wait over at its end (for
// tests); `terminal` as for `KeyDecoder`.
std::vector<pc::PcKey> DecodeKeys(const std::string& bytes, const char* terminal = nullptr);

}  // namespace zn::posix
