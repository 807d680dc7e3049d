#include "runtime/files.h"

#include "base/ascii.h"
#include "runtime/runtime.h"

namespace zn {
namespace {

// Separators, the dot and the wildcards are not in this list, because the callers treat them
// separately. A space and bytes from 128 up pass.
bool IsInvalidNameChar(uint8_t c) {
  if (c < 32) return true;
  for (const char* p = "+,:;<=>[]|\""; *p; ++p) {
    if (c == static_cast<uint8_t>(*p)) return true;
  }
  return false;
}

bool IsSeparator(uint8_t c) { return c == '\\' || c == '/'; }

// Appends one component to the path being built, in 8.3 form; returns 0 or
// the run-time error.
uint8_t AppendComponent(const uint8_t* c, uint8_t n, bool last, FullPath& out) {
  uint8_t dots = 0;
  for (uint8_t i = 0; i < n; ++i) {
    if (IsInvalidNameChar(c[i])) return error::kBadFileName;
    if (last && (c[i] == '*' || c[i] == '?')) return error::kBadFileName;
    if (c[i] == '.') ++dots;
  }
  // Reading `c[0]` needs `n` to be at least 1; `ResolveComponents` skips empty components and
  // handles "." and ".." itself.
  if (c[0] == '.') return error::kBadFileName;  // ".x", "..x" and three or more dots
  if (dots > 1) return error::kBadFileName;

  uint8_t name[8 + 1 + 3];
  uint8_t size = 0;
  // `dot` equal to `n` means that there is no dot.
  uint8_t dot = n;
  for (uint8_t i = 0; i < n; ++i) {
    if (c[i] == '.') dot = i;
  }
  // "LONGFILENAME" has 12 characters and no dot: 8 go to the name, "NAME" is cut to 3, and the
  // result is "LONGFILE.NAM". "LONGFILENAME.TXT" becomes "LONGFILE.TXT".
  uint8_t nameLength = dot < 8 ? dot : 8;
  for (uint8_t i = 0; i < nameLength; ++i) name[size++] = c[i];
  // A name part over 8 characters goes on as the extension, unless the
  // name has one of its own; an extension keeps 3 characters.
  const uint8_t* ext = nullptr;
  uint8_t extLength = 0;
  if (dot < n) {
    ext = c + dot + 1;
    extLength = static_cast<uint8_t>(n - dot - 1);
  } else if (n > 8) {
    ext = c + 8;
    extLength = static_cast<uint8_t>(n - 8);
  }
  if (extLength > 3) extLength = 3;
  // A trailing dot leaves an empty extension, so "NAME." is stored as "NAME".
  if (extLength > 0) {
    name[size++] = '.';
    for (uint8_t i = 0; i < extLength; ++i) name[size++] = ext[i];
  }
  // The 1 allows for a separator, even at the root where none is added. The path thus stays within
  // `kMax` characters and the NUL within the array.
  if (out.size + 1 + size > FullPath::kMax) return error::kBadFileName;
  // Only the root "C:\" ends in a backslash; deeper paths are kept without one.
  if (out.text[out.size - 1] != '\\') out.text[out.size++] = '\\';
  for (uint8_t i = 0; i < size; ++i) out.text[out.size++] = static_cast<char>(name[i]);
  out.text[out.size] = 0;
  return 0;
}

// Drops the last component of the path; false at the root.
bool DropComponent(FullPath& out) {
  // The root is always 3 characters and is never shortened. "C:\GAME\SUB" is cut back to
  // "C:\GAME\" and then loses the backslash, while "C:\GAME" stops at "C:\" and keeps it.
  if (out.size <= 3) return false;  // "C:\"
  while (out.size > 3 && out.text[out.size - 1] != '\\') --out.size;
  if (out.size > 3) --out.size;
  out.text[out.size] = 0;
  return true;
}

// Resolves the components of `s` onto `out`.
uint8_t ResolveComponents(const uint8_t* s, uint16_t n, FullPath& out) {
  uint16_t i = 0;
  while (i < n) {
    while (i < n && IsSeparator(s[i])) ++i;
    uint16_t begin = i;
    while (i < n && !IsSeparator(s[i])) ++i;
    uint16_t length = static_cast<uint16_t>(i - begin);
    // Only trailing separators give an empty component, and then `i` has reached `n`, so the loop
    // ends.
    if (length == 0) continue;
    // This also keeps the length within the `uint8_t` that `AppendComponent` takes.
    if (length > FullPath::kMax) return error::kBadFileName;
    // A component followed by nothing but separators still counts as the last, so the wildcard
    // rule holds for it too.
    bool last = true;
    for (uint16_t j = i; j < n; ++j) {
      if (!IsSeparator(s[j])) last = false;
    }
    const uint8_t* c = s + begin;
    if (length == 1 && c[0] == '.') continue;
    if (length == 2 && c[0] == '.' && c[1] == '.') {
      // Going above the root is an error, not a stay at the root.
      if (!DropComponent(out)) return error::kBadFileName;
      continue;
    }
    uint8_t error = AppendComponent(c, static_cast<uint8_t>(length), last, out);
    if (error) return error;
  }
  return 0;
}

}  // namespace

uint8_t MakeFullPath(Platform& pc, TextRef name, FullPath& out) {
  static const char* const kDevices[] = {"KYBD", "SCRN", "CONS", "COM1", "COM2",
                                         "LPT1", "LPT2", "LPT3", "PIPE"};
  if (name.size >= 5 && name[4] == ':') {
    for (const char* device : kDevices) {
      bool same = true;
      for (int i = 0; i < 4; ++i)
        same = same && ascii::Upper(name[i]) == static_cast<uint8_t>(device[i]);
      if (same) return error::kDeviceUnavailable;
    }
  }

  // A text holds at most 255 bytes; a longer name is no path at all.
  uint8_t buffer[255];
  if (name.size > sizeof buffer) return error::kBadFileName;
  uint16_t n = name.size;
  for (uint16_t i = 0; i < n; ++i) buffer[i] = ascii::Upper(name[i]);
  const uint8_t* rest = buffer;
  uint8_t drive;
  if (n >= 2 && buffer[1] == ':' && ascii::IsUpper(static_cast<char>(buffer[0]))) {
    drive = static_cast<uint8_t>(buffer[0] - 'A');
    rest += 2;
    n = static_cast<uint16_t>(n - 2);
  } else {
    drive = pc.CurrentDrive();
  }
  out.text[0] = static_cast<char>('A' + drive);
  out.text[1] = ':';
  out.text[2] = '\\';
  out.text[3] = 0;
  out.size = 3;
  if (n == 0 || !IsSeparator(rest[0])) {
    char directory[65];
    if (!pc.CurrentDirectory(drive, directory).ok()) return error::kDeviceUnavailable;
    uint16_t length = 0;
    while (length < 64 && directory[length]) ++length;
    uint8_t error = ResolveComponents(reinterpret_cast<const uint8_t*>(directory), length, out);
    if (error) return error;
  }
  return ResolveComponents(rest, n, out);
}

void BuildCommandTail(TextRef command, CommandTail& tail) {
  using namespace command_tail;
  tail.bytes[kCount] = static_cast<uint8_t>(kSwitchSize + command.size);
  for (size_t i = 0; i < kSwitchSize; ++i) tail.bytes[kSwitch + i] = kSwitchText[i];
  for (uint16_t i = 0; i < command.size; ++i) tail.bytes[kText + i] = command[i];
  tail.bytes[kText + command.size] = 0x0D;
}

void Files::Start() { rt_.frame.AddEndStep(&Files::CloseAllStep, this); }

void Files::CloseAllStep(void* context) { static_cast<Files*>(context)->CloseAllFiles(); }

OpenFileEntry* Files::Find(int16_t fileNumber) {
  // Number 0 must be refused here, as it would match a free entry.
  if (fileNumber < 1 || fileNumber > 255) return nullptr;
  for (OpenFileEntry& e : table_) {
    if (e.number == fileNumber) return &e;
  }
  return nullptr;
}

bool Files::SharingOrLock(DosError error) {
  auto isIt = [](DosError e) {
    return e == DosError::SharingViolation || e == DosError::LockViolation;
  };
  // `DosError::None` as the argument leaves the decision to the extended error alone. That error
  // describes the last failure, so ask before making another DOS call that may fail.
  if (isIt(error)) return true;
  // The extended error exists from DOS 3 on.
  return rt_.pc.GetDosVersion().major >= 3 && isIt(rt_.pc.ExtendedError());
}

void Files::RaiseUnwritable(const FullPath& path, uint8_t code) {
  // (A name the machine refuses is its own note's.)
  if (rt_.pc.StandingOf(path.text) != FileStanding::Refused)
    rt_.pc.NoteFiles(FileNote::MayNotWrite, path.text, 0);
  rt_.frame.RaiseRuntimeError(code);
}

DosResult Files::OpenToMeasure(const FullPath& path) {
  // A file the user may write but not read has a length too.
  DosResult r = rt_.pc.OpenFile(path.text, FileAccess::ReadOnly);
  if (r.error == DosError::AccessDenied) {
    DosResult w = rt_.pc.OpenFile(path.text, FileAccess::WriteOnly);
    // When writing is refused as well, the first refusal stays the result.
    if (w.ok()) r = w;
  }
  return r;
}

void Files::RequireFile(TextRef name, int32_t minimum) {
  Platform& pc = rt_.pc;
  if (name.size == 0) rt_.frame.RaiseRuntimeError(error::kBadFileNameOrNumber);
  FullPath path;
  uint8_t error = MakeFullPath(pc, name, path);
  if (error) rt_.frame.RaiseRuntimeError(error);
  DosResult r = OpenToMeasure(path);
  if (!r.ok()) {
    if (r.error == DosError::FileNotFound) {
      pc.NoteFiles(FileNote::NotFound, path.text, 0);
      rt_.frame.RaiseRuntimeError(error::kFileNotFound);
    }
    if (r.error == DosError::PathNotFound) rt_.frame.RaiseRuntimeError(error::kPathNotFound);
    if (r.error == DosError::AccessDenied)
      RaiseUnwritable(path, SharingOrLock(DosError::None) ? error::kPermissionDenied
                                                          : error::kPathFileAccessError);
    rt_.frame.RaiseRuntimeError(error::kPathFileAccessError);
  }
  uint32_t size = 0;
  DosResult seek = pc.SeekToEnd(r.value, size);
  pc.CloseHandle(r.value);
  if (!seek.ok()) rt_.frame.RaiseRuntimeError(error::kPathFileAccessError);
  if (size < static_cast<uint32_t>(minimum)) {
    pc.NoteFiles(FileNote::TooShort, path.text, 0);
    rt_.frame.RaiseRuntimeError(error::kBadRecordNumber);
  }
}

int32_t Files::FileLength(TextRef name) {
  Platform& pc = rt_.pc;
  FullPath path;
  if (name.size == 0 || MakeFullPath(pc, name, path) != 0) return -1;
  // While this is set, `OnCriticalError` returns without raising, so the failed call reports here.
  // There must be no way out before it is cleared.
  quiet_ = true;
  DosResult r = OpenToMeasure(path);
  uint32_t size = 0;
  bool measured = false;
  if (r.ok()) {
    measured = pc.SeekToEnd(r.value, size).ok();
    pc.CloseHandle(r.value);
  }
  quiet_ = false;
  // A larger size would turn negative in the result.
  if (!measured || size > 0x7FFFFFFFu) return -1;
  return static_cast<int32_t>(size);
}

int32_t Files::ReadableLength(TextRef name) {
  Platform& pc = rt_.pc;
  FullPath path;
  if (name.size == 0 || MakeFullPath(pc, name, path) != 0) return -1;
  quiet_ = true;
  DosResult r = pc.OpenFile(path.text, FileAccess::ReadOnly);
  uint32_t size = 0, read = 0;
  bool whole = false;
  if (r.ok()) {
    pc.ReadsForCopy(r.value);  // read through once, for the copy that follows
    if (pc.SeekToEnd(r.value, size).ok() && pc.SeekFromStart(r.value, 0).ok()) {
      // In pieces as large as the program's memory allows.
      uint8_t small[256];
      uint16_t piece = 0;
      uint8_t* buffer = pc.TransferBuffer(piece);
      if (piece < sizeof small) {
        buffer = small;
        piece = sizeof small;
      }
      for (;;) {
        DosResult n = pc.ReadHandle(r.value, buffer, piece);
        if (!n.ok() || n.value == 0) {
          whole = n.ok() && read == size;
          break;
        }
        read += n.value;
        if (read > size) break;  // a file that grows while it is read
      }
    }
    pc.CloseHandle(r.value);
  }
  quiet_ = false;
  if (!whole || size > 0x7FFFFFFFu) return -1;
  return static_cast<int32_t>(size);
}

void Files::OpenBinaryFile(TextRef name, int16_t fileNumber) {
  Platform& pc = rt_.pc;
  if (name.size == 0) rt_.frame.RaiseRuntimeError(error::kBadFileNameOrNumber);
  FullPath path;
  uint8_t error = MakeFullPath(pc, name, path);
  if (error) rt_.frame.RaiseRuntimeError(error);
  if (fileNumber < 1 || fileNumber > 255) rt_.frame.RaiseRuntimeError(error::kBadFileNameOrNumber);
  if (Find(fileNumber)) rt_.frame.RaiseRuntimeError(error::kFileAlreadyOpen);

  FileAccess access = FileAccess::ReadWrite;
  bool created = false;
  DosResult r = pc.OpenFile(path.text, access);
  while (!r.ok()) {
    switch (r.error) {
      case DosError::FileNotFound: {
        if (created) rt_.frame.RaiseRuntimeError(error::kFileNotFound);
        DosResult c = pc.CreateFile(path.text);
        if (!c.ok()) {
          if (c.error == DosError::AccessDenied) {
            bool noEntry =
                pc.GetDosVersion().major < 3 || pc.ExtendedError() == DosError::CannotMakeEntry;
            rt_.frame.RaiseRuntimeError(noEntry ? error::kTooManyFiles
                                                : error::kPathFileAccessError);
          }
          rt_.frame.RaiseRuntimeError(c.error == DosError::FileNotFound
                                          ? error::kFileNotFound
                                          : error::kPathFileAccessError);
        }
        pc.CloseHandle(c.value);
        created = true;
        r = pc.OpenFile(path.text, access);
        if (!r.ok() && r.error != DosError::FileNotFound && r.error != DosError::AccessDenied)
          rt_.frame.RaiseRuntimeError(error::kPathFileAccessError);
        break;
      }
      case DosError::PathNotFound: rt_.frame.RaiseRuntimeError(error::kPathNotFound);
      case DosError::AccessDenied:
        if (access == FileAccess::ReadOnly)
          RaiseUnwritable(path, SharingOrLock(DosError::None) ? error::kPermissionDenied
                                                              : error::kPathFileAccessError);
        access = access == FileAccess::ReadWrite ? FileAccess::WriteOnly : FileAccess::ReadOnly;
        r = pc.OpenFile(path.text, access);
        break;
      default: rt_.frame.RaiseRuntimeError(error::kPathFileAccessError);
    }
  }

  OpenFileEntry* entry = nullptr;
  for (OpenFileEntry& e : table_) {
    if (!entry && e.number == 0) entry = &e;
  }
  if (!entry) {
    pc.CloseHandle(r.value);
    rt_.frame.RaiseRuntimeError(error::kOutOfMemory);
  }
  entry->number = static_cast<uint8_t>(fileNumber);
  entry->handle = r.value;
  opened_ = path;
  DosResult info = pc.DeviceInformation(r.value);
  if (info.ok() && (info.value & 0x80) && !pc.SetDeviceRaw(r.value).ok())
    rt_.frame.RaiseRuntimeError(error::kDeviceIoError);
}

void Files::WriteTextAt(int16_t fileNumber, int32_t position, TextRef text) {
  Platform& pc = rt_.pc;
  if (position <= 0) rt_.frame.RaiseRuntimeError(error::kBadRecordNumber);
  OpenFileEntry* entry = Find(fileNumber);
  if (!entry) rt_.frame.RaiseRuntimeError(error::kBadFileNameOrNumber);
  if (text.size == 0) return;
  uint32_t offset = static_cast<uint32_t>(position) - 1;
  if (!pc.SeekFromStart(entry->handle, offset).ok())
    rt_.frame.RaiseRuntimeError(error::kBadRecordNumber);
  writing_ = true;
  DosResult w = pc.WriteHandle(entry->handle, text.data(), text.size);
  writing_ = false;
  if (!w.ok())
    RaiseUnwritable(opened_, SharingOrLock(w.error) ? error::kPermissionDenied
                                                    : error::kPathFileAccessError);
  if (offset + w.value > 0x7FFFFFFFu) rt_.frame.RaiseRuntimeError(error::kBadRecordNumber);
  if (w.value < text.size) {
    uint16_t handle = entry->handle;
    entry->number = 0;
    pc.CloseHandle(handle);
    rt_.frame.RaiseRuntimeError(error::kDiskFull);
  }
}

void Files::CloseFile(int16_t fileNumber) {
  OpenFileEntry* entry = Find(fileNumber);
  // Closing a number that is not open is no error.
  if (!entry) return;
  // The number is free whatever the close does, also under a critical error.
  uint16_t handle = entry->handle;
  entry->number = 0;
  DosResult r = rt_.pc.CloseHandle(handle);
  if (!r.ok())
    rt_.frame.RaiseRuntimeError(SharingOrLock(r.error) ? error::kPermissionDenied
                                                       : error::kPathFileAccessError);
}

void Files::CloseAllFiles() {
  for (OpenFileEntry& e : table_) {
    // A failed close raises an error, which starts the end steps again. As `CloseFile` has already
    // freed that entry, the new pass goes on with the remaining files.
    if (e.number != 0) CloseFile(e.number);
  }
}

void Files::OnCriticalError(void* context, CriticalError error) {
  Files* self = static_cast<Files*>(context);
  // The disk reset's own errors are ignored; a quiet call sees its failure.
  if (self->resettingDisk_ || self->quiet_) return;
  Platform& pc = self->rt_.pc;
  uint8_t runtimeError;
  if (self->SharingOrLock(DosError::None)) {
    runtimeError = error::kPermissionDenied;
  } else if (error.onDisk && error.code == critical::kWriteProtected) {
    self->resettingDisk_ = true;
    pc.DiskReset();
    self->resettingDisk_ = false;
    runtimeError = error::kPermissionDenied;
  } else if (error.code == critical::kUnknownUnit) {
    runtimeError = error::kDeviceUnavailable;
  } else if (!error.onDisk && error.code == critical::kOutOfPaper) {
    runtimeError = error::kOutOfPaper;
  } else if (error.code == critical::kWriteFault) {
    runtimeError = error::kDeviceFault;
  } else if (error.onDisk) {
    runtimeError = error.code == critical::kNotReady        ? error::kDiskNotReady
                   : error.code == critical::kUnknownMedium ? error::kDiskMediaError
                                                            : error::kDeviceIoError;
  } else {
    runtimeError =
        error.code == critical::kNotReady ? error::kDeviceTimeout : error::kDeviceIoError;
  }
  // A write refused by the disk itself (write-protected, or another's lock).
  if (self->writing_ && runtimeError == error::kPermissionDenied) {
    self->writing_ = false;
    self->RaiseUnwritable(self->opened_, runtimeError);
  }
  self->rt_.frame.RaiseRuntimeError(runtimeError);
}

void Files::FindInterpreter(char* path, uint16_t size) {
  static const char kKey[] = "COMSPEC=";
  char entry[256];
  for (uint16_t i = 0; rt_.pc.EnvironmentEntry(i, entry, sizeof entry); ++i) {
    bool match = true;
    // The comparison stops at the first difference, so it does not read past the end of a short
    // entry.
    for (int k = 0; k < 8 && match; ++k) match = entry[k] == kKey[k];
    if (!match) continue;
    uint16_t n = 0;
    // One byte is kept for the NUL; a longer path is cut.
    for (const char* v = entry + 8; *v && n + 1 < size; ++v) path[n++] = *v;
    path[n] = 0;
    return;
  }
  // This needs 13 bytes in `path`, and `size` is not consulted. It names the root of the current
  // drive.
  const char* fallback = "\\COMMAND.COM";
  uint16_t n = 0;
  for (; fallback[n]; ++n) path[n] = fallback[n];
  path[n] = 0;
}

void Files::RunCommandLine(TextRef command) {
  if (command.size > command_tail::kMaxText)
    rt_.frame.RaiseRuntimeError(error::kIllegalFunctionCall);
  CommandTail tail;
  BuildCommandTail(command, tail);
  char interpreter[256];
  FindInterpreter(interpreter, sizeof interpreter);

  rt_.frame.HandOverMachine();
  rt_.console.Suspend();
  DosResult r = rt_.pc.Execute(interpreter, tail.bytes);
  rt_.console.Resume();
  rt_.frame.TakeBackMachine();

  if (r.ok()) {
    returnCode_ = rt_.pc.GetReturnCode();
    return;
  }
  rt_.frame.RaiseRuntimeError(
      r.error == DosError::InsufficientMemory ? error::kOutOfMemory : error::kIllegalFunctionCall);
}

}  // namespace zn
