// The real DOS machine: every service through the BIOS and DOS interrupts.
//
// The screen is text video memory at B800 (B000 in mode 7) with the BIOS
// cursor words; the keyboard is INT 16h, with the enhanced functions when
// the BIOS reports an enhanced keyboard; the hooks sit on INT 09h and INT
// 1Ch, chained to the handlers found there; files, memory and programs go
// through INT 21h. A DOS critical error during a call is answered with
// "fail" by the INT 24h handler and reported to the run-time's handler
// when the call has returned, on the program's own stack.
#pragma once

#include <stdint.h>

#include "platform/dos/bios.h"
#include "runtime/platform.h"

namespace zn::dos {

class DosMachine final : public Platform {
 public:
  DosMachine();

  // Whether the command tail DOS gave the program (in its PSP), the blanks
  // around it dropped, is `word`.
  bool CommandTailIs(const char* word) const;

  VideoState GetVideoState() override;
  Adapter GetAdapter() override;
  uint8_t GetCharacterRows() override;
  CursorInfo GetCursor(uint8_t page) override;
  void SetCursorPosition(uint8_t page, uint8_t row, uint8_t column) override;
  void SetCursorShape(uint8_t start, uint8_t end) override;
  void ScrollUp(uint8_t lines, uint8_t attribute, uint8_t top, uint8_t left, uint8_t bottom,
                uint8_t right) override;
  void WriteCharRepeated(uint8_t page, uint8_t character, uint8_t attribute,
                         uint16_t count) override;
  void SetBorder(uint8_t colour) override;
  void SelectPage(uint8_t page) override;
  void WriteCells(uint8_t page, uint16_t index, const uint16_t* cells, uint16_t count) override;
  void ReadCells(uint8_t page, uint16_t index, uint16_t* cells, uint16_t count) override;
  void SetBiosCursorWord(uint8_t page, uint16_t word) override;

  bool EnhancedKeyboard() override;
  bool KeyWaiting(bool enhanced) override;
  uint16_t TakeKey(bool enhanced) override;
  void SetKeyboardHook(KeyboardHookFn hook, void* context) override;
  void SetTickHook(TickHookFn hook, void* context) override;
  void WaitForInterrupt() override;
  void ResetSoundAndTimer() override;

  DosVersion GetDosVersion() override;
  DosResult DeviceInformation(uint16_t handle) override;
  DosResult ReadHandle(uint16_t handle, uint8_t* buffer, uint16_t count) override;
  DosResult WriteHandle(uint16_t handle, const uint8_t* bytes, uint16_t count) override;
  void DirectConsoleOutput(uint8_t character) override;
  void FlushKeyboard() override;
  uint8_t FlushKeyboardAndWait() override;
  bool GetBreakCheck() override;
  void SetBreakCheck(bool on) override;
  void SaveErrorVectors() override;
  void InstallErrorHandlers(CriticalErrorFn critical, FaultFn fault, void* context) override;
  void RestoreErrorVectors() override;
  bool DataAreaFits() override;
  uint16_t MemoryBlockParagraphs() override { return block_; }
  uint16_t ImageParagraphs() override;
  DosResult ResizeMemoryBlock(uint16_t paragraphs) override;
  uint8_t* TransferBuffer(uint16_t& size) override;
  DosResult OpenFile(const char* path, FileAccess access) override;
  DosResult CreateFile(const char* path) override;
  DosResult CreateNewFile(const char* path, uint16_t model) override;
  DosResult RenameFile(const char* from, const char* to) override;
  DosResult DeleteFile(const char* path) override;
  // One program runs at a time: a file of that name is a leftover.
  void RemoveLeftover(const char* path) override { DeleteFile(path); }
  DosResult CommitFile(uint16_t handle) override;
  DosResult CloseHandle(uint16_t handle) override;
  DosResult SeekFromStart(uint16_t handle, uint32_t offset) override;
  DosResult SeekToEnd(uint16_t handle, uint32_t& size) override;
  DosResult SetDeviceRaw(uint16_t handle) override;
  DosError ExtendedError() override;
  void DiskReset() override;
  uint8_t CurrentDrive() override;
  DosResult CurrentDirectory(uint8_t drive, char* buffer) override;
  bool EnvironmentEntry(uint16_t index, char* buffer, uint16_t size) override;
  DosResult Execute(const char* path, const uint8_t* commandTail) override;
  uint16_t GetReturnCode() override;
  // DOS has no place for notes after the end: the screen is the user's.
  void NoteFiles(FileNote, const char*, uint8_t) override {}
  // DOS keeps no owners: every file is the user's.
  FileStanding StandingOf(const char*) override { return FileStanding::Trusted; }
  // The command interpreter's copy reads the CD's file itself.
  void ReadsForCopy(uint16_t) override {}
  // A drive holds the CD that is in it.
  DriveCd SelectCd(uint8_t, uint8_t) override { return DriveCd::Inserted; }
  [[noreturn]] void Terminate(uint8_t status) override;
  [[noreturn]] void TerminateOldDos() override;

 private:
  // INT 21h for a service that may meet a critical error: the handler
  // hears of it once the call has returned.
  DosResult Dos(Regs& r);
  uint16_t VideoSegment();
  // Waits for the next horizontal retrace of a CGA.
  static void WaitForRetrace();
  Adapter FindAdapter();

  uint16_t psp_;
  Adapter adapter_ = Adapter::Vga;  // found once: the adapter does not change
  bool adapterKnown_ = false;
  uint16_t block_;
  uint32_t savedVectors_[3] = {};  // 00h, 04h, 24h
  bool vectorsSaved_ = false;
  CriticalErrorFn critical_ = nullptr;
  void* criticalContext_ = nullptr;
};

}  // namespace zn::dos
