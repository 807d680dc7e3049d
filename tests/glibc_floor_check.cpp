// Checks src/platform/posix/glibc_floor.cpp in a program linked as the
// release's is (the C++ and unwinder run-time linked in, the same --wrap
// list): each answer of glibc 2.28's functions beside what this system's
// own newer function (`__real_NAME`) answers. Prints one line per check
// ("ok ..." or "FAILED ..."), then "ended" from a destructor at exit;
// status 1 when a check failed.
//   glibc_floor_check [--without-thread-library] FOLDER
// FOLDER is a folder to make a file and a link in; the option says that the
// floor was built to find no thread library, as on a glibc before 2.34.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/single_threaded.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <locale>
#include <random>
#include <set>
#include <stdexcept>
#include <string>

extern "C" {
// With the linker's --wrap=NAME, a call of NAME goes to the floor's function and __real_NAME
// reaches the system's own. The linker makes these names, so no header declares them.
int __real_stat(const char*, struct stat*);
int __real_lstat(const char*, struct stat*);
int __real_fstat(int, struct stat*);
int __real_fstat64(int, struct stat64*);
int __real_fstatat(int, const char*, struct stat*, int);
int __real_stat64(const char*, struct stat64*);
int __real_lstat64(const char*, struct stat64*);
int __real_fstatat64(int, const char*, struct stat64*, int);
int __real__dl_find_object(void*, struct dl_find_object*);
int __pthread_key_create(pthread_key_t*, void (*)(void*));
}

namespace {

int failures = 0;

// A failed check is counted and the program goes on, so one run reports all failures it can reach.
void Check(const std::string& what, bool good) {
  std::printf("%s %s\n", good ? "ok" : "FAILED", what.c_str());
  if (!good) ++failures;
}

// Constructors of the program run once, before main, and destructors at exit.
int constructed = 0;
// The counter has a constant initial value and is set before any constructor runs, so neither
// increment can be lost, whichever constructor comes first. The destructor's line is not part of
// the count of failures; whoever reads the output has to look for it.
struct Witness {
  Witness() { ++constructed; }
  ~Witness() { std::printf("ended\n"); }
} witness;
__attribute__((constructor)) void CountConstructor() { ++constructed; }

// Compares field by field and not as raw memory, since the fstat loop below does not clear its
// structures first. The access and change times are left out.
bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_mode == b.st_mode &&
         a.st_nlink == b.st_nlink && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// Both stat answers for a path: the same result, errno and fields.
void CheckStat(const char* what, int (*ours)(const char*, struct stat*),
               int (*real)(const char*, struct stat*), const std::string& path) {
  struct stat a, b;
  std::memset(&a, 0, sizeof a);
  std::memset(&b, 0, sizeof b);
  // A call that succeeds need not touch errno, so it is cleared before each call and saved at once
  // after it. Otherwise an old value could pass for an answer.
  errno = 0;
  int resultA = ours(path.c_str(), &a);
  int errnoA = errno;
  errno = 0;
  int resultB = real(path.c_str(), &b);
  int errnoB = errno;
  Check(std::string(what) + " " + path,
        resultA == resultB && errnoA == errnoB && (resultA != 0 || SameFile(a, b)));
}

// Throw(5) goes through the depths 5 to 0, six frames in all. The printf after the inner call
// keeps that call out of tail position, so the frames are there to be unwound.
[[gnu::noinline]] void Throw(int depth) {
  if (depth == 0) throw std::runtime_error("thrown");
  Throw(depth - 1);
  std::printf("unreached\n");
}

// The object lookup of the unwinder for an address, beside the system's.
void CheckFindObject(const char* what, void* address) {
  struct dl_find_object ours, real;
  std::memset(&ours, 0, sizeof ours);
  std::memset(&real, 0, sizeof real);
  int resultOurs = _dl_find_object(address, &ours);
  int resultReal = __real__dl_find_object(address, &real);
  bool good = resultOurs == resultReal;
  if (good && resultOurs == 0) {
    // The two lookups must agree on the unwind table. The limits of the object are only required
    // to contain the address, with the end itself outside. When both lookups fail alike, nothing
    // more is compared.
    good = ours.dlfo_eh_frame == real.dlfo_eh_frame && ours.dlfo_map_start <= address &&
           address < ours.dlfo_map_end;
  }
  Check(std::string("_dl_find_object: ") + what, good);
}

}  // namespace

