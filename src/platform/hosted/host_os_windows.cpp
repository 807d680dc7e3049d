// The host's file system on Windows: UTF-16 names at the system.
#include <windows.h>

#include "platform/hosted/host_os.h"

namespace zn::hosted::os {

std::wstring WideOf(const std::string& utf8) {
  if (utf8.empty()) return std::wstring();
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &wide[0], n);
  return wide;
}

std::string Utf8Of(const std::wstring& wide) {
  if (wide.empty()) return std::string();
  int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string utf8(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &utf8[0], n, nullptr,
                      nullptr);
  return utf8;
}

namespace {

// A handle of `path` opened only to ask about it (a folder too).
HANDLE OpenToAsk(const std::string& path) {
  return CreateFileW(WideOf(path).c_str(), 0,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

}  // namespace

EntryKind KindOf(const std::string& path) {
  DWORD attributes = GetFileAttributesW(WideOf(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return EntryKind::Missing;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return EntryKind::Folder;
  // A device name (CON, NUL) has attributes too: only a file on a disk is one.
  HANDLE h = OpenToAsk(path);
  if (h == INVALID_HANDLE_VALUE) return EntryKind::Other;
  bool disk = GetFileType(h) == FILE_TYPE_DISK;
  CloseHandle(h);
  return disk ? EntryKind::File : EntryKind::Other;
}

bool HasEntry(const std::string& path) {
  return GetFileAttributesW(WideOf(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool ListFolder(const std::string& folder, std::vector<std::string>& names) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileExW(WideOf(folder + "\\*").c_str(), FindExInfoBasic, &found,
                                   FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return false;
  do {
    std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(Utf8Of(name));
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return true;
}

std::optional<uint64_t> RegularFileSize(const std::string& path) {
  if (KindOf(path) != EntryKind::File) return std::nullopt;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(WideOf(path).c_str(), GetFileExInfoStandard, &data))
    return std::nullopt;
  return static_cast<uint64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
}

std::optional<std::vector<uint8_t>> ReadWholeFile(const std::string& path) {
  HANDLE h = CreateFileW(WideOf(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  std::optional<std::vector<uint8_t>> whole;
  LARGE_INTEGER size;
  if (GetFileType(h) == FILE_TYPE_DISK && GetFileSizeEx(h, &size)) {
    std::vector<uint8_t> bytes(static_cast<size_t>(size.QuadPart));
    size_t got = 0;
    while (got < bytes.size()) {
      size_t left = bytes.size() - got;
      DWORD chunk = left > (1u << 20) ? (1u << 20) : static_cast<DWORD>(left);
      DWORD n = 0;
      if (!ReadFile(h, bytes.data() + got, chunk, &n, nullptr) || n == 0) break;
      got += n;
    }
    uint8_t extra;
    DWORD n = 1;
    // Then its end: the file did not grow while it was read.
    if (got == bytes.size() && ReadFile(h, &extra, 1, &n, nullptr) && n == 0)
      whole = std::move(bytes);
  }
  CloseHandle(h);
  return whole;
}

std::string Join(const std::string& folder, const std::string& name) {
  if (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) return folder + name;
  return folder + "\\" + name;
}

}  // namespace zn::hosted::os
