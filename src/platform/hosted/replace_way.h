// How the restore's new content takes the data file's place, decided once
// for every system (posix/replace_file.h, windows/win_files.h).
//
// A rename of a temporary file beside the file keeps the file the user has
// only when there is no file yet or it has one link; and only when the
// folder takes a new file and (on POSIX) the new file can be given the old
// one's owner. Otherwise the bytes are staged in the temporary folder and
// written over the file in place, which keeps its links, owner and mode;
// where there is no file to write into, nothing can be done.
#pragma once

#include <cstdint>
#include <optional>

namespace zn::hosted {

enum class ReplaceWay : uint8_t {
  Rename,   // staged beside the file, renamed over it
  InPlace,  // staged in the temporary folder, written over the file
};

// The way to try first for the file (`exists`, with `links` hard links).
inline ReplaceWay FirstWay(bool exists, uint32_t links) {
  return !exists || links == 1 ? ReplaceWay::Rename : ReplaceWay::InPlace;
}

// The way left when the rename cannot keep the file (the folder refused the
// temporary file, or its identity): in place, where there is a file.
inline std::optional<ReplaceWay> FallbackWay(bool exists) {
  if (exists) return ReplaceWay::InPlace;
  return std::nullopt;
}

}  // namespace zn::hosted
