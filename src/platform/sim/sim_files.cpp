// The simulated PC's DOS files: DOS paths over the folders mounted as
// drives, and the faults a test injects.
//
// A drive letter is a host folder (`MountDrive`); a path is "X:\" and its
// components, each found by the hosted machines' one rule (host_folder.h).
// Only regular files are opened. Files are host files, at most handles 5 to
// 19; a fault of `FileFaults` answers an open, a create, a write or a close
// as DOS would, with its error class or a critical error.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "base/ascii.h"
#include "platform/hosted/host_folder.h"
#include "platform/sim/sim_machine.h"

namespace zn::sim {

DosError SimMachine::Resolve(const std::string& dosPath, std::string& host, bool& exists) const {
  exists = false;
  char letter;
  std::string rest;
  if (!hosted::SplitDrive(dosPath, letter, rest)) return DosError::PathNotFound;
  auto drive = drives_.find(static_cast<uint8_t>(letter - 'A'));
  if (drive == drives_.end()) return DosError::PathNotFound;
  DosError e = hosted::ResolveBelow(drive->second, rest, host);
  exists = e == DosError::None;
  return e;
}

std::string SimMachine::HostPath(const std::string& dosName) const {
  std::string dir = directories_.count(currentDrive_) ? directories_.at(currentDrive_) : "";
  std::string path = std::string(1, static_cast<char>('A' + currentDrive_)) + ":\\" + dir;
  if (!dir.empty()) path += "\\";
  path += hosted::UpperCase(dosName);
  std::string host;
  bool exists;
  Resolve(path, host, exists);
  return exists ? host : std::string();
}

DosResult SimMachine::OpenFile(const char* path, FileAccess access) {
  bool onDrive = faults.criticalDrive == 0 || path[0] == faults.criticalDrive;
  if (faults.driveNotReady && onDrive) return Critical(true, critical::kNotReady);
  if (faults.unknownUnit && onDrive) return Critical(true, critical::kUnknownUnit);
  if (faults.unknownMedium && onDrive) return Critical(true, critical::kUnknownMedium);
  std::string host;
  bool exists;
  DosError e = Resolve(path, host, exists);
  if (!exists) return Fail(e == DosError::None ? DosError::FileNotFound : e);
  struct stat st;
  if (stat(host.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return Fail(DosError::AccessDenied);
  if (faults.sharingViolation) return Fail(DosError::AccessDenied, DosError::SharingViolation);
  std::string name = hosted::UpperCase(host.substr(host.rfind('/') + 1));
  auto standing = faults.standings.find(name);
  if (standing != faults.standings.end() && standing->second == FileStanding::Refused)
    return Fail(DosError::AccessDenied);
  if (access != FileAccess::ReadOnly && faults.readOnly.count(name))
    return Fail(DosError::AccessDenied);
  int flags = access == FileAccess::ReadOnly    ? O_RDONLY
              : access == FileAccess::WriteOnly ? O_WRONLY
                                                : O_RDWR;
  int fd = open(host.c_str(), flags);
  if (fd < 0) return Fail(DosError::AccessDenied);
  uint16_t handle = 5;
  while (handles_.count(handle)) ++handle;
  if (handle > 19) {
    close(fd);
    return Fail(DosError::NoFreeHandle);
  }
  handles_[handle] = HostFile{fd, access, name};
  return DosResult{DosError::None, handle};
}

FileStanding SimMachine::StandingOf(const char* path) {
  std::string host;
  bool exists;
  Resolve(path, host, exists);
  if (!exists) return FileStanding::Trusted;
  auto standing = faults.standings.find(hosted::UpperCase(host.substr(host.rfind('/') + 1)));
  return standing == faults.standings.end() ? FileStanding::Trusted : standing->second;
}

DosResult SimMachine::CreateFile(const char* path) {
  if (faults.writeProtected) return Critical(true, critical::kWriteProtected);
  if (faults.createRefusal != DosError::None)
    return Fail(DosError::AccessDenied, faults.createRefusal);
  std::string host;
  bool exists;
  DosError e = Resolve(path, host, exists);
  if (e == DosError::PathNotFound) return Fail(e);
  int fd = open(host.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return Fail(DosError::AccessDenied);
  uint16_t handle = 5;
  while (handles_.count(handle)) ++handle;
  handles_[handle] =
      HostFile{fd, FileAccess::ReadWrite, hosted::UpperCase(host.substr(host.rfind('/') + 1))};
  return DosResult{DosError::None, handle};
}

DosResult SimMachine::CreateNewFile(const char* path, uint16_t) {
  // DOS keeps no owner or mode: the model file has nothing to give.
  if (faults.writeProtected) return Critical(true, critical::kWriteProtected);
  if (faults.createRefusal != DosError::None)
    return Fail(DosError::AccessDenied, faults.createRefusal);
  std::string host;
  bool exists;
  DosError e = Resolve(path, host, exists);
  if (exists) return Fail(DosError::FileExists);
  if (e == DosError::PathNotFound) return Fail(e);
  int fd = open(host.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0644);
  if (fd < 0) return Fail(errno == EEXIST ? DosError::FileExists : DosError::AccessDenied);
  uint16_t handle = 5;
  while (handles_.count(handle)) ++handle;
  handles_[handle] =
      HostFile{fd, FileAccess::ReadWrite, hosted::UpperCase(host.substr(host.rfind('/') + 1))};
  return DosResult{DosError::None, handle};
}

DosResult SimMachine::RenameFile(const char* from, const char* to) {
  if (faults.renameFails) return Fail(DosError::AccessDenied);
  std::string source, target;
  bool sourceExists, targetExists;
  DosError e = Resolve(from, source, sourceExists);
  if (!sourceExists) return Fail(e);
  e = Resolve(to, target, targetExists);
  if (targetExists) return Fail(DosError::AccessDenied);  // DOS never replaces
  if (e == DosError::PathNotFound || ascii::Upper(from[0]) != ascii::Upper(to[0]))
    return Fail(DosError::PathNotFound);
  if (rename(source.c_str(), target.c_str()) != 0) return Fail(DosError::AccessDenied);
  return DosResult{DosError::None, 0};
}

DosResult SimMachine::DeleteFile(const char* path) {
  std::string host;
  bool exists;
  DosError e = Resolve(path, host, exists);
  if (!exists) return Fail(e);
  struct stat st;
  if (lstat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return Fail(DosError::AccessDenied);
  if (unlink(host.c_str()) != 0) return Fail(DosError::AccessDenied);
  // The room it took is free again.
  if (faults.diskFreeBytes >= 0) faults.diskFreeBytes += st.st_size;
  return DosResult{DosError::None, 0};
}

DosResult SimMachine::CommitFile(uint16_t handle) {
  if (!handles_.count(handle)) return Fail(DosError::InvalidHandle);
  ++commits_;
  return DosResult{DosError::None, 0};
}

DosResult SimMachine::CloseHandle(uint16_t handle) {
  auto it = handles_.find(handle);
  if (it == handles_.end()) return Fail(DosError::InvalidHandle);
  close(it->second.fd);
  handles_.erase(it);
  if (faults.closeCritical) return Critical(true, critical::kNotReady);
  if (faults.closeFails) return Fail(DosError::InvalidHandle);
  return DosResult{DosError::None, 0};
}

DosResult SimMachine::SeekFromStart(uint16_t handle, uint32_t offset) {
  auto it = handles_.find(handle);
  if (it == handles_.end()) return Fail(DosError::InvalidHandle);
  if (lseek(it->second.fd, static_cast<off_t>(offset), SEEK_SET) < 0)
    return Fail(DosError::SeekError);
  return DosResult{DosError::None, 0};
}

DosResult SimMachine::SeekToEnd(uint16_t handle, uint32_t& size) {
  auto it = handles_.find(handle);
  if (it == handles_.end()) return Fail(DosError::InvalidHandle);
  off_t end = lseek(it->second.fd, 0, SEEK_END);
  if (end < 0) return Fail(DosError::SeekError);
  size = static_cast<uint32_t>(end);
  return DosResult{DosError::None, 0};
}

DosResult SimMachine::CurrentDirectory(uint8_t drive, char* buffer) {
  if (!drives_.count(drive)) return Fail(DosError::InvalidDrive);
  std::string dir = directories_.count(drive) ? directories_.at(drive) : "";
  size_t n = std::min<size_t>(dir.size(), 64);
  dir.copy(buffer, n);
  buffer[n] = 0;
  return DosResult{DosError::None, 0};
}

}  // namespace zn::sim
