#include "platform/windows/console_cells.h"

#include "platform/hosted/cp437.h"
#include "runtime/bios_data.h"

namespace zn::windows {

ConsoleCursor ConsoleCursorOf(uint8_t shapeStart, uint8_t shapeEnd) {
  int start = shapeStart & 0x1F, end = shapeEnd & 0x1F;
  // A start after the end shows no cursor on EGA and VGA either.
  if ((shapeStart & bda::kCursorOff) || start > end) return ConsoleCursor{false, 1};
  int height = end > 7 ? 14 : 8;
  int lines = end - start + 1;
  int percent = (lines * 100 + height - 1) / height;
  return ConsoleCursor{true, static_cast<uint8_t>(percent > 100 ? 100 : percent)};
}

char16_t ConsoleCharacterOf(uint8_t byte) { return static_cast<char16_t>(hosted::GlyphOf(byte)); }

}  // namespace zn::windows
