// The Windows units against the system's own calls: files (sharing and lock
// violations, the restore's replace, streamed in pieces, and its
// guarantees), commands, the environment and its variables, the clock, and
// the error tables against <winerror.h>. Runs in an empty current folder
// (under wine: tests/windows/units_test.sh), with the user's temp folder in
// it; prints each failure and a closing count, and exits 1 when anything
// failed.
#include <windows.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/hosted/host_os.h"
#include "platform/hosted/temporary_names.h"
#include "platform/windows/win_errors.h"
#include "platform/windows/win_files.h"
#include "platform/windows/win_process.h"
#include "platform/windows/windows_machine.h"

namespace {

using namespace zn;
using namespace zn::windows;

int g_passed = 0, g_failed = 0;

void Check(bool ok, const char* what, int line) {
  if (ok) {
    ++g_passed;
  } else {
    ++g_failed;
    std::printf("FAILED line %d: %s\n", line, what);
  }
}
#define CHECK(condition) Check((condition), #condition, __LINE__)

std::string Content(const std::string& path) {
  int error = 0;
  std::unique_ptr<hosted::os::ReadOnlyFile> file = hosted::os::ReadOnlyFile::Open(path, error);
  if (!file) return "<unreadable>";
  std::string bytes(static_cast<size_t>(file->size()), '\0');
  if (!file->ReadAt(0, reinterpret_cast<uint8_t*>(&bytes[0]), bytes.size())) return "<unreadable>";
  return bytes;
}

void Write(const std::string& path, const std::string& text) {
  OpenedFile f;
  if (!CreateOrTruncate(path, f).ok()) return;
  uint32_t written;
  WriteAt(f.handle, 0, reinterpret_cast<const uint8_t*>(text.data()),
          static_cast<uint32_t>(text.size()), written);
  CloseFile(f.handle);
}

std::vector<uint8_t> Bytes(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

// Makes `bytes` the whole content of `target`, as the restore's copy does:
// begun, appended in one piece, committed.
CopyFailure ReplaceFileContent(const std::string& target, const std::vector<uint8_t>& bytes) {
  CopyFailure failure = CopyFailure::None;
  std::unique_ptr<NewContent> content = BeginReplace(target, failure);
  if (!content) return failure;
  if ((failure = content->Append(bytes.data(), bytes.size())) != CopyFailure::None) return failure;
  return content->Commit();
}

// The file's number on its volume: another file has another one.
uint64_t FileIndexOf(const wchar_t* path) {
  HANDLE h = CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  BY_HANDLE_FILE_INFORMATION info{};
  if (h == INVALID_HANDLE_VALUE) return 0;
  GetFileInformationByHandle(h, &info);
  CloseHandle(h);
  return static_cast<uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
}

bool Exists(const std::string& path) {
  return GetFileAttributesW(WideOf(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Whether the current folder holds a temporary file of a replace.
bool TemporaryLeft() {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(L".znpatch-restore*", &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  FindClose(search);
  return true;
}

// Sets the time a file was last written `seconds` back.
void WrittenAgo(const std::string& path, int seconds) {
  HANDLE h = CreateFileW(WideOf(path).c_str(), FILE_WRITE_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  ULARGE_INTEGER t;
  t.LowPart = now.dwLowDateTime;
  t.HighPart = now.dwHighDateTime;
  t.QuadPart -= static_cast<ULONGLONG>(seconds) * 10000000ull;
  FILETIME then{t.LowPart, t.HighPart};
  SetFileTime(h, nullptr, nullptr, &then);
  CloseHandle(h);
}

// The user's temp folder for this run: "temp" in the current folder (TMP),
// so that what a replace leaves there can be counted.
const char kTempFolder[] = "temp";

void UseOwnTempFolder() {
  CreateDirectoryW(WideOf(kTempFolder).c_str(), nullptr);
  wchar_t full[MAX_PATH];
  DWORD n = GetFullPathNameW(WideOf(kTempFolder).c_str(), MAX_PATH, full, nullptr);
  if (n > 0 && n < MAX_PATH) SetEnvironmentVariableW(L"TMP", full);
}

int EntriesIn(const std::string& folder) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(WideOf(folder + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return -1;
  int entries = 0;
  do {
    std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") ++entries;
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return entries;
}

DosError ClassOf(const FileOutcome& o) { return o.error; }

void ErrorTableSpeaksWindowsNames() {
  using Kind = WindowsError::Kind;
  struct Case {
    DWORD code;
    Kind kind;
    DosError error;
    uint8_t critical;
  } cases[] = {
      {ERROR_FILE_NOT_FOUND, Kind::Class, DosError::FileNotFound, 0},
      {ERROR_PATH_NOT_FOUND, Kind::Class, DosError::PathNotFound, 0},
      {ERROR_ACCESS_DENIED, Kind::Class, DosError::AccessDenied, 0},
      {ERROR_SHARING_VIOLATION, Kind::Class, DosError::SharingViolation, 0},
      {ERROR_LOCK_VIOLATION, Kind::Class, DosError::LockViolation, 0},
      {ERROR_TOO_MANY_OPEN_FILES, Kind::Class, DosError::NoFreeHandle, 0},
      {ERROR_INVALID_NAME, Kind::Class, DosError::PathNotFound, 0},
      {ERROR_WRITE_PROTECT, Kind::Critical, DosError::WriteProtected, critical::kWriteProtected},
      {ERROR_NOT_READY, Kind::Critical, DosError::NotReady, critical::kNotReady},
      {ERROR_NO_MEDIA_IN_DRIVE, Kind::Critical, DosError::NotReady, critical::kNotReady},
      {ERROR_CRC, Kind::Critical, DosError::DataError, critical::kDataError},
      {ERROR_GEN_FAILURE, Kind::Critical, DosError::GeneralFailure, critical::kGeneralFailure},
      {ERROR_DISK_FULL, Kind::DiskFull, DosError::None, 0},
      {ERROR_HANDLE_DISK_FULL, Kind::DiskFull, DosError::None, 0},
  };
  for (const Case& c : cases) {
    WindowsError e = MapWindowsError(c.code);
    bool same = e.kind == c.kind && e.error == c.error &&
                (c.kind != Kind::Critical || e.criticalCode == c.critical);
    if (!same) std::printf("  code %lu\n", static_cast<unsigned long>(c.code));
    CHECK(same);
  }

  // What the restore's copy reports.
  struct Copy {
    DWORD code;
    CopyFailure failure;
  } copies[] = {
      {0, CopyFailure::None},
      {ERROR_FILE_NOT_FOUND, CopyFailure::NotFound},
      {ERROR_PATH_NOT_FOUND, CopyFailure::NotFound},
      {ERROR_ACCESS_DENIED, CopyFailure::AccessDenied},
      {ERROR_SHARING_VIOLATION, CopyFailure::AccessDenied},
      {ERROR_LOCK_VIOLATION, CopyFailure::AccessDenied},
      {ERROR_WRITE_PROTECT, CopyFailure::AccessDenied},
      {ERROR_DISK_FULL, CopyFailure::DiskFull},
      {ERROR_HANDLE_DISK_FULL, CopyFailure::DiskFull},
      {ERROR_GEN_FAILURE, CopyFailure::Failed},
      {ERROR_NOT_ENOUGH_MEMORY, CopyFailure::Failed},
  };
  for (const Copy& c : copies) {
    bool same = CopyFailureOf(c.code) == c.failure;
    if (!same) std::printf("  code %lu\n", static_cast<unsigned long>(c.code));
    CHECK(same);
  }
}

void FilesOpenAsDosDoes() {
  OpenedFile f;
  CHECK(ClassOf(OpenExisting("missing.mix", FileAccess::ReadWrite, f)) == DosError::FileNotFound);
  CHECK(ClassOf(OpenExisting("nowhere\\local.mix", FileAccess::ReadOnly, f)) ==
        DosError::PathNotFound);

  // A file written at positions, as the patch writes it.
  CHECK(CreateOrTruncate("local.mix", f).ok());
  uint32_t written = 0;
  CHECK(WriteAt(f.handle, 0, reinterpret_cast<const uint8_t*>("abcdefgh"), 8, written).ok());
  CHECK(written == 8);
  CHECK(CloseFile(f.handle).ok());
  CHECK(OpenExisting("LOCAL.MIX", FileAccess::ReadWrite, f).ok());
  CHECK(!f.writeProtected);
  CHECK(WriteAt(f.handle, 2, reinterpret_cast<const uint8_t*>("XY"), 2, written).ok());
  uint64_t size = 0;
  CHECK(FileSize(f.handle, size).ok() && size == 8);
  CHECK(CloseFile(f.handle).ok());
  CHECK(Content("local.mix") == "abXYefgh");

  // DOS's create truncates the file there is.
  CHECK(CreateOrTruncate("local.mix", f).ok());
  CHECK(FileSize(f.handle, size).ok() && size == 0);
  CloseFile(f.handle);

  // Folders and devices are no files to open.
  CreateDirectoryW(L"folder", nullptr);
  CHECK(ClassOf(OpenExisting("folder", FileAccess::ReadOnly, f)) == DosError::AccessDenied);
  CHECK(ClassOf(OpenExisting("NUL", FileAccess::ReadWrite, f)) == DosError::AccessDenied);
  CHECK(ClassOf(CreateOrTruncate("NUL", f)) == DosError::AccessDenied);
}

void OtherProgramsRaiseSharingAndLockViolations() {
  Write("held.mix", "0123456789");
  // A program that holds the file without sharing it.
  HANDLE held = CreateFileW(L"held.mix", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  CHECK(held != INVALID_HANDLE_VALUE);
  OpenedFile f;
  FileOutcome o = OpenExisting("held.mix", FileAccess::ReadWrite, f);
  CHECK(o.systemCode == ERROR_SHARING_VIOLATION && ClassOf(o) == DosError::SharingViolation);
  CHECK(ReplaceFileContent("held.mix", Bytes("new")) == CopyFailure::AccessDenied);
  CloseHandle(held);
  CHECK(Content("held.mix") == "0123456789");

  // A program that shares the file but locks a range of it.
  held = CreateFileW(L"held.mix", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  OVERLAPPED range{};
  CHECK(LockFileEx(held, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 4, 0, &range));
  CHECK(OpenExisting("held.mix", FileAccess::ReadWrite, f).ok());
  uint32_t written = 0;
  o = WriteAt(f.handle, 1, reinterpret_cast<const uint8_t*>("Z"), 1, written);
  if (o.ok()) {
    // Wine's locks bind only other locks, not reads and writes.
    std::printf("skipped: a write into a locked range (the system lets it through)\n");
  } else {
    CHECK(o.systemCode == ERROR_LOCK_VIOLATION && ClassOf(o) == DosError::LockViolation);
  }
  CHECK(WriteAt(f.handle, 6, reinterpret_cast<const uint8_t*>("Z"), 1, written).ok() &&
        written == 1);
  CloseFile(f.handle);
  UnlockFileEx(held, 0, 4, 0, &range);
  CloseHandle(held);
  CHECK(Content("held.mix").substr(6) == "Z789");
}

void TheReplaceKeepsTheFile() {
  // Attributes stay with the file (the replace, not a new file).
  Write("local.mix", "old content");
  SetFileAttributesW(L"local.mix", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
  uint64_t before = FileIndexOf(L"local.mix");
  CHECK(ReplaceFileContent("local.mix", Bytes("new content, longer")) == CopyFailure::None);
  CHECK(Content("local.mix") == "new content, longer");
  // The new file took the old one's place (not a write in place).
  CHECK(FileIndexOf(L"local.mix") != before);
  DWORD attributes = GetFileAttributesW(L"local.mix");
  CHECK(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_HIDDEN));
  CHECK(!TemporaryLeft());
  SetFileAttributesW(L"local.mix", FILE_ATTRIBUTE_NORMAL);

  // A missing file is made. Leftovers of killed runs: one that no run
  // holds and none has written for a while goes; one written a moment
  // ago, or held open by its run, stays.
  const std::string left = ".znpatch-restore-0123456789abcdef.tmp",
                    recent = ".znpatch-restore-00000000000000aa.tmp",
                    held = ".znpatch-restore-fedcba9876543210.tmp";
  CHECK(hosted::IsTemporaryName(left) && !hosted::IsTemporaryName(".znpatch-restore.tmp"));
  for (const std::string& name : {left, recent, held}) Write(name, "left by a killed run");
  WrittenAgo(left, 120);
  WrittenAgo(held, 120);
  HANDLE holder = CreateFileW(WideOf(held).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  CHECK(holder != INVALID_HANDLE_VALUE);
  CHECK(ReplaceFileContent("made.mix", Bytes("made")) == CopyFailure::None);
  CHECK(Content("made.mix") == "made");
  CHECK(!Exists(left) && Exists(recent) && Exists(held));
  CloseHandle(holder);
  DeleteFileW(WideOf(recent).c_str());
  DeleteFileW(WideOf(held).c_str());
  CHECK(!TemporaryLeft());

  // What refuses new content, and stays as it was: a read-only file (also
  // for an administrator), a folder, a device, a folder that is not there.
  Write("readonly.mix", "keep me");
  SetFileAttributesW(L"readonly.mix", FILE_ATTRIBUTE_READONLY);
  struct Refusal {
    const char* target;
    CopyFailure failure;
  } refusals[] = {
      {"readonly.mix", CopyFailure::AccessDenied},
      {"folder", CopyFailure::AccessDenied},
      {"NUL", CopyFailure::AccessDenied},
      {"nowhere\\local.mix", CopyFailure::NotFound},
  };
  for (const Refusal& r : refusals) {
    bool refused = ReplaceFileContent(r.target, Bytes("new")) == r.failure;
    if (!refused) std::printf("  target %s\n", r.target);
    CHECK(refused);
  }
  CHECK(Content("readonly.mix") == "keep me");
  CHECK(!Exists("nowhere"));
  CHECK(!TemporaryLeft() && EntriesIn(kTempFolder) == 0);
  OpenedFile f;
  CHECK(ClassOf(OpenExisting("readonly.mix", FileAccess::ReadWrite, f)) == DosError::AccessDenied);
  CHECK(ClassOf(CreateOrTruncate("readonly.mix", f)) == DosError::AccessDenied);
  CHECK(OpenExisting("readonly.mix", FileAccess::ReadOnly, f).ok());
  CloseFile(f.handle);
  SetFileAttributesW(L"readonly.mix", FILE_ATTRIBUTE_NORMAL);

  int error = 0;
  CHECK(!hosted::os::ReadOnlyFile::Open("folder", error));
  CHECK(!hosted::os::ReadOnlyFile::Open("missing.mix", error));
}

// Appends the pieces to new content for `target`, each checked.
std::unique_ptr<NewContent> Streamed(const std::string& target,
                                     const std::vector<std::string>& pieces) {
  CopyFailure failure = CopyFailure::Failed;
  std::unique_ptr<NewContent> content = BeginReplace(target, failure);
  CHECK(content && failure == CopyFailure::None);
  if (!content) return content;
  for (const std::string& piece : pieces)
    CHECK(content->Append(reinterpret_cast<const uint8_t*>(piece.data()), piece.size()) ==
          CopyFailure::None);
  return content;
}

void NewContentComesInPieces() {
  // A piece larger than one write of the replace, between small ones.
  std::string large(2500000, '\0');
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7 % 251);
  const std::vector<std::string> pieces = {"head:", large, ":tail"};
  std::string whole;
  for (const std::string& piece : pieces) whole += piece;

  // Where the bytes wait: beside the file when a new file can keep it, else
  // in the temp folder, to be written over the file in place.
  struct Case {
    const char* target;
    const char* old;     // its content before, or none: there is no file
    const char* second;  // another name of the same file, or none
  } cases[] = {
      {"fresh.mix", nullptr, nullptr},
      {"single.mix", "old content", nullptr},
      {"linked.mix", "old old old old old", "second.mix"},
  };
  for (const Case& c : cases) {
    int failedBefore = g_failed;
    if (c.old) Write(c.target, c.old);
    if (c.second && !CreateHardLinkW(WideOf(c.second).c_str(), WideOf(c.target).c_str(), nullptr)) {
      std::printf("skipped: hard links (error %lu)\n", GetLastError());
      continue;
    }
    uint64_t before = FileIndexOf(WideOf(c.target).c_str());

    // Dropped without its commit: the old file as it was, nothing left.
    std::unique_ptr<NewContent> content = Streamed(c.target, pieces);
    bool beside = c.second == nullptr;
    CHECK(TemporaryLeft() == beside && EntriesIn(kTempFolder) == (beside ? 0 : 1));
    content.reset();
    CHECK(c.old ? Content(c.target) == c.old : !Exists(c.target));
    CHECK(!TemporaryLeft() && EntriesIn(kTempFolder) == 0);

    // Committed: the whole content, under every name the file has.
    content = Streamed(c.target, pieces);
    CHECK(content && content->Commit() == CopyFailure::None);
    CHECK(Content(c.target) == whole);
    if (c.second) {
      CHECK(Content(c.second) == whole);
      CHECK(FileIndexOf(WideOf(c.target).c_str()) == before);
    }
    CHECK(!TemporaryLeft() && EntriesIn(kTempFolder) == 0);
    // Spent: it takes no more.
    CHECK(content &&
          content->Append(reinterpret_cast<const uint8_t*>("x"), 1) != CopyFailure::None &&
          content->Commit() != CopyFailure::None);
    CHECK(Content(c.target) == whole);
    if (g_failed > failedBefore) std::printf("  streamed into %s\n", c.target);
  }
}

void CommandsRunThroughTheInterpreter() {
  CommandOutcome run = RunCommand(SystemInterpreter(), "exit 7");
  CHECK(run.started && run.exitCode == 7);
  Write("source.mix", "from the CD");
  run = RunCommand(SystemInterpreter(), "copy source.mix copied.mix");
  CHECK(run.started && run.exitCode == 0);
  CHECK(Content("copied.mix") == "from the CD");
  run = RunCommand("C:\\nowhere\\command.exe", "exit 0");
  CHECK(!run.started && (run.failure.error == DosError::FileNotFound ||
                         run.failure.error == DosError::PathNotFound));
}

void TheEnvironmentIsReadOnceInUtf8() {
  SetEnvironmentVariableW(L"ZN_TEST", L"Stra\u00DFe");
  Environment environment;
  environment.Load();
  SetEnvironmentVariableW(L"ZN_TEST", L"later");
  bool found = false, hidden = false;
  std::string entry;
  for (size_t i = 0; environment.Entry(i, entry); ++i) {
    if (entry ==
        "ZN_TEST=Stra\xC3\x9F"
        "e")
      found = true;
    if (!entry.empty() && entry[0] == '=') hidden = true;
  }
  CHECK(found);
  CHECK(!hidden);
  CHECK(!environment.Entry(environment.size(), entry));
}

// A variable is read from the process's own block, in UTF-8 whatever the
// ANSI code page holds; set but empty is not unset.
void VariablesAreReadInUtf8() {
  const std::wstring longValue(300, L'\u00C4');
  std::string longUtf8;
  for (int i = 0; i < 300; ++i) longUtf8 += "\xC3\x84";
  const struct {
    const wchar_t* value;  // null: unset
    std::optional<std::string> read;
  } cases[] = {
      {L"C:\\CD\u00C4", std::string("C:\\CD\xC3\x84")},
      {L"Z:\\\u6F22\\zn.iso", std::string("Z:\\\xE6\xBC\xA2\\zn.iso")},
      {longValue.c_str(), longUtf8},
      {L"", std::string()},
      {nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    SetEnvironmentVariableW(L"ZNPATCH_DRIVE_Q", c.value);
    CHECK(hosted::os::Environment("ZNPATCH_DRIVE_Q") == c.read);
  }
}

// The console's close (its handler runs the close action on a thread of
// its own, and the process ends when it returns) waits for a write in
// place under way: when the action returns, the file is whole.
DWORD WINAPI CommitInPlace(void* content) {
  return static_cast<NewContent*>(content)->Commit() == CopyFailure::None ? 0 : 1;
}

void TheConsolesCloseWaitsForTheWriteInPlace() {
  const size_t kSize = 96u << 20;
  std::string cd(kSize, 'n');
  Write("closing.mix", std::string(kSize, 'o'));
  if (!CreateHardLinkW(L"closing-second.mix", L"closing.mix", nullptr)) {
    std::printf("skipped: the close during a write in place (no hard links)\n");
    return;
  }
  std::unique_ptr<NewContent> content = Streamed("closing.mix", {cd});
  if (!content) return;
  HANDLE writer = CreateThread(nullptr, 0, CommitInPlace, content.get(), 0, nullptr);
  // Once the first piece is over the old file, the window closes.
  int error = 0;
  for (int wait = 0; wait < 20000; ++wait) {
    std::unique_ptr<hosted::os::ReadOnlyFile> file =
        hosted::os::ReadOnlyFile::Open("closing.mix", error);
    uint8_t first = 0;
    if (file && file->ReadAt(0, &first, 1) && first == 'n') break;
    Sleep(0);
  }
  RemoveTemporaryFile();  // the close action
  // Its last byte first: the write goes from the first to the last.
  std::unique_ptr<hosted::os::ReadOnlyFile> file =
      hosted::os::ReadOnlyFile::Open("closing.mix", error);
  uint8_t last = 0;
  CHECK(file && file->ReadAt(kSize - 1, &last, 1) && last == 'n');
  std::string now(kSize, '\0');
  CHECK(file && file->ReadAt(0, reinterpret_cast<uint8_t*>(&now[0]), kSize) && now == cd);
  WaitForSingleObject(writer, INFINITE);
  DWORD code = 1;
  GetExitCodeThread(writer, &code);
  CloseHandle(writer);
  CHECK(code == 0);
  DeleteFileW(L"closing.mix");
  DeleteFileW(L"closing-second.mix");
}

// The info levels the program's folder searches pass to FindFirstFileExW,
// through a hook in this program's import table (wine accepts any level,
// Vista only those it has).
std::vector<FINDEX_INFO_LEVELS> g_levelsPassed;
decltype(&FindFirstFileExW) g_findFirst = nullptr;

HANDLE WINAPI RecordingFindFirst(LPCWSTR name, FINDEX_INFO_LEVELS level, LPVOID data,
                                 FINDEX_SEARCH_OPS search, LPVOID filter, DWORD flags) {
  g_levelsPassed.push_back(level);
  return g_findFirst(name, level, data, search, filter, flags);
}

// Points this program's imports of `from` at `to`; false when it imports
// no such function.
bool RedirectImport(void* from, void* to) {
  auto* base = reinterpret_cast<uint8_t*>(GetModuleHandleW(nullptr));
  auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
  auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (imports.VirtualAddress == 0) return false;
  bool found = false;
  for (auto* d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
       d->Name != 0; ++d) {
    for (auto* t = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk); t->u1.Function;
         ++t) {
      if (reinterpret_cast<void*>(t->u1.Function) != from) continue;
      DWORD before;
      VirtualProtect(&t->u1.Function, sizeof t->u1.Function, PAGE_READWRITE, &before);
      t->u1.Function = reinterpret_cast<ULONG_PTR>(to);
      VirtualProtect(&t->u1.Function, sizeof t->u1.Function, before, &before);
      found = true;
    }
  }
  return found;
}

void FolderSearchesUseALevelVistaHas() {
  g_findFirst = &FindFirstFileExW;  // through the import table, before the hook
  void* real = reinterpret_cast<void*>(g_findFirst);
  void* hook = reinterpret_cast<void*>(RecordingFindFirst);
  CHECK(RedirectImport(real, hook));
  g_levelsPassed.clear();
  // A folder listed (the search for images, the names of a path), and a
  // replace, which looks for what earlier runs left beside the file.
  std::vector<std::string> names;
  CHECK(hosted::os::ListFolder(".", names));
  CHECK(ReplaceFileContent("searched.mix", Bytes("new")) == CopyFailure::None);
  RedirectImport(hook, real);
  CHECK(g_levelsPassed.size() >= 2);
  for (FINDEX_INFO_LEVELS level : g_levelsPassed) CHECK(level == FindExInfoStandard);
  DeleteFileW(L"searched.mix");
}

// A new file (the patch's backup while it is written) leaves nothing when
// its run ends before its close; closed, it stays. A leftover of such a
// name goes by the one rule: held by no run, written by none for a minute.
void NewFilesLeaveNothingUntilTheirClose() {
  std::unique_ptr<hosted::FilePrimitives> files = WindowsFiles();
  hosted::NativeFile file;
  CHECK(files->CreateNew("kept.$00", -1, file).ok());
  uint16_t written = 0;
  CHECK(files->WriteAt(file.handle, 0, reinterpret_cast<const uint8_t*>("whole"), 5, written).ok());
  CHECK(files->Close(file.handle).ok());
  CHECK(Content("kept.$00") == "whole");
  CHECK(files->CreateNew("dropped.$00", -1, file).ok());
  hosted::NativeFile second;
  CHECK(!files->CreateNew("dropped.$00", -1, second).ok());  // its name is taken meanwhile
  files->Drop(file.handle);  // as the system closes it when the run is killed
  CHECK(!Exists("dropped.$00"));

  Write("left.$01", "left by a killed run");
  Write("recent.$01", "left a moment ago");
  WrittenAgo("left.$01", 120);
  files->RemoveLeftover("left.$01", false);
  files->RemoveLeftover("recent.$01", false);
  CHECK(!Exists("left.$01"));
  CHECK(Exists("recent.$01"));
  DeleteFileW(L"kept.$00");
  DeleteFileW(L"recent.$01");
}

void TheClockGoesForward() {
  long long before = MonotonicNs();
  Sleep(30);
  long long after = MonotonicNs();
  CHECK(after - before >= 20000000LL && after - before < 5000000000LL);
}

}  // namespace

int main() {
  UseOwnTempFolder();
  ErrorTableSpeaksWindowsNames();
  FilesOpenAsDosDoes();
  OtherProgramsRaiseSharingAndLockViolations();
  TheReplaceKeepsTheFile();
  NewContentComesInPieces();
  TheConsolesCloseWaitsForTheWriteInPlace();
  CommandsRunThroughTheInterpreter();
  TheEnvironmentIsReadOnceInUtf8();
  VariablesAreReadInUtf8();
  TheClockGoesForward();
  FolderSearchesUseALevelVistaHas();
  NewFilesLeaveNothingUntilTheirClose();
  std::printf("%d passed, %d failed\n", g_passed, g_failed);
  return g_failed == 0 ? 0 : 1;
}
