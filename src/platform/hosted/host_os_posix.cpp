// The host's file system and environment on POSIX.
//
// Every file the program opens is opened by one walk (`OpenFollowingOwnLinks`):
// a path is taken one component at a time from a folder's descriptor with
// O_NOFOLLOW, and a symbolic link is read from the very entry whose owner is
// asked, so that no link swapped in between a check and the open gets past.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/hosted/end_notes.h"
#include "platform/hosted/escaped_text.h"
#include "platform/hosted/host_os.h"
#include "platform/hosted/host_owners.h"

namespace zn::hosted::os {
namespace {

// Folders on the way are opened only to look up names in them.
#if defined(O_PATH)
constexpr int kLookup = O_PATH;
#elif defined(O_SEARCH)
constexpr int kLookup = O_SEARCH;
#else
constexpr int kLookup = O_RDONLY;
#endif
constexpr int kMaxLinks = 40;  // as the kernel follows at most

class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(other.Release()) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = other.Release();
    }
    return *this;
  }
  ~Descriptor() { Reset(); }
  int get() const { return fd_; }
  int Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void Reset() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

bool SameEntry(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Where a walk ended: the folder that holds the last entry, its name there,
// and what that entry is (a link there followed) when it exists.
struct Place {
  Descriptor folder;
  std::string name;
  bool exists = false;
  struct stat st {};
};

// One open's walk; `error` is errno when it failed.
class Walker {
 public:
  int error = 0;

  // Walks `path` from the folder `start` (AT_FDCWD: the current one) to its
  // last entry, following a link there as well. `shown` is how the folder
  // is named in a note ("" for the current one).
  bool Walk(int start, const std::string& path, const std::string& shown, Place& place) {
    const bool absolute = !path.empty() && path[0] == '/';
    if (path.empty()) return Fail(ENOENT);
    Descriptor at(openat(absolute ? AT_FDCWD : start, absolute ? "/" : ".",
                         kLookup | O_DIRECTORY | O_CLOEXEC));
    if (at.get() < 0) return Fail(errno);
    std::vector<std::string> parts = PartsOf(path);
    std::string named = absolute ? "" : shown;
    for (size_t i = 0; i < parts.size(); ++i) {
      const std::string& name = parts[i];
      const bool last = i + 1 == parts.size();
      named = named.empty()  ? (absolute ? "/" + name : name)
              : named == "/" ? "/" + name
                             : named + "/" + name;
      struct stat st;
      if (fstatat(at.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT || !last) return Fail(errno);
        place.folder = std::move(at);
        place.name = name;
        place.exists = false;
        return true;
      }
      if (S_ISLNK(st.st_mode)) {
        Place target;
        if (!Follow(at.get(), name, named, target)) return false;
        if (last) {
          place = std::move(target);
          return true;
        }
        if (!EnterLinkedFolder(target, at)) return false;
      } else if (last) {
        place.folder = std::move(at);
        place.name = name;
        place.exists = true;
        place.st = st;
        return true;
      } else {
        if (!S_ISDIR(st.st_mode)) return Fail(ENOTDIR);
        // A link that took the name meanwhile is not followed here.
        Descriptor next(
            openat(at.get(), name.c_str(), kLookup | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.get() < 0) return Fail(errno == ELOOP ? EACCES : errno);
        at = std::move(next);
      }
    }
    return Fail(ENOENT);  // not reached: the last part returns
  }

 private:
  bool Fail(int e) {
    error = e;
    return false;
  }

  // The entries `path` names, in order ("" and "." left out; "." alone for
  // the folder itself).
  static std::vector<std::string> PartsOf(const std::string& path) {
    std::vector<std::string> parts;
    for (size_t from = 0; from <= path.size();) {
      size_t slash = path.find('/', from);
      if (slash == std::string::npos) slash = path.size();
      std::string part = path.substr(from, slash - from);
      if (!part.empty() && part != ".") parts.push_back(part);
      from = slash + 1;
    }
    if (parts.empty()) parts.push_back(".");
    return parts;
  }

  // Enters the folder that a link on the way led to, into `at`: the very
  // folder that was checked, or the walk fails.
  bool EnterLinkedFolder(const Place& target, Descriptor& at) {
    if (!target.exists) return Fail(ENOENT);
    if (!S_ISDIR(target.st.st_mode)) return Fail(ENOTDIR);
    Descriptor next(openat(target.folder.get(), target.name.c_str(),
                           kLookup | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat now;
    if (next.get() < 0) return Fail(errno);
    if (fstat(next.get(), &now) != 0 || !SameEntry(now, target.st)) return Fail(EACCES);
    at = std::move(next);
    return true;
  }

  // Follows the link `name` of `folder` (named `named` in a note) to its
  // target, under the rule of the owners.
  bool Follow(int folder, const std::string& name, const std::string& named, Place& target) {
    if (++links_ > kMaxLinks) return Fail(ELOOP);
    struct stat link;
    std::string content;
    if (!ReadLink(folder, name, link, content)) return false;
    size_t slash = named.rfind('/');
    std::string base = slash == std::string::npos ? "" : slash == 0 ? "/" : named.substr(0, slash);
    if (!Walk(folder, content, base, target)) return false;
    const uid_t owner = link.st_uid;
    if (owner == geteuid() || owner == 0 || (target.exists && target.st.st_uid == owner))
      return true;
    NoteAfterEnd("znpatch: the symbolic link " + EscapedText(named) + " of " + OwnerName(owner) +
                 " was not followed: it belongs neither to you nor to the owner of what it "
                 "leads to");
    return Fail(EACCES);
  }

  // The content of the link `name` in `folder`, and the link's own status,
  // both of one entry.
  bool ReadLink(int folder, const std::string& name, struct stat& link, std::string& content) {
    char buffer[PATH_MAX];
    ssize_t n;
#ifdef O_PATH
    Descriptor entry(openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (entry.get() < 0 || fstat(entry.get(), &link) != 0) return Fail(errno);
    if (!S_ISLNK(link.st_mode)) return Fail(EACCES);  // it changed hands: walked again
    n = readlinkat(entry.get(), "", buffer, sizeof buffer);
#else
    struct stat after;
    if (fstatat(folder, name.c_str(), &link, AT_SYMLINK_NOFOLLOW) != 0) return Fail(errno);
    n = readlinkat(folder, name.c_str(), buffer, sizeof buffer);
    if (n >= 0 && (fstatat(folder, name.c_str(), &after, AT_SYMLINK_NOFOLLOW) != 0 ||
                   !SameEntry(link, after) || !S_ISLNK(after.st_mode)))
      return Fail(EACCES);
#endif
    if (n < 0) return Fail(errno);
    if (static_cast<size_t>(n) >= sizeof buffer) return Fail(ENAMETOOLONG);
    if (n == 0) return Fail(ENOENT);
    content.assign(buffer, static_cast<size_t>(n));
    return true;
  }

  int links_ = 0;
};

}  // namespace

GuardedOpen OpenFollowingOwnLinks(const std::string& path, int flags, unsigned mode,
                                  bool regularOnly, bool keepFolder) {
  GuardedOpen result;
  // A walk whose entry changed hands before the open is done again, a few
  // times; then the file is refused as one that may not be opened.
  for (int attempt = 0; attempt < 4; ++attempt) {
    Walker walker;
    Place place;
    if (!walker.Walk(AT_FDCWD, path, "", place)) {
      result.error = walker.error;
      return result;
    }
    if (place.exists && regularOnly && !S_ISREG(place.st.st_mode)) {
      result.error = S_ISDIR(place.st.st_mode) ? EISDIR : kNotRegular;
      return result;
    }
    int fd = -1;
    if (place.exists || (flags & O_CREAT)) {
      fd = openat(place.folder.get(), place.name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                  static_cast<mode_t>(mode));
    } else {
      errno = ENOENT;
    }
    if (fd < 0) {
      int error = errno;
      if (error == ELOOP || error == EMLINK) continue;  // a link took the name meanwhile
      result.error = error;
      if (keepFolder && error == ENOENT) {
        result.folder = place.folder.Release();
        result.name = place.name;
      }
      return result;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || (place.exists && !SameEntry(st, place.st))) {
      close(fd);
      continue;
    }
    if (regularOnly && !S_ISREG(st.st_mode)) {
      close(fd);
      result.error = S_ISDIR(st.st_mode) ? EISDIR : kNotRegular;
      return result;
    }
    result.fd = fd;
    if (keepFolder) {
      result.folder = place.folder.Release();
      result.name = place.name;
    }
    return result;
  }
  result.error = EACCES;
  return result;
}

EntryKind KindOf(const std::string& path) {
  struct stat st;
  // A failure of any kind counts as missing, also a folder on the way that may not be searched.
  if (stat(path.c_str(), &st) != 0) return EntryKind::Missing;
  if (S_ISREG(st.st_mode)) return EntryKind::File;
  return S_ISDIR(st.st_mode) ? EntryKind::Folder : EntryKind::Other;
}

bool HasEntry(const std::string& path) {
  struct stat st;
  // Unlike `stat`, `lstat` looks at the link itself, so a link whose target is gone still counts.
  return lstat(path.c_str(), &st) == 0;
}

bool ListFolder(const std::string& folder, std::vector<std::string>& names) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return false;
  while (dirent* e = readdir(dir)) {
    // Copied at once, since the next `readdir` may overwrite the entry. Names are added behind
    // those already in `names`.
    std::string entry = e->d_name;
    if (entry != "." && entry != "..") names.push_back(entry);
  }
  closedir(dir);
  return true;
}

bool Searchable(const std::string& path, std::string& why) {
  // For a folder the execute permission is the right to search it.
  if (access(path.c_str(), X_OK) == 0) return true;
  why = std::strerror(errno);
  return false;
}

bool Readable(const std::string& path) { return access(path.c_str(), R_OK) == 0; }

std::optional<uint64_t> RegularFileSize(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<uint64_t>(st.st_size);
}

std::unique_ptr<ReadOnlyFile> ReadOnlyFile::Open(const std::string& path, int& error) {
  // Without waiting: a FIFO that took the name meanwhile opens at once and
  // is refused by the check of what was opened.
  GuardedOpen opened = OpenFollowingOwnLinks(path, O_RDONLY | O_NONBLOCK, 0, true);
  int fd = opened.fd;
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) {
    error = fd < 0 ? opened.error : errno;
    if (fd >= 0) close(fd);
    return nullptr;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  error = 0;
  std::unique_ptr<ReadOnlyFile> file(new ReadOnlyFile(fd, static_cast<uint64_t>(st.st_size)));
  file->owner_ = static_cast<uint64_t>(st.st_uid);
  return file;
}

ReadOnlyFile::~ReadOnlyFile() { close(static_cast<int>(handle_)); }

bool ReadOnlyFile::ReadAt(uint64_t offset, uint8_t* out, size_t count) const {
  if (offset > size_ || count > size_ - offset) return false;
  size_t done = 0;
  while (done < count) {
    ssize_t n = pread(static_cast<int>(handle_), out + done, count - done,
                      static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;  // an error, or the file was cut short since
    done += static_cast<size_t>(n);
  }
  return true;
}

std::string ErrorText(int error) {
  if (error == kNotRegular) return "not a regular file";
  return std::strerror(error);
}

std::string WhyNotWritable(const std::string& path) {
  if (faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0) return std::string();
  switch (errno) {
    case EROFS: return "it lies on a read-only file system";
    case EACCES:
    case EPERM: return "it is read-only for you (its mode or owner)";
    case ETXTBSY: return "a running program holds it";
    default: return std::string();
  }
}

std::string AbsolutePath(const std::string& path) {
  // Given a null buffer, `realpath` allocates the result, which must be freed here. It fails for a
  // path that does not exist.
  char* real = realpath(path.c_str(), nullptr);
  if (!real) return std::string();
  std::string absolute = real;
  std::free(real);
  return absolute;
}

std::string ParentFolder(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return path;
  // "/local.mix" gives "/", and "/game/local.mix" gives "/game".
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string Join(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

bool IsAbsolute(const std::string& path) { return !path.empty() && path[0] == '/'; }

std::optional<FileIdentity> IdentityOf(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

bool MakeFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0700) == 0) return true;
  struct stat st;
  return errno == EEXIST && lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool WriteNewFile(const std::string& path, const std::string& content) {
  int fd =
      open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
  if (fd < 0) return false;
  bool ok = true;
  for (size_t at = 0; ok && at < content.size();) {
    ssize_t n = write(fd, content.data() + at, content.size() - at);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) at += static_cast<size_t>(n);
  }
  ok = fsync(fd) == 0 && ok;
  close(fd);
  return ok;
}

void RemoveFile(const std::string& path) { unlink(path.c_str()); }

std::optional<std::string> Environment(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  // Unset and empty stay distinct here; `DriveSources` is what treats them alike.
  if (!value) return std::nullopt;
  return std::string(value);
}

}  // namespace zn::hosted::os
