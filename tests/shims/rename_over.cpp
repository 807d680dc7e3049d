// Another program that renames a file over one this program has just
// opened, for the tests (loaded with LD_PRELOAD): right after an open,
// open64, openat or openat64 of the watched name with the watched access
// has succeeded, a fresh copy of a given file is renamed over that name, so
// that the descriptor the program holds is left on a file with no link.
//   ZNPATCH_SHIM_RENAME_NAME    the name watched (its last component)
//   ZNPATCH_SHIM_RENAME_ACCESS  "w" for opens to write only, "rw" for
//                               opens to read and write
//   ZNPATCH_SHIM_RENAME_FROM    the file whose copy takes the name
//   ZNPATCH_SHIM_RENAME_SKIP    opens of that kind let pass first (0)
//   ZNPATCH_SHIM_RENAME_TIMES   how many of the next ones get it (1)
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

template <typename Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

using OpenAt = int (*)(int, const char*, int, ...);

mode_t ModeOf(int flags, va_list args) {
#ifdef O_TMPFILE
  if ((flags & O_TMPFILE) == O_TMPFILE) return static_cast<mode_t>(va_arg(args, int));
#endif
  return flags & O_CREAT ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

long Setting(const char* name, long otherwise) {
  const char* value = std::getenv(name);
  return value ? std::atol(value) : otherwise;
}

// Whether this open is one to answer with a rename.
bool Watched(const char* path, int flags) {
  const char* name = std::getenv("ZNPATCH_SHIM_RENAME_NAME");
  const char* access = std::getenv("ZNPATCH_SHIM_RENAME_ACCESS");
  if (!name || !access || !std::getenv("ZNPATCH_SHIM_RENAME_FROM")) return false;
  const char* last = std::strrchr(path, '/');
  if (std::strcmp(last ? last + 1 : path, name) != 0) return false;
  int wanted = std::strcmp(access, "rw") == 0 ? O_RDWR : O_WRONLY;
  if ((flags & O_ACCMODE) != wanted) return false;
  static long seen = 0;
  long n = seen++, skip = Setting("ZNPATCH_SHIM_RENAME_SKIP", 0);
  return n >= skip && n < skip + Setting("ZNPATCH_SHIM_RENAME_TIMES", 1);
}

// A copy of the given file beside `path` (in `folder`), renamed over it.
void RenameOver(int folder, const char* path) {
  static auto openat = Next<OpenAt>("openat");
  std::string copy = path;
  size_t slash = copy.rfind('/');
  copy = (slash == std::string::npos ? "" : copy.substr(0, slash + 1)) + ".znpatch-shim-copy";
  int from = openat(AT_FDCWD, std::getenv("ZNPATCH_SHIM_RENAME_FROM"), O_RDONLY | O_CLOEXEC);
  int to = openat(folder, copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  char bytes[1 << 16];
  ssize_t n;
  while (from >= 0 && to >= 0 && (n = read(from, bytes, sizeof bytes)) > 0) {
    if (write(to, bytes, static_cast<size_t>(n)) != n) break;
  }
  if (from >= 0) close(from);
  if (to >= 0) close(to);
  renameat(folder, copy.c_str(), folder, path);
}

}  // namespace

extern "C" {

#define ZN_SHIM_OPEN(name)                                           \
  int name(const char* path, int flags, ...) {                       \
    va_list args;                                                    \
    va_start(args, flags);                                           \
    mode_t mode = ModeOf(flags, args);                               \
    va_end(args);                                                    \
    static auto next = Next<int (*)(const char*, int, ...)>(#name);  \
    int fd = next(path, flags, mode);                                \
    if (fd >= 0 && Watched(path, flags)) RenameOver(AT_FDCWD, path); \
    return fd;                                                       \
  }
#define ZN_SHIM_OPENAT(name)                                       \
  int name(int folder, const char* path, int flags, ...) {         \
    va_list args;                                                  \
    va_start(args, flags);                                         \
    mode_t mode = ModeOf(flags, args);                             \
    va_end(args);                                                  \
    static auto next = Next<OpenAt>(#name);                        \
    int fd = next(folder, path, flags, mode);                      \
    if (fd >= 0 && Watched(path, flags)) RenameOver(folder, path); \
    return fd;                                                     \
  }

ZN_SHIM_OPEN(open)
ZN_SHIM_OPEN(open64)
ZN_SHIM_OPENAT(openat)
ZN_SHIM_OPENAT(openat64)

}  // extern "C"