int main(int argc, char** argv) {
  const bool withoutThreads = argc == 3 && std::string(argv[1]) == "--without-thread-library";
  if (argc != 2 && !withoutThreads) {
    std::fprintf(stderr, "usage: glibc_floor_check [--without-thread-library] FOLDER\n");
    return 2;
  }
  // One count comes from Witness and one from CountConstructor; 4 would mean that both ran twice.
  Check("the constructors ran once each", constructed == 2);

  std::string folder = argv[argc - 1];
  std::string file = folder + "/file", link = folder + "/link";
  FILE* out = std::fopen(file.c_str(), "w");
  std::fputs("twelve bytes", out);
  std::fclose(out);
  // The target is relative to the link's own folder, so the link works wherever FOLDER is.
  symlink("file", link.c_str());
  int folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  for (const std::string& path : {file, link, folder, folder + "/missing", std::string()}) {
    CheckStat("stat", stat, __real_stat, path);
    CheckStat("lstat", lstat, __real_lstat, path);
    std::string name = path.empty() ? path : path.substr(path.rfind('/') + 1);
    for (int flags : {0, AT_SYMLINK_NOFOLLOW}) {
      struct stat a, b;
      std::memset(&a, 0, sizeof a);
      std::memset(&b, 0, sizeof b);
      errno = 0;
      // A name is looked up relative to the open folder. The folder itself cannot be found that
      // way, so it is asked for by its full path from the current directory.
      int result = fstatat(path == folder ? AT_FDCWD : folderFd,
                           path == folder ? path.c_str() : name.c_str(), &a, flags);
      int errnoOurs = errno;
      errno = 0;
      int real = __real_fstatat(path == folder ? AT_FDCWD : folderFd,
                                path == folder ? path.c_str() : name.c_str(), &b, flags);
      Check("fstatat " + path + (flags ? " (no follow)" : ""),
            result == real && errnoOurs == errno && (result != 0 || SameFile(a, b)));
    }
    struct stat64 a64, b64;
    // The check below compares fields even when the calls fail, as for the missing path. Clearing
    // makes both sides zero then, where leftover bytes could differ.
    std::memset(&a64, 0, sizeof a64);
    std::memset(&b64, 0, sizeof b64);
    int result = stat64(path.c_str(), &a64) | lstat64(path.c_str(), &a64) << 1;
    int real = __real_stat64(path.c_str(), &b64) | __real_lstat64(path.c_str(), &b64) << 1;
    Check("stat64 and lstat64 " + path,
          result == real && a64.st_ino == b64.st_ino && a64.st_mode == b64.st_mode);
    errno = 0;
    result = fstatat64(folderFd, name.c_str(), &a64, AT_SYMLINK_NOFOLLOW);
    real = __real_fstatat64(folderFd, name.c_str(), &b64, AT_SYMLINK_NOFOLLOW);
    Check("fstatat64 " + path, result == real && (result != 0 || a64.st_ino == b64.st_ino));
  }
  close(folderFd);
  int fd = open(file.c_str(), O_RDONLY);
  // One open descriptor, one that can never be valid, and one far above what this program opens.
  for (int descriptor : {fd, -1, 1000}) {
    struct stat a, b;
    struct stat64 a64, b64;
    errno = 0;
    int result = fstat(descriptor, &a);
    int errnoOurs = errno;
    errno = 0;
    Check("fstat " + std::to_string(descriptor), result == __real_fstat(descriptor, &b) &&
                                                     errnoOurs == errno &&
                                                     (result != 0 || SameFile(a, b)));
    errno = 0;
    result = fstat64(descriptor, &a64);
    errnoOurs = errno;
    errno = 0;
    Check("fstat64 " + std::to_string(descriptor),
          result == __real_fstat64(descriptor, &b64) && errnoOurs == errno &&
              (result != 0 || (a64.st_ino == b64.st_ino && a64.st_size == 12)));
  }
  close(fd);

  CheckFindObject("this program", reinterpret_cast<void*>(&Throw));
  CheckFindObject("the C library", reinterpret_cast<void*>(&std::printf));
  // A local variable belongs to no loaded object, so this is the case where both lookups must find
  // nothing.
  int onStack = 0;
  CheckFindObject("the stack", &onStack);
  std::string caught;
  // If unwinding found no handler, the program would be terminated here. That shows as missing
  // lines, "ended" among them, and not as a FAILED line.
  try {
    Throw(5);
  } catch (const std::exception& e) {
    caught = e.what();
  }
  Check("an exception thrown five calls down is caught", caught == "thrown");

  static pthread_once_t once = PTHREAD_ONCE_INIT;
  // Static, so that the lambdas can reach it without a capture; only a lambda without captures
  // converts to the C function pointer that pthread_once takes.
  static int onceRuns = 0;
  pthread_once(&once, [] { ++onceRuns; });
  // A different routine with the same control variable must not run either, so the count stays at
  // 1.
  pthread_once(&once, [] { ++onceRuns; });
  Check("pthread_once runs its routine once", onceRuns == 1);
  pthread_key_t key;
  // The error comes back as the return value, as with other pthread functions, and not through
  // errno.
  const int made = __pthread_key_create(&key, nullptr);
  if (withoutThreads) {
    Check("no thread library: __pthread_key_create answers ENOSYS", made == ENOSYS);
  } else {
    Check("__pthread_key_create makes a key", made == 0);
  }
  Check("a locale (the run-time's once)", std::locale::classic().name() == "C");
  // Zero is the cautious answer: the C++ run-time may skip atomic operations on its reference
  // counts when this is set.
  Check("not taken as single-threaded", __libc_single_threaded == 0);

  std::random_device device("arc4random");
  std::set<unsigned> values;
  // The set drops duplicates, so a source that repeats one number leaves a size of 1. Eight equal
  // draws of 32 random bits would have a chance of 1 in 2^224.
  for (int i = 0; i < 8; ++i) values.insert(device());
  Check("arc4random gives numbers that differ", values.size() > 1);
  return failures ? 1 : 0;
}
