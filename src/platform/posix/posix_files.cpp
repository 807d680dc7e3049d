// The POSIX system's file calls under the hosted machine's DOS files
// (hosted/file_primitives.h): errno as DOS's error classes, in one table.
//
// Only regular files are opened: a folder, a FIFO or a device named like a
// file is refused without waiting (opened without blocking, and what was
// opened is checked again, since the name may have changed hands). On a
// read-only file system a file opens for reading as on a write-protected
// disk: the open succeeds, a write is the critical error. The restore's
// write is replace_file.h.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/posix_machine.h"
#include "platform/posix/replace_file.h"

namespace zn::posix {
namespace {

using hosted::FileOutcome;
using hosted::NativeFile;

struct ErrnoClass {
  int error;
  DosError dos;
};

// errno onto DOS's error classes. Errors that DOS reports as critical (a
// read-only file system, an I/O error, a missing device) are answered in
// OutcomeOf; a full disk is a short write.
constexpr ErrnoClass kErrnoClasses[] = {
    {ENOENT, DosError::FileNotFound},       {ENOTDIR, DosError::PathNotFound},
    {ENAMETOOLONG, DosError::PathNotFound}, {ELOOP, DosError::PathNotFound},
    {EACCES, DosError::AccessDenied},       {EPERM, DosError::AccessDenied},
    {EISDIR, DosError::AccessDenied},       {EEXIST, DosError::AccessDenied},
    {EMFILE, DosError::NoFreeHandle},       {ENFILE, DosError::NoFreeHandle},
    {EBUSY, DosError::SharingViolation},    {ETXTBSY, DosError::SharingViolation},
    {EAGAIN, DosError::LockViolation},      {ENOMEM, DosError::InsufficientMemory},
    {EBADF, DosError::InvalidHandle},       {EINVAL, DosError::InvalidAccess},
};

FileOutcome OutcomeOf(int error) {
  const uint32_t code = static_cast<uint32_t>(error);
  if (error == EROFS) return FileOutcome::Critical(critical::kWriteProtected, code);
  if (error == EIO) return FileOutcome::Critical(critical::kGeneralFailure, code);
  if (error == ENXIO || error == ENODEV) return FileOutcome::Critical(critical::kNotReady, code);
  for (const ErrnoClass& e : kErrnoClasses) {
    if (e.error == error) return FileOutcome::Class(e.dos, code);
  }
  return FileOutcome::Class(DosError::GeneralFailure, code);
}

int Fd(intptr_t handle) { return static_cast<int>(handle); }

class Files final : public hosted::FilePrimitives {
 public:
  FileOutcome Open(const std::string& host, FileAccess access, NativeFile& file) override {
    struct stat st;
    if (stat(host.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
      return FileOutcome::Class(DosError::AccessDenied);
    int flags = access == FileAccess::ReadOnly    ? O_RDONLY
                : access == FileAccess::WriteOnly ? O_WRONLY
                                                  : O_RDWR;
    flags |= O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    bool writeProtected = false;
    int fd = open(host.c_str(), flags);
    if (fd < 0 && errno == EROFS) {
      // As on a write-protected disk: the open succeeds, the write is refused.
      fd = open(host.c_str(), (flags & ~O_ACCMODE) | O_RDONLY);
      writeProtected = fd >= 0;
    }
    if (fd < 0) return OutcomeOf(errno);
    // What was opened is checked again: the name may have changed hands.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      close(fd);
      return FileOutcome::Class(DosError::AccessDenied);
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    file = NativeFile{fd, writeProtected};
    return FileOutcome::Done();
  }

  FileOutcome Create(const std::string& host, NativeFile& file) override {
    int fd = open(host.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) return OutcomeOf(errno);
    file = NativeFile{fd, false};
    return FileOutcome::Done();
  }

  FileOutcome Close(intptr_t handle) override {
    if (close(Fd(handle)) != 0 && errno != EINTR) return OutcomeOf(errno);
    return FileOutcome::Done();
  }

  FileOutcome WriteAt(intptr_t handle, uint64_t offset, const uint8_t* bytes, uint16_t count,
                      uint16_t& written) override {
    uint16_t done = 0;
    while (done < count) {
      ssize_t w = pwrite(Fd(handle), bytes + done, count - done, static_cast<off_t>(offset + done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) {
        // A full disk is a short write; the rest are DOS's errors.
        if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG) break;
        return OutcomeOf(errno);
      }
      if (w == 0) break;
      done = static_cast<uint16_t>(done + w);
    }
    written = done;
    return FileOutcome::Done();
  }

  FileOutcome ReadAt(intptr_t handle, uint64_t offset, uint8_t* bytes, uint16_t count,
                     uint16_t& read) override {
    uint16_t done = 0;
    while (done < count) {
      ssize_t r = pread(Fd(handle), bytes + done, count - done, static_cast<off_t>(offset + done));
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return OutcomeOf(errno);
      if (r == 0) break;  // the file's end
      done = static_cast<uint16_t>(done + r);
    }
    read = done;
    return FileOutcome::Done();
  }

  FileOutcome Size(intptr_t handle, uint64_t& size) override {
    struct stat st;
    if (fstat(Fd(handle), &st) != 0) return OutcomeOf(errno);
    size = static_cast<uint64_t>(st.st_size);
    return FileOutcome::Done();
  }

  std::unique_ptr<hosted::NewContent> BeginReplace(const std::string& target,
                                                   hosted::CopyFailure& failure) override {
    return posix::BeginReplace(target, failure);
  }
};

}  // namespace

std::unique_ptr<hosted::FilePrimitives> PosixFiles() { return std::make_unique<Files>(); }

}  // namespace zn::posix
