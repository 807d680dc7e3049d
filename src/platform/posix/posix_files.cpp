// The POSIX system's file calls under the hosted machine's DOS files
// (hosted/file_primitives.h): errno as DOS's error classes, in one table.
//
// Only regular files are opened: a folder, a FIFO or a device named like a
// file is refused without waiting (opened without blocking, and what was
// opened is checked again, since the name may have changed hands). Every
// open walks its path as host_os.h's `OpenFollowingOwnLinks` does: a
// symbolic link is followed only where its owner could have gone. On a
// read-only file system a file opens for reading as on a write-protected
// disk: the open succeeds, a write is the critical error. A new file (the
// patch's backup while it is written) has no name until it is closed, where
// the file system has unnamed files: a run killed meanwhile leaves nothing;
// elsewhere it is locked while open (hosted/temporary_names.h). The
// restore's write is replace_file.h.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <string>

#include "platform/hosted/host_os.h"
#include "platform/hosted/host_owners.h"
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

// A regular file opened through the links its owners could follow
// (host_os.h), without waiting.
hosted::os::GuardedOpen Guarded(const std::string& host, int flags, bool keepFolder) {
  return hosted::os::OpenFollowingOwnLinks(host, flags, 0, true, keepFolder);
}

// An open refused: what is no regular file (a folder, a FIFO, a device) as
// access denied, anything else by the table.
FileOutcome NotOpened(int error) {
  if (error == EISDIR || error == hosted::os::kNotRegular)
    return FileOutcome::Class(DosError::AccessDenied);
  return OutcomeOf(error);
}

mode_t NewFileMode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// rename(2) that never replaces: the system's own form where it has one,
// else a hard link and the old name's removal (which fails on a name that
// exists), else, on a file system without hard links, a look first.
int RenameNoReplace(const std::string& from, const std::string& to) {
#if defined(__linux__) && defined(SYS_renameat2)
  if (syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 1u /* NOREPLACE */) == 0)
    return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
#elif defined(__APPLE__) && defined(RENAME_EXCL)
  return renamex_np(from.c_str(), to.c_str(), RENAME_EXCL);
#endif
  if (link(from.c_str(), to.c_str()) == 0) {
    unlink(from.c_str());
    return 0;
  }
  if (errno != EPERM && errno != EOPNOTSUPP && errno != EXDEV && errno != EMLINK) return -1;
  struct stat st;
  if (lstat(to.c_str(), &st) == 0) {
    errno = EEXIST;
    return -1;
  }
  return rename(from.c_str(), to.c_str());
}

// The path through which a descriptor's file can be given a name.
std::string ProcPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// A new file in the folder of `host` that has no name yet, where the
// system has such files and can name one later; else -1.
int CreateUnnamed(const std::string& host) {
#ifdef O_TMPFILE
  size_t slash = host.find_last_of('/');
  std::string folder = slash == std::string::npos ? "." : host.substr(0, slash + 1);
  int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  if (access(ProcPath(fd).c_str(), F_OK) == 0) return fd;
  close(fd);  // no /proc: it could never be named
#else
  (void)host;
#endif
  return -1;
}

