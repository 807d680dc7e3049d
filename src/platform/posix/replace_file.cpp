#include "platform/posix/replace_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/hosted/end_notes.h"
#include "platform/hosted/escaped_text.h"
#include "platform/hosted/game_files.h"
#include "platform/hosted/host_os.h"
#include "platform/hosted/host_owners.h"
#include "platform/hosted/replace_way.h"
#include "platform/hosted/restore_marker.h"
#include "platform/hosted/temporary_names.h"

namespace zn::posix {

namespace {

// The temporary file while it has a name, for the signal handler: its
// folder and its name there (set before the handler may use them).
volatile sig_atomic_t g_temporaryFolder = -1;
char g_temporaryName[64];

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

// A name of its own for a temporary file (temporary_names.h).
std::string RandomName() {
  uint8_t bytes[8];
  if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    // No entropy yet (early at boot): the clock and the process, which
    // O_EXCL makes unique all the same.
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    uint64_t mixed = static_cast<uint64_t>(now.tv_nsec) * 0x9E3779B97F4A7C15ull ^
                     static_cast<uint64_t>(now.tv_sec) << 20 ^ static_cast<uint64_t>(getpid());
    std::memcpy(bytes, &mixed, sizeof bytes);
  }
  return hosted::TemporaryName(bytes);
}

void NoteNamed(int folder, const std::string& name) {
  g_temporaryFolder = -1;
  std::snprintf(g_temporaryName, sizeof g_temporaryName, "%s", name.c_str());
  g_temporaryFolder = folder;
}

// Takes the lock that tells every other run the file is held; false only
// when another run holds it already (a file system without locks lets every
// file go unlocked, and then no run can take one to remove it).
bool Hold(int fd) {
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    return errno != EWOULDBLOCK;
  }
  return true;
}

}  // namespace

bool RemoveIfLeftover(int folder, const char* name) {
  int fd = openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  struct stat st, now;
  hosted::TemporaryFacts facts;
  if (fstat(fd, &st) == 0) {
    struct timespec clock;
    clock_gettime(CLOCK_REALTIME, &clock);
    facts.regular = S_ISREG(st.st_mode) && st.st_nlink == 1;
    facts.runningUsers = st.st_uid == geteuid();
    facts.held = flock(fd, LOCK_EX | LOCK_NB) != 0;
    facts.secondsUnwritten = static_cast<int64_t>(clock.tv_sec - st.st_mtime);
  }
  // Removed while its lock is held here, and only under the name it has.
  bool removed = hosted::IsLeftover(facts) &&
                 fstatat(folder, name, &now, AT_SYMLINK_NOFOLLOW) == 0 &&
                 now.st_dev == st.st_dev && now.st_ino == st.st_ino &&
                 unlinkat(folder, name, 0) == 0;
  close(fd);  // and its lock
  return removed;
}

void RemoveLeftovers(int folder) {
  int listed = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listed < 0) return;
  DIR* dir = fdopendir(listed);
  if (!dir) {
    close(listed);
    return;
  }
  int removed = 0;
  while (dirent* e = readdir(dir)) {
    if (!hosted::IsTemporaryName(e->d_name)) continue;
    removed += RemoveIfLeftover(folder, e->d_name);
    if (removed >= hosted::kMostLeftoversRemoved) break;
  }
  closedir(dir);
}

void RemoveTemporaryFile() {
  int folder = g_temporaryFolder;
  g_temporaryFolder = -1;
  if (folder >= 0) unlinkat(folder, g_temporaryName, 0);
}

bool TemporaryFile::Create(int folder) {
  Discard();
  folder_ = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_ < 0) return false;
  RemoveLeftovers(folder_);
#ifdef O_TMPFILE
  fd_ = openat(folder_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd_ >= 0) {
    Hold(fd_);  // before it gets its name, so that no run takes it for a leftover
    return true;
  }
#endif
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string name = RandomName();
    int fd =
        openat(folder_, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      int error = errno;
      Discard();
      errno = error;
      return false;
    }
    NoteNamed(folder_, name);
    // Between the create and the lock another run may have taken it for a
    // leftover: then it is that run's to remove, and another name is tried.
    struct stat mine, named;
    bool held = Hold(fd) && fstat(fd, &mine) == 0 &&
                fstatat(folder_, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                mine.st_dev == named.st_dev && mine.st_ino == named.st_ino;
    if (!held) {
      g_temporaryFolder = -1;
      close(fd);
      continue;
    }
    fd_ = fd;
    name_ = name;
    return true;
  }
  Discard();
  errno = EEXIST;
  return false;
}

