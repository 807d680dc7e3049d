#include "runtime/backup.h"

#include "runtime/runtime.h"

namespace zn {
namespace {

// Names for the backup while it is written: the backup's own with "$00" to
// "$99" for its extension.
constexpr uint8_t kTemporaryNames = 100;

// A buffer for reading files through: the machine's transfer buffer, or a
// small one of the caller's when the machine has none to give.
struct Pieces {
  uint8_t* bytes;
  uint16_t size;
};

Pieces PiecesOf(Platform& pc, uint8_t* small, uint16_t smallSize) {
  Pieces p{nullptr, 0};
  p.bytes = pc.TransferBuffer(p.size);
  if (p.size < smallSize) p = Pieces{small, smallSize};
  return p;
}

uint32_t StartOf(const PatchRow& row) { return static_cast<uint32_t>(row.position) - 1; }

// Quiet while it lives: a critical error is an outcome of the call, no report.
class Quiet {
 public:
  explicit Quiet(Files& files) : files_(files), was_(files.SetQuiet(true)) {}
  ~Quiet() { files_.SetQuiet(was_); }
  Quiet(const Quiet&) = delete;
  Quiet& operator=(const Quiet&) = delete;

 private:
  Files& files_;
  bool was_;
};

bool Missing(DosError e) { return e == DosError::FileNotFound || e == DosError::PathNotFound; }

// Opens a file to read, its size into `size`; a size that cannot be had is
// a read fault.
DosResult OpenToRead(Platform& pc, const FullPath& path, uint32_t& size) {
  DosResult r = pc.OpenFile(path.text, FileAccess::ReadOnly);
  if (r.ok() && !pc.SeekToEnd(r.value, size).ok()) {
    pc.CloseHandle(r.value);
    r.error = DosError::ReadFault;
  }
  return r;
}

// The backup's temporary name `n` (0 to 99): the backup's name with "$nn"
// for its extension; false when that does not fit.
bool TemporaryName(const FullPath& backup, uint8_t n, FullPath& temporary) {
  temporary = backup;
  uint8_t dot = temporary.size;
  for (uint8_t i = temporary.size; i > 0 && temporary.text[i - 1] != '\\'; --i) {
    if (temporary.text[i - 1] == '.') dot = static_cast<uint8_t>(i - 1);
  }
  if (dot + 4 > FullPath::kMax) return false;
  temporary.text[dot] = '.';
  temporary.text[dot + 1] = '$';
  temporary.text[dot + 2] = static_cast<char>('0' + n / 10);
  temporary.text[dot + 3] = static_cast<char>('0' + n % 10);
  temporary.text[dot + 4] = 0;
  temporary.size = static_cast<uint8_t>(dot + 4);
  return true;
}

// Creates the backup's file under a name of its own beside it, the backup's
// name with "$00" to "$99" for its extension (never one that exists), with
// the owner and mode of the open file `model`; its name into `temporary`.
DosResult CreateTemporary(Platform& pc, const FullPath& backup, uint16_t model, FullPath& temporary,
                          NoBackup& why) {
  if (!TemporaryName(backup, 0, temporary)) {
    why = NoBackup::NoName;
    return DosResult{DosError::FileExists, 0};
  }
  DosResult created{DosError::FileExists, 0};
  for (uint8_t n = 0; n < kTemporaryNames && created.error == DosError::FileExists; ++n) {
    TemporaryName(backup, n, temporary);
    created = pc.CreateNewFile(temporary.text, model);
  }
  if (!created.ok()) {
    why = created.error == DosError::FileExists ? NoBackup::NoName : NoBackup::CannotCreate;
    TemporaryName(backup, 0, temporary);  // the first name, for a note
  }
  return created;
}

// Copies the `size` bytes of the open file `from` into `to`, piece by
// piece; the reason when they did not all go (`refused`: a read of `from`
// was refused, as one of a file that is no longer the one of its name).
bool CopyThrough(Platform& pc, uint16_t from, uint16_t to, uint32_t size, NoBackup& why,
                 bool& refused) {
  uint8_t small[128];
  Pieces buffer = PiecesOf(pc, small, sizeof small);
  why = NoBackup::Failed;
  for (uint32_t copied = 0; copied < size;) {
    uint32_t left = size - copied;
    uint16_t n = left < buffer.size ? static_cast<uint16_t>(left) : buffer.size;
    DosResult got = pc.ReadHandle(from, buffer.bytes, n);
    refused = got.error == DosError::AccessDenied;
    if (!got.ok() || got.value != n) {
      why = NoBackup::DataUnreadable;
      return false;
    }
    DosResult put = pc.WriteHandle(to, buffer.bytes, n);
    if (!put.ok() || put.value != n) {
      if (put.ok()) why = NoBackup::DiskFull;
      return false;
    }
    copied += n;
  }
  return true;
}

// Reads `n` bytes at `offset`; true when all of them came.
bool ReadAt(Platform& pc, uint16_t handle, uint32_t offset, uint8_t* out, uint16_t n) {
  if (!pc.SeekFromStart(handle, offset).ok()) return false;
  DosResult got = pc.ReadHandle(handle, out, n);
  return got.ok() && got.value == n;
}

// Whether two open files of `size` bytes each hold the same bytes outside
// the rows; 0 the same, 1 they differ, 2 a read failed (`failed`: of the
// second file).
uint8_t CompareOutsideRows(Platform& pc, uint16_t a, uint16_t b, uint32_t size,
                           const PatchRow* rows, uint8_t count, bool& failedSecond) {
  uint8_t small[2 * 64];
  Pieces buffer = PiecesOf(pc, small, sizeof small);
  uint16_t piece = static_cast<uint16_t>(buffer.size / 2);
  uint8_t* first = buffer.bytes;
  uint8_t* second = buffer.bytes + piece;
  for (uint32_t at = 0; at < size;) {
    uint32_t left = size - at;
    uint16_t n = left < piece ? static_cast<uint16_t>(left) : piece;
    failedSecond = false;
    if (!ReadAt(pc, a, at, first, n)) return 2;
    failedSecond = true;
    if (!ReadAt(pc, b, at, second, n)) return 2;
    // The rows' bytes are the first file's in both: they count elsewhere.
    for (uint8_t r = 0; r < count; ++r) {
      uint32_t start = StartOf(rows[r]), end = start + rows[r].text.size;
      for (uint32_t o = start > at ? start : at; o < end && o < at + n; ++o)
        second[o - at] = first[o - at];
    }
    for (uint16_t i = 0; i < n; ++i) {
      if (first[i] != second[i]) return 1;
    }
    at += n;
  }
  return 0;
}

// What the rows of the data file hold, against their texts and against
// the backup's bytes at the same places.
struct RowFindings {
  bool compare;               // the backup was read at every row
  bool eachRowEither = true;  // each row holds its text or the backup's bytes
  bool keptIsPatched = true;  // the backup holds every text
  bool sameRows = true;       // each row holds the backup's bytes
  uint8_t keptTexts = 0;      // rows whose text the backup holds
};

// Reads the rows of the open data file `data` (and, while `compare`, of the
// open backup `backup`): the texts held count into `state`, a row that does
// not read makes the data or the backup unreadable there.
RowFindings ReadRows(Platform& pc, uint16_t data, uint16_t backup, bool compare,
                     const PatchRow* rows, uint8_t count, PatchState& state) {
  RowFindings found{compare};
  for (uint8_t r = 0; r < count; ++r) {
    uint8_t mine[Text::kCapacity], kept[Text::kCapacity];
    uint16_t n = rows[r].text.size < Text::kCapacity ? rows[r].text.size : Text::kCapacity;
    if (!ReadAt(pc, data, StartOf(rows[r]), mine, n)) {
      state.data = DataState::Unreadable;
      break;
    }
    TextRef text = rows[r].text;
    bool isText = CompareText(TextRef::Of(mine, n), text) == Order::Equal;
    if (isText) ++state.rowsHeld;
    if (!found.compare) continue;
    if (!ReadAt(pc, backup, StartOf(rows[r]), kept, n)) {
      state.backup = BackupState::Unreadable;
      found.compare = false;
      continue;
    }
    bool isKept = CompareText(TextRef::Of(mine, n), TextRef::Of(kept, n)) == Order::Equal;
    found.eachRowEither = found.eachRowEither && (isText || isKept);
    bool keptText = CompareText(TextRef::Of(kept, n), text) == Order::Equal;
    found.keptIsPatched = found.keptIsPatched && keptText;
    if (keptText) ++found.keptTexts;
    found.sameRows = found.sameRows && isKept;
  }
  return found;
}

}  // namespace

PatchState Backup::Check(TextRef data, TextRef backup, const PatchRow* rows, uint8_t count) {
  Platform& pc = rt_.pc;
  PatchState state;
  if (count > kMaxRows) count = kMaxRows;
  FullPath dataPath, backupPath;
  if (data.size == 0 || MakeFullPath(pc, data, dataPath) != 0) {
    state.data = DataState::Unreadable;
    return state;
  }
  bool backupNamed = backup.size > 0 && MakeFullPath(pc, backup, backupPath) == 0;
  Quiet quiet(rt_.files);

  uint32_t dataSize = 0, backupSize = 0;
  const bool refused = pc.StandingOf(dataPath.text) == FileStanding::Refused;
  DosResult d{DosError::AccessDenied, 0};
  if (!refused) d = OpenToRead(pc, dataPath, dataSize);
  const PatchRow& last = rows[count - 1];
  state.data = refused   ? DataState::Refused
               : !d.ok() ? (Missing(d.error) ? DataState::Missing : DataState::Unreadable)
               : dataSize < StartOf(last) + last.text.size ? DataState::Short
                                                           : DataState::Read;
  // A backup that the user cannot have put there is no one's word on this
  // file: it is passed over unopened.
  bool trusted = !backupNamed || pc.StandingOf(backupPath.text) == FileStanding::Trusted;
  DosResult b{DosError::FileNotFound, 0};
  if (backupNamed && trusted) b = OpenToRead(pc, backupPath, backupSize);
  state.backup = !trusted           ? BackupState::Foreign
                 : b.ok()           ? BackupState::Other
                 : Missing(b.error) ? BackupState::None
                                    : BackupState::Unreadable;
  if (!trusted) Note(FileNote::PassedOver, backup);

  if (state.data == DataState::Read) {
    RowFindings rowsFound =
        ReadRows(pc, d.value, b.value, b.ok() && backupSize == dataSize, rows, count, state);
    if (state.data == DataState::Read && rowsFound.compare) {
      bool failedSecond = false;
      uint8_t outside =
          CompareOutsideRows(pc, d.value, b.value, dataSize, rows, count, failedSecond);
      if (outside == 2) {
        if (failedSecond) {
          state.backup = BackupState::Unreadable;
        } else {
          state.data = DataState::Unreadable;
        }
      }
      // A backup that holds every text is a patched file, not the one before.
      if (outside == 0 && rowsFound.eachRowEither && !rowsFound.keptIsPatched) {
        state.backup = BackupState::Matches;
        state.backupRowsHeld = rowsFound.keptTexts;
      }
      state.sameAsBackup = outside == 0 && rowsFound.sameRows;
    }
    if (state.data != DataState::Read) state.rowsHeld = 0;
  }
  if (d.ok()) pc.CloseHandle(d.value);
  if (b.ok()) pc.CloseHandle(b.value);
  return state;
}

bool Backup::Keep(TextRef data, TextRef backup, const PatchState& state, bool required,
                  NoBackup& why) {
  FullPath dataPath, backupPath;
  bool named =
      MakeFullPath(rt_.pc, data, dataPath) == 0 && MakeFullPath(rt_.pc, backup, backupPath) == 0;
  // The file in the way, for the refusal's note: the backup's name unless
  // it is the data file or a temporary name.
  const FullPath* inWay = &backupPath;
  FullPath temporary;
  if (state.data == DataState::Refused) {
    // Every open of it is refused: the patch's write says so itself.
    why = NoBackup::DataUnwritable;
  } else if (state.data != DataState::Read) {
    why = NoBackup::DataUnreadable;
    inWay = &dataPath;
  } else if (state.backup == BackupState::Matches) {
    Note(FileNote::BackupThere, backup, 1);
    return true;
  } else if (state.backup != BackupState::None) {
    why = state.backup == BackupState::Foreign      ? NoBackup::BackupForeign
          : state.backup == BackupState::Unreadable ? NoBackup::BackupUnreadable
                                                    : NoBackup::BackupOther;
    if (!required) {
      Note(FileNote::BackupThere, backup,
           state.backup == BackupState::Foreign      ? 2
           : state.backup == BackupState::Unreadable ? 3
                                                     : 0);
      return false;
    }
  } else {
    why = NoBackup::Failed;
    bool refused = false;
    bool kept = named && Write(dataPath, backupPath, temporary, why, refused);
    // The data file refused its read though it opened for writing: it is not
    // the file of its name any more, and the patch's write would be refused.
    if (refused) rt_.frame.RaiseRuntimeError(error::kPathFileAccessError);
    if (kept) {
      Note(FileNote::BackupKept, backup);
      return true;
    }
    if (why == NoBackup::NoName) inWay = &temporary;
  }
  if (!named) return false;
  if (!required) {
    rt_.pc.NoteFiles(FileNote::BackupNotKept, backupPath.text, static_cast<uint8_t>(why));
  } else if (why != NoBackup::DataUnwritable) {
    // (A file the patch may not write is the patch's own run-time error.)
    rt_.pc.NoteFiles(FileNote::NotPatched, inWay->text, static_cast<uint8_t>(why));
  }
  return false;
}

bool Backup::Write(const FullPath& data, const FullPath& backup, FullPath& temporary, NoBackup& why,
                   bool& refused) {
  Platform& pc = rt_.pc;
  Quiet quiet(rt_.files);
  // Opened to write as the patch will be: a file the patch cannot write
  // gets no backup either.
  DosResult source = pc.OpenFile(data.text, FileAccess::ReadWrite);
  if (!source.ok()) {
    bool denied = source.error == DosError::AccessDenied ||
                  source.error == DosError::SharingViolation ||
                  source.error == DosError::LockViolation;
    why = denied ? NoBackup::DataUnwritable : NoBackup::DataUnreadable;
    return false;
  }
  uint32_t size = 0;
  if (!pc.SeekToEnd(source.value, size).ok() || !pc.SeekFromStart(source.value, 0).ok()) {
    pc.CloseHandle(source.value);
    why = NoBackup::DataUnreadable;
    return false;
  }
  DosResult created = CreateTemporary(pc, backup, source.value, temporary, why);
  if (!created.ok()) {
    pc.CloseHandle(source.value);
    return false;
  }
  // The copy; then on the disk, closed, and only then named.
  bool whole = CopyThrough(pc, source.value, created.value, size, why, refused);
  whole = whole && pc.CommitFile(created.value).ok();
  whole = pc.CloseHandle(created.value).ok() && whole;
  pc.CloseHandle(source.value);
  if (whole && pc.RenameFile(temporary.text, backup.text).ok()) return true;
  pc.DeleteFile(temporary.text);
  return false;
}

bool Backup::ReadRow(const FullPath& backup, const PatchRow& row, Text& out) {
  Platform& pc = rt_.pc;
  Quiet quiet(rt_.files);
  uint16_t size = row.text.size < Text::kCapacity ? row.text.size : Text::kCapacity;
  DosResult b = pc.OpenFile(backup.text, FileAccess::ReadOnly);
  if (!b.ok()) return false;
  bool read = ReadAt(pc, b.value, StartOf(row), out.data(), size);
  pc.CloseHandle(b.value);
  out.Resize(read ? size : 0);
  return read;
}

UndoOutcome Backup::Undo(TextRef data, TextRef backup, const PatchRow* rows, uint8_t count) {
  if (count > kMaxRows) count = kMaxRows;
  PatchState state = Check(data, backup, rows, count);
  // A data file whose name another user may have made is not written, and
  // its backup not read.
  if (state.data == DataState::Refused) rt_.frame.RaiseRuntimeError(error::kPathFileAccessError);
  UndoOutcome outcome;
  Unusable& why = outcome.why;
  FullPath backupPath;
  if (state.backup == BackupState::Foreign) {
    why = Unusable::Foreign;
  } else if (state.backup == BackupState::None) {
    why = Unusable::None;
  } else if (state.backup == BackupState::Unreadable) {
    why = Unusable::Unreadable;
  } else if (state.data != DataState::Read || MakeFullPath(rt_.pc, backup, backupPath) != 0) {
    why = Unusable::DataMissing;
  } else if (state.backup != BackupState::Matches) {
    why = Unusable::NotThisFile;
  } else if (state.sameAsBackup) {
    why = Unusable::NotPatched;
  } else {
    // The patch in reverse: each row's bytes from the backup, written as
    // the patch writes its texts.
    for (uint8_t r = 0; r < count; ++r) {
      Text original;
      if (!ReadRow(backupPath, rows[r], original)) {
        why = Unusable::Unreadable;
        Note(FileNote::UndoRefused, backup, static_cast<uint8_t>(why));
        return outcome;
      }
      rt_.files.OpenBinaryFile(data, 1);
      rt_.files.WriteTextAt(1, rows[r].position, original);
      rt_.files.CloseFile(1);
    }
    PatchState after = Check(data, backup, rows, count);
    if (after.data == DataState::Read && after.sameAsBackup) {
      outcome.undone = true;
      outcome.backupRowsHeld = state.backupRowsHeld;
      Note(FileNote::Undone, backup, outcome.backupRowsHeld);
      return outcome;
    }
    why = Unusable::StillDiffers;
  }
  Note(FileNote::UndoRefused, backup, static_cast<uint8_t>(why));
  return outcome;
}

void Backup::RemoveLeftovers(TextRef backup) {
  FullPath backupPath, temporary;
  if (MakeFullPath(rt_.pc, backup, backupPath) != 0) return;
  Quiet quiet(rt_.files);
  for (uint8_t n = 0; n < kTemporaryNames && TemporaryName(backupPath, n, temporary); ++n)
    rt_.pc.RemoveLeftover(temporary.text);
}

void Backup::Note(FileNote note, TextRef name, uint8_t detail) {
  FullPath path;
  if (MakeFullPath(rt_.pc, name, path) == 0) rt_.pc.NoteFiles(note, path.text, detail);
}

}  // namespace zn
