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
#include <optional>
#include <vector>

#include "platform/hosted/host_os.h"
#include "platform/hosted/replace_way.h"

namespace zn::posix {

const char kTemporaryName[] = ".znpatch-restore.tmp";

namespace {

// The folder of the temporary file while it has a name, for the signal
// handler (which removes it by its fixed name there).
volatile sig_atomic_t g_temporaryFolder = -1;

// Writes all `count` bytes at `offset`; the system's error when it could
// not, else 0.
int WriteAllAt(int fd, const uint8_t* bytes, size_t count, uint64_t offset) {
  size_t at = 0;
  while (at < count) {
    ssize_t w = pwrite(fd, bytes + at, count - at, static_cast<off_t>(offset + at));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return w < 0 ? errno : ENOSPC;
    at += static_cast<size_t>(w);
  }
  return 0;
}

CopyFailure FailureOf(int error) {
  switch (error) {
    case 0: return CopyFailure::None;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return CopyFailure::DiskFull;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ENXIO:
    case ETXTBSY: return CopyFailure::AccessDenied;
    case ENOENT:
    case ENOTDIR: return CopyFailure::NotFound;
    default: return CopyFailure::Failed;
  }
}

// The signals that would end the program in the middle of a write,
// held while the write goes on, and let through after it.
class HeldSignals {
 public:
  HeldSignals() {
    sigset_t held;
    sigemptyset(&held);
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) sigaddset(&held, sig);
    sigprocmask(SIG_BLOCK, &held, &before_);
  }
  ~HeldSignals() { sigprocmask(SIG_SETMASK, &before_, nullptr); }
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;

 private:
  sigset_t before_;
};

// Where the markers lie: $XDG_STATE_HOME/znpatch, else
// ~/.local/state/znpatch (`folder`), below a folder that must be there
// already for it to be made (`base`: a home that does not exist is never
// made). Both empty when there is no home.
struct MarkerPlace {
  std::string base, folder;
};

MarkerPlace Markers() {
  auto absolute = [](const char* name) {
    std::optional<std::string> value = hosted::os::Environment(name);
    return value && value->compare(0, 1, "/") == 0 ? *value : std::string();
  };
  if (std::string state = absolute("XDG_STATE_HOME"); !state.empty())
    return {state, state + "/znpatch"};
  if (std::string home = absolute("HOME"); !home.empty())
    return {home, home + "/.local/state/znpatch"};
  return {};
}

// The marker's fixed name for the file `st` (its device and inode, which
// stay when the file is written in place), or empty.
std::string MarkerPath(const struct stat& st) {
  std::string folder = Markers().folder;
  if (folder.empty()) return folder;
  char name[64];
  std::snprintf(name, sizeof name, "/incomplete-%llx-%llx",
                static_cast<unsigned long long>(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  return folder + name;
}

// Makes the folders of the marker `path` below their base as far as they
// are missing; false when the base is not there.
bool MakeMarkerFolders(const std::string& path) {
  std::string base = Markers().base;
  struct stat st;
  if (base.empty() || stat(base.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  for (size_t slash = path.find('/', base.size() + 1); slash != std::string::npos;
       slash = path.find('/', slash + 1))
    mkdir(path.substr(0, slash).c_str(), 0700);
  return true;
}

// Copies the temporary file's first `size` bytes over the open old file.
int CopyInto(int from, int to, uint64_t size) {
  std::vector<uint8_t> piece(1 << 20);
  for (uint64_t at = 0; at < size;) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(piece.size(), size - at));
    ssize_t r = pread(from, piece.data(), n, static_cast<off_t>(at));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return r < 0 ? errno : EIO;
    if (int error = WriteAllAt(to, piece.data(), static_cast<size_t>(r), at)) return error;
    at += static_cast<uint64_t>(r);
  }
  return 0;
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
  int folder = g_temporaryFolder;
  g_temporaryFolder = -1;
  if (folder >= 0) unlinkat(folder, kTemporaryName, 0);
}

bool TemporaryFile::Create(const std::string& folder) {
  Discard();
  folder_ = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_ < 0) return false;
  unlinkat(folder_, kTemporaryName, 0);  // left by a run that was killed
#ifdef O_TMPFILE
  fd_ = openat(folder_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd_ >= 0) return true;
#endif
  // Named from the start: the handler knows the name before the file exists.
  g_temporaryFolder = folder_;
  fd_ = openat(folder_, kTemporaryName, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd_ < 0) {
    int error = errno;
    Discard();
    errno = error;
    return false;
  }
  named_ = true;
  return true;
}

bool TemporaryFile::Name() {
  if (named_) return true;
  if (fd_ < 0 || folder_ < 0) return false;
  g_temporaryFolder = folder_;
  char self[64];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd_);
  bool ok = linkat(AT_FDCWD, self, folder_, kTemporaryName, AT_SYMLINK_FOLLOW) == 0;
#ifdef AT_EMPTY_PATH
  if (!ok) ok = linkat(fd_, "", folder_, kTemporaryName, AT_EMPTY_PATH) == 0;
#endif
  if (!ok) {
    g_temporaryFolder = -1;
    return false;
  }
  named_ = true;
  return true;
}

int TemporaryFile::RenameOver(const std::string& target) {
  // The target by its name in the same folder, as the folder's descriptor
  // sees it; then the folder synced, so that the rename is on the disk.
  size_t slash = target.rfind('/');
  std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  int error = 0;
  if (!Name()) {
    error = errno ? errno : EIO;
  } else if (renameat(folder_, kTemporaryName, folder_, name.c_str()) != 0) {
    error = errno;
  } else {
    named_ = false;
    g_temporaryFolder = -1;
    fsync(folder_);
  }
  Discard();
  return error;
}

bool TemporaryFile::CreateUnnamed(const std::string& folder) {
  Discard();
#ifdef O_TMPFILE
  fd_ = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd_ >= 0) return true;
#endif
  std::string pattern = folder + "/znpatch-restore.XXXXXX";
  fd_ = mkostemp(&pattern[0], O_CLOEXEC);
  if (fd_ < 0) return false;
  unlink(pattern.c_str());
  return true;
}

