// The restore's write: new content for the data file, keeping the file the
// user has.
//
// The new bytes are all in memory before the file is touched. Where it can,
// the content goes into a temporary file beside the file, which takes the
// old file's owner, group and mode and then replaces it in one rename: a
// failure on the way leaves the old file whole. Where a rename would not
// keep the file (more than one hard link, a folder the user may not write
// into, an owner that cannot be given to a new file), the bytes are written
// over the old file in place, after the disk has been asked for the room. A
// symbolic link is followed: the file it points to gets the content, the
// link stays a link.
//
// The temporary file has no name while it is written, where the system
// can make such a file (O_TMPFILE); it gets its fixed name only for the
// rename. While it has a name, the fatal-signal handler removes it
// (`RemoveTemporaryFile`), and a leftover of a run that was killed outright
// is removed by the next replace in that folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zn::posix {

extern const char kTemporaryName[];  // in the folder of the file replaced

// Makes `bytes` the whole content of the file `target`, creating it when it
// does not exist; false when that could not be done. A `target` that is no
// regular file (a folder, a FIFO, a device) is refused without waiting.
bool ReplaceFileContent(const std::string& target, const std::vector<uint8_t>& bytes);

// Removes the temporary file if it has a name now. Async-signal-safe.
void RemoveTemporaryFile();

// A temporary file in a folder, until it replaces a file or is discarded.
class TemporaryFile {
 public:
  TemporaryFile() = default;
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() { Discard(); }

  // Creates it in `folder` (a leftover of the fixed name is removed first),
  // unnamed where the system can; false when the folder refuses.
  bool Create(const std::string& folder);
  int fd() const { return fd_; }
  // Gives it the fixed name; from now on the signal handler removes it.
  bool Name();
  // Renames it over `target`; it is gone either way.
  bool RenameOver(const std::string& target);
  void Discard();

 private:
  int fd_ = -1;
  std::string path_;  // the fixed name in its folder
  bool named_ = false;
};

}  // namespace zn::posix
