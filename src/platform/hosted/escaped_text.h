// Strings from outside (file names, a sheet's strings, paths, variables)
// as the program prints them: as text, never as terminal commands.
//
// One rule for every such string, as `ls -b` shows names: a control byte
// (0x00-0x1F, 0x7F), a C1 control (U+0080-U+009F, which a terminal may
// take for ESC and a letter) and a byte that is no part of well-formed
// UTF-8 (a lone continuation byte, an overlong form, a surrogate, beyond
// U+10FFFF, a sequence cut short) are written as \xNN, each of its bytes;
// everything else stands as it is. The rule is idempotent: escaped text
// escapes to itself, so a line may pass through it more than once.
#pragma once

#include <string>
#include <string_view>

namespace zn::hosted {

std::string EscapedText(std::string_view text);

}  // namespace zn::hosted
