// The file calls of a hosted machine's system, below the DOS file services.
//
// `HostedMachine` keeps DOS's handle table and positions; a system gives it
// these few calls on host paths and native handles. Each reports what DOS
// would: done, one of DOS's error classes (from the system's one table of
// its own error codes), or a critical error with the driver's code, which
// the program's critical-error handler answers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/platform.h"

namespace zn::hosted {

struct FileOutcome {
  enum class Kind : uint8_t { Done, Class, Critical };
  Kind kind = Kind::Done;
  DosError error = DosError::None;  // the class, when kind is Class
  uint8_t criticalCode = 0;         // a `critical::` driver code, when kind is Critical

  static FileOutcome Done() { return FileOutcome{}; }
  static FileOutcome Class(DosError error) { return FileOutcome{Kind::Class, error, 0}; }
  static FileOutcome Critical(uint8_t code) {
    return FileOutcome{Kind::Critical, DosError::GeneralFailure, code};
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

class FilePrimitives {
 public:
  virtual ~FilePrimitives() = default;

  // Opens the regular file at `host`. Anything else named like a file (a
  // folder, a device, a FIFO) is refused as access denied, without waiting.
  virtual FileOutcome Open(const std::string& host, FileAccess access, NativeFile& file) = 0;
  // Creates the file at `host` for reading and writing, or truncates the
  // one there is (DOS's create).
  virtual FileOutcome Create(const std::string& host, NativeFile& file) = 0;
  virtual FileOutcome Close(intptr_t handle) = 0;
  // Writes `count` bytes at `offset`; a full disk is a short write, no error.
  virtual FileOutcome WriteAt(intptr_t handle, uint64_t offset, const uint8_t* bytes,
                              uint16_t count, uint16_t& written) = 0;
  // Reads at most `count` bytes at `offset`; fewer only at the file's end.
  virtual FileOutcome ReadAt(intptr_t handle, uint64_t offset, uint8_t* bytes, uint16_t count,
                             uint16_t& read) = 0;
  virtual FileOutcome Size(intptr_t handle, uint64_t& size) = 0;
  // The restore's write: makes `bytes` the whole content of `target`,
  // creating it when it does not exist, keeping the file the user has; false
  // when that could not be done, with the old file whole.
  virtual bool Replace(const std::string& target, const std::vector<uint8_t>& bytes) = 0;
};

}  // namespace zn::hosted
