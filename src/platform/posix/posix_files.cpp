// The POSIX machine's files: DOS paths over host folders, errno as DOS's
// error classes, and the restore's copy.
//
// Drive C: is the current folder; another drive letter X names the folder of
// ZNPATCH_DRIVE_X, or else the first mounted CD file system. Every component
// of a path is matched without regard to case, so "LOCAL.MIX" reaches
// "local.mix" and a file is never created beside one that differs in case.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/posix/posix_machine.h"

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

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

bool IsFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The entry of `folder` named `name` without regard to case: the exact name
// first, else the first match in sorted order.
bool FindEntry(const std::string& folder, const std::string& name, std::string& found) {
  std::string exact = folder + "/" + name;
  if (access(exact.c_str(), F_OK) == 0) {
    found = exact;
    return true;
  }
  DIR* dir = opendir(folder.c_str());
  if (!dir) return false;
  std::string wanted = Upper(name), best;
  while (dirent* e = readdir(dir)) {
    std::string entry = e->d_name;
    if (entry == "." || entry == "..") continue;
    if (Upper(entry) == wanted && (best.empty() || entry < best)) best = entry;
  }
  closedir(dir);
  if (best.empty()) return false;
  found = folder + "/" + best;
  return true;
}

// Components of a DOS path behind "X:\".
std::vector<std::string> Components(const std::string& path) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : path) {
    if (c == '\\' || c == '/') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part.push_back(c);
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

// The mount point of the first CD file system that holds `relative`.
std::string FindCdHolding(const std::vector<std::string>& relative) {
  std::ifstream mounts("/proc/self/mounts");
  std::string line;
  while (std::getline(mounts, line)) {
    std::istringstream fields(line);
    std::string device, point, type;
    fields >> device >> point >> type;
    if (type != "iso9660" && type != "udf") continue;
    std::string folder = point, found;
    bool ok = true;
    for (const std::string& part : relative) {
      if (!FindEntry(folder, part, found)) {
        ok = false;
        break;
      }
      folder = found;
    }
    if (ok) return point;
  }
  return std::string();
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

std::string PosixMachine::DriveFolder(char letter) const {
  letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  if (letter == 'C') return ".";
  std::string variable = std::string("ZNPATCH_DRIVE_") + letter;
  const char* folder = getenv(variable.c_str());
  return folder && *folder ? folder : std::string();
}

DosError PosixMachine::Resolve(const char* dosPath, std::string& host, bool& exists) const {
  exists = false;
  std::string path = dosPath;
  if (path.size() < 3 || path[1] != ':') return DosError::PathNotFound;
  std::string folder = DriveFolder(path[0]);
  if (folder.empty()) return DosError::PathNotFound;
  std::vector<std::string> parts = Components(path.substr(2));
  for (size_t i = 0; i < parts.size(); ++i) {
    bool last = i + 1 == parts.size();
    std::string found;
    if (!FindEntry(folder, parts[i], found)) {
      if (!last) return DosError::PathNotFound;
      host = folder + "/" + parts[i];
      return DosError::FileNotFound;
    }
    if (!last && !IsFolder(found)) return DosError::PathNotFound;
    folder = found;
  }
  host = folder;
  exists = true;
  return DosError::None;
}

DosResult PosixMachine::OpenFile(const char* path, FileAccess access) {
  std::string host;
  bool exists;
  DosError e = Resolve(path, host, exists);
  if (!exists) return Fail(e);
  if (IsFolder(host)) return Fail(DosError::AccessDenied);
  int flags = access == FileAccess::ReadOnly    ? O_RDONLY
              : access == FileAccess::WriteOnly ? O_WRONLY
                                                : O_RDWR;
  bool writeProtected = false;
  int fd = open(host.c_str(), flags | O_CLOEXEC | O_NOCTTY);
  if (fd < 0 && errno == EROFS) {
    // As on a write-protected disk: the open succeeds, the write is refused.
    fd = open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    writeProtected = fd >= 0;
  }
  if (fd < 0) return FailErrno(errno);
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
  std::vector<std::string> parts = Components(dosSource.substr(2));
  if (parts.empty()) return false;
  std::string folder = DriveFolder(dosSource[0]);
  if (folder.empty() && std::toupper(static_cast<unsigned char>(dosSource[0])) != 'C')
    folder = FindCdHolding(parts);
  if (folder.empty()) return false;
  std::string source = folder;
  for (const std::string& part : parts) {
    std::string found;
    if (!FindEntry(source, part, found)) return false;
    source = found;
  }
  if (IsFolder(source)) return false;

  // The target: the file of that name here, found without regard to case.
  std::string target;
  struct stat old;
  bool replacing = FindEntry(".", parts.back(), target);
  if (replacing) {
    if (stat(target.c_str(), &old) != 0 || !S_ISREG(old.st_mode)) return false;
    if (access(target.c_str(), W_OK) != 0) return false;  // a read-only file stays
  } else {
    std::string name = parts.back();
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    target = "./" + name;
  }

  int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  std::string temporary = "./.znpatch-copy-XXXXXX";
  int out = mkstemp(&temporary[0]);
  if (out < 0) {
    close(in);
    return false;
  }
  bool ok = true;
  char buffer[1 << 16];
  for (;;) {
    ssize_t n = read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    for (ssize_t at = 0; at < n;) {
      ssize_t w = write(out, buffer + at, static_cast<size_t>(n - at));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        ok = false;
        break;
      }
      at += w;
    }
    if (!ok) break;
  }
  close(in);
  mode_t mode = replacing ? (old.st_mode & 07777) : 0644;
  if (ok) ok = fchmod(out, mode) == 0 && fsync(out) == 0;
  if (close(out) != 0) ok = false;
  if (ok) ok = rename(temporary.c_str(), target.c_str()) == 0;
  if (!ok) unlink(temporary.c_str());
  return ok;
}

}  // namespace zn::posix
