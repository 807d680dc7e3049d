// Windows files as a DOS program uses them.
//
// Paths are UTF-8 here and UTF-16 at the system (`WideOf`), so every name
// the file system has can be reached. A file is opened as DOS's
// compatibility mode allows: others may go on reading and writing it, and a
// program that holds it without sharing refuses the open with a sharing
// violation. Only files on a disk are opened: a folder, a device name (CON,
// NUL, COM1) or a pipe named like a file is refused as access denied,
// without waiting. A write that finds the disk full is a short write, as on
// DOS. Every failure is answered through the one table of win_errors.h.
//
// `BeginReplace` is the restore's write (hosted/file_primitives.h:
// `NewContent`): the new bytes go, as they come, into a temporary file,
// which is marked for deletion while it is written, so that a run that is
// killed, or content that is dropped, leaves nothing. Where the file has one
// link, or none yet, that file lies beside it and `ReplaceFileW` puts it in
// the file's place, which keeps the file's attributes, its ACL and its other
// streams. Where a new file would not keep it (more than one hard link) or
// the folder refuses the temporary file, the temporary file lies in the
// user's temp folder and its bytes are written over the old file in place,
// once the room for them has been asked for. A failure before that last
// step leaves the old file whole. The write in place holds the console's
// close until it is done, and is marked as on POSIX
// (hosted/restore_marker.h), so that a run cut off all the same is told
// by the next. Bytes move in pieces of at most 1 MiB, whatever the file's
// size. The temporary file beside the file has a name of its own
// (hosted/temporary_names.h, made with CREATE_NEW) and is held open without
// sharing; while that name stands without the mark (from the mark's end to
// the replace) the console's close handler removes it
// (`RemoveTemporaryFile`), and a leftover is removed by a later run in that
// folder by the hosted systems' one rule (`hosted::IsLeftover`). A file
// made with `CreateExclusive` can be marked for deletion likewise (the
// patch's backup while it is written). Every path is held while it is opened (host_os.h's `HeldPath`):
// another user's reparse point on it is not followed. The write in place
// goes into the file the name holds when it is done: one that another file
// took the name of since it was opened (its volume and index no longer the
// name's, or no link left) is let go and the name's file opened again, a
// few times at most, and the name must hold it after the write; after the
// replace the name must hold the new file. Otherwise the copy has failed.
#pragma once

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/hosted/file_primitives.h"
#include "platform/hosted/host_os.h"
#include "platform/windows/win_errors.h"
#include "runtime/platform.h"

namespace zn::windows {

using NativeHandle = void*;  // a HANDLE

using hosted::CopyFailure;
using hosted::NewContent;
using hosted::os::Utf8Of;
using hosted::os::WideOf;

// The outcome of a call (the hosted layer's one type): done, or what the
// table made of Windows' code, with the code itself in `systemCode`.
using hosted::FileOutcome;

struct OpenedFile {
  NativeHandle handle = nullptr;
  // Opened for reading only because the medium is write-protected: a write
  // is the critical error DOS gives.
  bool writeProtected = false;
};

FileOutcome OpenExisting(const std::string& path, FileAccess access, OpenedFile& file);
// Creates the file, or truncates the one there is (DOS's create).
FileOutcome CreateOrTruncate(const std::string& path, OpenedFile& file);
// Creates a file that must not exist (FileExists when the name is taken).
// Its owner and ACL are what the folder gives a new file, as Windows does.
FileOutcome CreateExclusive(const std::string& path, OpenedFile& file);
// Renames within a folder, never over a file (FileExists).
FileOutcome RenameExclusive(const std::string& from, const std::string& to);
FileOutcome RemoveFile(const std::string& path);
FileOutcome FlushFile(NativeHandle handle);
FileOutcome CloseFile(NativeHandle handle);
// Writes at `offset`; on a full disk it stops short and reports no error.
FileOutcome WriteAt(NativeHandle handle, uint64_t offset, const uint8_t* bytes, uint32_t count,
                    uint32_t& written);
// Reads at `offset`; fewer bytes than asked only at the file's end.
FileOutcome ReadAt(NativeHandle handle, uint64_t offset, uint8_t* bytes, uint32_t count,
                   uint32_t& read);
FileOutcome FileSize(NativeHandle handle, uint64_t& size);
// Whether the open file is still the one `path` names (its links followed)
// and has a link: its volume's serial number and its index there the same.
bool HoldsName(NativeHandle handle, const std::string& path);

// Marks an open file (opened with DELETE access) for deletion when its
// last handle closes, or takes the mark back; false where the file system
// cannot.
bool MarkForDeletion(NativeHandle handle, bool on);
// Removes the file at `path` when it is a leftover by the rule of
// hosted/temporary_names.h; true when it went.
bool RemoveIfLeftover(const std::string& path);
// Removes the leftovers of the restore's temporary names in `folder` (a
// path that ends in its separator).
void RemoveLeftovers(const std::wstring& folder);

// Begins new content for `target` (created when it does not exist); null
// with the reason when it cannot be had. The old file must open for
// writing: a read-only file, a folder, a device, or a file that another
// program holds without sharing is refused here.
std::unique_ptr<NewContent> BeginReplace(const std::string& target, CopyFailure& failure);

// What the restore's copy reports for one of Windows' codes (0: none).
CopyFailure CopyFailureOf(uint32_t code);

// Removes the temporary file of a replace under way (from the console's
// close handler), once a write in place under way is done.
void RemoveTemporaryFile();

// "X:\" for a drive letter (either case) that the system has, else empty.
std::string DriveRoot(char letter);

}  // namespace zn::windows
