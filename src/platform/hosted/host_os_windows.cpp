// The host's file system and environment on Windows: UTF-16 names and
// values at the system. Every file is opened through a held path
// (`HeldPath`): its components cannot change hands during the open, and
// another user's reparse point among them is not followed.
#include <windows.h>
// After windows.h:
#include <aclapi.h>
#include <sddl.h>

#include "platform/hosted/end_notes.h"
#include "platform/hosted/escaped_text.h"
#include "platform/hosted/host_os.h"

namespace zn::hosted::os {

// The length is passed explicitly, so neither call counts or writes a terminator: the first call
// gives the UTF-16 units needed, the second fills them. The two bytes C3 A9 give n = 1. Empty
// input returns early, since the conversion reports a length of zero as a failure.
std::wstring WideOf(const std::string& utf8) {
  if (utf8.empty()) return std::wstring();
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &wide[0], n);
  return wide;
}

// The reverse of `WideOf`, by the same two calls: one UTF-16 unit for the euro sign gives n = 3
// bytes. For CP_UTF8 the system requires the last two arguments to be null.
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
  // Access 0 asks for no right to the content, so a file this user may not read can still be asked
  // about, and full sharing keeps the handle out of other programs' way. Without
  // FILE_FLAG_BACKUP_SEMANTICS a folder could not be opened. The caller closes the handle.
  return CreateFileW(WideOf(path).c_str(), 0,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

}  // namespace

// Works on the text of the path and the current folder, so the file need not exist. The sizing
// call counts the terminator and the filling call does not: for "C:\a" n is 5, then 4, and the
// resize drops the extra character that would otherwise stay in the string.
std::wstring FullPathOf(const std::wstring& path) {
  DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (n == 0) return path;
  std::wstring full(n, L'\0');
  n = GetFullPathNameW(path.c_str(), n, &full[0], nullptr);
  full.resize(n);
  return full;
}

namespace {

// The owner of an open file's security descriptor, as text, and whether
// it may lead this user anywhere: the user, the system, the administrators.
bool TrustedOwner(HANDLE h, std::string& shown) {
  // `owner` will point into the block `sd`, so that block may be freed only after the last use of
  // `owner`, names included. The query needs a handle opened with READ_CONTROL, as `Hold` opens
  // it.
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                      nullptr, &sd) != ERROR_SUCCESS) {
    // An owner that cannot be read counts as a foreign one, so `Hold` refuses the link.
    shown = "an owner that cannot be read";
    return false;
  }
  bool trusted = IsWellKnownSid(owner, WinLocalSystemSid) ||
                 IsWellKnownSid(owner, WinBuiltinAdministratorsSid);
  HANDLE token;
  // The token is needed only when neither well-known SID matched. If it cannot be opened or read,
  // `trusted` stays false and the link is refused.
  if (!trusted && OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    BYTE buffer[512];
    DWORD n = 0;
    if (GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &n))
      trusted = EqualSid(owner, reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid) != FALSE;
    CloseHandle(token);
  }
  // `shown` serves only the note about a refusal, so the account lookup is skipped for an accepted
  // owner.
  if (!trusted) {
    wchar_t name[256], domain[256];
    DWORD nameSize = 256, domainSize = 256;
    SID_NAME_USE use;
    LPWSTR text = nullptr;
    if (LookupAccountSidW(nullptr, owner, name, &nameSize, domain, &domainSize, &use)) {
      // After a successful lookup `domainSize` is the length without the terminator, so 0 means no
      // domain and the name stands alone; otherwise the text is domain\name. An owner without an
      // account name falls to the SID's text form below.
      shown = EscapedText(Utf8Of(domainSize ? std::wstring(domain) + L"\\" + name : std::wstring(name)));
    } else if (ConvertSidToStringSidW(owner, &text)) {
      shown = Utf8Of(text);
      LocalFree(text);
    }
  }
  LocalFree(sd);
  return trusted;
}

// Expects a handle opened with FILE_FLAG_OPEN_REPARSE_POINT, as in `Hold`: without it the
// attributes would be those of the link's target. `path` must name the same entry, for the second
// question goes by name.
bool ReparsePoint(HANDLE h, const std::wstring& path) {
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(h, &info) &&
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
    return true;
  DWORD attributes = GetFileAttributesW(path.c_str());  // wine tells it only here
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

}  // namespace

