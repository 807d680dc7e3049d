// The little of the host's file system that the shared layer asks for
// itself: the kind of an entry, a folder's names, the whole of a file.
//
// One implementation per system (host_os_posix.cpp, host_os_windows.cpp),
// chosen by the build. Paths are UTF-8 on every system; on Windows they go
// to the system as UTF-16, so every name a folder holds can be reached.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

// The size of the regular file at `path`, or nothing.
std::optional<uint64_t> RegularFileSize(const std::string& path);

// The whole of the regular file at `path`: as many bytes as its size says,
// and then its end; nothing on any failure (no such file, no regular file,
// which is refused without waiting, a read error, a file that changed its
// length while it was read).
std::optional<std::vector<uint8_t>> ReadWholeFile(const std::string& path);

// The path of `name` in `folder`.
std::string Join(const std::string& folder, const std::string& name);

#ifdef _WIN32
std::wstring WideOf(const std::string& utf8);
std::string Utf8Of(const std::wstring& wide);
#endif

}  // namespace zn::hosted::os
