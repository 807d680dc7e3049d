// Strings from outside (file names, a sheet's strings, paths, variables,
// a user's name) as the program prints them: as text, never as terminal
// commands, and never to be mistaken for one another.
//
// One rule for every such string: a control byte (0x00-0x1F, 0x7F), a C1
// control (U+0080-U+009F, which a terminal may take for ESC and a letter)
// and a byte that is no part of well-formed UTF-8 (a lone continuation
// byte, an overlong form, a surrogate, beyond U+10FFFF, a sequence cut
// short) are written as \xNN, each of its bytes, in lower-case hex; on
// POSIX, where a backslash is a character of a name, a backslash is
// written as \\, so that a name that holds the four characters \x1b reads
// apart from one that holds an ESC byte (on Windows it separates folders
// and stands as it is); everything else stands as it is. A string is
// escaped once, where it enters a line: the program's own words and its
// DOS paths (D:\INSTALL\LOCAL.MIX) are not escaped.
#pragma once

#include <string>
#include <string_view>

namespace zn::hosted {

std::string EscapedText(std::string_view text);

}  // namespace zn::hosted