// Opens each longer prefix of `full` in turn. For "C:\a\b.txt" the root ends at index 2, then
// "C:\a" is opened and, with `final`, "C:\a\b.txt". On success the handles stay open in
// `handles_`, so the caller must keep the object alive until its own open is done. `full` must be
// a full path with backslashes, as `FullPathOf` gives it.
bool HeldPath::Hold(const std::wstring& full, bool final, unsigned long& error) {
  // Lets one object be used for several paths in turn: handles of an earlier call are closed
  // first.
  Release();
  // Behind the root: "C:\", "\\server\share\", "\\?\C:\".
  size_t at = 0;
  if (full.compare(0, 4, L"\\\\?\\") == 0) {
    at = full.find(L'\\', 4);
  } else if (full.compare(0, 2, L"\\\\") == 0) {
    at = full.find(L'\\', 2);
    // A share is named by server and share together, so the root ends at the second separator: in
    // "\\server\share\x" index 8 is passed over and `at` becomes 14.
    if (at != std::wstring::npos) at = full.find(L'\\', at + 1);
  } else {
    at = full.find(L'\\');
  }
  while (at != std::wstring::npos && at + 1 < full.size()) {
    size_t next = full.find(L'\\', at + 1);
    // A trailing separator does not make another component: in "C:\a\" the component "C:\a" is
    // already the last.
    bool last = next == std::wstring::npos || next + 1 == full.size();
    if (last && !final) break;
    // The prefix leaves out the separator at `next`, so a link is named itself.
    std::wstring component = full.substr(0, next == std::wstring::npos ? full.size() : next);
    // The component itself, not what it leads to; shared for reading and
    // writing, never for deleting, while it is held.
    HANDLE h = CreateFileW(component.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) break;  // missing from here on: the open says so
    handles_.push_back(h);
    std::string owner;
    // The owner is asked only for a reparse point; an ordinary folder passes whoever owns it.
    if (ReparsePoint(h, component) && !TrustedOwner(h, owner)) {
      NoteAfterEnd("znpatch: the link " + EscapedText(Utf8Of(component)) +
                   " (a symbolic link or junction) of " + owner +
                   " was not followed: it belongs neither to you nor to the system");
      // A refusal leaves nothing held, so the caller has only the error to deal with.
      Release();
      error = ERROR_ACCESS_DENIED;
      return false;
    }
    at = next;
  }
  error = 0;
  return true;
}

// May be called repeatedly: clearing the list keeps the destructor from closing the same handles
// again.
void HeldPath::Release() {
  for (void* h : handles_) CloseHandle(static_cast<HANDLE>(h));
  handles_.clear();
}