bool TemporaryFile::Name() {
  if (!name_.empty()) return true;
  if (fd_ < 0 || folder_ < 0) return false;
  char self[64];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd_);
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string name = RandomName();
    NoteNamed(folder_, name);
    bool ok = linkat(AT_FDCWD, self, folder_, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
#ifdef AT_EMPTY_PATH
    if (!ok && errno != EEXIST) ok = linkat(fd_, "", folder_, name.c_str(), AT_EMPTY_PATH) == 0;
#endif
    if (ok) {
      name_ = name;
      return true;
    }
    g_temporaryFolder = -1;
    if (errno != EEXIST) return false;
  }
  return false;
}

int TemporaryFile::RenameOver(const std::string& name, bool& renamed) {
  // The target by its name in the same folder, as the folder's descriptor
  // sees it; then the folder synced, so that the rename is on the disk.
  int error = 0;
  renamed = false;
  if (!Name()) {
    error = errno ? errno : EIO;
  } else if (renameat(folder_, name_.c_str(), folder_, name.c_str()) != 0) {
    error = errno;
  } else {
    renamed = true;
    g_temporaryFolder = -1;
    name_.clear();
    // A file system that cannot sync a folder says so (EINVAL); any other
    // failure leaves the rename perhaps off the disk, and is one.
    if (fsync(folder_) != 0 && errno != EINVAL && errno != EROFS && errno != ENOSYS &&
        errno != ENOTSUP && errno != EOPNOTSUPP)
      error = errno;
  }
  Discard();
  return error;
}

bool TemporaryFile::CreateUnnamed(const std::string& path) {
  Discard();
#ifdef O_TMPFILE
  fd_ = open(path.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd_ >= 0) return true;
#endif
  std::string pattern = path + "/znpatch-restore.XXXXXX";
  fd_ = mkostemp(&pattern[0], O_CLOEXEC);
  if (fd_ < 0) return false;
  unlink(pattern.c_str());
  return true;
}

void TemporaryFile::Discard() {
  if (!name_.empty()) {
    g_temporaryFolder = -1;
    unlinkat(folder_, name_.c_str(), 0);  // its own: held by its lock until now
    name_.clear();
  }
  if (fd_ >= 0) close(fd_);
  if (folder_ >= 0) close(folder_);
  fd_ = folder_ = -1;
}

