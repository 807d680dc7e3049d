// The restore's write: new content for the data file, keeping the file the
// user has (hosted/file_primitives.h: `NewContent`).
//
// The new bytes are written, as they come, into a temporary file that has no
// name while it is written (O_TMPFILE, where the system has it). Where it
// can, that file lies beside the file, takes the old file's owner, group and
// mode and then replaces it in one rename, after which the folder is
// synced: a failure on the way leaves the old file whole, and a restore that
// reported success survives a power cut. Where a rename would not keep the
// file (more than one hard link, a folder the user may not write into, an
// owner that cannot be given to a new file), the temporary file lies in
// TMPDIR (or /tmp) and its bytes are then written over the old file in
// place, after the disk has been asked for the room. The in-place write
// is not cut short by TERM, INT, HUP or QUIT (held until it is done); in case
// it is cut short all the same (KILL, a power cut), a marker of a fixed name
// for that file stays in the user's state folder until a later restore has
// completed, and `IncompleteRestore` tells it. A symbolic link is followed:
// the file it points to gets the content, the link stays a link.
//
// The temporary file beside the target is made, named and renamed through
// its folder's descriptor, and gets its fixed name only for the rename. While it has a name, the
// fatal-signal handler removes it
// (`RemoveTemporaryFile`), and a leftover of a run that was killed outright
// is removed by the next replace in that folder.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/hosted/file_primitives.h"

namespace zn::posix {

using hosted::CopyFailure;
using hosted::NewContent;

extern const char kTemporaryName[];  // in the folder of the file replaced

// Begins new content for `target` (see the header's paragraph); null with
// the reason when it cannot be had. A `target` that is no regular file (a
// folder, a FIFO, a device) is refused without waiting.
std::unique_ptr<NewContent> BeginReplace(const std::string& target, CopyFailure& failure);

// Whether an in-place write into `file` was cut off, so that the file holds
// neither its old content nor its new one.
bool IncompleteRestore(const std::string& file);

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
  // Creates one in `folder` that never gets a name (a unique name, removed
  // at once, where the system has no unnamed files).
  bool CreateUnnamed(const std::string& folder);
  int fd() const { return fd_; }
  // Gives it the fixed name; from now on the signal handler removes it.
  bool Name();
  // Renames it over `target` (a file of its folder) and syncs the folder;
  // it is gone either way. The system's error when it failed, else 0.
  int RenameOver(const std::string& target);
  void Discard();

 private:
  int fd_ = -1;
  int folder_ = -1;     // the folder it lies in (openat, linkat, renameat there)
  bool named_ = false;  // it has the fixed name in its folder
};

}  // namespace zn::posix
