// The host's file system and environment on POSIX.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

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

bool Searchable(const std::string& path, std::string& why) {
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
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    error = errno;
    return nullptr;
  }
  if (!S_ISREG(st.st_mode)) {
    error = S_ISDIR(st.st_mode) ? EISDIR : kNotRegular;
    return nullptr;
  }
  // Without waiting: a FIFO that took the name meanwhile opens at once and
  // is refused by the check of what was opened.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    error = errno;
    return nullptr;
  }
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = kNotRegular;
    close(fd);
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
  lastError_ = 0;
  if (offset > size_ || count > size_ - offset) return false;
  size_t done = 0;
  while (done < count) {
    ssize_t n = pread(static_cast<int>(handle_), out + done, count - done,
                      static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) lastError_ = errno;
    if (n <= 0) return false;  // an error, or the file was cut short since
    done += static_cast<size_t>(n);
  }
  return true;
}

std::string ErrorText(int error) {
  if (error == kNotRegular) return "not a regular file";
  return std::strerror(error);
}

std::string AbsolutePath(const std::string& path) {
  char* real = realpath(path.c_str(), nullptr);
  if (!real) return std::string();
  std::string absolute = real;
  std::free(real);
  return absolute;
}

std::string ParentFolder(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return path;
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string Join(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

std::optional<std::string> Environment(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

}  // namespace zn::hosted::os
