// The POSIX machine's files: DOS paths over host folders and CD images,
// errno as DOS's error classes, and the restore's copy.
//
// Drive C: is the current folder; another drive letter stands for the folder
// or CD image that the source lookup names (drive_source.h). On a folder,
// files are host files. Every component of a path is matched without regard
// to case by the hosted machines' one rule (host_folder.h), so "LOCAL.MIX"
// reaches "local.mix" and a file is never created beside one that differs in
// case. Only regular files are opened: a folder, a FIFO or a device named
// like a file is refused without waiting. On an image, as on a CD, every file
// is read-only: it opens for reading, with the size that the image's
// directory records (the run-time measures files, it never reads them), and
// an open for writing or a create is refused. The restore's copy reads the
// drive's source whole, whatever it is, and writes through replace_file.h.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/hosted/host_folder.h"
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

std::shared_ptr<const CdSource> PosixMachine::DriveOf(const std::string& dosPath,
                                                      std::string& rest) const {
  char letter;
  if (!hosted::SplitDrive(dosPath, letter, rest)) return nullptr;
  return drives_.SourceOf(letter, rest);
}

DosError PosixMachine::Resolve(const char* dosPath, std::string& host, bool& exists) const {
  exists = false;
  std::string rest;
  std::shared_ptr<const CdSource> drive = DriveOf(dosPath, rest);
  if (!drive || drive->kind() != CdSource::Kind::Folder) return DosError::PathNotFound;
  DosError e = hosted::ResolveBelow(drive->path(), rest, host);
  exists = e == DosError::None;
  return e;
}

uint16_t PosixMachine::NewHandle(HostFile file) {
  uint16_t handle = 5;
  while (files_.count(handle)) ++handle;
  files_.emplace(handle, std::move(file));
  return handle;
}

DosResult PosixMachine::OpenOnImage(const CdSource& image, const std::string& rest,
                                    FileAccess access) {
  // As on a CD: every file is read-only, and a write is refused at the open.
  std::optional<uint64_t> size = image.Size(hosted::PathComponents(rest));
  if (!size) return Fail(DosError::FileNotFound);
  if (access != FileAccess::ReadOnly) return Fail(DosError::AccessDenied);
  return DosResult{DosError::None, NewHandle(HostFile{-1, access, false, 0, *size})};
}

DosResult PosixMachine::OpenFile(const char* path, FileAccess access) {
  std::string rest;
  std::shared_ptr<const CdSource> drive = DriveOf(path, rest);
  if (drive && drive->kind() != CdSource::Kind::Folder) return OpenOnImage(*drive, rest, access);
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
  return DosResult{DosError::None, NewHandle(HostFile{fd, access, writeProtected, 0, 0})};
}

DosResult PosixMachine::CreateFile(const char* path) {
  std::string rest;
  std::shared_ptr<const CdSource> drive = DriveOf(path, rest);
  if (drive && drive->kind() != CdSource::Kind::Folder) return Fail(DosError::AccessDenied);
  std::string host;
  bool exists;
  DosError e = Resolve(path, host, exists);
  if (e == DosError::PathNotFound) return Fail(e);
  int fd = open(host.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) return FailErrno(errno);
  return DosResult{DosError::None, NewHandle(HostFile{fd, FileAccess::ReadWrite, false, 0, 0})};
}

DosResult PosixMachine::CloseHandle(uint16_t handle) {
  auto it = files_.find(handle);
  if (it == files_.end()) return Fail(DosError::InvalidHandle);
  int fd = it->second.fd;
  files_.erase(it);
  if (fd >= 0 && close(fd) != 0 && errno != EINTR) return FailErrno(errno);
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
  long long length = static_cast<long long>(it->second.imageSize);
  struct stat st;
  if (it->second.fd >= 0) {
    if (fstat(it->second.fd, &st) != 0) return FailErrno(errno);
    length = st.st_size;
  }
  size = static_cast<uint32_t>(length > 0xFFFFFFFFLL ? 0xFFFFFFFFLL : length);
  it->second.position = size;
  return DosResult{DosError::None, 0};
}

bool PosixMachine::CopyIntoCurrentFolder(const std::string& dosSource) {
  // "d:\install\local.mix": the drive's source, then the components, found
  // by the same rule as the file services find them, in whatever case.
  std::string rest;
  std::shared_ptr<const CdSource> drive = DriveOf(dosSource, rest);
  CdPath path = hosted::PathComponents(rest);
  if (!drive || path.empty()) return false;
  // All of it first: a CD that fails to read leaves the old file whole.
  std::optional<std::vector<uint8_t>> bytes = drive->ReadWhole(path);
  if (!bytes) return false;

  // The target: the file of that name here, found as every name is; a new
  // one gets the name in lower case.
  std::string name = path.back(), target;
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (hosted::ResolveBelow(".", name, target) != DosError::None) target = "./" + name;
  return ReplaceFileContent(target, *bytes);
}

}  // namespace zn::posix
