// The one door between the run-time services and the machine.
//
// Everything the run-time needs from a PC is a service of `Platform`, at the
// level of the BIOS and DOS call that a real-mode program would make: the
// run-time decides what to do, a backend only does one service. Rows, columns
// and pages are 0-based here, as the BIOS counts them. Error outcomes cross the
// door as DOS error classes; every backend maps its own errors onto them in one
// table of its own.
//
// This header is part of the portable core: it compiles freestanding for the
// 16-bit DOS target as well as for the host.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "runtime/bios_data.h"

namespace zn {

// The display adapter, as far as the console's colour and border rules care.
enum class Adapter : uint8_t { Mda, Cga, Ega, Vga, Mcga };

struct VideoState {  // video BIOS function 0Fh
  uint8_t mode;
  uint8_t columns;
  uint8_t page;
};

struct CursorInfo {  // video BIOS function 03h
  uint8_t row;
  uint8_t column;
  uint8_t shapeStart;
  uint8_t shapeEnd;
};

// DOS error classes (the numbers are DOS's own).
enum class DosError : uint16_t {
  None = 0,
  InvalidFunction = 1,
  FileNotFound = 2,
  PathNotFound = 3,
  NoFreeHandle = 4,
  AccessDenied = 5,
  InvalidHandle = 6,
  ArenaDestroyed = 7,
  InsufficientMemory = 8,
  InvalidBlock = 9,
  BadEnvironment = 10,
  BadFormat = 11,
  InvalidAccess = 12,
  InvalidDrive = 15,
  WriteProtected = 19,
  UnknownUnit = 20,
  NotReady = 21,
  UnknownCommand = 22,
  DataError = 23,
  SeekError = 25,
  UnknownMedium = 26,
  SectorNotFound = 27,
  OutOfPaper = 28,
  WriteFault = 29,
  ReadFault = 30,
  GeneralFailure = 31,
  SharingViolation = 32,
  LockViolation = 33,
  FileExists = 80,
  CannotMakeEntry = 82,
};

// The outcome of a DOS call: an error class, or a value (a handle, a count,
// device bits, a segment). On a refused memory resize `value` holds the
// largest block DOS could give.
struct DosResult {
  DosError error;
  uint16_t value;
  bool ok() const { return error == DosError::None; }
};

struct DosVersion {
  uint8_t major;
  uint8_t minor;
};

// Access modes of the DOS open service (compatibility sharing mode).
enum class FileAccess : uint8_t { ReadOnly = 0, WriteOnly = 1, ReadWrite = 2 };

// What DOS hands the critical-error handler: the device class and the
// driver's error code (the low byte of DI under INT 24h).
struct CriticalError {
  bool onDisk;  // a disk (block device), else a character device
  uint8_t code;
};

namespace critical {  // driver error codes of a critical error
constexpr uint8_t kWriteProtected = 0x00, kUnknownUnit = 0x01, kNotReady = 0x02,
                  kUnknownCommand = 0x03, kDataError = 0x04, kSeekError = 0x06,
                  kUnknownMedium = 0x07, kSectorNotFound = 0x08, kOutOfPaper = 0x09,
                  kWriteFault = 0x0A, kReadFault = 0x0B, kGeneralFailure = 0x0C;
}

// What a run did to the game's files, for a machine that tells its user
// after the end (the hosted programs, on standard error). `path` is the full
// DOS path of the file the note is about; `detail` says more where a note
// has it.
enum class FileNote : uint8_t {
  Patched,         // the patch's texts written into `path`
  AlreadyPatched,  // `path` held every text already: nothing written
  BackupKept,      // the file before the patch kept as `path`
  BackupThere,     // `path` was there already and stays as it is;
                   // detail 1: it is this file before the patch,
                   // 2: it was passed over (`PassedOver`), 3: it cannot
                   // be read, 0: it is another file
  BackupNotKept,   // no backup could be kept as `path`; detail: a `NoBackup`
  RestoredFromCd,  // the data file copied back from `path` on a CD
  Undone,          // the texts written back from the backup `path`; detail:
                   // how many of the patch's texts the backup holds itself
  UndoRefused,     // the backup `path` could not be used; detail: an `Unusable`
  PassedOver,      // `path` is not trusted (`FileStanding`), and was not used
  NotPatched,      // nothing written, for want of a backup; `path`: the file
                   // in the way (or the backup's name); detail: a `NoBackup`
  // Before the run-time error they explain:
  NotFound,     // there is no file `path` (error 53)
  TooShort,     // `path` is shorter than the file must be (error 63)
  MayNotWrite,  // `path` may not be written (error 70 or 75)
  // Not on a file: `path` holds the drive answer as typed, none of the
  // letters the restore knows.
  UnlistedDrive,
  // On a CD's file `path`, while its CD is the drive's (`SelectCd`); detail:
  // a `CdDiffers` with `cd_compared` bits.
  CdPassedOver,    // a CD found for the drive, not copied: its file is not the data file's
  NamedCdDiffers,  // the CD named for the drive, copied as named: its file differs
  NoCdTaken,       // on the data file `path` (or its backup, when there is no data file):
                   // no CD found holds its file, so nothing is copied from another CD;
                   // detail 1: the data file holds texts of the patch
};

// Why no backup was kept (`FileNote::BackupNotKept`), or why the one there
// is not this file's (`FileNote::NotPatched`).
enum class NoBackup : uint8_t {
  DataUnreadable,    // the data file cannot be read
  DataUnwritable,    // nor written: the patch cannot write it either
  NoName,            // every name for the new file is taken
  CannotCreate,      // the folder refuses a new file
  DiskFull,          // the copy did not fit
  Failed,            // a write or the rename failed
  BackupOther,       // the backup there is another file's
  BackupUnreadable,  // the backup there cannot be read
  BackupForeign,     // the backup there is another user's, passed over
};

// Why the backup could not be used (`FileNote::UndoRefused`).
enum class Unusable : uint8_t {
  None,          // there is no backup
  Unreadable,    // it cannot be read
  NotThisFile,   // it is not the data file before the patch
  NotPatched,    // the data file holds none of the texts: it is the backup's already
  DataMissing,   // the data file is missing, unreadable or too short to compare
  StillDiffers,  // after the write back the data file is not the backup
  Foreign,       // it was passed over: the user cannot have put it there
};

// How far a file may be trusted: whether the user could have put it where
// it lies. No DOS service: a machine that keeps no owners answers Trusted.
enum class FileStanding : uint8_t {
  Trusted,  // missing, or one that the user could have put there
  Foreign,  // another user's, or lying where others may write: it opens,
            // but it is none of the user's making
  Refused,  // a name another user may have made (a second name of someone's
            // file, one of two names that differ only in case and neither
            // trusted): every open of it is refused
};

// How a CD's file differs from the data file and its backup
// (`FileNote::CdPassedOver`, `NamedCdDiffers`): the low bits.
enum class CdDiffers : uint8_t {
  Length,      // it has neither's length: passed over before a byte of it was read
  Bytes,       // it has the length, but not the bytes: not the data file's outside the
               // patch's places, nor the backup's
  Unreadable,  // it does not read whole
};
namespace cd_compared {  // what a CD's file was compared with, the high bits of a note's detail
constexpr uint8_t kData = 0x10;    // the data file (outside the patch's places)
constexpr uint8_t kBackup = 0x20;  // the backup
constexpr uint8_t kHow = 0x0F;     // the bits of the `CdDiffers`
}  // namespace cd_compared

// What a drive's CD is, as the restore's choice of the game CD asks it
// (`SelectCd`).
enum class DriveCd : uint8_t {
  Inserted,  // a drive of the PC: its CD is the one in it, nothing to choose or compare
  Named,     // the CD the user named for the drive: the one taken
  Found,     // CD `index` of those the machine found for the drive by itself: selected
  NoMore,    // the machine found no CD `index` for the drive
};

// Sees every byte from the keyboard before the BIOS does (INT 09h). Returns
// true to pass the byte on to the BIOS, false to keep it (the handler then
// acknowledges the keyboard and the interrupt controller itself).
using KeyboardHookFn = bool (*)(void* context, uint8_t byte, uint8_t shiftState);
// Runs at every timer tick (INT 1Ch), before the tick is passed on.
using TickHookFn = void (*)(void* context);
// Answers a DOS critical error (INT 24h); does not return.
using CriticalErrorFn = void (*)(void* context, CriticalError error);
// Answers a divide error (interrupt 0) or an overflow (interrupt 4) in the
// program's own code; does not return.
using FaultFn = void (*)(void* context, uint8_t interrupt);

class Platform {
 public:
  // --- Video BIOS (INT 10h), text video memory, BIOS data area ---
  virtual VideoState GetVideoState() = 0;
  virtual Adapter GetAdapter() = 0;
  // Character generator information (function 1130h): rows - 1.
  virtual uint8_t GetCharacterRows() = 0;
  virtual CursorInfo GetCursor(uint8_t page) = 0;
  virtual void SetCursorPosition(uint8_t page, uint8_t row, uint8_t column) = 0;
  virtual void SetCursorShape(uint8_t start, uint8_t end) = 0;
  // Function 06h: scroll a window up by `lines`, or clear it when 0.
  virtual void ScrollUp(uint8_t lines, uint8_t attribute, uint8_t top, uint8_t left, uint8_t bottom,
                        uint8_t right) = 0;
  // Function 09h: one character with attribute, `count` times from the cursor.
  virtual void WriteCharRepeated(uint8_t page, uint8_t character, uint8_t attribute,
                                 uint16_t count) = 0;
  virtual void SetBorder(uint8_t colour) = 0;
  virtual void SelectPage(uint8_t page) = 0;
  // Cells straight into video memory: low byte character, high byte attribute.
  virtual void WriteCells(uint8_t page, uint16_t cellIndex, const uint16_t* cells,
                          uint16_t count) = 0;
  virtual void ReadCells(uint8_t page, uint16_t cellIndex, uint16_t* cells, uint16_t count) = 0;
  // The BIOS cursor word of a page (`bda::CursorWord`): high byte row.
  virtual void SetBiosCursorWord(uint8_t page, uint16_t word) = 0;

