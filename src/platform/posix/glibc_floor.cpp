// The oldest C library the Linux program starts with: glibc 2.28 (Debian 10,
// Ubuntu 20.04, RHEL 8), whatever glibc the build machine has.
//
// A program takes each C library function in the version that was the
// newest when it was linked, and a system whose library is older refuses to
// start it. The few functions for which a build on a newer glibc takes a
// version beyond 2.28 (its own code, the start file, and the C++ and unwinder
// run-time linked into the program) are routed here by the linker
// (`--wrap=NAME` sends every reference to NAME to `__wrap_NAME`; the build's
// list is in cmake/glibc_floor.cmake), and each is answered through a
// function that glibc 2.28 has as well, taken in its old version (.symver):
//
//   __libc_start_main      the 2.2.5 entry, given the program's constructors
//                          to run, as the start files before 2.34 did
//   stat, lstat, fstat,    __xstat, __lxstat, __fxstat, __fxstatat and
//   fstatat and their 64   their 64 forms (what <sys/stat.h> called
//   forms                  before 2.33)
//   pthread_once,          the 2.2.5 versions; where they are not loaded
//   __pthread_key_create   (before 2.34 they lie in libpthread, which this
//                          program does not load) no second thread can exist,
//                          and a plain flag is a once
//   __libc_single_threaded "not known to be single-threaded": the C++
//                          run-time then always takes its atomic way
//   _dl_find_object        the unwinder's lookup of an address's object,
//                          answered through dl_iterate_phdr
//   arc4random             getrandom (2.25), else /dev/urandom
//
// Only x86-64 (its base version GLIBC_2.2.5, its stat version 1).
#include <dlfcn.h>
#include <elf.h>
#include <errno.h>
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#if !defined(__x86_64__) || !defined(__GLIBC__)
#error "glibc_floor.cpp is for glibc on x86-64"
#endif

// The old versions, taken by name; the weak ones may be missing at run time.
#define ZN_SYMBOL_OF(local, name, version) __asm__(".symver " #local "," #name "@" version)
#define ZN_OLD_SYMBOL(local, name) ZN_SYMBOL_OF(local, name, "GLIBC_2.2.5")
// The thread functions, which a glibc before 2.34 keeps in libpthread: the
// lookup finds nothing there. ZN_GLIBC_FLOOR_NO_THREAD_LIBRARY (the floor's
// test) makes it find nothing here too, by asking for names no library has.
#ifdef ZN_GLIBC_FLOOR_NO_THREAD_LIBRARY
#define ZN_THREAD_SYMBOL(local, name)
#else
#define ZN_THREAD_SYMBOL(local, name) ZN_OLD_SYMBOL(local, name)
#endif

extern "C" {

using MainFunction = int (*)(int, char**, char**);
using InitFunction = void (*)(int, char**, char**);
using PlainFunction = void (*)();

int zn_old_libc_start_main(MainFunction, int, char**, InitFunction, PlainFunction, PlainFunction,
                           void*);
ZN_OLD_SYMBOL(zn_old_libc_start_main, __libc_start_main);
int zn_old_xstat(int, const char*, struct stat*);
ZN_OLD_SYMBOL(zn_old_xstat, __xstat);
int zn_old_lxstat(int, const char*, struct stat*);
ZN_OLD_SYMBOL(zn_old_lxstat, __lxstat);
int zn_old_fxstat(int, int, struct stat*);
ZN_OLD_SYMBOL(zn_old_fxstat, __fxstat);
int zn_old_fxstat64(int, int, struct stat64*);
ZN_OLD_SYMBOL(zn_old_fxstat64, __fxstat64);
int zn_old_xstat64(int, const char*, struct stat64*);
ZN_OLD_SYMBOL(zn_old_xstat64, __xstat64);
int zn_old_lxstat64(int, const char*, struct stat64*);
ZN_OLD_SYMBOL(zn_old_lxstat64, __lxstat64);
int zn_old_fxstatat(int, int, const char*, struct stat*, int);
ZN_SYMBOL_OF(zn_old_fxstatat, __fxstatat, "GLIBC_2.4");
int zn_old_fxstatat64(int, int, const char*, struct stat64*, int);
ZN_SYMBOL_OF(zn_old_fxstatat64, __fxstatat64, "GLIBC_2.4");
int zn_old_pthread_once(pthread_once_t*, void (*)()) __attribute__((weak));
ZN_THREAD_SYMBOL(zn_old_pthread_once, pthread_once);
int zn_old_pthread_key_create(pthread_key_t*, void (*)(void*)) __attribute__((weak));
ZN_THREAD_SYMBOL(zn_old_pthread_key_create, __pthread_key_create);

// The program's constructors, as the linker lays them out (crti.o's _init,
// then .init_array; .preinit_array is the dynamic loader's own to run).
void _init();
extern const InitFunction __init_array_start[] __attribute__((visibility("hidden")));
extern const InitFunction __init_array_end[] __attribute__((visibility("hidden")));

}  // extern "C"

