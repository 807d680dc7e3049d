// A decoded terminal key as the PC's enhanced keyboard gives it.
//
// The key library names what the terminal sent: a character, a function key
// or a named key, with Shift, Alt and Ctrl. `PcKeyOf` is the one table from
// that to the PC key: the bytes the keyboard sends and the word the BIOS
// stores (key_table.cpp lists every key it knows). A combination the PC
// keyboard has no code for gives no key.
#pragma once

#include <termkey.h>

#include "platform/pc/keys.h"

namespace zn::posix {

// The PC key of a decoded key; false when it gives none.
bool PcKeyOf(const TermKeyKey& key, pc::PcKey& pc);

}  // namespace zn::posix
