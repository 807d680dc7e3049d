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
// `ReplaceFileContent` is the restore's write: all new bytes in hand, it
// writes them into a temporary file beside the file and lets `ReplaceFileW`
// put it in the file's place, which keeps the file's attributes, its ACL and
// its other streams; where that cannot keep the file (more than one hard
// link, a folder that refuses the new file, a file that cannot be removed),
// the bytes go over the old file in place, after the room for them was
// reserved. A failure on the way leaves the old file whole. While the
// temporary file is written it is marked for deletion, so a run that is
// killed leaves nothing; a leftover of the fixed name is removed by the next
// replace in that folder.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "platform/hosted/host_os.h"
#include "platform/windows/win_errors.h"
#include "runtime/platform.h"

namespace zn::windows {

using NativeHandle = void*;  // a HANDLE

using hosted::os::Utf8Of;
using hosted::os::WideOf;

// The outcome of a call: no error, or what the table made of Windows' code.
struct FileOutcome {
  WindowsError answer{WindowsError::Kind::Class, DosError::None, 0};
  uint32_t code = 0;  // Windows' own, 0 when it went well
  bool ok() const { return code == 0; }
};

struct OpenedFile {
  NativeHandle handle = nullptr;
  // Opened for reading only because the medium is write-protected: a write
  // is the critical error DOS gives.
  bool writeProtected = false;
};

FileOutcome OpenExisting(const std::string& path, FileAccess access, OpenedFile& file);
// Creates the file, or truncates the one there is (DOS's create).
FileOutcome CreateOrTruncate(const std::string& path, OpenedFile& file);
FileOutcome CloseFile(NativeHandle handle);
// Writes at `offset`; on a full disk it stops short and reports no error.
FileOutcome WriteAt(NativeHandle handle, uint64_t offset, const uint8_t* bytes, uint32_t count,
                    uint32_t& written);
// Reads at `offset`; fewer bytes than asked only at the file's end.
FileOutcome ReadAt(NativeHandle handle, uint64_t offset, uint8_t* bytes, uint32_t count,
                   uint32_t& read);
FileOutcome FileSize(NativeHandle handle, uint64_t& size);

// Reads the whole of a file on a disk (hosted/host_os.h); false unless every
// byte was read.
bool ReadWholeFile(const std::string& path, std::vector<char>& bytes);

extern const char kTemporaryName[];  // in the folder of the file replaced

// Makes `bytes` the whole content of `target`, creating it when it does not
// exist; false when that could not be done, with the old file whole.
bool ReplaceFileContent(const std::string& target, const std::vector<char>& bytes);

// Removes the temporary file of a replace under way (from the console's
// close handler).
void RemoveTemporaryFile();

// "X:\" for a drive letter (either case) that the system has, else empty.
std::string DriveRoot(char letter);

}  // namespace zn::windows
