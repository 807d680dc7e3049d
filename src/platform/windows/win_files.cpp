// (_CRT_RAND_S: rand_s, the system's random numbers, from stdlib.h.)
#define _CRT_RAND_S
#include "platform/windows/win_files.h"

#include <windows.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "base/ascii.h"
#include "platform/hosted/end_notes.h"
#include "platform/hosted/escaped_text.h"
#include "platform/hosted/replace_way.h"
#include "platform/hosted/restore_marker.h"
#include "platform/hosted/temporary_names.h"

namespace zn::windows {

namespace {

// The temporary file's path while it has a name, for the close handler.
wchar_t g_temporaryPath[32768];
volatile LONG g_temporaryNamed = 0;

// Set while no write in place is under way: the close handler waits for it.
HANDLE WriteInPlaceDone() {
  static HANDLE done = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  return done;
}

constexpr DWORD kShareAsDos = FILE_SHARE_READ | FILE_SHARE_WRITE;

FileOutcome Fail(DWORD code) {
  WindowsError answer = MapWindowsError(code);
  switch (answer.kind) {
    case WindowsError::Kind::Critical: return FileOutcome::Critical(answer.criticalCode, code);
    // A full disk is a short write where it is written; anywhere else it is
    // a failure as any other.
    case WindowsError::Kind::DiskFull: return FileOutcome::Class(DosError::GeneralFailure, code);
    case WindowsError::Kind::Class: break;
  }
  return FileOutcome::Class(answer.error, code);
}
FileOutcome FailLast() { return Fail(GetLastError()); }

bool OnDisk(HANDLE h) { return GetFileType(h) == FILE_TYPE_DISK; }

// A file with the read-only attribute, which DOS never writes (Windows
// refuses it too, but wine lets an administrator through).
bool ReadOnlyFile(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info;
  return GetFileInformationByHandle(h, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY);
}

bool IsDiskFull(DWORD code) { return MapWindowsError(code).kind == WindowsError::Kind::DiskFull; }

// The position of a read or write at `offset`, in the form ReadFile and
// WriteFile take it.
OVERLAPPED At(uint64_t offset) {
  OVERLAPPED position{};
  position.Offset = static_cast<DWORD>(offset);
  position.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return position;
}

constexpr DWORD kPiece = 1u << 20;  // the most bytes one call of the replace moves

bool SetEnd(HANDLE h, uint64_t size) {
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(size);
  return SetFilePointerEx(h, at, nullptr, FILE_BEGIN) && SetEndOfFile(h);
}

}  // namespace

FileOutcome OpenExisting(const std::string& path, FileAccess access, OpenedFile& file) {
  std::wstring wide = hosted::os::FullPathOf(WideOf(path));
  hosted::os::HeldPath held;
  unsigned long refused = 0;
  if (!held.Hold(wide, true, refused)) return Fail(refused);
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
  std::wstring wide = hosted::os::FullPathOf(WideOf(path));
  hosted::os::HeldPath held;
  unsigned long refused = 0;
  if (!held.Hold(wide, true, refused)) return Fail(refused);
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

FileOutcome CreateExclusive(const std::string& path, OpenedFile& file) {
  file = OpenedFile{};
  HANDLE h = CreateFileW(WideOf(path).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, kShareAsDos,
                         nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD code = GetLastError();
    if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS)
      return FileOutcome::Class(DosError::FileExists, code);
    return Fail(code);
  }
  file.handle = h;
  return FileOutcome{};
}

FileOutcome RenameExclusive(const std::string& from, const std::string& to) {
  // Without MOVEFILE_REPLACE_EXISTING a name that exists is refused.
  if (MoveFileExW(WideOf(from).c_str(), WideOf(to).c_str(), 0)) return FileOutcome{};
  DWORD code = GetLastError();
  if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS)
    return FileOutcome::Class(DosError::FileExists, code);
  return Fail(code);
}

