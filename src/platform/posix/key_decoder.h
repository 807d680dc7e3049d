// Terminal bytes decoded into PC keys.
//
// Every key a terminal can send arrives as bytes: a character, a control
// byte, UTF-8, or an escape sequence (CSI and SS3, with xterm's modifier
// parameter). The decoder turns them, once, into the key the PC keyboard
// would have sent: its make code for the keyboard hook and the word the BIOS
// stores. A lone Esc is told apart from the start of a sequence by time: the
// caller calls `Timeout` when no further byte came within a short wait.
// Bytes that form no key are dropped, and never more than they: a byte that
// is not UTF-8 alone, a sequence that names no key whole.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/sim/keys.h"

namespace zn::posix {

class KeyDecoder {
 public:
  // Decodes what it can of the bytes so far into `keys`.
  void Feed(const uint8_t* bytes, size_t n, std::vector<sim::PcKey>& keys);
  // No byte came after a pending start: an Esc (or the bytes as they are).
  void Timeout(std::vector<sim::PcKey>& keys);
  // Bytes wait for what follows (the caller calls `Timeout` after a wait).
  bool pending() const { return !buffer_.empty() || discarding_; }

 private:
  // Decodes a complete unit at the start of the buffer; returns the bytes it
  // took, 0 when more bytes are needed.
  size_t DecodeOne(std::vector<sim::PcKey>& keys, bool final);
  // Skips the rest of a sequence too long to mean anything.
  size_t Discard();

  // The longest parameters of a sequence that can name a key, and the
  // largest number in them; longer or larger ones are dropped whole.
  static constexpr size_t kMaxParameterBytes = 32;
  static constexpr int kMaxNumber = 9999;

  std::string buffer_;
  bool discarding_ = false;
};

// One key decoded from a whole byte string (for tests).
std::vector<sim::PcKey> DecodeKeys(const std::string& bytes);

}  // namespace zn::posix
