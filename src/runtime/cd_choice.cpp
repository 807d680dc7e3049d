#include "runtime/cd_choice.h"

#include "runtime/runtime.h"

namespace zn {

// A file the CD's file is compared with, open to read, and its length.
struct CdChoice::Reference {
  uint8_t bit;  // its `cd_compared` bit
  bool open = false;
  uint16_t handle = 0;
  uint32_t size = 0;
};

// How a read of the CD's file ended.
struct CdChoice::Reading {
  bool whole = false;    // every byte of it read, from the first to the last
  bool same = false;     // and it is a reference of its length
  bool stopped = false;  // no longer the same as any: not read on
};

namespace {

// Whether `cd` and `data` (`n` bytes at offset `at` of each) hold the same
// bytes outside the rows.
bool SameOutsideRows(const uint8_t* cd, const uint8_t* data, uint32_t at, uint16_t n,
                     const PatchRow* rows, uint8_t count) {
  for (uint16_t i = 0; i < n; ++i) {
    if (cd[i] == data[i]) continue;
    uint32_t offset = at + i;
    bool inRow = false;
    for (uint8_t r = 0; r < count && !inRow; ++r) {
      uint32_t start = static_cast<uint32_t>(rows[r].position) - 1;
      inRow = offset >= start && offset - start < rows[r].text.size;
    }
    if (!inRow) return false;
  }
  return true;
}

bool Same(const uint8_t* a, const uint8_t* b, uint16_t n) {
  for (uint16_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// Reads `n` bytes of the open file `handle` from where it stands; true
// when all of them came.
bool ReadNext(Platform& pc, uint16_t handle, uint8_t* out, uint16_t n) {
  DosResult got = pc.ReadHandle(handle, out, n);
  return got.ok() && got.value == n;
}

}  // namespace

CdChoice::Reading CdChoice::ReadCompared(uint16_t cd, uint32_t size, const Reference& data,
                                         const Reference& backup, const PatchRow* rows,
                                         uint8_t count, bool stopEarly) {
  Platform& pc = rt_.pc;
  Reading reading;
  bool ofData = data.open && data.size == size, ofBackup = backup.open && backup.size == size;
  // A third of the buffer for each file read.
  uint8_t small[3 * 64];
  uint16_t total = 0;
  uint8_t* buffer = pc.TransferBuffer(total);
  if (total < sizeof small) {
    buffer = small;
    total = sizeof small;
  }
  const uint16_t piece = static_cast<uint16_t>(total / 3);
  uint8_t* mine = buffer + piece;
  uint8_t* kept = buffer + 2 * piece;
  if (!pc.SeekFromStart(cd, 0).ok()) return reading;
  ofData = ofData && pc.SeekFromStart(data.handle, 0).ok();
  ofBackup = ofBackup && pc.SeekFromStart(backup.handle, 0).ok();
  for (uint32_t at = 0; at < size;) {
    uint32_t left = size - at;
    uint16_t n = left < piece ? static_cast<uint16_t>(left) : piece;
    if (!ReadNext(pc, cd, buffer, n)) return reading;
    ofData = ofData && ReadNext(pc, data.handle, mine, n) &&
             SameOutsideRows(buffer, mine, at, n, rows, count);
    ofBackup = ofBackup && ReadNext(pc, backup.handle, kept, n) && Same(buffer, kept, n);
    at += n;
    if (stopEarly && !ofData && !ofBackup && at < size) {
      reading.stopped = true;
      return reading;
    }
  }
  reading.whole = true;
  reading.same = ofData || ofBackup;
  return reading;
}

int32_t CdChoice::ReadOne(const char* path, Reference& data, Reference& backup,
                          const PatchRow* rows, uint8_t count, bool named, bool& same,
                          uint8_t& how) {
  Platform& pc = rt_.pc;
  same = false;
  const uint8_t compared =
      static_cast<uint8_t>((data.open ? data.bit : 0) | (backup.open ? backup.bit : 0));
  how = static_cast<uint8_t>(static_cast<uint8_t>(CdDiffers::Unreadable) | compared);
  DosResult r = pc.OpenFile(path, FileAccess::ReadOnly);
  if (!r.ok()) return -1;
  uint32_t size = 0;
  if (!pc.SeekToEnd(r.value, size).ok() || size > 0x7FFFFFFFu) {
    pc.CloseHandle(r.value);
    return -1;
  }
  bool ofLength = (data.open && data.size == size) || (backup.open && backup.size == size);
  if (!ofLength && !named) {
    // Told apart by the length its directory records: nothing read.
    pc.CloseHandle(r.value);
    how = static_cast<uint8_t>(static_cast<uint8_t>(CdDiffers::Length) | compared);
    return -1;
  }
  pc.ReadsForCopy(r.value);  // read through once, for the copy that follows
  Reading reading = ReadCompared(r.value, size, data, backup, rows, count, !named);
  pc.CloseHandle(r.value);
  if (reading.stopped || reading.whole) {
    CdDiffers kind = ofLength ? CdDiffers::Bytes : CdDiffers::Length;
    how = static_cast<uint8_t>(static_cast<uint8_t>(kind) | compared);
  }
  if (!reading.whole) return -1;
  same = reading.same;
  return static_cast<int32_t>(size);
}

void CdChoice::NoteOn(FileNote note, const char* path, uint8_t detail) {
  rt_.pc.NoteFiles(note, path, detail);
}

int32_t CdChoice::FileToCopy(TextRef source, TextRef data, TextRef backup, const PatchRow* rows,
                             uint8_t count) {
  Platform& pc = rt_.pc;
  FullPath cd, dataPath, backupPath;
  if (source.size == 0 || MakeFullPath(pc, source, cd) != 0) return -1;
  const uint8_t drive = static_cast<uint8_t>(cd.text[0] - 'A');
  const DriveCd first = pc.SelectCd(drive, 0);
  // A PC's drive, or none found: the file read as it is.
  if (first != DriveCd::Named && first != DriveCd::Found) return rt_.files.ReadableLength(source);

  if (count > Backup::kMaxRows) count = Backup::kMaxRows;
  const PatchState state = rt_.backup.Check(data, backup, rows, count);
  const bool quiet = rt_.files.SetQuiet(true);
  Reference mine{cd_compared::kData}, kept{cd_compared::kBackup};
  auto open = [&](TextRef name, FullPath& path, Reference& file) {
    if (MakeFullPath(pc, name, path) != 0) return;
    DosResult r = pc.OpenFile(path.text, FileAccess::ReadOnly);
    if (!r.ok()) return;
    file.handle = r.value;
    file.open = pc.SeekToEnd(r.value, file.size).ok();
    if (!file.open) pc.CloseHandle(r.value);
  };
  if (state.data == DataState::Read) open(data, dataPath, mine);
  if (state.backup == BackupState::Matches || state.backup == BackupState::Other)
    open(backup, backupPath, kept);

  // With a file to compare with, the length (or none) is decided here, not
  // by the first found.
  const bool compared = mine.open || kept.open;
  int32_t length = -1;
  bool same = false;
  uint8_t how = 0;
  if (!compared) {
    // Nothing to compare with: the first found, or the named, as it is.
  } else if (first == DriveCd::Named) {
    length = ReadOne(cd.text, mine, kept, rows, count, true, same, how);
    if (length >= 0 && !same) NoteOn(FileNote::NamedCdDiffers, cd.text, how);
  } else {
    for (uint16_t index = 0; index <= 0xFF; ++index) {
      if (index > 0 && pc.SelectCd(drive, static_cast<uint8_t>(index)) != DriveCd::Found) break;
      int32_t n = ReadOne(cd.text, mine, kept, rows, count, false, same, how);
      if (n >= 0 && same) {
        length = n;
        break;
      }
      NoteOn(FileNote::CdPassedOver, cd.text, how);
    }
    if (length < 0) {
      // None of them holds this game's file: nothing of another CD over it,
      // patched or not (a CD named by the user is copied as named).
      const bool patched = state.data == DataState::Read && state.rowsHeld > 0;
      NoteOn(FileNote::NoCdTaken, mine.open ? dataPath.text : backupPath.text,
             patched ? 1 : 0);
    }
  }
  if (mine.open) pc.CloseHandle(mine.handle);
  if (kept.open) pc.CloseHandle(kept.handle);
  rt_.files.SetQuiet(quiet);
  return compared ? length : rt_.files.ReadableLength(source);
}

}  // namespace zn
