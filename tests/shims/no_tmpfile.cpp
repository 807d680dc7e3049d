// A file system without unnamed temporary files, for the tests (loaded
// with LD_PRELOAD): open, open64, openat and openat64 with O_TMPFILE fail
// with EOPNOTSUPP, as on vfat, exFAT, NTFS through FUSE and many network
// file systems. Settings in the environment change it:
//   ZNPATCH_SHIM_TMPFILE             O_TMPFILE is let through (only the
//                                    delay below is wanted);
//   ZNPATCH_SHIM_FOLDER_FSYNC_FAILS  fsync of a folder fails with EIO;
//   ZNPATCH_SHIM_PWRITE_DELAY_US     every pwrite waits that long first
//                                    (a slow disk: runs overlap for sure);
//   ZNPATCH_SHIM_PWRITE_DELAY_FROM   only those of at least that many bytes
//                                    (the write in place's pieces, not the
//                                    staging's).
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>

namespace {

bool Unnamed(int flags) {
#ifdef O_TMPFILE
  return (flags & O_TMPFILE) == O_TMPFILE;
#else
  return false;
#endif
}

template <typename Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

mode_t ModeOf(int flags, va_list args) {
  return (flags & O_CREAT) || Unnamed(flags) ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

void Delay(size_t count) {
  static const char* delay = std::getenv("ZNPATCH_SHIM_PWRITE_DELAY_US");
  static const char* from = std::getenv("ZNPATCH_SHIM_PWRITE_DELAY_FROM");
  if (delay && (!from || count >= static_cast<size_t>(std::atol(from))))
    usleep(static_cast<useconds_t>(std::atoi(delay)));
}

}  // namespace

extern "C" {

#define ZN_SHIM_OPEN(name)                                          \
  int name(const char* path, int flags, ...) {                      \
    va_list args;                                                   \
    va_start(args, flags);                                          \
    mode_t mode = ModeOf(flags, args);                              \
    va_end(args);                                                   \
    if (Unnamed(flags) && !std::getenv("ZNPATCH_SHIM_TMPFILE")) {   \
      errno = EOPNOTSUPP;                                           \
      return -1;                                                    \
    }                                                               \
    static auto next = Next<int (*)(const char*, int, ...)>(#name); \
    return next(path, flags, mode);                                 \
  }
#define ZN_SHIM_OPENAT(name)                                             \
  int name(int folder, const char* path, int flags, ...) {               \
    va_list args;                                                        \
    va_start(args, flags);                                               \
    mode_t mode = ModeOf(flags, args);                                   \
    va_end(args);                                                        \
    if (Unnamed(flags) && !std::getenv("ZNPATCH_SHIM_TMPFILE")) {        \
      errno = EOPNOTSUPP;                                                \
      return -1;                                                         \
    }                                                                    \
    static auto next = Next<int (*)(int, const char*, int, ...)>(#name); \
    return next(folder, path, flags, mode);                              \
  }

ZN_SHIM_OPEN(open)
ZN_SHIM_OPEN(open64)
ZN_SHIM_OPENAT(openat)
ZN_SHIM_OPENAT(openat64)

int fsync(int fd) {
  static auto next = Next<int (*)(int)>("fsync");
  struct stat st;
  if (std::getenv("ZNPATCH_SHIM_FOLDER_FSYNC_FAILS") && fstat(fd, &st) == 0 &&
      S_ISDIR(st.st_mode)) {
    errno = EIO;
    return -1;
  }
  return next(fd);
}

ssize_t pwrite(int fd, const void* bytes, size_t count, off_t offset) {
  static auto next = Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
  Delay(count);
  return next(fd, bytes, count, offset);
}

ssize_t pwrite64(int fd, const void* bytes, size_t count, off64_t offset) {
  static auto next = Next<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64");
  Delay(count);
  return next(fd, bytes, count, offset);
}

}  // extern "C"
