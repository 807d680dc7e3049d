// Code page 437 and Unicode: the glyph of every byte, UTF-8 both ways.
#pragma once

#include <cstdint>
#include <string>

namespace zn::hosted {

// The glyph of a byte as the PC's screen shows it (0x01-0x1F and 0x7F have
// pictures; 0x00 shows as a blank).
char32_t GlyphOf(uint8_t byte);

// Appends a code point as UTF-8.
void AppendUtf8(std::string& out, char32_t c);

// A byte as text in a file or a terminal stream: control codes stay
// themselves, bytes from 0x80 on become their characters in UTF-8.
void AppendText(std::string& out, uint8_t byte);

// The code page 437 byte of a character beyond ASCII, or -1.
int Cp437Of(char32_t c);

// The length of the UTF-8 sequence that starts with `lead`, 1 for ASCII and
// for bytes that cannot start one.
int Utf8Length(uint8_t lead);

// Decodes one UTF-8 sequence of `n` bytes; -1 when it is malformed.
long DecodeUtf8(const uint8_t* bytes, int n);

}  // namespace zn::hosted