  // --- Keyboard BIOS (INT 16h), keyboard and timer interrupts ---
  virtual bool EnhancedKeyboard() = 0;
  virtual bool KeyWaiting(bool enhanced) = 0;
  virtual uint16_t TakeKey(bool enhanced) = 0;                           // high byte scan code
  virtual void SetKeyboardHook(KeyboardHookFn hook, void* context) = 0;  // null removes
  virtual void SetTickHook(TickHookFn hook, void* context) = 0;          // null removes
  // Waits, with interrupts enabled, until the next interrupt has been served.
  virtual void WaitForInterrupt() = 0;
  // Silences the speaker and sets the timer back to its standard rate.
  virtual void ResetSoundAndTimer() = 0;

  // --- DOS (INT 21h) ---
  virtual DosVersion GetDosVersion() = 0;
  virtual DosResult DeviceInformation(uint16_t handle) = 0;  // function 4400h
  virtual DosResult ReadHandle(uint16_t handle, uint8_t* buffer, uint16_t count) = 0;
  virtual DosResult WriteHandle(uint16_t handle, const uint8_t* bytes, uint16_t count) = 0;
  virtual void DirectConsoleOutput(uint8_t character) = 0;  // function 06h
  virtual void FlushKeyboard() = 0;                         // function 0Ch, nothing after
  virtual uint8_t FlushKeyboardAndWait() = 0;               // function 0Ch with 07h
  virtual bool GetBreakCheck() = 0;
  virtual void SetBreakCheck(bool on) = 0;