void TemporaryFile::Discard() {
  if (named_) {
    g_temporaryFolder = -1;
    unlinkat(folder_, kTemporaryName, 0);
    named_ = false;
  }
  if (fd_ >= 0) close(fd_);
  if (folder_ >= 0) close(folder_);
  fd_ = folder_ = -1;
}

namespace {

// New content for one file: the old file open for writing (when there is
// one), and the temporary file the bytes go into as they come.
class PosixNewContent final : public NewContent {
 public:
  PosixNewContent(int old, const struct stat& st, std::string real)
      : old_(old), st_(st), real_(std::move(real)) {}
  ~PosixNewContent() override {
    if (old_ >= 0) close(old_);
  }

  // Where the bytes go: beside the file when a rename can keep it, else
  // in TMPDIR for the write in place.
  bool Prepare(CopyFailure& failure) {
    bool exists = old_ >= 0;
    int error = 0;
    if (hosted::FirstWay(exists, static_cast<uint32_t>(st_.st_nlink)) ==
        hosted::ReplaceWay::Rename) {
      if (temporary_.Create(FolderOf(real_))) {
        beside_ = true;
        return true;
      }
      error = errno;
    }
    if (!hosted::FallbackWay(exists)) {
      failure = FailureOf(error);  // no file yet, and no room to make one
      return false;
    }
    std::string tmp = hosted::os::Environment("TMPDIR").value_or("");
    if (temporary_.CreateUnnamed(tmp.empty() ? "/tmp" : tmp) || temporary_.CreateUnnamed("/tmp"))
      return true;
    failure = FailureOf(errno);
    return false;
  }