namespace {

// The version of struct stat that the old functions are asked to fill.
constexpr int kStatVersion = 1;

// What the start files before 2.34 handed __libc_start_main: the
// constructors of the program itself, which glibc 2.28 does not run for it.
// A newer glibc, given them, runs them through this too, and not again.
void RunConstructors(int argc, char** argv, char** environment) {
  _init();
  for (const InitFunction* f = __init_array_start; f != __init_array_end; ++f) {
    (*f)(argc, argv, environment);
  }
}

// One object's answer for an address: its mapped extent and its unwind table.
struct ObjectSearch {
  uintptr_t address;
  struct dl_find_object* found;
};

int VisitObject(struct dl_phdr_info* info, size_t, void* data) {
  ObjectSearch* search = static_cast<ObjectSearch*>(data);
  uintptr_t low = UINTPTR_MAX, high = 0, table = 0;
  bool inside = false;
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    uintptr_t start = info->dlpi_addr + segment.p_vaddr;
    if (segment.p_type == PT_LOAD) {
      uintptr_t end = start + segment.p_memsz;
      if (start < low) low = start;
      if (end > high) high = end;
      if (search->address >= start && search->address < end) inside = true;
    } else if (segment.p_type == PT_GNU_EH_FRAME) {
      table = start;
    }
  }
  if (!inside) return 0;
  *search->found = {};
  search->found->dlfo_map_start = reinterpret_cast<void*>(low);
  search->found->dlfo_map_end = reinterpret_cast<void*>(high);
  search->found->dlfo_eh_frame = reinterpret_cast<void*>(table);
  return 1;
}

// Fills `length` bytes from the system's random source; false when none
// answers.
bool FillRandom(unsigned char* bytes, size_t length) {
  while (length > 0) {
    ssize_t got = getrandom(bytes, length, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    bytes += got;
    length -= static_cast<size_t>(got);
  }
  if (length == 0) return true;
  int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  while (length > 0) {
    ssize_t got = read(fd, bytes, length);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    bytes += got;
    length -= static_cast<size_t>(got);
  }
  close(fd);
  return length == 0;
}

}  // namespace

extern "C" {

int __wrap___libc_start_main(MainFunction main, int argc, char** argv, InitFunction init,
                             PlainFunction fini, PlainFunction rtld_fini, void* stack_end) {
  // A start file before 2.34 passes its own constructor runner; one of 2.34
  // or later passes none and leaves the constructors to the library.
  return zn_old_libc_start_main(main, argc, argv, init ? init : RunConstructors, fini, rtld_fini,
                                stack_end);
}

int __wrap_stat(const char* path, struct stat* buffer) {
  return zn_old_xstat(kStatVersion, path, buffer);
}
int __wrap_lstat(const char* path, struct stat* buffer) {
  return zn_old_lxstat(kStatVersion, path, buffer);
}
int __wrap_fstat(int fd, struct stat* buffer) { return zn_old_fxstat(kStatVersion, fd, buffer); }
int __wrap_fstat64(int fd, struct stat64* buffer) {
  return zn_old_fxstat64(kStatVersion, fd, buffer);
}
int __wrap_stat64(const char* path, struct stat64* buffer) {
  return zn_old_xstat64(kStatVersion, path, buffer);
}
int __wrap_lstat64(const char* path, struct stat64* buffer) {
  return zn_old_lxstat64(kStatVersion, path, buffer);
}
int __wrap_fstatat(int folder, const char* path, struct stat* buffer, int flags) {
  return zn_old_fxstatat(kStatVersion, folder, path, buffer, flags);
}
int __wrap_fstatat64(int folder, const char* path, struct stat64* buffer, int flags) {
  return zn_old_fxstatat64(kStatVersion, folder, path, buffer, flags);
}

int __wrap_pthread_once(pthread_once_t* once, void (*routine)()) {
  if (zn_old_pthread_once) return zn_old_pthread_once(once, routine);
  // No thread library, so this is the only thread there can be.
  if (*once == PTHREAD_ONCE_INIT) {
    *once = 1;
    routine();
  }
  return 0;
}

int __wrap___pthread_key_create(pthread_key_t* key, void (*destructor)(void*)) {
  if (zn_old_pthread_key_create) return zn_old_pthread_key_create(key, destructor);
  return ENOSYS;
}

char __wrap___libc_single_threaded = 0;

#ifdef DLFO_EH_SEGMENT_TYPE
int __wrap__dl_find_object(void* address, struct dl_find_object* found) {
  ObjectSearch search{reinterpret_cast<uintptr_t>(address), found};
  return dl_iterate_phdr(VisitObject, &search) ? 0 : -1;
}
#endif

uint32_t __wrap_arc4random() {
  uint32_t value;
  if (!FillRandom(reinterpret_cast<unsigned char*>(&value), sizeof value)) abort();
  return value;
}

}  // extern "C"
