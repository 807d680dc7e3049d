// Code page 437 and Unicode: the glyph of every byte, and a byte's text in
// UTF-8 (base/utf8.h writes and reads UTF-8).
#pragma once

#include <cstdint>
#include <string>

namespace zn::hosted {

// The glyph of a byte as the PC's screen shows it (0x01-0x1F and 0x7F have
// pictures; 0x00 shows as a blank).
char32_t GlyphOf(uint8_t byte);

// A byte as text in a file or a terminal stream: control codes stay
// themselves, bytes from 0x80 on become their characters in UTF-8.
void AppendText(std::string& out, uint8_t byte);

// The code page 437 byte of a character beyond ASCII, or -1.
int Cp437Of(char32_t c);

}  // namespace zn::hosted