  CopyFailure Append(const uint8_t* bytes, size_t count) override {
    if (int error = WriteAllAt(temporary_.fd(), bytes, count, size_)) return FailureOf(error);
    size_ += count;
#ifdef SYNC_FILE_RANGE_WRITE
    // The disk starts on what has come while the rest is read, so that the
    // sync at the end has little left to wait for.
    if (size_ - started_ >= kWriteBehind) {
      sync_file_range(temporary_.fd(), static_cast<off_t>(started_),
                      static_cast<off_t>(size_ - started_), SYNC_FILE_RANGE_WRITE);
      started_ = size_;
    }
#endif
    return CopyFailure::None;
  }

  CopyFailure Commit() override {
    if (beside_) {
      bool identity = old_ >= 0 ? TakeOverIdentity(temporary_.fd(), st_)
                                : fchmod(temporary_.fd(), NewFileMode()) == 0;
      if (identity) {
        if (fsync(temporary_.fd()) != 0) return FailureOf(errno);
        // A file that cannot be given a name (no /proc) is written in place.
        if (temporary_.Name()) {
          return FailureOf(temporary_.RenameOver(real_));
        }
      }
      if (!hosted::FallbackWay(old_ >= 0)) return CopyFailure::AccessDenied;
    }
    return WriteInPlace();
  }

 private:
  // The bytes over the old file: its identity (inode, links, owner, mode)
  // stays. Signals wait, and a marker tells a later run if it is cut off.
  CopyFailure WriteInPlace() {
    HeldSignals held;
    off_t size = static_cast<off_t>(size_);
#ifdef FALLOC_FL_KEEP_SIZE
    // The room first: on a full disk the old bytes then stay as they were.
    if (size > 0 && fallocate(old_, FALLOC_FL_KEEP_SIZE, 0, size) != 0 &&
        (errno == ENOSPC || errno == EDQUOT || errno == EFBIG))
      return CopyFailure::DiskFull;
#endif
    std::string marker = MarkerPath(st_);
    if (!marker.empty() && MakeMarkerFolders(marker)) {
      int m = open(marker.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
      if (m >= 0) {
        WriteAllAt(m, reinterpret_cast<const uint8_t*>(real_.data()), real_.size(), 0);
        fsync(m);
        close(m);
      }
    }
    int error = CopyInto(temporary_.fd(), old_, size_);
    if (!error && ftruncate(old_, size) != 0) error = errno;
    if (!error && fsync(old_) != 0) error = errno;
    if (!error && !marker.empty()) unlink(marker.c_str());
    return FailureOf(error);
  }

  int old_;
  struct stat st_;
  std::string real_;
  static constexpr uint64_t kWriteBehind = 8u << 20;

  TemporaryFile temporary_;
  bool beside_ = false;
  uint64_t size_ = 0;
  uint64_t started_ = 0;  // the bytes whose writing the disk was asked to start
};

}  // namespace

std::unique_ptr<NewContent> BeginReplace(const std::string& target, CopyFailure& failure) {
  // The old file, opened to write without waiting: a read-only file, a
  // folder or a FIFO with no reader refuses here.
  int fd = open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  struct stat old {};
  if (fd < 0) {
    // Missing, or a symbolic link to nothing (which would become a file).
    if (errno != ENOENT || lstat(target.c_str(), &old) == 0) {
      failure = errno == ENOENT ? CopyFailure::AccessDenied : FailureOf(errno);
      return nullptr;
    }
  } else if (fstat(fd, &old) != 0 || !S_ISREG(old.st_mode)) {
    close(fd);
    failure = CopyFailure::AccessDenied;
    return nullptr;
  }
  std::string real = target;
  if (fd >= 0) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    char resolved[PATH_MAX];
    if (!realpath(target.c_str(), resolved)) {
      failure = FailureOf(errno);
      close(fd);
      return nullptr;
    }
    real = resolved;  // a symbolic link: the file it points to
  }
  auto content = std::make_unique<PosixNewContent>(fd, old, real);
  if (!content->Prepare(failure)) return nullptr;
  return content;
}

bool IncompleteRestore(const std::string& file) {
  struct stat st;
  if (stat(file.c_str(), &st) != 0) return false;
  std::string marker = MarkerPath(st);
  return !marker.empty() && access(marker.c_str(), F_OK) == 0;
}

}  // namespace zn::posix