namespace {

constexpr int kMaxReopens = 4;  // of a file whose name another took meanwhile

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

void NoteReplacedAgain(const std::string& shown) {
  hosted::NoteAfterEnd("znpatch: " + hosted::EscapedText(shown) +
                       " was replaced by another file again and again while the restore wrote "
                       "it: it was not restored; restore it again.");
}

// The file `target` names, opened to write without waiting, through the
// links its owners could follow (a read-only file, a folder, a FIFO or
// another user's link refuses here), with the folder that holds it. A file
// whose name was taken by another between the walk and the look at what
// was opened (it has no link left) is opened again, a few times. With
// `ownerNamed`, one whose name someone else than its owner may have made is
// refused (`NamedByAnother`).
struct OldFile {
  int fd = -1;  // -1: there is no such file (yet)
  struct stat st {};
  int folder = -1;
  std::string name;
};

bool OpenOld(const std::string& target, bool ownerNamed, OldFile& old, CopyFailure& failure) {
  for (int attempt = 0; attempt < kMaxReopens; ++attempt) {
    hosted::os::GuardedOpen opened =
        hosted::os::OpenFollowingOwnLinks(target, O_WRONLY | O_NONBLOCK, 0, true, true);
    old = OldFile{};
    if (opened.fd < 0) {
      // Missing, or a symbolic link to nothing (which would become a file).
      struct stat st;
      bool missing = opened.error == ENOENT && opened.folder >= 0 &&
                     lstat(target.c_str(), &st) != 0 && errno == ENOENT;
      if (!missing) {
        if (opened.folder >= 0) close(opened.folder);
        failure = opened.error == ENOENT || opened.error == EISDIR ||
                          opened.error == hosted::os::kNotRegular
                      ? CopyFailure::AccessDenied
                      : FailureOf(opened.error);
        return false;
      }
      old.folder = opened.folder;
      old.name = opened.name;
      return true;
    }
    if (fstat(opened.fd, &old.st) != 0) {
      failure = FailureOf(errno);
      close(opened.fd);
      close(opened.folder);
      return false;
    }
    if (old.st.st_nlink == 0) {  // taken meanwhile: the name's file now
      close(opened.fd);
      close(opened.folder);
      continue;
    }
    if (ownerNamed && NamedByAnother(target, opened.fd, opened.folder)) {
      failure = CopyFailure::AccessDenied;
      close(opened.fd);
      close(opened.folder);
      return false;
    }
    fcntl(opened.fd, F_SETFL, fcntl(opened.fd, F_GETFL) & ~O_NONBLOCK);
    old.fd = opened.fd;
    old.folder = opened.folder;
    old.name = opened.name;
    return true;
  }
  NoteReplacedAgain(target);
  failure = CopyFailure::Failed;
  return false;
}

// New content for one file: the old file open for writing (when there is
// one), the folder that holds it (links followed) with its name there, and
// the temporary file the bytes go into as they come. What is put in place
// at the end is the file that the name holds then: a file whose name was
// taken by another meanwhile (renamed over, removed) is let go, and the one
// the name holds now is opened instead, a few times at most; and what was
// written is looked for under the name afterwards.
class PosixNewContent final : public NewContent {
 public:
  PosixNewContent(OldFile old, std::string shown, bool ownerNamed)
      : old_(std::move(old)), shown_(std::move(shown)), ownerNamed_(ownerNamed) {}
  ~PosixNewContent() override { Let(); }
  PosixNewContent(const PosixNewContent&) = delete;
  PosixNewContent& operator=(const PosixNewContent&) = delete;

