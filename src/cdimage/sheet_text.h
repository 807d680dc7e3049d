// What the descriptor readers (disc_sheets.h) share: the bounds of a disc,
// a sector's layout, and the reading of a text sheet: read whole (at most
// kMaxSheetBytes, a UTF-8 byte-order mark dropped), split into lines (LF,
// CR LF or a CR alone), its words and numbers read with a bounded number of
// digits, so that no sum or product of them made by a reader can overflow
// 64 bits.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/ascii.h"
#include "cdimage/byte_source.h"
#include "cdimage/data_track.h"

namespace zn::cdimage::sheet {

constexpr unsigned kMaxTracks = 99;
constexpr uint32_t kRaw = 2352;

// How a track's sectors hold their data: the sector's size, the offset of
// its 2048 data bytes, and whether it is a data track at all.
struct SectorLayout {
  uint32_t size;
  uint32_t offset;
  bool data;
};

// Sets `why` and gives false, for `return Fail(why, "...")`.
bool Fail(std::string& why, std::string text);

inline bool SameWord(std::string_view a, std::string_view b) { return ascii::EqualFolded(a, b); }

inline bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view Trim(std::string_view s);

// The whole sheet, when it is at most kMaxSheetBytes; `noun` names it in `why`.
bool ReadWhole(const ByteSource& sheet, const char* noun, std::string& text, std::string& why);

// Splits `text` into lines at LF, CR LF or a CR alone (an old Mac's sheet).
// Calls `line(number, text)` until it returns false; returns whether all
// lines were taken.
template <typename Each>
bool EachLine(const std::string& text, Each line) {
  size_t at = 0, number = 1;
  while (at < text.size()) {
    size_t end = text.find_first_of("\r\n", at);
    if (end == std::string::npos) end = text.size();
    std::string_view s(text.data() + at, end - at);
    if (!line(number, s)) return false;
    at = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    ++number;
  }
  return true;
}

// An unsigned decimal of 1 to `maxDigits` digits (at most 15, so that it
// stays below 10^15).
bool Decimal(std::string_view s, size_t maxDigits, uint64_t& value);

// "mm:ss:ff" (minutes of up to 9 digits, seconds below 60, frames below 75)
// as frames.
bool Msf(std::string_view s, uint64_t& frames);

// The track file's name, checked by ConfinedName and given with '/'.
bool TakeName(const std::string& name, const char* noun, DataTrack& track, std::string& why);

}  // namespace zn::cdimage::sheet