class Files final : public hosted::FilePrimitives {
 public:
  FileOutcome Open(const std::string& host, FileAccess access, bool ownerNamed,
                   NativeFile& file) override {
    int flags = access == FileAccess::ReadOnly    ? O_RDONLY
                : access == FileAccess::WriteOnly ? O_WRONLY
                                                  : O_RDWR;
    bool writeProtected = false;
    hosted::os::GuardedOpen opened = Guarded(host, flags | O_NONBLOCK, ownerNamed);
    if (opened.fd < 0 && opened.error == EROFS) {
      // As on a write-protected disk: the open succeeds, the write is refused.
      opened = Guarded(host, O_RDONLY | O_NONBLOCK, ownerNamed);
      writeProtected = opened.fd >= 0;
    }
    if (opened.fd < 0) {
      if (opened.folder >= 0) close(opened.folder);
      return NotOpened(opened.error);
    }
    int fd = opened.fd;
    if (ownerNamed && opened.folder >= 0) {
      int folder = opened.folder;
      bool another = NamedByAnother(host, fd, folder);
      close(folder);
      if (another) {
        close(fd);
        return FileOutcome::Class(DosError::AccessDenied, EACCES);
      }
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    file = NativeFile{fd, writeProtected};
    return FileOutcome::Done();
  }

  FileOutcome Create(const std::string& host, NativeFile& file) override {
    hosted::os::GuardedOpen opened =
        hosted::os::OpenFollowingOwnLinks(host, O_RDWR | O_CREAT | O_TRUNC, 0666, false);
    if (opened.fd < 0) return OutcomeOf(opened.error);
    file = NativeFile{opened.fd, false};
    return FileOutcome::Done();
  }

  FileOutcome CreateNew(const std::string& host, intptr_t model, NativeFile& file) override {
    // Never through a link, never over a file: a name of its own, which
    // the file takes at its close where it can have none until then.
    struct stat there;
    if (lstat(host.c_str(), &there) == 0) return FileOutcome::Class(DosError::FileExists, EEXIST);
    int fd = CreateUnnamed(host);
    if (fd >= 0) {
      unnamed_[fd] = host;
    } else {
      fd = open(host.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
      if (fd < 0) {
        if (errno == EEXIST) return FileOutcome::Class(DosError::FileExists, EEXIST);
        return OutcomeOf(errno);
      }
      // Held while it is open, so that no other run takes it for a leftover.
      (void)(flock(fd, LOCK_EX | LOCK_NB) == 0);
    }
    // The model's owner and group where the user may give them (root; a
    // group the user is in), its permissions in any case, without set-id
    // bits; a refusal leaves the file the user's own, private.
    mode_t mode = NewFileMode();
    struct stat like;
    if (model >= 0 && fstat(Fd(model), &like) == 0) {
      if (fchown(fd, like.st_uid, like.st_gid) != 0)
        (void)(fchown(fd, static_cast<uid_t>(-1), like.st_gid) == 0);
      mode = like.st_mode & 0777;
    }
    (void)(fchmod(fd, mode) == 0);
    file = NativeFile{fd, false};
    return FileOutcome::Done();
  }

  FileOutcome RenameNew(const std::string& from, const std::string& to) override {
    if (RenameNoReplace(from, to) != 0) {
      if (errno == EEXIST) return FileOutcome::Class(DosError::FileExists, EEXIST);
      return OutcomeOf(errno);
    }
    return FileOutcome::Done();
  }

  FileOutcome Remove(const std::string& host) override {
    struct stat st;
    if (lstat(host.c_str(), &st) != 0) return OutcomeOf(errno);
    if (!S_ISREG(st.st_mode)) return FileOutcome::Class(DosError::AccessDenied);
    if (unlink(host.c_str()) != 0) return OutcomeOf(errno);
    return FileOutcome::Done();
  }

  FileOutcome Commit(intptr_t handle) override {
    if (fsync(Fd(handle)) != 0 && errno != EINVAL && errno != EROFS) return OutcomeOf(errno);
    return FileOutcome::Done();
  }

  FileOutcome Close(intptr_t handle) override {
    FileOutcome named = FileOutcome::Done();
    auto it = unnamed_.find(Fd(handle));
    if (it != unnamed_.end()) {
      // Its name now, whole: a name taken meanwhile is not taken from its file.
      if (linkat(AT_FDCWD, ProcPath(it->first).c_str(), AT_FDCWD, it->second.c_str(),
                 AT_SYMLINK_FOLLOW) != 0)
        named = errno == EEXIST ? FileOutcome::Class(DosError::FileExists, EEXIST)
                                : OutcomeOf(errno);
      unnamed_.erase(it);
    }
    if (close(Fd(handle)) != 0 && errno != EINTR && named.ok()) return OutcomeOf(errno);
    return named;
  }

  void Drop(intptr_t handle) override {
    unnamed_.erase(Fd(handle));  // never named: it is gone with its descriptor
    close(Fd(handle));
  }

  void RemoveLeftover(const std::string& host, bool sweep) override {
    size_t slash = host.find_last_of('/');
    std::string folderPath = slash == std::string::npos ? "." : host.substr(0, slash + 1);
    int folder = open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return;
    RemoveIfLeftover(folder, host.c_str() + (slash == std::string::npos ? 0 : slash + 1));
    if (sweep) RemoveLeftovers(folder);
    close(folder);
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

  bool HoldsName(intptr_t handle, const std::string& host) override {
    struct stat open, named;
    return fstat(Fd(handle), &open) == 0 && open.st_nlink > 0 && stat(host.c_str(), &named) == 0 &&
           open.st_dev == named.st_dev && open.st_ino == named.st_ino;
  }

  std::unique_ptr<hosted::NewContent> BeginReplace(const std::string& target, bool ownerNamed,
                                                   hosted::CopyFailure& failure) override {
    return posix::BeginReplace(target, ownerNamed, failure);
  }

 private:
  std::map<int, std::string> unnamed_;  // new files without a name yet: the name they take
};

}  // namespace

std::unique_ptr<hosted::FilePrimitives> PosixFiles() { return std::make_unique<Files>(); }

}  // namespace zn::posix
