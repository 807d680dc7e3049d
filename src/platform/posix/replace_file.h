// The restore's write: new content for the data file, keeping the file the
// user has (hosted/file_primitives.h: `NewContent`).
//
// The file is reached as every file is (host_os.h's `OpenFollowingOwnLinks`:
// a symbolic link only where its owner could have gone); a link stays a
// link, and the file it leads to gets the content. The new bytes are
// written, as they come, into a temporary file that has no name while it is
// written (O_TMPFILE, where the file system has it). Where it can, that file
// lies beside the file, in the folder the walk reached, takes the old
// file's owner, group and mode and then replaces it in one rename, after
// which the folder is synced, and a sync that fails is reported: a failure
// on the way leaves the old file whole, and a restore that reported success
// survives a power cut. Where a rename would not keep the file (more than
// one hard link, a folder the user may not write into, an owner that cannot
// be given to a new file), the temporary file lies in TMPDIR (or /tmp) and
// its bytes are then written over the old file in place, after the disk has
// been asked for the room. The in-place write is not cut short by TERM, INT,
// HUP or QUIT (held until it is done); in case it is cut short all the same
// (KILL, a power cut), the marker of hosted/restore_marker.h tells.
//
// What is replaced is the file the name holds when the content is put in
// place: a file that another program renamed something over, or removed,
// since it was opened (it has no link left, or the name holds another) is
// let go and the name's file opened again (a few times at most, else the
// copy fails); after the rename or the write in place the name must hold
// the file that was written, or the copy has failed.
//
// A temporary file beside the target has a name only for its rename, or,
// where the file system has no unnamed files, from the start: a name of its
// own (hosted/temporary_names.h), made with O_EXCL, and locked (flock) for
// as long as its run holds it. No run removes or renames another's: while
// it has a name, the fatal-signal handler removes it
// (`RemoveTemporaryFile`), and a leftover of a run that was killed outright
// is removed by a later run in that folder by the hosted systems' one rule
// (`hosted::IsLeftover`).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/hosted/file_primitives.h"

namespace zn::posix {

using hosted::CopyFailure;
using hosted::NewContent;

// Removes the file `name` of the folder `folder` (a descriptor) when it is
// a leftover by the rule of hosted/temporary_names.h; true when it went.
bool RemoveIfLeftover(int folder, const char* name);
// Removes the leftovers of the restore's temporary names in `folder`.
void RemoveLeftovers(int folder);

// Begins new content for `target` (see the header's paragraph); null with
// the reason when it cannot be had. A `target` that is no regular file (a
// folder, a FIFO, a device) is refused without waiting; with `ownerNamed`,
// so is one whose name someone else than its owner may have made
// (`NamedByAnother` of what was opened), with a line for after the end.
std::unique_ptr<NewContent> BeginReplace(const std::string& target, bool ownerNamed,
                                         CopyFailure& failure);

// Whether the open file `fd`, reached as `shown`, has a name in the folder
// `folder` that someone else than its owner may have made; then a line for
// after the end says so.
bool NamedByAnother(const std::string& shown, int fd, int folder);

// Removes the temporary file if it has a name now. Async-signal-safe.
void RemoveTemporaryFile();

// A temporary file in a folder, until it replaces a file or is discarded.
class TemporaryFile {
 public:
  TemporaryFile() = default;
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() { Discard(); }

  // Creates it in the folder `folder` (a descriptor, which stays the
  // caller's), unnamed where the system can, else under a name of its own,
  // once the leftovers that no run holds are gone; false when the folder
  // refuses.
  bool Create(int folder);
  // Creates one in the folder `path` that never gets a name (a unique name,
  // removed at once, where the system has no unnamed files).
  bool CreateUnnamed(const std::string& path);
  int fd() const { return fd_; }
  // Gives it a name of its own; from now on the signal handler removes it.
  bool Name();
  // Renames it over `name` (an entry of its folder) and syncs the folder;
  // it is gone either way. The system's error when either failed, else 0
  // (`renamed` tells whether the rename was done).
  int RenameOver(const std::string& name, bool& renamed);
  void Discard();

 private:
  int fd_ = -1;
  int folder_ = -1;   // the folder it lies in (openat, linkat, renameat there)
  std::string name_;  // its name there while it has one
};

}  // namespace zn::posix
