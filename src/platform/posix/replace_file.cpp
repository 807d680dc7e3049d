#include "platform/posix/replace_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zn::posix {

const char kTemporaryName[] = ".znpatch-restore.tmp";

namespace {

// The temporary file's path while it has a name, for the signal handler.
char g_temporaryPath[PATH_MAX];
volatile sig_atomic_t g_temporaryNamed = 0;

void NoteNamed(const std::string& path) {
  memcpy(g_temporaryPath, path.c_str(), path.size() + 1);
  g_temporaryNamed = 1;
}

bool WriteAll(int fd, const std::vector<uint8_t>& bytes) {
  size_t at = 0;
  while (at < bytes.size()) {
    size_t piece = std::min<size_t>(128 << 10, bytes.size() - at);
    ssize_t w = pwrite(fd, bytes.data() + at, piece, static_cast<off_t>(at));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    at += static_cast<size_t>(w);
  }
  return true;
}

// Writes the whole content over the open file: its identity (inode, links,
// owner, mode) stays.
bool WriteInPlace(int fd, const std::vector<uint8_t>& bytes) {
  off_t size = static_cast<off_t>(bytes.size());
#ifdef FALLOC_FL_KEEP_SIZE
  // The room first: on a full disk the old bytes then stay as they were.
  if (size > 0 && fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, size) != 0 &&
      (errno == ENOSPC || errno == EDQUOT || errno == EFBIG))
    return false;
#endif
  return WriteAll(fd, bytes) && ftruncate(fd, size) == 0 && fsync(fd) == 0;
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

mode_t NewFileMode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// Gives the new file the old one's owner, group and mode; false when the
// owner or group cannot be had.
bool TakeOverIdentity(int fd, const struct stat& old) {
  // Owner and group first: a change of owner clears the set-id bits.
  if (fchown(fd, old.st_uid, old.st_gid) != 0) {
    struct stat now;
    if (fstat(fd, &now) != 0 || now.st_uid != old.st_uid || now.st_gid != old.st_gid) return false;
  }
  return fchmod(fd, old.st_mode & 07777) == 0;
}

}  // namespace

void RemoveTemporaryFile() {
  if (g_temporaryNamed) unlink(g_temporaryPath);
  g_temporaryNamed = 0;
}

bool TemporaryFile::Create(const std::string& folder) {
  Discard();
  path_ = folder + "/" + kTemporaryName;
  if (path_.size() >= sizeof g_temporaryPath) return false;
  unlink(path_.c_str());  // left by a run that was killed
#ifdef O_TMPFILE
  fd_ = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd_ >= 0) return true;
#endif
  // Named from the start: the handler knows the name before the file exists.
  NoteNamed(path_);
  fd_ = open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd_ < 0) {
    g_temporaryNamed = 0;
    return false;
  }
  named_ = true;
  return true;
}

bool TemporaryFile::Name() {
  if (named_) return true;
  if (fd_ < 0) return false;
  NoteNamed(path_);
  char self[64];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd_);
  bool ok = linkat(AT_FDCWD, self, AT_FDCWD, path_.c_str(), AT_SYMLINK_FOLLOW) == 0;
#ifdef AT_EMPTY_PATH
  if (!ok) ok = linkat(fd_, "", AT_FDCWD, path_.c_str(), AT_EMPTY_PATH) == 0;
#endif
  if (!ok) {
    g_temporaryNamed = 0;
    return false;
  }
  named_ = true;
  return true;
}

bool TemporaryFile::RenameOver(const std::string& target) {
  bool ok = Name() && rename(path_.c_str(), target.c_str()) == 0;
  if (ok) {
    named_ = false;
    g_temporaryNamed = 0;
  }
  Discard();
  return ok;
}

void TemporaryFile::Discard() {
  if (named_) {
    unlink(path_.c_str());
    g_temporaryNamed = 0;
    named_ = false;
  }
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

bool ReplaceFileContent(const std::string& target, const std::vector<uint8_t>& bytes) {
  // The old file, opened to write without waiting: a read-only file, a
  // folder or a FIFO with no reader refuses here.
  int fd = open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  bool exists = fd >= 0;
  struct stat old;
  if (!exists) {
    // Missing, or a symbolic link to nothing (which would become a file).
    if (errno != ENOENT || lstat(target.c_str(), &old) == 0) return false;
  } else if (fstat(fd, &old) != 0 || !S_ISREG(old.st_mode)) {
    close(fd);
    return false;
  }
  std::string real = target;
  if (exists) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    char resolved[PATH_MAX];
    if (!realpath(target.c_str(), resolved)) {
      close(fd);
      return false;
    }
    real = resolved;  // a symbolic link: the file it points to
  }

  // One rename where it keeps the file; in place where it cannot (more
  // links, a folder that refuses the new file, an owner it cannot have).
  int result = -1;  // -1: not decided yet
  if (!exists || old.st_nlink == 1) {
    TemporaryFile temporary;
    if (temporary.Create(FolderOf(real))) {
      int t = temporary.fd();
      // A full disk ends it here, with the old file whole.
      if (!WriteAll(t, bytes)) result = 0;
      bool identity =
          result != 0 && (exists ? TakeOverIdentity(t, old) : fchmod(t, NewFileMode()) == 0);
      // A file that cannot be given a name (no /proc) is written in place.
      if (identity && fsync(t) != 0) result = 0;
      if (identity && result < 0 && temporary.Name()) result = temporary.RenameOver(real) ? 1 : 0;
    }
  }
  if (result < 0 && exists) result = WriteInPlace(fd, bytes) ? 1 : 0;
  if (exists) close(fd);
  return result == 1;
}

}  // namespace zn::posix
