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

#include "cdimage/host_files.h"

namespace zn::hosted::os {

using cdimage::EntryKind;  // Missing, File, Folder, Other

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
class ReadOnlyFile final : public cdimage::HostFile {
 public:
  // Opens `path`; null when it cannot, `error` then the system's code
  // (errno, or GetLastError), or kNotRegular for what is no regular file.
  static std::unique_ptr<ReadOnlyFile> Open(const std::string& path, int& error);
  ~ReadOnlyFile() override;
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  uint64_t size() const override { return size_; }
  bool ReadAt(uint64_t offset, uint8_t* out, size_t count) const override;
  // The owner of the file that was opened (host_owners.h); nothing where
  // the system tells none.
  std::optional<uint64_t> owner() const override { return owner_; }

 private:
  ReadOnlyFile(intptr_t handle, uint64_t size) : handle_(handle), size_(size) {}
  intptr_t handle_;
  uint64_t size_;
  std::optional<uint64_t> owner_;
};

// The code `ReadOnlyFile::Open` gives for an entry that is no regular file.
constexpr int kNotRegular = -1;

// The system's text for one of its error codes ("Permission denied"); for
// kNotRegular "not a regular file".
std::string ErrorText(int error);

// Why the file `path` may not be written, in a few plain words ("it is
// read-only for you", "it lies on a read-only file system", "another
// program holds it"), asked of the system now; empty when it does not say.
std::string WhyNotWritable(const std::string& path);

// The absolute path of `path`, links resolved where the system has them;
// empty when it cannot be had.
std::string AbsolutePath(const std::string& path);

// The folder that holds the absolute path `path` (`path` itself for a root).
std::string ParentFolder(const std::string& path);

// The path of `name` in `folder`.
std::string Join(const std::string& folder, const std::string& name);

// Whether `path` is absolute ("/x"; on Windows "C:\x" or "\\server\x").
bool IsAbsolute(const std::string& path);

// What identifies a file while it is written in place: its volume and its
// number there (POSIX: device and inode; Windows: the volume's serial
// number and the file index).
struct FileIdentity {
  uint64_t volume = 0;
  uint64_t index = 0;
};

// The identity of the file at `path` (links followed), or nothing.
std::optional<FileIdentity> IdentityOf(const std::string& path);

// Makes the folder `path` for this user alone; true when it is there.
bool MakeFolder(const std::string& path);

// Writes `content` as the new file `path` (for this user alone, never
// through a link, on the disk before it returns); false when it could not.
bool WriteNewFile(const std::string& path, const std::string& content);

// Removes the file `path` (not a folder).
void RemoveFile(const std::string& path);

// The value of the environment variable `name` (in UTF-8), or nothing when
// it is not set. Every variable the hosted programs read is read here.
std::optional<std::string> Environment(const std::string& name);

#ifndef _WIN32
// A file opened by `OpenFollowingOwnLinks`.
struct GuardedOpen {
  int fd = -1;       // the file, or -1
  int error = 0;     // errno when it was not opened (kNotRegular: no regular file)
  int folder = -1;   // with `keepFolder`: the folder that holds it, links followed
  std::string name;  // and its name there
};

// Opens `path` as open(2) does with `flags` (and `mode` for a file that
// O_CREAT makes), walking it one component at a time without following
// anything by itself (openat, O_NOFOLLOW). A symbolic link, on the way or
// at the end, is followed only where its owner could have gone: when the
// owner is the running user, root, or the owner of what it leads to (a
// link to nothing: the running user or root). Another link is refused with
// EACCES, the error of a file one may not open, and a line for after the
// end (end_notes.h) names it and its owner. What was checked is what is
// opened: each link is read from the entry whose owner was asked, and the
// file opened is compared with the entry checked (else the walk is done
// again). With `regularOnly` an entry that is no regular file is refused
// before it is opened (EISDIR for a folder, kNotRegular else). With
// `keepFolder` the caller gets, and closes, a descriptor of the folder that
// holds the file, also when the file is missing (ENOENT), so that a file
// made beside it and renamed over it lands where the file is.
GuardedOpen OpenFollowingOwnLinks(const std::string& path, int flags, unsigned mode,
                                  bool regularOnly, bool keepFolder = false);
#endif

#ifdef _WIN32
// The folders and the file of the full path `full`, held while a file is
// opened through them: each component that is there is opened, without
// delete sharing, so that none of them can be renamed, removed or replaced
// until `Release` (the file's own, with `final`). A reparse point among them
// (a symbolic link, a junction) is followed only when it belongs to the
// running user, the system or the administrators; another is refused with
// ERROR_ACCESS_DENIED, and a line for after the end names it and its owner.
class HeldPath {
 public:
  HeldPath() = default;
  HeldPath(const HeldPath&) = delete;
  HeldPath& operator=(const HeldPath&) = delete;
  ~HeldPath() { Release(); }
  // False with Windows' code when a component refuses.
  bool Hold(const std::wstring& full, bool final, unsigned long& error);
  void Release();

 private:
  std::vector<void*> handles_;
};

// The full path of `path` (GetFullPathNameW), or `path` when it has none.
std::wstring FullPathOf(const std::wstring& path);

std::wstring WideOf(const std::string& utf8);
std::string Utf8Of(const std::wstring& wide);
#endif

}  // namespace zn::hosted::os