FileOutcome RemoveFile(const std::string& path) {
  if (!DeleteFileW(WideOf(path).c_str())) return FailLast();
  return FileOutcome{};
}

FileOutcome FlushFile(NativeHandle handle) {
  if (!FlushFileBuffers(static_cast<HANDLE>(handle))) return FailLast();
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

namespace {

// The file `path` names, links followed, as its volume and index; false
// when it cannot be looked at.
bool NamedFile(const std::wstring& path, BY_HANDLE_FILE_INFORMATION& info) {
  HANDLE h = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  bool known = GetFileInformationByHandle(h, &info) != 0;
  CloseHandle(h);
  return known;
}

bool SameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

// Whether the open file `h` is the one the full path `path` names, with a link.
bool HoldsFullName(HANDLE h, const std::wstring& path) {
  BY_HANDLE_FILE_INFORMATION open, named;
  return GetFileInformationByHandle(h, &open) && open.nNumberOfLinks > 0 &&
         NamedFile(path, named) && SameFile(open, named);
}

}  // namespace

bool HoldsName(NativeHandle handle, const std::string& path) {
  return HoldsFullName(static_cast<HANDLE>(handle), hosted::os::FullPathOf(WideOf(path)));
}

CopyFailure CopyFailureOf(uint32_t code) {
  if (code == 0) return CopyFailure::None;
  WindowsError answer = MapWindowsError(code);
  if (answer.kind == WindowsError::Kind::DiskFull) return CopyFailure::DiskFull;
  switch (answer.error) {
    case DosError::FileNotFound:
    case DosError::PathNotFound: return CopyFailure::NotFound;
    case DosError::AccessDenied:
    case DosError::SharingViolation:
    case DosError::LockViolation:
    case DosError::WriteProtected: return CopyFailure::AccessDenied;
    default: return CopyFailure::Failed;
  }
}

bool MarkForDeletion(NativeHandle handle, bool on) {
  FILE_DISPOSITION_INFO info{};
  info.DeleteFile = on ? TRUE : FALSE;
  return SetFileInformationByHandle(static_cast<HANDLE>(handle), FileDispositionInfo, &info,
                                    sizeof info) != 0;
}

bool RemoveIfLeftover(const std::string& path) {
  // Held here, unshared, while it is judged: a file that another run holds
  // open refuses this open (its lock, as the flock on POSIX).
  HANDLE h = CreateFileW(WideOf(path).c_str(), DELETE | FILE_READ_ATTRIBUTES, 0, nullptr,
                         OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  hosted::TemporaryFacts facts;
  if (GetFileInformationByHandle(h, &info)) {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    auto value = [](const FILETIME& t) {
      return static_cast<int64_t>(static_cast<ULONGLONG>(t.dwHighDateTime) << 32 |
                                  t.dwLowDateTime);
    };
    facts.regular =
        !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) &&
        info.nNumberOfLinks == 1 && OnDisk(h);
    facts.runningUsers = true;  // the access list decided whether it opened
    facts.held = false;
    facts.secondsUnwritten = (value(now) - value(info.ftLastWriteTime)) / 10000000;
  }
  bool removed = hosted::IsLeftover(facts) && MarkForDeletion(h, true);
  CloseHandle(h);
  return removed;
}

void RemoveLeftovers(const std::wstring& folder) {
  WIN32_FIND_DATAW found;
  std::wstring pattern = folder + WideOf(hosted::kTemporaryPrefix) + L"*.tmp";
  HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoStandard, &found,
                                   FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return;
  int removed = 0;
  do {
    if (hosted::IsTemporaryName(Utf8Of(found.cFileName)))
      removed += RemoveIfLeftover(Utf8Of(folder + found.cFileName));
  } while (removed < hosted::kMostLeftoversRemoved && FindNextFileW(search, &found));
  FindClose(search);
}

namespace {

// The folder of `path`, with its separator.
std::wstring FolderOf(const std::wstring& path) {
  size_t slash = path.find_last_of(L"\\/");
  if (slash != std::wstring::npos) return path.substr(0, slash + 1);
  if (path.size() >= 2 && path[1] == L':') return path.substr(0, 2);  // "D:name"
  return std::wstring();
}

// A name of its own for a temporary file (hosted/temporary_names.h).
std::wstring RandomName() {
  uint8_t bytes[8];
  for (size_t i = 0; i < sizeof bytes; i += 4) {
    unsigned int r = 0;
    if (rand_s(&r) != 0)
      r = GetTickCount() ^ (GetCurrentProcessId() << 16) ^ static_cast<unsigned>(i);
    for (size_t d = 0; d < 4; ++d) bytes[i + d] = static_cast<uint8_t>(r >> (8 * d));
  }
  return WideOf(hosted::TemporaryName(bytes));
}

void NoteNamed(const std::wstring& path) {
  size_t n = path.size() < 32767 ? path.size() : 32767;
  path.copy(g_temporaryPath, n);
  g_temporaryPath[n] = 0;
  InterlockedExchange(&g_temporaryNamed, 1);
}

void ForgetNamed() { InterlockedExchange(&g_temporaryNamed, 0); }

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

// Writes all `count` bytes at `offset`, at most a piece per call; Windows'
// code when it could not, else 0 (a write that takes nothing is a full disk).
DWORD WriteAllAt(HANDLE h, uint64_t offset, const uint8_t* bytes, size_t count) {
  for (size_t done = 0; done < count;) {
    DWORD piece = count - done > kPiece ? kPiece : static_cast<DWORD>(count - done);
    OVERLAPPED position = At(offset + done);
    DWORD n = 0;
    if (!WriteFile(h, bytes + done, piece, &n, &position)) return GetLastError();
    if (n == 0) return ERROR_DISK_FULL;
    done += n;
  }
  return 0;
}

// Asks the disk for the room of `size` bytes in the open file before any
// of its bytes is overwritten: a full disk then leaves them as they were.
// Where the file system has no call for the room (wine), zeros are
// written behind the file's end, and taken away again when they do not
// fit. Windows' code when there is no room, else 0.
DWORD Reserve(HANDLE h, uint64_t size) {
  LARGE_INTEGER old;
  if (!GetFileSizeEx(h, &old)) return GetLastError();
  uint64_t end = static_cast<uint64_t>(old.QuadPart);
  if (end >= size) return 0;
  FILE_ALLOCATION_INFO room{};
  room.AllocationSize.QuadPart = static_cast<LONGLONG>(size);
  if (SetFileInformationByHandle(h, FileAllocationInfo, &room, sizeof room)) return 0;
  DWORD code = GetLastError();
  if (IsDiskFull(code)) return code;
  std::vector<uint8_t> zeros(static_cast<size_t>(size - end < kPiece ? size - end : kPiece));
  for (uint64_t at = end; at < size; at += zeros.size()) {
    size_t n = static_cast<size_t>(size - at < zeros.size() ? size - at : zeros.size());
    if (DWORD error = WriteAllAt(h, at, zeros.data(), n)) {
      SetEnd(h, end);
      return error;
    }
  }
  return 0;
}

constexpr int kMaxReopens = 4;  // of a file whose name another took meanwhile

void NoteReplacedAgain(const std::wstring& path) {
  hosted::NoteAfterEnd("znpatch: " + hosted::EscapedText(Utf8Of(path)) +
                       " was replaced by another file again and again while the restore wrote "
                       "it: it was not restored; restore it again.");
}

// The old file opened for writing, as DOS's compatibility mode shares it,
// and what it is; INVALID_HANDLE_VALUE with Windows' code in `error` when
// it refuses (a read-only file, a folder or a device: access denied). Its
// path is held while it is opened; a file that has no link left when it is
// looked at (another took its name meanwhile) is opened again, a few times.
HANDLE OpenOld(const std::wstring& path, BY_HANDLE_FILE_INFORMATION& info, DWORD& error) {
  for (int attempt = 0; attempt < kMaxReopens; ++attempt) {
    hosted::os::HeldPath held;
    unsigned long refused = 0;
    if (!held.Hold(path, true, refused)) {
      error = refused;
      return INVALID_HANDLE_VALUE;
    }
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, kShareAsDos | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      error = GetLastError();
      return h;
    }
    if (!OnDisk(h) || !GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY)) {
      CloseHandle(h);
      error = ERROR_ACCESS_DENIED;
      return INVALID_HANDLE_VALUE;
    }
    if (info.nNumberOfLinks == 0) {
      CloseHandle(h);
      continue;
    }
    error = 0;
    return h;
  }
  NoteReplacedAgain(path);
  error = ERROR_ACCESS_DENIED;
  return INVALID_HANDLE_VALUE;
}

