// The POSIX machine's files: DOS paths over host folders, errno as DOS's
// error classes, and the restore's copy.
//
// Drive C: is the current folder; another drive letter stands for the folder
// that the source lookup names (drive_source.h). Every component of a path is
// matched without regard to case by the hosted machines' one rule
// (host_folder.h), so "LOCAL.MIX" reaches "local.mix" and a file is never
// created beside one that differs in case. Only regular files are opened: a
// folder, a FIFO or a device named like a file is refused without waiting.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/host/host_folder.h"
#include "platform/posix/drive_source.h"
#include "platform/posix/posix_machine.h"
#include "platform/posix/replace_file.h"

namespace zn::posix {
namespace {

struct ErrnoClass {
  int error;
  DosError dos;
};

// errno onto DOS's error classes. Errors that DOS reports as critical (a
// read-only file system, an I/O error, a missing device) are answered in
// FailErrno; a full disk is a short write.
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

// Reads the whole of a regular file; false unless every byte it holds was
// read (a scratched or pulled CD).
bool ReadWholeFile(const std::string& path, std::vector<char>& bytes) {
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  size_t got = 0;
  if (ok) {
    bytes.resize(static_cast<size_t>(st.st_size));
    while (got < bytes.size()) {
      ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
  }
  close(fd);
  return ok && got == bytes.size();
}

}  // namespace

DosResult PosixMachine::FailErrno(int error) {
  if (error == EROFS) return Critical(true, critical::kWriteProtected);
  if (error == EIO) return Critical(true, critical::kGeneralFailure);
  if (error == ENXIO || error == ENODEV) return Critical(true, critical::kNotReady);
  for (const ErrnoClass& e : kErrnoClasses) {
    if (e.error == error) return Fail(e.dos);
  }
  return Fail(DosError::GeneralFailure);
}

DosError PosixMachine::Resolve(const char* dosPath, std::string& host, bool& exists) const {
  exists = false;
  std::string path = dosPath;
  if (path.size() < 3 || path[1] != ':') return DosError::PathNotFound;
  std::string folder = DriveFolder(path[0]);
  if (folder.empty()) return DosError::PathNotFound;
  DosError e = host::ResolveBelow(folder, path.substr(2), host);
  exists = e == DosError::None;
  return e;
}

DosResult PosixMachine::OpenFile(const char* path, FileAccess access) {
  std::string host;
  bool exists;
  DosError e = Resolve(path, host, exists);
  if (!exists) return Fail(e);
  struct stat st;
  if (stat(host.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return Fail(DosError::AccessDenied);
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
  if (fd < 0) return FailErrno(errno);
  // What was opened is checked again: the name may have changed hands.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return Fail(DosError::AccessDenied);
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  uint16_t handle = 5;
  while (files_.count(handle)) ++handle;
  files_[handle] = HostFile{fd, access, writeProtected, 0};
  return DosResult{DosError::None, handle};
}

DosResult PosixMachine::CreateFile(const char* path) {
  std::string host;
  bool exists;
  DosError e = Resolve(path, host, exists);
  if (e == DosError::PathNotFound) return Fail(e);
  int fd = open(host.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) return FailErrno(errno);
  uint16_t handle = 5;
  while (files_.count(handle)) ++handle;
  files_[handle] = HostFile{fd, FileAccess::ReadWrite, false, 0};
  return DosResult{DosError::None, handle};
}

DosResult PosixMachine::CloseHandle(uint16_t handle) {
  auto it = files_.find(handle);
  if (it == files_.end()) return Fail(DosError::InvalidHandle);
  int fd = it->second.fd;
  files_.erase(it);
  if (close(fd) != 0 && errno != EINTR) return FailErrno(errno);
  return DosResult{DosError::None, 0};
}

DosResult PosixMachine::SeekFromStart(uint16_t handle, uint32_t offset) {
  auto it = files_.find(handle);
  if (it == files_.end()) return Fail(DosError::InvalidHandle);
  it->second.position = offset;
  return DosResult{DosError::None, 0};
}

DosResult PosixMachine::SeekToEnd(uint16_t handle, uint32_t& size) {
  auto it = files_.find(handle);
  if (it == files_.end()) return Fail(DosError::InvalidHandle);
  struct stat st;
  if (fstat(it->second.fd, &st) != 0) return FailErrno(errno);
  size = static_cast<uint32_t>(st.st_size > 0xFFFFFFFFLL ? 0xFFFFFFFFLL : st.st_size);
  it->second.position = size;
  return DosResult{DosError::None, 0};
}

bool PosixMachine::CopyIntoCurrentFolder(const std::string& dosSource) {
  // "d:\install\local.mix": the drive's folder, then the components.
  if (dosSource.size() < 4 || dosSource[1] != ':') return false;
  std::string folder = DriveFolder(dosSource[0]), source;
  if (folder.empty() || host::ResolveBelow(folder, dosSource.substr(2), source) != DosError::None)
    return false;
  // All of it first: a CD that fails to read leaves the old file whole.
  std::vector<char> bytes;
  if (!ReadWholeFile(source, bytes)) return false;

  // The target: the file of that name here, found as every name is; a new
  // one gets the name in lower case.
  std::string name = dosSource.substr(dosSource.find_last_of("\\/") + 1), target;
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (host::ResolveBelow(".", name, target) != DosError::None) target = "./" + name;
  return ReplaceFileContent(target, bytes);
}

}  // namespace zn::posix
