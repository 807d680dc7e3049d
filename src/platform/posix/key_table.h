// The terminal's keys by the names it gives them, as named PC keys.
//
// A terminal names a key by a character it sends (a control character, a
// UTF-8 character), by the final byte and parameters of a CSI or SS3
// sequence, or by a key string of its terminfo description, whose
// capability names this table reads. Each is turned here into the key of the
// PC keyboard with the shift keys held (pc/keys.h, whose table says what the
// keyboard sends for it); a name the PC has no key for gives `Key::None`.
// key_table.cpp lists every name it knows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/pc/keys.h"

namespace zn::posix {

// A key capability of terminfo and the key it names.
struct KeyCapability {
  std::string name;  // the short name: kcuu1, kLFT5, kf12 ...
  pc::NamedKey key;
};

// The capabilities that name keys. Where two give one string, the first in
// this list names its key.
std::vector<KeyCapability> KeyCapabilities();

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