  // Divide-error, overflow and critical-error vectors: record the ones in
  // force as those to give back; install the system's own; give them back.
  virtual void SaveErrorVectors() = 0;
  virtual void InstallErrorHandlers(CriticalErrorFn critical, FaultFn fault, void* context) = 0;
  virtual void RestoreErrorVectors() = 0;

  // Memory of the program's block, in paragraphs of 16 bytes.
  virtual bool DataAreaFits() = 0;  // the data area and stack got what they need
  virtual uint16_t MemoryBlockParagraphs() = 0;
  virtual uint16_t ImageParagraphs() = 0;  // what the program cannot do without
  virtual DosResult ResizeMemoryBlock(uint16_t paragraphs) = 0;
  // The program's memory beyond its image and stack, as far as its block
  // reaches and a near pointer can address: a buffer for reading a file
  // through in large pieces, valid until the block is next resized; null
  // with size 0 when the block holds nothing beyond them.
  virtual uint8_t* TransferBuffer(uint16_t& size) = 0;

  // Files. Paths are full DOS paths ("C:\GAME\LOCAL.MIX"), NUL-terminated.
  virtual DosResult OpenFile(const char* path, FileAccess access) = 0;
  virtual DosResult CreateFile(const char* path) = 0;
  // Function 5Bh: creates a file that must not exist yet (FileExists when the
  // name is taken, by a link too), open for reading and writing. Where the
  // system keeps an owner and a mode of a file (DOS does not), the new file
  // gets those of the open file `model` as far as the user may give them.
  virtual DosResult CreateNewFile(const char* path, uint16_t model) = 0;
  // Function 56h: gives a file a new name in its folder; refused when the
  // new name exists: a rename never replaces a file.
  virtual DosResult RenameFile(const char* from, const char* to) = 0;
  virtual DosResult DeleteFile(const char* path) = 0;  // function 41h
  // Deletes the file `path` if it is one that a run of this program left
  // behind when it was cut off (a name the caller gives its temporary
  // files). Where one program runs at a time (DOS) a file of that name is
  // such a file; a machine where runs may overlap deletes only one that its
  // rule for temporary files finds no run holding, and with it what its
  // own services left in that folder.
  virtual void RemoveLeftover(const char* path) = 0;
  // Function 68h: what the system holds of an open file goes to the disk.
  virtual DosResult CommitFile(uint16_t handle) = 0;
  virtual DosResult CloseHandle(uint16_t handle) = 0;
  // The reads of the open file `handle` that follow, from its first byte to
  // its end, are the source of the copy command that comes next (the
  // restore's check of the CD's file). No DOS service: a machine whose copy
  // can take what was read keeps it; any other does nothing, and its copy
  // reads the file again.
  virtual void ReadsForCopy(uint16_t handle) = 0;
  virtual DosResult SeekFromStart(uint16_t handle, uint32_t offset) = 0;
  // Moves the pointer to the end (function 4202h); the new position is the size.
  virtual DosResult SeekToEnd(uint16_t handle, uint32_t& size) = 0;
  virtual DosResult SetDeviceRaw(uint16_t handle) = 0;  // function 4401h
  virtual DosError ExtendedError() = 0;                 // function 59h
  virtual void DiskReset() = 0;                         // function 0Dh
  virtual uint8_t CurrentDrive() = 0;                   // 0 = A
  // The current directory of a drive (0 = A), without drive and leading "\",
  // NUL-terminated, into a buffer of 65 bytes.
  virtual DosResult CurrentDirectory(uint8_t drive, char* buffer) = 0;