// New content for one file: the temporary file the bytes go into as they
// come (beside the file, or in the user's temp folder), and for the write
// in place the old file, held open for writing from the start.
class WindowsNewContent final : public NewContent {
 public:
  WindowsNewContent(std::wstring target, HANDLE old, const BY_HANDLE_FILE_INFORMATION& info)
      : target_(std::move(target)), old_(old), exists_(old != INVALID_HANDLE_VALUE), info_(info) {}
  ~WindowsNewContent() override { Discard(); }
  WindowsNewContent(const WindowsNewContent&) = delete;
  WindowsNewContent& operator=(const WindowsNewContent&) = delete;

  // Where the bytes go: beside the file when a replace keeps it, else in
  // the temp folder for the write in place.
  CopyFailure Prepare() {
    DWORD error = 0;
    if (hosted::FirstWay(exists_, info_.nNumberOfLinks) == hosted::ReplaceWay::Rename) {
      if (CreateBeside(error)) {
        // The replace opens the file itself.
        if (exists_) CloseHandle(old_);
        old_ = INVALID_HANDLE_VALUE;
        return CopyFailure::None;
      }
    }
    if (!hosted::FallbackWay(exists_)) return CopyFailureOf(error);  // no file, no room for one
    return CreateInTempFolder(error) ? CopyFailure::None : CopyFailureOf(error);
  }

