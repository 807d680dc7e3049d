// The host's file system on POSIX.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/hosted/host_os.h"

namespace zn::hosted::os {

EntryKind KindOf(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return EntryKind::Missing;
  if (S_ISREG(st.st_mode)) return EntryKind::File;
  return S_ISDIR(st.st_mode) ? EntryKind::Folder : EntryKind::Other;
}

bool HasEntry(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

bool ListFolder(const std::string& folder, std::vector<std::string>& names) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return false;
  while (dirent* e = readdir(dir)) {
    std::string entry = e->d_name;
    if (entry != "." && entry != "..") names.push_back(entry);
  }
  closedir(dir);
  return true;
}

std::optional<uint64_t> RegularFileSize(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<uint64_t>(st.st_size);
}

std::optional<std::vector<uint8_t>> ReadWholeFile(const std::string& path) {
  // Without waiting: a FIFO is refused by the check of what was opened.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  std::optional<std::vector<uint8_t>> whole;
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    std::vector<uint8_t> bytes(static_cast<size_t>(st.st_size));
    size_t done = 0;
    bool ok = true;
    while (ok && done < bytes.size()) {
      ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0)
        ok = false;
      else
        done += static_cast<size_t>(n);
    }
    uint8_t extra;
    while (ok) {
      ssize_t n = read(fd, &extra, 1);
      if (n < 0 && errno == EINTR) continue;
      ok = n == 0;  // not an error, and the file did not grow while it was read
      break;
    }
    if (ok) whole = std::move(bytes);
  }
  close(fd);
  return whole;
}

std::string Join(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

}  // namespace zn::hosted::os