  // The environment, entry by entry ("NAME=value"), into a buffer of `size`.
  // Returns false past the last entry.
  virtual bool EnvironmentEntry(uint16_t index, char* buffer, uint16_t size) = 0;
  // Load and execute a program (function 4B00h) with a command tail (count
  // byte, text, carriage return); returns when it has ended.
  virtual DosResult Execute(const char* path, const uint8_t* commandTail) = 0;
  // The return code of the program that ended last (function 4Dh): low byte
  // its exit code, high byte how it ended (0 normally).
  virtual uint16_t GetReturnCode() = 0;

  // How far the file `path` may be trusted (no DOS service).
  virtual FileStanding StandingOf(const char* path) = 0;
  // Makes CD `index` (from 0) of those the machine found for `drive` (0 =
  // A) by itself the drive's CD, whose files the file services and the
  // copy command read from then on (no DOS service: a PC's drive holds the
  // one CD put in it, and answers Inserted).
  virtual DriveCd SelectCd(uint8_t drive, uint8_t index) = 0;

  // A note on the game's files for after the end (no DOS service: a machine
  // with no place for it does nothing).
  virtual void NoteFiles(FileNote note, const char* path, uint8_t detail) = 0;

  // The only ways out of a run.
  [[noreturn]] virtual void Terminate(uint8_t status) = 0;  // function 4Ch
  [[noreturn]] virtual void TerminateOldDos() = 0;          // INT 20h

 protected:
  ~Platform() = default;
};

}  // namespace zn