  CopyFailure Append(const uint8_t* bytes, size_t count) override {
    if (temporary_ == INVALID_HANDLE_VALUE) return CopyFailure::Failed;  // spent
    if (DWORD error = WriteAllAt(temporary_, size_, bytes, count)) return CopyFailureOf(error);
    size_ += count;
    return CopyFailure::None;
  }

  CopyFailure Commit() override {
    if (temporary_ == INVALID_HANDLE_VALUE) return CopyFailure::Failed;  // spent
    CopyFailure result = named_.empty() ? InPlaceUnderName() : TakePlace();
    Discard();
    return result;
  }

 private:
  // Creates the temporary file beside the target, marked for deletion;
  // false when the folder refuses it, or when another replace has the name.
  bool CreateBeside(DWORD& error) {
    const std::wstring folder = FolderOf(target_);
    RemoveLeftovers(folder);
    std::wstring path;
    HANDLE t = INVALID_HANDLE_VALUE;
    // A name of its own, never another run's (CREATE_NEW), held unshared.
    for (int attempt = 0; attempt < 16 && t == INVALID_HANDLE_VALUE; ++attempt) {
      path = folder + RandomName();
      t = CreateFileW(path.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                      FILE_ATTRIBUTE_NORMAL, nullptr);
      error = t == INVALID_HANDLE_VALUE ? GetLastError() : 0;
      if (error != 0 && error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
    }
    if (t == INVALID_HANDLE_VALUE) return false;
    temporary_ = t;
    named_ = path;
    NoteNamed(path);
    marked_ = MarkForDeletion(t, true);
    return true;
  }

  // Creates a temporary file of a name of its own in the user's temp
  // folder, deleted when it is closed.
  bool CreateInTempFolder(DWORD& error) {
    wchar_t folder[MAX_PATH + 1];
    DWORD n = GetTempPathW(MAX_PATH + 1, folder);
    if (n == 0 || n > MAX_PATH) {
      error = n == 0 ? GetLastError() : ERROR_PATH_NOT_FOUND;
      return false;
    }
    for (int attempt = 0; attempt < 64; ++attempt) {
      std::wstring path = std::wstring(folder, n) + L"znpatch-restore-" +
                          std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(attempt) +
                          L".tmp";
      temporary_ = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
      if (temporary_ != INVALID_HANDLE_VALUE) return true;
      error = GetLastError();
      if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return false;
    }
    return false;
  }

  // The write in place into the file the name holds: the file opened at
  // the start while the name holds it, else the one it holds now (opened
  // again, a few times at most); and the name must hold it afterwards.
  CopyFailure InPlaceUnderName() {
    for (int attempt = 0; attempt <= kMaxReopens; ++attempt) {
      if (!HoldsFullName(old_, target_)) {
        if (attempt == kMaxReopens) break;
        CloseHandle(old_);
        DWORD error = 0;
        old_ = OpenOld(target_, info_, error);
        if (old_ == INVALID_HANDLE_VALUE) return CopyFailureOf(error);
        continue;
      }
      if (CopyFailure failure = WriteInPlace(); failure != CopyFailure::None) return failure;
      if (HoldsFullName(old_, target_)) return CopyFailure::None;
      // The name was taken while the bytes went in: they went nowhere.
    }
    NoteReplacedAgain(target_);
    return CopyFailure::Failed;
  }

  // Puts the temporary file beside in the target's place: its bytes on the
  // disk, its mark taken back, then one replace (or, for a file that was
  // not there, one move); the name then holds that file.
  CopyFailure TakePlace() {
    BY_HANDLE_FILE_INFORMATION written{};
    if (!GetFileInformationByHandle(temporary_, &written) || !FlushFileBuffers(temporary_) ||
        (marked_ && !MarkForDeletion(temporary_, false)))
      return CopyFailureOf(GetLastError());
    marked_ = false;
    CloseHandle(temporary_);
    temporary_ = INVALID_HANDLE_VALUE;
    DWORD error = 0;
    if (!exists_) {
      // A file of that name that came meanwhile is left alone.
      if (!MoveFileExW(named_.c_str(), target_.c_str(), MOVEFILE_WRITE_THROUGH))
        error = GetLastError();
    } else if (ReplaceFileW(target_.c_str(), named_.c_str(), nullptr,
                            REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) {
      KeepAttributes(target_, info_.dwFileAttributes);
    } else if ((error = GetLastError()) == ERROR_UNABLE_TO_MOVE_REPLACEMENT) {
      // The old file is gone already: the new content takes its name.
      error = MoveFileExW(named_.c_str(), target_.c_str(),
                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
                  ? 0
                  : GetLastError();
    }
    if (error == 0) {
      named_.clear();
      ForgetNamed();
      if (exists_) hosted::ClearMarker(Identity());  // a file cut off before is whole now
      // (A system that gives the new file the old one's index is answered too.)
      BY_HANDLE_FILE_INFORMATION named;
      if (!NamedFile(target_, named) || (!SameFile(named, written) && !SameFile(named, info_))) {
        hosted::NoteAfterEnd("znpatch: " + hosted::EscapedText(Utf8Of(target_)) +
                             " was replaced by another file right after the restore: it does "
                             "not hold the CD's content; restore it again.");
        return CopyFailure::Failed;
      }
    }
    return CopyFailureOf(error);
  }

  // Copies the temporary file's bytes over the old file, piece by piece,
  // once the room is there: the file itself (its links, attributes, ACL)
  // stays.
  CopyFailure WriteInPlace() {
    if (DWORD error = Reserve(old_, size_)) return CopyFailureOf(error);
    // From here to its end the console's close waits for the write (a
    // break waits anyway: it ends the run only where the program waits),
    // and a marker tells the next runs if it is cut off all the same.
    InPlaceWrite held;
    hosted::InPlaceMarker marker(Identity(), Utf8Of(target_));
    CopyFailure result = CopyInPlace();
    if (result == CopyFailure::None) marker.Done();
    return result;
  }

  // Holds the console's close until the write in place is done.
  struct InPlaceWrite {
    InPlaceWrite() { ResetEvent(WriteInPlaceDone()); }
    ~InPlaceWrite() { SetEvent(WriteInPlaceDone()); }
    InPlaceWrite(const InPlaceWrite&) = delete;
    InPlaceWrite& operator=(const InPlaceWrite&) = delete;
  };

  hosted::os::FileIdentity Identity() const {
    return {info_.dwVolumeSerialNumber,
            static_cast<uint64_t>(info_.nFileIndexHigh) << 32 | info_.nFileIndexLow};
  }

  CopyFailure CopyInPlace() {
    std::vector<uint8_t> piece(kPiece);
    for (uint64_t at = 0; at < size_;) {
      DWORD want = size_ - at > kPiece ? kPiece : static_cast<DWORD>(size_ - at);
      OVERLAPPED position = At(at);
      DWORD got = 0;
      if (!ReadFile(temporary_, piece.data(), want, &got, &position))
        return CopyFailureOf(GetLastError());
      if (got == 0) return CopyFailure::Failed;  // shorter than it was written
      if (DWORD error = WriteAllAt(old_, at, piece.data(), got)) return CopyFailureOf(error);
      at += got;
    }
    if (!SetEnd(old_, size_) || !FlushFileBuffers(old_)) return CopyFailureOf(GetLastError());
    return CopyFailure::None;
  }

  // Closes both files and sees that the temporary one is gone; the object
  // is spent.
  void Discard() {
    if (old_ != INVALID_HANDLE_VALUE) CloseHandle(old_);
    old_ = INVALID_HANDLE_VALUE;
    if (temporary_ != INVALID_HANDLE_VALUE) CloseHandle(temporary_);
    temporary_ = INVALID_HANDLE_VALUE;
    if (!named_.empty()) {
      if (!marked_) DeleteFileW(named_.c_str());
      named_.clear();
      ForgetNamed();
    }
  }

  std::wstring target_;  // its full path
  HANDLE old_;           // open for writing, for the write in place only
  bool exists_;
  BY_HANDLE_FILE_INFORMATION info_;  // of the old file
  HANDLE temporary_ = INVALID_HANDLE_VALUE;
  std::wstring named_;   // the temporary file's name beside the target while it has it
  bool marked_ = false;  // for deletion when it is closed
  uint64_t size_ = 0;    // the bytes appended
};

}  // namespace

std::unique_ptr<NewContent> BeginReplace(const std::string& target, CopyFailure& failure) {
  std::wstring wide = hosted::os::FullPathOf(WideOf(target));
  BY_HANDLE_FILE_INFORMATION info{};
  DWORD error = 0;
  HANDLE old = OpenOld(wide, info, error);
  if (old == INVALID_HANDLE_VALUE && error != ERROR_FILE_NOT_FOUND) {
    failure = CopyFailureOf(error);
    return nullptr;
  }
  auto content = std::make_unique<WindowsNewContent>(wide, old, info);
  failure = content->Prepare();
  if (failure != CopyFailure::None) return nullptr;
  return content;
}

void RemoveTemporaryFile() {
  // A write in place under way is let finish first (the system ends the
  // process at its own limit all the same).
  WaitForSingleObject(WriteInPlaceDone(), INFINITE);
  if (InterlockedExchange(&g_temporaryNamed, 0)) DeleteFileW(g_temporaryPath);
}

std::string DriveRoot(char letter) {
  char upper = ascii::Upper(letter);
  if (!ascii::IsUpper(upper)) return std::string();
  if (!(GetLogicalDrives() & (1u << (upper - 'A')))) return std::string();
  return std::string(1, upper) + ":\\";
}

}  // namespace zn::windows