  // Where the bytes go: beside the file when a rename can keep it, else
  // in TMPDIR for the write in place.
  bool Prepare(CopyFailure& failure) {
    bool exists = old_.fd >= 0;
    int error = 0;
    if (hosted::FirstWay(exists, static_cast<uint32_t>(old_.st.st_nlink)) ==
        hosted::ReplaceWay::Rename) {
      if (temporary_.Create(old_.folder)) {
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
    for (int attempt = 0; attempt <= kMaxReopens; ++attempt) {
      if (!HoldsName()) {
        // Another file took the name: that one is the file to restore.
        if (attempt == kMaxReopens) break;
        CopyFailure failure = CopyFailure::None;
        if (!Reopen(failure)) return failure;
        continue;
      }
      if (beside_ && (old_.fd < 0 || old_.st.st_nlink == 1)) {
        bool identity = old_.fd >= 0 ? TakeOverIdentity(temporary_.fd(), old_.st)
                                     : fchmod(temporary_.fd(), NewFileMode()) == 0;
        if (identity) {
          if (fsync(temporary_.fd()) != 0) return FailureOf(errno);
          // A file that cannot be given a name (no /proc) is written in place.
          if (temporary_.Name()) return Renamed();
        }
        if (!hosted::FallbackWay(old_.fd >= 0)) return CopyFailure::AccessDenied;
      }
      if (old_.fd < 0) return CopyFailure::AccessDenied;
      if (CopyFailure failure = WriteInPlace(); failure != CopyFailure::None) return failure;
      if (HoldsName()) return CopyFailure::None;
      // The name was taken while the bytes went in: they went nowhere.
    }
    NoteReplacedAgain(shown_);
    return CopyFailure::Failed;
  }

 private:
  // Whether the name still holds the file that was opened (and that one
  // has a link), or, when there was none, still nothing.
  bool HoldsName() const {
    struct stat named, now;
    if (fstatat(old_.folder, old_.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0)
      return old_.fd < 0 && errno == ENOENT;
    return old_.fd >= 0 && fstat(old_.fd, &now) == 0 && now.st_nlink > 0 && SameFile(now, named);
  }

  // Lets the old file and its folder go.
  void Let() {
    if (old_.fd >= 0) close(old_.fd);
    if (old_.folder >= 0) close(old_.folder);
    old_ = OldFile{};
  }

  // Opens the file the name holds now, as the first was opened. The bytes
  // stay where they were staged: beside the file only while it is the
  // same folder.
  bool Reopen(CopyFailure& failure) {
    struct stat before {};
    bool had = fstat(old_.folder, &before) == 0;
    Let();
    if (!OpenOld(shown_, ownerNamed_, old_, failure)) return false;
    struct stat after;
    if (beside_ && (!had || fstat(old_.folder, &after) != 0 || !SameFile(before, after)))
      beside_ = false;
    return true;
  }

  CopyFailure Renamed() {
    struct stat written;
    bool known = fstat(temporary_.fd(), &written) == 0;
    bool renamed = false;
    int error = temporary_.RenameOver(old_.name, renamed);
    if (renamed && old_.fd >= 0) hosted::ClearMarker(Identity());  // a file cut off before is whole
    if (renamed && error) {
      // The new content is there, but perhaps not yet on the disk.
      hosted::NoteAfterEnd("znpatch: " + hosted::EscapedText(shown_) +
                           " has the CD's content, but its folder could not be synced (" +
                           std::strerror(error) +
                           "): a power cut may undo the restore; restore it again.");
    }
    if (renamed && !error) {
      // The name holds what was written, or another took it at once.
      struct stat named;
      if (!known || fstatat(old_.folder, old_.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
          !SameFile(named, written)) {
        hosted::NoteAfterEnd("znpatch: " + hosted::EscapedText(shown_) +
                             " was replaced by another file right after the restore: it does "
                             "not hold the CD's content; restore it again.");
        return CopyFailure::Failed;
      }
    }
    return FailureOf(error);
  }

  hosted::os::FileIdentity Identity() const {
    return {static_cast<uint64_t>(old_.st.st_dev), static_cast<uint64_t>(old_.st.st_ino)};
  }

  // The bytes over the old file: its identity (inode, links, owner, mode)
  // stays. Signals wait, and a marker tells a later run if it is cut off.
  CopyFailure WriteInPlace() {
    HeldSignals held;
    off_t size = static_cast<off_t>(size_);
#ifdef FALLOC_FL_KEEP_SIZE
    // The room first: on a full disk the old bytes then stay as they were.
    if (size > 0 && fallocate(old_.fd, FALLOC_FL_KEEP_SIZE, 0, size) != 0 &&
        (errno == ENOSPC || errno == EDQUOT || errno == EFBIG))
      return CopyFailure::DiskFull;
#endif
    std::string absolute = hosted::os::AbsolutePath(shown_);
    hosted::InPlaceMarker marker(Identity(), absolute.empty() ? shown_ : absolute);
    int error = CopyInto(temporary_.fd(), old_.fd, size_);
    if (!error && ftruncate(old_.fd, size) != 0) error = errno;
    if (!error && fsync(old_.fd) != 0) error = errno;
    if (!error) marker.Done();
    return FailureOf(error);
  }

  OldFile old_;        // the file the name held when it was last opened
  std::string shown_;  // the file as it was named
  bool ownerNamed_;    // opened only under a name its owner alone can have made
  static constexpr uint64_t kWriteBehind = 8u << 20;

  TemporaryFile temporary_;
  bool beside_ = false;
  uint64_t size_ = 0;
  uint64_t started_ = 0;  // the bytes whose writing the disk was asked to start
};

}  // namespace

bool NamedByAnother(const std::string& shown, int fd, int folder) {
  struct stat file, place;
  std::string why;
  if (fstat(fd, &file) != 0 || fstat(folder, &place) != 0) return true;
  if (!hosted::os::NamedByAnother(file, place, why)) return false;
  hosted::NoteAfterEnd(hosted::PassedOverLine(shown, why));
  return true;
}

std::unique_ptr<NewContent> BeginReplace(const std::string& target, bool ownerNamed,
                                         CopyFailure& failure) {
  OldFile old;
  if (!OpenOld(target, ownerNamed, old, failure)) return nullptr;
  auto content = std::make_unique<PosixNewContent>(std::move(old), target, ownerNamed);
  if (!content->Prepare(failure)) return nullptr;
  return content;
}

}  // namespace zn::posix
