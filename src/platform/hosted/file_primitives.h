// The file calls of a hosted machine's system, below the DOS file services.
//
// `HostedMachine` keeps DOS's handle table and positions; a system gives it
// these few calls on host paths and native handles. Each reports what DOS
// would: done, one of DOS's error classes (from the system's one table of
// its own error codes), or a critical error with the driver's code, which
// the program's critical-error handler answers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "runtime/platform.h"

namespace zn::hosted {

struct FileOutcome {
  enum class Kind : uint8_t { Done, Class, Critical };
  Kind kind = Kind::Done;
  DosError error = DosError::None;  // the class, when kind is Class
  uint8_t criticalCode = 0;         // a `critical::` driver code, when kind is Critical
  uint32_t systemCode = 0;          // the system's own code of a failure (errno, GetLastError)
  // The extended error DOS reports beside the class, when it is another
  // (access denied for want of a directory entry); None: the class itself.
  DosError extended = DosError::None;

  static FileOutcome Done() { return FileOutcome{}; }
  static FileOutcome Class(DosError error, uint32_t systemCode = 0) {
    return FileOutcome{Kind::Class, error, 0, systemCode};
  }
  static FileOutcome Class(DosError error, DosError extended) {
    return FileOutcome{Kind::Class, error, 0, 0, extended};
  }
  static FileOutcome Critical(uint8_t code, uint32_t systemCode = 0) {
    return FileOutcome{Kind::Critical, DosError::GeneralFailure, code, systemCode};
  }
  bool ok() const { return kind == Kind::Done; }
};

// A file the system has open: its native handle (a descriptor, a HANDLE).
struct NativeFile {
  intptr_t handle = -1;
  // Opened for reading only because the medium is write-protected: a write
  // is the critical error DOS gives.
  bool writeProtected = false;
};

// Why the restore's copy did not happen, as the copy command reports it.
enum class CopyFailure : uint8_t {
  None,
  NotFound,      // the source is not there
  AccessDenied,  // the source or the target refuses (a read-only file, a folder)
  ReadFault,     // the source failed to read whole (a damaged CD or image)
  DiskFull,      // no room for the new content
  Failed,        // anything else the system refused
};

// The new content of a file, written piece by piece while it is read
// elsewhere, and only then put in place: the restore's write. Until
// `Commit` has succeeded the file the user has is untouched; an object
// that is dropped without it leaves nothing behind.
class NewContent {
 public:
  virtual ~NewContent() = default;
  // Adds bytes behind those appended before.
  virtual CopyFailure Append(const uint8_t* bytes, size_t count) = 0;
  // Makes what was appended the whole content of the file, keeping the file
  // the user has (its links, owner and mode); the object is spent.
  virtual CopyFailure Commit() = 0;
};

class FilePrimitives {
 public:
  virtual ~FilePrimitives() = default;

  // Opens the regular file at `host`. Anything else named like a file (a
  // folder, a device, a FIFO) is refused as access denied, without waiting.
  // With `ownerNamed` (a file of the game folder), so is a file whose name
  // someone else than its owner may have made (host_owners.h's
  // `NamedByAnother`, asked of what was opened), with a line for after the
  // end.
  virtual FileOutcome Open(const std::string& host, FileAccess access, bool ownerNamed,
                           NativeFile& file) = 0;
  // Creates the file at `host` for reading and writing, or truncates the
  // one there is (DOS's create).
  virtual FileOutcome Create(const std::string& host, NativeFile& file) = 0;
  // Creates the file at `host` for reading and writing; it must not exist,
  // not even as a link (FileExists). Where the system has them, the new file
  // takes the owner, group and mode of the open file `model` (-1: none) as
  // far as the user may give them. Where it can, the system lets a run that
  // ends before the close leave nothing of it (it has no name until then,
  // or is deleted with its last handle), and holds it against other runs
  // while it is open (temporary_names.h).
  virtual FileOutcome CreateNew(const std::string& host, intptr_t model, NativeFile& file) = 0;
  // Gives the file `from` the name `to` in the same folder; FileExists when
  // `to` is there: it never replaces a file.
  virtual FileOutcome RenameNew(const std::string& from, const std::string& to) = 0;
  // Removes the file at `host` (not what a link points to).
  virtual FileOutcome Remove(const std::string& host) = 0;
  // Removes the file at `host` when it is a leftover of a run cut off (the
  // rule of temporary_names.h); with `sweep`, also the leftovers of the
  // restore's temporary names in its folder.
  virtual void RemoveLeftover(const std::string& host, bool sweep) = 0;
  // Puts what the system holds of the open file on the disk.
  virtual FileOutcome Commit(intptr_t handle) = 0;
  virtual FileOutcome Close(intptr_t handle) = 0;
  // Closes a file at the run's end, before its own close: a new file then
  // leaves nothing where it has no name yet (CreateNew).
  virtual void Drop(intptr_t handle) { Close(handle); }
  // Writes `count` bytes at `offset`; a full disk is a short write, no error.
  virtual FileOutcome WriteAt(intptr_t handle, uint64_t offset, const uint8_t* bytes,
                              uint16_t count, uint16_t& written) = 0;
  // Reads at most `count` bytes at `offset`; fewer only at the file's end.
  virtual FileOutcome ReadAt(intptr_t handle, uint64_t offset, uint8_t* bytes, uint16_t count,
                             uint16_t& read) = 0;
  virtual FileOutcome Size(intptr_t handle, uint64_t& size) = 0;
  // Whether the open file `handle` is still the file that `host` names
  // (links followed), and has a name at all: another program may have
  // renamed another file over it, or removed it, since it was opened.
  virtual bool HoldsName(intptr_t handle, const std::string& host) = 0;
  // Begins new content for `target` (created when it does not exist); null
  // with the reason when it cannot be had (a target that is no regular
  // file is refused without waiting, and with `ownerNamed` one as `Open`
  // refuses it).
  virtual std::unique_ptr<NewContent> BeginReplace(const std::string& target, bool ownerNamed,
                                                   CopyFailure& failure) = 0;
};

}  // namespace zn::hosted
