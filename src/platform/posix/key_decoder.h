// Terminal bytes decoded into PC keys.
//
// Every key a terminal can send arrives as bytes: a character, a control
// byte, UTF-8, or an escape sequence. One state machine of the ECMA-48
// grammar, its states those of the DEC parser diagram, reads them in one
// pass, a byte at a time, and hands each finished sequence to the
// terminal's key table (key_table.h), whose one lookup gives it its key: by
// the terminal's own key strings (its terminfo description, read once into
// a table that decoders may share), else by its form (xterm's CSI and SS3
// sequences with the modifier parameter, the VT220's key numbers, rxvt's
// forms). key_table.h names the key, pc/keys.h says what the PC keyboard
// sends for it: its make code for the keyboard hook and the word the BIOS
// stores. Reports, mouse data and strings (DCS, OSC, SOS, PM, APC) give no
// key and are dropped whole.
//
// A lone Esc is told apart from the start of a sequence by time: the caller
// calls `Timeout` when no further byte came within a short wait. Esc and a
// key within the wait is that key with Alt; after it, a lone Esc is Esc, Esc
// and one byte that begins a sequence is Alt with that byte's key, and a
// sequence left unfinished gives nothing. Bytes that form no key are
// dropped, and never more than they: a byte that is not UTF-8 alone, a
// sequence whole (also one with a number too long for any key), a sequence
// cut short by Esc up to that Esc.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/pc/keys.h"
#include "platform/posix/key_table.h"

namespace zn::posix {

class KeyDecoder {
 public:
  // Decodes as `terminal` sends keys (a terminfo name); none: as TERM says.
  explicit KeyDecoder(const char* terminal = nullptr);
  // Decodes by a table read before (one terminal's, shared).
  explicit KeyDecoder(std::shared_ptr<const KeyTable> table);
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
  class Reader;  // key_decoder.cpp
  std::unique_ptr<Reader> reader_;
};

// The keys decoded from a whole byte string, the wait over at its end (for
// tests); `terminal` as for `KeyDecoder`.
std::vector<pc::PcKey> DecodeKeys(const std::string& bytes, const char* terminal = nullptr);
std::vector<pc::PcKey> DecodeKeys(const std::string& bytes,
                                  const std::shared_ptr<const KeyTable>& table);

}  // namespace zn::posix
