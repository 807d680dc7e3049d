#include "platform/windows/win_files.h"

#include <windows.h>

namespace zn::windows {

const char kTemporaryName[] = ".znpatch-restore.tmp";

namespace {

// The temporary file's path while it has a name, for the close handler.
wchar_t g_temporaryPath[32768];
volatile LONG g_temporaryNamed = 0;

constexpr DWORD kShareAsDos = FILE_SHARE_READ | FILE_SHARE_WRITE;

FileOutcome Fail(DWORD code) { return FileOutcome{MapWindowsError(code), code}; }
FileOutcome FailLast() { return Fail(GetLastError()); }

bool OnDisk(HANDLE h) { return GetFileType(h) == FILE_TYPE_DISK; }

// A file with the read-only attribute, which DOS never writes (Windows
// refuses it too, but wine lets an administrator through).
bool ReadOnlyFile(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info;
  return GetFileInformationByHandle(h, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY);
}

bool IsDiskFull(DWORD code) { return MapWindowsError(code).kind == WindowsError::Kind::DiskFull; }

bool WriteAll(HANDLE h, const std::vector<char>& bytes) {
  size_t at = 0;
  while (at < bytes.size()) {
    size_t left = bytes.size() - at;
    DWORD chunk = left > (1u << 20) ? (1u << 20) : static_cast<DWORD>(left);
    OVERLAPPED position{};
    position.Offset = static_cast<DWORD>(at);
    position.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(at) >> 32);
    DWORD n = 0;
    if (!WriteFile(h, bytes.data() + at, chunk, &n, &position) || n == 0) return false;
    at += n;
  }
  return true;
}

// Marks an open file for deletion when its last handle closes, or takes
// the mark back; false where the file system cannot.
bool MarkForDeletion(HANDLE h, bool on) {
  FILE_DISPOSITION_INFO info{};
  info.DeleteFile = on ? TRUE : FALSE;
  return SetFileInformationByHandle(h, FileDispositionInfo, &info, sizeof info) != 0;
}

bool SetEnd(HANDLE h, uint64_t size) {
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(size);
  return SetFilePointerEx(h, at, nullptr, FILE_BEGIN) && SetEndOfFile(h);
}

// Writes the whole content over the open file: the file itself (its links,
// attributes, ACL) stays.
bool WriteInPlace(HANDLE h, const std::vector<char>& bytes) {
  LARGE_INTEGER old;
  if (!GetFileSizeEx(h, &old)) return false;
  if (static_cast<uint64_t>(old.QuadPart) < bytes.size()) {
    // The room first: on a full disk the old bytes then stay as they were.
    FILE_ALLOCATION_INFO room{};
    room.AllocationSize.QuadPart = static_cast<LONGLONG>(bytes.size());
    if (!SetFileInformationByHandle(h, FileAllocationInfo, &room, sizeof room) &&
        IsDiskFull(GetLastError()))
      return false;
  }
  return WriteAll(h, bytes) && SetEnd(h, bytes.size()) && FlushFileBuffers(h);
}

// The temporary file's path: in the folder of `path`.
std::wstring TemporaryBeside(const std::wstring& path) {
  size_t slash = path.find_last_of(L"\\/");
  std::wstring folder;
  if (slash != std::wstring::npos) {
    folder = path.substr(0, slash + 1);
  } else if (path.size() >= 2 && path[1] == L':') {
    folder = path.substr(0, 2);  // "D:name": the drive's current folder
  }
  return folder + WideOf(kTemporaryName);
}

void NoteNamed(const std::wstring& path) {
  size_t n = path.size() < 32767 ? path.size() : 32767;
  path.copy(g_temporaryPath, n);
  g_temporaryPath[n] = 0;
  InterlockedExchange(&g_temporaryNamed, 1);
}

void ForgetNamed() { InterlockedExchange(&g_temporaryNamed, 0); }

enum class Temporary { Written, NotMade, Failed };

// Writes the bytes into a new file at `path`, marked for deletion while it
// is written; the mark is taken back once every byte is on the disk.
// NotMade: the folder refused the file. Failed: it was made but not
// filled (a full disk), and is gone again.
Temporary WriteTemporary(const std::wstring& path, const std::vector<char>& bytes) {
  DeleteFileW(path.c_str());  // left by a run that was killed between its steps
  HANDLE t = CreateFileW(path.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (t == INVALID_HANDLE_VALUE) return Temporary::NotMade;
  NoteNamed(path);
  bool marked = MarkForDeletion(t, true);
  bool ok = WriteAll(t, bytes) && FlushFileBuffers(t) && (!marked || MarkForDeletion(t, false));
  CloseHandle(t);
  if (!ok) {
    if (!marked) DeleteFileW(path.c_str());
    ForgetNamed();
  }
  return ok ? Temporary::Written : Temporary::Failed;
}

// The position of a read or write at `offset`, in the form ReadFile and
// WriteFile take it.
OVERLAPPED At(uint64_t offset) {
  OVERLAPPED position{};
  position.Offset = static_cast<DWORD>(offset);
  position.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return position;
}

}  // namespace

FileOutcome OpenExisting(const std::string& path, FileAccess access, OpenedFile& file) {
  std::wstring wide = WideOf(path);
  DWORD wanted = access == FileAccess::ReadOnly    ? GENERIC_READ
                 : access == FileAccess::WriteOnly ? GENERIC_WRITE
                                                   : GENERIC_READ | GENERIC_WRITE;
  file = OpenedFile{};
  HANDLE h = CreateFileW(wide.c_str(), wanted, kShareAsDos, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE && access != FileAccess::ReadOnly &&
      GetLastError() == ERROR_WRITE_PROTECT) {
    // As on a write-protected disk: the open succeeds, the write is refused.
    h = CreateFileW(wide.c_str(), GENERIC_READ, kShareAsDos, nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
    file.writeProtected = h != INVALID_HANDLE_VALUE;
  }
  if (h == INVALID_HANDLE_VALUE) return FailLast();
  if (!OnDisk(h) || (access != FileAccess::ReadOnly && ReadOnlyFile(h))) {
    CloseHandle(h);
    file.writeProtected = false;
    return Fail(ERROR_ACCESS_DENIED);
  }
  file.handle = h;
  return FileOutcome{};
}

FileOutcome CreateOrTruncate(const std::string& path, OpenedFile& file) {
  std::wstring wide = WideOf(path);
  file = OpenedFile{};
  // OPEN_ALWAYS, then the truncation: a hidden or system file is truncated
  // as DOS does, where CREATE_ALWAYS would refuse it.
  HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAsDos, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return FailLast();
  if (!OnDisk(h) || ReadOnlyFile(h)) {
    CloseHandle(h);
    return Fail(ERROR_ACCESS_DENIED);
  }
  if (!SetEnd(h, 0)) {
    FileOutcome failed = FailLast();
    CloseHandle(h);
    return failed;
  }
  file.handle = h;
  return FileOutcome{};
}

FileOutcome CloseFile(NativeHandle handle) {
  if (!CloseHandle(static_cast<HANDLE>(handle))) return FailLast();
  return FileOutcome{};
}

FileOutcome WriteAt(NativeHandle handle, uint64_t offset, const uint8_t* bytes, uint32_t count,
                    uint32_t& written) {
  written = 0;
  while (written < count) {
    OVERLAPPED position = At(offset + written);
    DWORD n = 0;
    if (!WriteFile(static_cast<HANDLE>(handle), bytes + written, count - written, &n, &position)) {
      DWORD code = GetLastError();
      if (IsDiskFull(code)) break;  // a short write, as DOS reports a full disk
      return Fail(code);
    }
    if (n == 0) break;
    written += n;
  }
  return FileOutcome{};
}

FileOutcome ReadAt(NativeHandle handle, uint64_t offset, uint8_t* bytes, uint32_t count,
                   uint32_t& read) {
  read = 0;
  while (read < count) {
    OVERLAPPED position = At(offset + read);
    DWORD n = 0;
    if (!ReadFile(static_cast<HANDLE>(handle), bytes + read, count - read, &n, &position)) {
      DWORD code = GetLastError();
      if (code == ERROR_HANDLE_EOF) break;  // past the end
      return Fail(code);
    }
    if (n == 0) break;
    read += n;
  }
  return FileOutcome{};
}

FileOutcome FileSize(NativeHandle handle, uint64_t& size) {
  LARGE_INTEGER n;
  if (!GetFileSizeEx(static_cast<HANDLE>(handle), &n)) return FailLast();
  size = static_cast<uint64_t>(n.QuadPart);
  return FileOutcome{};
}

bool ReadWholeFile(const std::string& path, std::vector<char>& bytes) {
  std::optional<std::vector<uint8_t>> whole = hosted::os::ReadWholeFile(path);
  if (!whole) return false;
  bytes.assign(whole->begin(), whole->end());
  return true;
}

namespace {

// The full path of a file (wine's ReplaceFileW wants full paths).
std::wstring FullPathOf(const std::wstring& path) {
  DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (n == 0) return path;
  std::wstring full(n, L'\0');
  n = GetFullPathNameW(path.c_str(), n, &full[0], nullptr);
  full.resize(n);
  return full;
}

// Gives the file the DOS attributes it had (hidden, system, archive), which
// the replace keeps on Windows but not under wine.
void KeepAttributes(const std::wstring& path, DWORD old) {
  constexpr DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
  DWORD now = GetFileAttributesW(path.c_str());
  if (now == INVALID_FILE_ATTRIBUTES || (now & kKept) == (old & kKept)) return;
  constexpr DWORD kSettable = kKept | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_OFFLINE;
  DWORD wanted = (now & kSettable & ~kKept) | (old & kKept);
  SetFileAttributesW(path.c_str(), wanted ? wanted : FILE_ATTRIBUTE_NORMAL);
}

}  // namespace

bool ReplaceFileContent(const std::string& target, const std::vector<char>& bytes) {
  std::wstring wide = FullPathOf(WideOf(target));
  // The old file, opened to write: a read-only file, a folder, a device, or
  // a file that another program holds without sharing refuses here.
  HANDLE old = CreateFileW(wide.c_str(), GENERIC_WRITE, kShareAsDos | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  bool exists = old != INVALID_HANDLE_VALUE;
  if (!exists && GetLastError() != ERROR_FILE_NOT_FOUND) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  if (exists && (!OnDisk(old) || !GetFileInformationByHandle(old, &info) ||
                 (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY))) {
    CloseHandle(old);
    return false;
  }

  // One replace where it keeps the file; in place where it cannot (more
  // links, a folder that refuses the new file, a file the replace could not
  // take away).
  int result = -1;  // -1: not decided yet
  if (!exists || info.nNumberOfLinks == 1) {
    if (exists) CloseHandle(old);  // the replace opens the file itself
    old = INVALID_HANDLE_VALUE;
    std::wstring temporary = TemporaryBeside(wide);
    switch (WriteTemporary(temporary, bytes)) {
      case Temporary::Written:
        if (!exists) {
          // A file of that name that came meanwhile is left alone.
          result = MoveFileExW(temporary.c_str(), wide.c_str(), MOVEFILE_WRITE_THROUGH) ? 1 : 0;
        } else if (ReplaceFileW(wide.c_str(), temporary.c_str(), nullptr,
                                REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) {
          KeepAttributes(wide, info.dwFileAttributes);
          result = 1;
        } else if (GetLastError() == ERROR_UNABLE_TO_MOVE_REPLACEMENT) {
          // The old file is gone already: the new content takes its name.
          result = MoveFileExW(temporary.c_str(), wide.c_str(),
                               MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
                       ? 1
                       : 0;
        }
        if (result != 1) DeleteFileW(temporary.c_str());
        ForgetNamed();
        break;
      case Temporary::Failed: result = 0; break;  // no room: the old file stays whole
      case Temporary::NotMade: break;
    }
    if (result < 0 && exists) {
      old = CreateFileW(wide.c_str(), GENERIC_WRITE, kShareAsDos | FILE_SHARE_DELETE, nullptr,
                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (old == INVALID_HANDLE_VALUE) return false;
    }
  }
  if (result < 0 && exists) result = WriteInPlace(old, bytes) ? 1 : 0;
  if (old != INVALID_HANDLE_VALUE) CloseHandle(old);
  return result == 1;
}

void RemoveTemporaryFile() {
  if (InterlockedExchange(&g_temporaryNamed, 0)) DeleteFileW(g_temporaryPath);
}

std::string DriveRoot(char letter) {
  char upper = (letter >= 'a' && letter <= 'z') ? static_cast<char>(letter - 'a' + 'A') : letter;
  if (upper < 'A' || upper > 'Z') return std::string();
  if (!(GetLogicalDrives() & (1u << (upper - 'A')))) return std::string();
  return std::string(1, upper) + ":\\";
}

}  // namespace zn::windows