EntryKind KindOf(const std::string& path) {
  DWORD attributes = GetFileAttributesW(WideOf(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return EntryKind::Missing;
  // Folders are settled by the attribute alone; the handle below is needed only to tell a disk
  // file from a device.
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

// Names are added to what `names` already holds. The first entry arrives with the opening of the
// search, hence the loop that tests at its end.
bool ListFolder(const std::string& folder, std::vector<std::string>& names) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileExW(WideOf(folder + "\\*").c_str(), FindExInfoStandard, &found,
                                   FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return false;
  do {
    std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(Utf8Of(name));
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return true;
}

// `why` is left untouched, as there is no refusal to explain.
bool Searchable(const std::string&, std::string&) { return true; }  // a folder is

bool Readable(const std::string&) { return true; }  // the open tells

std::optional<uint64_t> RegularFileSize(const std::string& path) {
  if (KindOf(path) != EntryKind::File) return std::nullopt;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(WideOf(path).c_str(), GetFileExInfoStandard, &data))
    return std::nullopt;
  // The cast comes before the shift because the high half is a 32-bit value, which cannot be
  // shifted by 32. High 1 and low 0 give 4294967296 bytes.
  return static_cast<uint64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
}

std::unique_ptr<ReadOnlyFile> ReadOnlyFile::Open(const std::string& path, int& error) {
  std::wstring full = FullPathOf(WideOf(path));
  // Lives until the function returns, so the component handles are still open while the file
  // itself is opened below.
  HeldPath held;
  unsigned long refused = 0;
  if (!held.Hold(full, true, refused)) {
    error = static_cast<int>(refused);
    return nullptr;
  }
  // Delete sharing is left out, so while the object lives the file cannot be opened for deletion
  // or renaming; other programs may still write to it.
  HANDLE h = CreateFileW(full.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    // The code must be fetched before another system call can replace it.
    error = static_cast<int>(GetLastError());
    return nullptr;
  }
  LARGE_INTEGER size;
  // Only a file on a disk: a device name (CON, NUL) or a pipe is refused.
  if (GetFileType(h) != FILE_TYPE_DISK || !GetFileSizeEx(h, &size)) {
    error = kNotRegular;
    CloseHandle(h);
    return nullptr;
  }
  error = 0;
  // The new object takes over the handle and closes it in its destructor. `owner_` is not set
  // here, so `owner()` gives nothing.
  return std::unique_ptr<ReadOnlyFile>(
      new ReadOnlyFile(reinterpret_cast<intptr_t>(h), static_cast<uint64_t>(size.QuadPart)));
}

ReadOnlyFile::~ReadOnlyFile() { CloseHandle(reinterpret_cast<HANDLE>(handle_)); }

bool ReadOnlyFile::ReadAt(uint64_t offset, uint8_t* out, size_t count) const {
  // Compared by subtraction, since `offset + count` could wrap. With size 10, offset 8 and count
  // 3, 3 > 2 refuses the read; offset 10 with count 0 passes and reads nothing.
  if (offset > size_ || count > size_ - offset) return false;
  size_t done = 0;
  while (done < count) {
    // The position travels with each read, split into two 32-bit halves, so no read depends on
    // where an earlier one ended. An offset of 5 GiB gives OffsetHigh 1 and Offset 0x40000000.
    OVERLAPPED at{};
    uint64_t where = offset + done;
    at.Offset = static_cast<DWORD>(where);
    at.OffsetHigh = static_cast<DWORD>(where >> 32);
    size_t left = count - done;
    // ReadFile takes a 32-bit length, so a large `count` goes in pieces of at most 1 MiB: 2.5 MiB
    // takes three full reads. A shorter read just moves `done` on and the loop asks for the rest.
    DWORD piece = left > (1u << 20) ? (1u << 20) : static_cast<DWORD>(left);
    DWORD n = 0;
    if (!ReadFile(reinterpret_cast<HANDLE>(handle_), out + done, piece, &n, &at)) return false;
    if (n == 0) return false;  // cut short since it was opened
    done += n;
  }
  return true;
}

std::string ErrorText(int error) {
  // Tested first, because this code is the program's own and the system's message table must not
  // be asked about it.
  if (error == kNotRegular) return "not a regular file";
  wchar_t* text = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                               FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, static_cast<DWORD>(error), 0,
                           reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  // The system allocates `text`, hence the LocalFree after the copy. A code without a message
  // becomes "error " and its number.
  std::wstring wide = n && text ? std::wstring(text, n) : L"error " + std::to_wstring(error);
  if (text) LocalFree(text);
  // System messages end with a full stop and a line break; "Access is denied." is cut to "Access
  // is denied" so that it fits inside a longer line.
  while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L'.'))
    wide.pop_back();
  return Utf8Of(wide);
}

std::string WhyNotWritable(const std::string& path) {
  std::wstring wide = WideOf(path);
  DWORD attributes = GetFileAttributesW(wide.c_str());
  // Asked before the trial open, which would report this case only as a refused access.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
    return "it has the read-only attribute";
  // Opened to write, sharing everything: what refuses it says why.
  HANDLE h = CreateFileW(wide.c_str(), GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // The trial open succeeded, so there is no reason to give. OPEN_EXISTING neither creates nor
  // empties the file.
  if (h != INVALID_HANDLE_VALUE) {
    CloseHandle(h);
    return std::string();
  }
  switch (GetLastError()) {
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return "another program holds it";
    case ERROR_WRITE_PROTECT: return "it lies on a write-protected disk";
    case ERROR_ACCESS_DENIED: {
      // A read-only volume answers as a refused access.
      wchar_t root[MAX_PATH + 1];
      DWORD flags = 0;
      if (GetVolumePathNameW(wide.c_str(), root, MAX_PATH + 1) &&
          GetVolumeInformationW(root, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) &&
          (flags & FILE_READ_ONLY_VOLUME))
        return "it lies on a read-only file system";
      return "you may not write it";
    }
    default: return std::string();
  }
}

std::string AbsolutePath(const std::string& path) {
  std::wstring wide = WideOf(path);
  // `FullPathOf` returns its input on failure, which would pass for a result, so failure is tested
  // here first. The path is completed as text: links are not resolved and the file need not exist.
  if (GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr) == 0) return std::string();
  return Utf8Of(FullPathOf(wide));
}

// Either separator counts. "C:\dir\file" gives "C:\dir", while "C:\file" gives "C:\", because "C:"
// alone would mean the current folder of that drive.
std::string ParentFolder(const std::string& path) {
  size_t slash = path.find_last_of("\\/");
  if (slash == std::string::npos) return path;
  // "C:\": a root keeps its separator.
  if (slash <= 2 && path.size() > 1 && path[1] == ':') return path.substr(0, 3);
  return path.substr(0, slash);
}

std::string Join(const std::string& folder, const std::string& name) {
  // A root such as "C:\" already ends in a separator and must not get a second one.
  if (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) return folder + name;
  return folder + "\\" + name;
}

// "C:x" and "\x" are not absolute: the first depends on the drive's current folder, the second on
// the current drive.
bool IsAbsolute(const std::string& path) {
  auto separator = [](char c) { return c == '\\' || c == '/'; };
  if (path.size() >= 3 && path[1] == ':' && separator(path[2])) return true;
  return path.size() >= 2 && separator(path[0]) && separator(path[1]);
}

std::optional<FileIdentity> IdentityOf(const std::string& path) {
  // Opened without FILE_FLAG_OPEN_REPARSE_POINT, so for a link the identity is that of its target.
  HANDLE h = OpenToAsk(path);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info;
  bool known = GetFileInformationByHandle(h, &info) != 0;
  CloseHandle(h);
  if (!known) return std::nullopt;
  return FileIdentity{info.dwVolumeSerialNumber,
                      static_cast<uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow};
}

bool MakeFolder(const std::string& path) {
  // Below the user's own folder: it takes that folder's access rules.
  if (CreateDirectoryW(WideOf(path).c_str(), nullptr)) return true;
  // An existing entry counts as success only if it is a folder. The error is read before `KindOf`,
  // whose own calls could overwrite it.
  return GetLastError() == ERROR_ALREADY_EXISTS && KindOf(path) == EntryKind::Folder;
}

// Share mode 0 keeps other programs from opening the file until it is closed. When a write fails,
// what was written so far stays on the disk; removing it is left to the caller.
bool WriteNewFile(const std::string& path, const std::string& content) {
  HANDLE h = CreateFileW(WideOf(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  // Success needs the full count as well as a successful call, so a partial write is reported as
  // false.
  bool ok = content.empty() ||
            (WriteFile(h, content.data(), static_cast<DWORD>(content.size()), &written, nullptr) &&
             written == content.size());
  // The flush stands before `ok` so that it runs even after a failed write, and its own failure
  // also makes the result false.
  ok = FlushFileBuffers(h) && ok;
  CloseHandle(h);
  return ok;
}

// The result is dropped: a missing file or a refused deletion goes unreported, and DeleteFileW
// does not remove folders.
void RemoveFile(const std::string& path) { DeleteFileW(WideOf(path).c_str()); }

std::optional<std::string> Environment(const std::string& name) {
  // The process's own block, as the system keeps it (not the C runtime's
  // copy in the ANSI code page, which cannot hold every name).
  std::wstring wide = WideOf(name);
  std::wstring value(256, L'\0');
  for (;;) {
    // A length of 0 means either an empty value or a failure. Clearing the last error first keeps
    // an old ERROR_ENVVAR_NOT_FOUND from making an empty variable look unset.
    SetLastError(ERROR_SUCCESS);
    DWORD n = GetEnvironmentVariableW(wide.c_str(), &value[0], static_cast<DWORD>(value.size()));
    if (n == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();  // set, and empty
    }
    // On success n leaves out the terminator and so is below the buffer's size; otherwise it is
    // the size required. A value of 300 characters first gives 301, the buffer grows, and the
    // second call gives 300. Looping also covers a value that grows between two calls.
    if (n < value.size()) {
      value.resize(n);
      return Utf8Of(value);
    }
    value.resize(n);  // the size it needs, its terminator included
  }
}

}  // namespace zn::hosted::os
