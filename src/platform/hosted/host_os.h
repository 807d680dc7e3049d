// The little of the host's file system that the shared layer asks for
// itself: the kind of an entry, a folder's names, a file read at offsets;
// and the environment's variables.
//
// One implementation per system (host_os_posix.cpp, host_os_windows.cpp),
// chosen by the build. Paths and values are UTF-8 on every system; on
// Windows they go to and come from the system as UTF-16, so every name a
// folder holds can be reached, and a variable may name any of them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/hosted/byte_source.h"

namespace zn::hosted::os {

enum class EntryKind { Missing, File, Folder, Other };

// What `path` names, links followed: a regular file, a folder, something
// else (a device, a FIFO), or nothing.
EntryKind KindOf(const std::string& path);

// Whether `folder` has an entry of this exact name (a dangling link too).
bool HasEntry(const std::string& path);

// The names in `folder`, without "." and ".."; false when it cannot be
// listed (it may still be searched).
bool ListFolder(const std::string& folder, std::vector<std::string>& names);

// Whether the folder `path` may be searched (its entries reached by name);
// `why` the system's reason when not.
bool Searchable(const std::string& path, std::string& why);

// Whether this user may read the file at `path` (asked without opening it).
bool Readable(const std::string& path);

// The size of the regular file at `path`, or nothing.
std::optional<uint64_t> RegularFileSize(const std::string& path);

// A regular file open for reading: opened without waiting (a FIFO or a
// device named like a file is refused, checked before and after the open,
// since the name may change hands), read at offsets; its size is the one it
// had at the open. Closed with the object.
class ReadOnlyFile final : public ByteSource {
 public:
  // Opens `path`; null when it cannot, `error` then the system's code
  // (errno, or GetLastError), or kNotRegular for what is no regular file.
  static std::unique_ptr<ReadOnlyFile> Open(const std::string& path, int& error);
  ~ReadOnlyFile() override;
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  uint64_t size() const override { return size_; }
  bool ReadAt(uint64_t offset, uint8_t* out, size_t count) const override;
  // The system's code of the last read that failed (0: the file ended first).
  int lastError() const { return lastError_; }
  // The owner of the file that was opened (host_owners.h); nothing where
  // the system tells none.
  std::optional<uint64_t> owner() const { return owner_; }

 private:
  ReadOnlyFile(intptr_t handle, uint64_t size) : handle_(handle), size_(size) {}
  intptr_t handle_;
  uint64_t size_;
  std::optional<uint64_t> owner_;
  mutable int lastError_ = 0;
};

// The code `ReadOnlyFile::Open` gives for an entry that is no regular file.
constexpr int kNotRegular = -1;

// The system's text for one of its error codes ("Permission denied"); for
// kNotRegular "not a regular file".
std::string ErrorText(int error);

// The absolute path of `path`, links resolved where the system has them;
// empty when it cannot be had.
std::string AbsolutePath(const std::string& path);

// The folder that holds the absolute path `path` (`path` itself for a root).
std::string ParentFolder(const std::string& path);

// The path of `name` in `folder`.
std::string Join(const std::string& folder, const std::string& name);

// The value of the environment variable `name` (in UTF-8), or nothing when
// it is not set. Every variable the hosted programs read is read here.
std::optional<std::string> Environment(const std::string& name);

#ifdef _WIN32
std::wstring WideOf(const std::string& utf8);
std::string Utf8Of(const std::wstring& wide);
#endif

}  // namespace zn::hosted::os
