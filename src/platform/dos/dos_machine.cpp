/*
 * Carries out the platform's calls on a DOS machine through BIOS and DOS interrupts, far memory
 * and ports. Most file and handle calls fill a register set and go through one gate, which turns a
 * critical error raised during the call into a callback and a failure result. The keyboard, tick
 * and fault hooks are globals, because the assembly stubs enter through plain C functions that
 * have no object. The error vectors must be saved before the handlers are installed, or the
 * restore would put the stubs back.
 */
#include "platform/dos/dos_machine.h"

#include "runtime/bios_data.h"

extern "C" {
// From isr.S and start.S.
void zn_isr_keyboard();
void zn_isr_tick();
void zn_isr_critical();
void zn_isr_divide();
void zn_isr_overflow();
extern uint32_t zn_old_keyboard;
extern uint32_t zn_old_tick;
// Volatile because the critical-error stub changes these during INT 21h, between the clearing and
// the test in `Dos`.
extern volatile uint8_t zn_critical_pending;
extern volatile uint16_t zn_critical_ax;
extern volatile uint16_t zn_critical_di;
// Bit 16 of the outcome marks a failure, with the DOS error in the low word.
uint32_t zn_dos_exec(const char* path, const void* parameterBlock);
extern char __stack_top[];
}

namespace zn::dos {
namespace {

// What the interrupt stubs call: one hook each, as the runtime set them.
KeyboardHookFn g_keyboardHook = nullptr;
void* g_keyboardContext = nullptr;
TickHookFn g_tickHook = nullptr;
void* g_tickContext = nullptr;
FaultFn g_fault = nullptr;
void* g_faultContext = nullptr;

// The BIOS data area, each place read with its own width.
uint8_t PeekBda(bda::Field<uint8_t> field) { return PeekB(bda::kSegment, field.offset); }
uint16_t PeekBda(bda::Field<uint16_t> field) { return PeekW(bda::kSegment, field.offset); }
void PokeBda(bda::Field<uint16_t> field, uint16_t v) { PokeW(bda::kSegment, field.offset, v); }

// Cutting an address to 16 bits loses nothing here: a .COM program's code, data and stack share
// one segment.
uint16_t Offset(const void* p) { return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p)); }

// Packs a handler's address as `SetVector` takes it: segment 1234h and offset 0456h make
// 12340456h.
uint32_t Here(void (*handler)()) {
  return (static_cast<uint32_t>(CodeSegment()) << 16) | Offset(reinterpret_cast<void*>(handler));
}

// On failure the value is BX as the service left it, so a caller must test `ok()` before using it
// as a count or handle.
DosResult Result(const Regs& r, uint16_t value) {
  if (r.carry) return DosResult{static_cast<DosError>(r.ax), r.bx};
  return DosResult{DosError::None, value};
}

}  // namespace
}  // namespace zn::dos

// Without a hook the stub gets 1, the same answer as from a hook that returned true.
extern "C" uint8_t zn_keyboard_byte(uint32_t byte) {
  using namespace zn::dos;
  if (!g_keyboardHook) return 1;
  uint8_t shiftState = PeekBda(zn::bda::kShiftState);
  return g_keyboardHook(g_keyboardContext, static_cast<uint8_t>(byte), shiftState) ? 1 : 0;
}

// Runs inside the timer interrupt, possibly in the middle of a DOS call, so a hook must be short
// and must not call DOS.
extern "C" void zn_timer_tick() {
  using namespace zn::dos;
  if (g_tickHook) g_tickHook(g_tickContext);
}

// If there is no callback, or it returns, the program ends here with status FFh, since the
// faulting code cannot be resumed.
extern "C" [[noreturn]] void zn_fault(uint32_t interrupt) {
  using namespace zn::dos;
  if (g_fault) g_fault(g_faultContext, static_cast<uint8_t>(interrupt));
  Regs r;
  r.ax = 0x4CFF;
  Interrupt<0x21>(r);
  __builtin_unreachable();
}

namespace zn::dos {

// DOS loads a .COM program in the same segment as its PSP, so CS is also the PSP's address.
DosMachine::DosMachine() : psp_(CodeSegment()) {
  // The top of the memory DOS gave the program, from its PSP.
  block_ = static_cast<uint16_t>(PeekW(psp_, 2) - psp_);
}

// Matches the whole tail without its outer blanks, case included; an empty word matches a blank
// tail. The length is cut to 126, so `end` is at most FFh and the reads stay inside the PSP.
bool DosMachine::CommandTailIs(const char* word) const {
  // PSP 80h: the tail's length, then the tail, ended by a CR.
  uint16_t length = PeekB(psp_, 0x80), start = 0x81, end = 0x81 + (length > 126 ? 126 : length);
  auto blank = [](uint8_t c) { return c == ' ' || c == '\t'; };
  while (start < end && blank(PeekB(psp_, start))) ++start;
  while (end > start && blank(PeekB(psp_, static_cast<uint16_t>(end - 1)))) --end;
  // The end is tested before the byte, so a word longer than the tail fails without reading beyond
  // it.
  for (; *word; ++word, ++start) {
    if (start == end || PeekB(psp_, start) != static_cast<uint8_t>(*word)) return false;
  }
  return start == end;
}

// Mode 7 is monochrome text, whose memory is at B000h; colour text is at B800h.
uint16_t DosMachine::VideoSegment() { return PeekBda(bda::kVideoMode) == 7 ? 0xB000 : 0xB800; }

VideoState DosMachine::GetVideoState() {
  Regs r;
  r.ax = 0x0F00;
  Interrupt<0x10>(r);
  return VideoState{r.al(), r.ah(), static_cast<uint8_t>(r.bx >> 8)};
}

// Kept after the first probe, because the cell routines ask on every call in colour modes.
Adapter DosMachine::GetAdapter() {
  if (!adapterKnown_) {
    adapter_ = FindAdapter();
    adapterKnown_ = true;
  }
  return adapter_;
}

// Asks the newest BIOS function first: AL comes back as 1Ah only where it exists, with the active
// display's code in BL. Older machines get the EGA test, and then the video mode separates MDA
// from CGA.
Adapter DosMachine::FindAdapter() {
  Regs r;
  r.ax = 0x1A00;  // display combination (VGA and MCGA)
  Interrupt<0x10>(r);
  if (r.al() == 0x1A) {
    uint8_t display = static_cast<uint8_t>(r.bx);
    if (display == 7 || display == 8) return Adapter::Vga;
    if (display >= 0x0A && display <= 0x0C) return Adapter::Mcga;
    if (display == 4 || display == 5) return Adapter::Ega;
    if (display == 1) return Adapter::Mda;
    return Adapter::Cga;
  }
  Regs ega;
  ega.ax = 0x1200;
  ega.bx = 0x0010;  // EGA information: BL changes on an EGA
  Interrupt<0x10>(ega);
  if ((ega.bx & 0xFF) != 0x10) return Adapter::Ega;
  return PeekBda(bda::kVideoMode) == 7 ? Adapter::Mda : Adapter::Cga;
}

// DL holds the number of rows less one, so a 25-line screen gives 24. The call also changes ES and
// BP, which `Interrupt` keeps.
uint8_t DosMachine::GetCharacterRows() {
  Regs r;
  r.ax = 0x1130;
  r.bx = 0;
  Interrupt<0x10>(r);
  return r.dl();
}

CursorInfo DosMachine::GetCursor(uint8_t page) {
  Regs r;
  r.ax = 0x0300;
  r.bx = static_cast<uint32_t>(page) << 8;
  Interrupt<0x10>(r);
  return CursorInfo{r.dh(), r.dl(), static_cast<uint8_t>(r.cx >> 8),
                    static_cast<uint8_t>(r.cx)};
}

void DosMachine::SetCursorPosition(uint8_t page, uint8_t row, uint8_t column) {
  Regs r;
  r.ax = 0x0200;
  r.bx = static_cast<uint32_t>(page) << 8;
  r.dx = (static_cast<uint32_t>(row) << 8) | column;
  Interrupt<0x10>(r);
}

void DosMachine::SetCursorShape(uint8_t start, uint8_t end) {
  Regs r;
  r.ax = 0x0100;
  r.cx = (static_cast<uint32_t>(start) << 8) | end;
  Interrupt<0x10>(r);
}

// The corners belong to the window, the freed lines take the attribute, and a count of 0 blanks
// the whole window.
void DosMachine::ScrollUp(uint8_t lines, uint8_t attribute, uint8_t top, uint8_t left,
                          uint8_t bottom, uint8_t right) {
  Regs r;
  r.ax = 0x0600u | lines;
  r.bx = static_cast<uint32_t>(attribute) << 8;
  r.cx = (static_cast<uint32_t>(top) << 8) | left;
  r.dx = (static_cast<uint32_t>(bottom) << 8) | right;
  Interrupt<0x10>(r);
}

// Function 09h leaves the cursor where it was, so the caller has to move it.
void DosMachine::WriteCharRepeated(uint8_t page, uint8_t character, uint8_t attribute,
                                   uint16_t count) {
  Regs r;
  r.ax = 0x0900u | character;
  r.bx = (static_cast<uint32_t>(page) << 8) | attribute;
  r.cx = count;
  Interrupt<0x10>(r);
}

void DosMachine::SetBorder(uint8_t colour) {
  Regs r;
  r.ax = 0x0B00;
  r.bx = colour;
  Interrupt<0x10>(r);
}

void DosMachine::SelectPage(uint8_t page) {
  Regs r;
  r.ax = 0x0500u | page;
  Interrupt<0x10>(r);
}

// The index counts cells of two bytes: with a page size of 4096, page 1 and index 80 start at 4096
// + 160 = 4256. The BIOS is bypassed, so the cursor does not move.
void DosMachine::WriteCells(uint8_t page, uint16_t index, const uint16_t* cells, uint16_t count) {
  uint16_t segment = VideoSegment();
  uint16_t at = static_cast<uint16_t>(PeekBda(bda::kPageSize) * page + index * 2);
  // Only a CGA shows snow when the processor touches its memory during display. The segment test
  // comes first and spares monochrome modes the adapter probe.
  bool cga = segment == 0xB800 && GetAdapter() == Adapter::Cga;
  for (uint16_t i = 0; i < count; ++i) {
    if (cga) WaitForRetrace();
    PokeW(segment, static_cast<uint16_t>(at + i * 2), cells[i]);
  }
}

void DosMachine::ReadCells(uint8_t page, uint16_t index, uint16_t* cells, uint16_t count) {
  uint16_t segment = VideoSegment();
  uint16_t at = static_cast<uint16_t>(PeekBda(bda::kPageSize) * page + index * 2);
  bool cga = segment == 0xB800 && GetAdapter() == Adapter::Cga;
  for (uint16_t i = 0; i < count; ++i) {
    if (cga) WaitForRetrace();
    cells[i] = PeekW(segment, static_cast<uint16_t>(at + i * 2));
  }
}

void DosMachine::WaitForRetrace() {
  // Video memory is touched in the horizontal retrace, so that the picture
  // stays calm.
  while (InPort(0x3DA) & 0x01) {
  }
  // The loop above lets a retrace already under way pass, so this one stops at the beginning of a
  // new one and leaves the most time for the access.
  while (!(InPort(0x3DA) & 0x01)) {
  }
}

// Changes only the BIOS's record of the position; the visible cursor stays until something
// programs the video hardware.
void DosMachine::SetBiosCursorWord(uint8_t page, uint16_t word) {
  PokeBda(bda::CursorWord(page), word);
}

bool DosMachine::EnhancedKeyboard() {
  return (PeekBda(bda::kKeyboardFlags) & bda::kEnhancedKeyboard) != 0;
}

// The BIOS sets the zero flag when no key waits. A waiting key stays in the buffer for `TakeKey`.
bool DosMachine::KeyWaiting(bool enhanced) {
  Regs r;
  r.ax = enhanced ? 0x1100 : 0x0100;
  Interrupt<0x16>(r);
  return !r.zero;
}

// Waits if the buffer is empty. Pass the same `enhanced` as to `KeyWaiting`, since the older
// functions do not deliver the keys that only the enhanced ones know.
uint16_t DosMachine::TakeKey(bool enhanced) {
  Regs r;
  r.ax = enhanced ? 0x1000 : 0x0000;
  Interrupt<0x16>(r);
  return r.ax;
}

namespace {

// Puts `stub` on interrupt `n` when a hook comes, gives the old handler back
// when it goes.
void Hook(uint8_t n, bool had, bool has, uint32_t& old, void (*stub)()) {
  // The vector changes only between no hook and some hook. Were it read again when one hook
  // replaces another, the stub would be saved as its own predecessor.
  if (has && !had) {
    old = GetVector(n);
    SetVector(n, Here(stub));
  } else if (!has && had) {
    SetVector(n, old);
  }
}

}  // namespace

// The hook and its context belong together, hence the change with interrupts off. They are on
// afterwards, whatever they were before.
void DosMachine::SetKeyboardHook(KeyboardHookFn hook, void* context) {
  asm volatile("cli");
  Hook(0x09, g_keyboardHook != nullptr, hook != nullptr, zn_old_keyboard, zn_isr_keyboard);
  g_keyboardHook = hook;
  g_keyboardContext = context;
  asm volatile("sti");
}

// Interrupt 1Ch is called by the BIOS timer handler on each tick, about 18.2 times a second at the
// normal rate.
void DosMachine::SetTickHook(TickHookFn hook, void* context) {
  asm volatile("cli");
  Hook(0x1C, g_tickHook != nullptr, hook != nullptr, zn_old_tick, zn_isr_tick);
  g_tickHook = hook;
  g_tickContext = context;
  asm volatile("sti");
}

// STI takes effect only after the next instruction, so no interrupt can slip in before HLT and
// leave the program asleep after its event.
void DosMachine::WaitForInterrupt() { asm volatile("sti\n\thlt" ::: "memory"); }

void DosMachine::ResetSoundAndTimer() {
  OutPort(0x61, InPort(0x61) & 0xFC);  // the speaker off
  OutPort(0x43, 0x36);                 // channel 0 back to 18.2 Hz
  // The divisor goes out low byte first, and 0 counts as 65536: 1193182 / 65536 is about 18.2.
  OutPort(0x40, 0);
  OutPort(0x40, 0);
}

DosVersion DosMachine::GetDosVersion() {
  Regs r;
  r.ax = 0x3000;
  Interrupt<0x21>(r);
  return DosVersion{r.al(), r.ah()};
}

// The gate for calls that may meet a critical error. The flag is cleared first, so that a set flag
// afterwards belongs to this call; the registers are then ignored, the callback is told, and if it
// returns the caller gets a general failure.
DosResult DosMachine::Dos(Regs& r) {
  zn_critical_pending = 0;
  Interrupt<0x21>(r);
  if (zn_critical_pending) {
    zn_critical_pending = 0;
    // Bit 15 of AX is clear for a disk error, and the low byte of DI is the error code.
    CriticalError error{(zn_critical_ax & 0x8000) == 0, static_cast<uint8_t>(zn_critical_di)};
    if (critical_) critical_(criticalContext_, error);
    return DosResult{DosError::GeneralFailure, 0};
  }
  return Result(r, r.ax);
}

// The device word comes back in DX, so it replaces the AX that `Dos` took as the value.
DosResult DosMachine::DeviceInformation(uint16_t handle) {
  Regs r;
  r.ax = 0x4400;
  r.bx = handle;
  DosResult result = Dos(r);
  if (result.ok()) result.value = r.dx;
  return result;
}

// The value is the number of bytes read: fewer than asked near the end of the file, 0 at the end.
DosResult DosMachine::ReadHandle(uint16_t handle, uint8_t* buffer, uint16_t count) {
  Regs r;
  r.ax = 0x3F00;
  r.bx = handle;
  r.cx = count;
  r.dx = Offset(buffer);
  return Dos(r);
}

// A full disk is no DOS error: the value is just smaller than `count`. A count of 0 sets the
// file's length to the current position.
DosResult DosMachine::WriteHandle(uint16_t handle, const uint8_t* bytes, uint16_t count) {
  Regs r;
  r.ax = 0x4000;
  r.bx = handle;
  r.cx = count;
  r.dx = Offset(bytes);
  return Dos(r);
}

// Function 06h takes FFh as a request for input, so that character cannot be written this way.
void DosMachine::DirectConsoleOutput(uint8_t character) {
  Regs r;
  r.ax = 0x0600;
  r.dx = character;
  Interrupt<0x21>(r);
}

void DosMachine::FlushKeyboard() {
  Regs r;
  r.ax = 0x0C00;
  Interrupt<0x21>(r);
}

// Empties the buffer, then waits for a key without echo. An extended key gives 0 here and leaves
// its second byte for the next read.
uint8_t DosMachine::FlushKeyboardAndWait() {
  Regs r;
  r.ax = 0x0C07;
  Interrupt<0x21>(r);
  return r.al();
}

bool DosMachine::GetBreakCheck() {
  Regs r;
  r.ax = 0x3300;
  Interrupt<0x21>(r);
  return r.dl() != 0;
}

void DosMachine::SetBreakCheck(bool on) {
  Regs r;
  r.ax = 0x3301;
  r.dx = on ? 1 : 0;
  Interrupt<0x21>(r);
}

// The slots are in the order that `RestoreErrorVectors` reads: divide, overflow, critical error.
void DosMachine::SaveErrorVectors() {
  savedVectors_[0] = GetVector(0x00);
  savedVectors_[1] = GetVector(0x04);
  savedVectors_[2] = GetVector(0x24);
  vectorsSaved_ = true;
}

// The callbacks are set before the vectors, so that an error right after a change already finds
// them. Both share one context.
void DosMachine::InstallErrorHandlers(CriticalErrorFn critical, FaultFn fault, void* context) {
  critical_ = critical;
  criticalContext_ = context;
  g_fault = fault;
  g_faultContext = context;
  SetVector(0x00, Here(zn_isr_divide));
  SetVector(0x04, Here(zn_isr_overflow));
  SetVector(0x24, Here(zn_isr_critical));
}

// Does nothing before a save. Afterwards a critical error in `Dos` still fails the call but is
// told to nobody.
void DosMachine::RestoreErrorVectors() {
  if (!vectorsSaved_) return;
  SetVector(0x00, savedVectors_[0]);
  SetVector(0x04, savedVectors_[1]);
  SetVector(0x24, savedVectors_[2]);
  critical_ = nullptr;
  g_fault = nullptr;
}

// Rounds up to whole paragraphs, counted from the PSP: a stack top at 8001h needs 801h of them.
uint16_t DosMachine::ImageParagraphs() {
  return static_cast<uint16_t>((reinterpret_cast<uintptr_t>(__stack_top) + 15) / 16);
}

// Depends on `block_`, so a resize changes the answer. A block of 1000h paragraphs is cut to FFF0h
// bytes, and with the stack's top at 8000h that leaves 7FF0h; with no room the result is null and
// size 0.
uint8_t* DosMachine::TransferBuffer(uint16_t& size) {
  // From the stack's top to the end of the block, within the segment.
  uint32_t top = reinterpret_cast<uintptr_t>(__stack_top);
  uint32_t end = static_cast<uint32_t>(block_) * 16;
  if (end > 0xFFF0) end = 0xFFF0;
  size = end > top ? static_cast<uint16_t>(end - top) : 0;
  return size ? reinterpret_cast<uint8_t*>(__stack_top) : nullptr;
}

// Asks the PSP again instead of `block_`, which a resize changes.
bool DosMachine::DataAreaFits() {
  return static_cast<uint16_t>(PeekW(psp_, 2) - psp_) >= ImageParagraphs();
}

// When the block cannot grow that far, DOS puts the largest possible size in BX, which is passed
// on as the value. `block_` changes only on success.
DosResult DosMachine::ResizeMemoryBlock(uint16_t paragraphs) {
  // Function 4Ah resizes the block at ES, which is the PSP here.
  Regs r;
  r.ax = 0x4A00;
  r.bx = paragraphs;
  Interrupt<0x21>(r);
  if (r.carry) return DosResult{static_cast<DosError>(r.ax), r.bx};
  block_ = paragraphs;
  return DosResult{DosError::None, 0};
}

DosResult DosMachine::OpenFile(const char* path, FileAccess access) {
  Regs r;
  r.ax = 0x3D00u | static_cast<uint8_t>(access);
  r.dx = Offset(path);
  return Dos(r);
}

// An existing file of that name is cut to length 0; `CreateNewFile` is the one that refuses it.
DosResult DosMachine::CreateFile(const char* path) {
  Regs r;
  r.ax = 0x3C00;
  r.cx = 0;
  r.dx = Offset(path);
  return Dos(r);
}

DosResult DosMachine::CreateNewFile(const char* path, uint16_t) {
  // DOS keeps no owner or mode. Function 5Bh came with DOS 3; before it,
  // with one program at a time, a name that does not open is free.
  if (GetDosVersion().major < 3) {
    DosResult open = OpenFile(path, FileAccess::ReadOnly);
    if (open.ok()) {
      CloseHandle(open.value);
      return DosResult{DosError::FileExists, 0};
    }
    // Only "not found" shows that the name is free; after another error, such as a missing path,
    // nothing is created.
    if (open.error != DosError::FileNotFound) return open;
    return CreateFile(path);
  }
  Regs r;
  r.ax = 0x5B00;
  r.cx = 0;
  r.dx = Offset(path);
  return Dos(r);
}

// DOS refuses a target name that exists, so a file to be replaced must be deleted first.
DosResult DosMachine::RenameFile(const char* from, const char* to) {
  Regs r;  // ES is DS in a .COM program
  r.ax = 0x5600;
  r.dx = Offset(from);
  r.di = Offset(to);
  return Dos(r);
}

DosResult DosMachine::DeleteFile(const char* path) {
  Regs r;
  r.ax = 0x4100;
  r.dx = Offset(path);
  return Dos(r);
}

DosResult DosMachine::CommitFile(uint16_t handle) {
  // Function 68h came with DOS 3.3; before it, the close writes everything.
  DosVersion v = GetDosVersion();
  // DOS reports 3.3 as major 3 and minor 30, so 3.20 returns here as a success and 3.30 goes on.
  if (v.major < 3 || (v.major == 3 && v.minor < 30)) return DosResult{DosError::None, 0};
  Regs r;
  r.ax = 0x6800;
  r.bx = handle;
  return Dos(r);
}

DosResult DosMachine::CloseHandle(uint16_t handle) {
  Regs r;
  r.ax = 0x3E00;
  r.bx = handle;
  DosResult result = Dos(r);
  // AX means nothing after a successful close, so the value is set to 0.
  if (result.ok()) result.value = 0;
  return result;
}

// The offset is split over CX and DX: 66819 is 1 and 1283. The value returned is only the low word
// of the new position.
DosResult DosMachine::SeekFromStart(uint16_t handle, uint32_t offset) {
  Regs r;
  r.ax = 0x4200;
  r.bx = handle;
  r.cx = offset >> 16;
  r.dx = offset & 0xFFFF;
  return Dos(r);
}

// Leaves the position at the end, so a caller must seek before reading. `size` is untouched on
// failure.
DosResult DosMachine::SeekToEnd(uint16_t handle, uint32_t& size) {
  Regs r;
  r.ax = 0x4202;
  r.bx = handle;
  DosResult result = Dos(r);
  if (result.ok()) size = (static_cast<uint32_t>(r.dx) << 16) | r.ax;
  return result;
}

DosResult DosMachine::SetDeviceRaw(uint16_t handle) {
  DosResult info = DeviceInformation(handle);
  if (!info.ok()) return info;
  Regs r;
  r.ax = 0x4401;
  r.bx = handle;
  // Bit 5 switches the device to raw mode. DOS wants the high byte zero, hence the mask.
  r.dx = (info.value & 0xFF) | 0x20;
  return Dos(r);
}

// Ask right after the failure, since later DOS calls can replace the stored error.
DosError DosMachine::ExtendedError() {
  Regs r;
  r.ax = 0x5900;
  r.bx = 0;
  Interrupt<0x21>(r);
  return static_cast<DosError>(r.ax);
}

void DosMachine::DiskReset() {
  Regs r;
  r.ax = 0x0D00;
  Interrupt<0x21>(r);
}

uint8_t DosMachine::CurrentDrive() {
  Regs r;
  r.ax = 0x1900;
  Interrupt<0x21>(r);
  return r.al();
}

// `drive` counts from 0 as `CurrentDrive` does, while function 47h takes 1 for A. The buffer needs
// 65 bytes, because the last is written even on failure.
DosResult DosMachine::CurrentDirectory(uint8_t drive, char* buffer) {
  Regs r;
  r.ax = 0x4700;
  r.dx = static_cast<uint32_t>(drive) + 1;
  r.si = Offset(buffer);
  DosResult result = Dos(r);
  buffer[64] = 0;
  return result;
}

// The environment is a row of zero-ended strings closed by an empty one. The walk skips `index`
// strings and fails if it meets the empty one first.
bool DosMachine::EnvironmentEntry(uint16_t index, char* buffer, uint16_t size) {
  uint16_t environment = PeekW(psp_, 0x2C);
  if (environment == 0 || size == 0) return false;
  uint16_t at = 0;
  for (uint16_t i = 0; i < index; ++i) {
    if (PeekB(environment, at) == 0) return false;
    while (PeekB(environment, at) != 0) ++at;
    ++at;
  }
  if (PeekB(environment, at) == 0) return false;
  uint16_t n = 0;
  for (uint8_t c; (c = PeekB(environment, static_cast<uint16_t>(at + n))) != 0; ++n) {
    if (n + 1 < size) buffer[n] = static_cast<char>(c);
  }
  // `n` counts the whole entry, though only `size` - 1 characters are kept: "PATH=" in a buffer of
  // 4 becomes "PAT".
  buffer[n + 1 < size ? n : size - 1] = 0;
  return true;
}

// The tail must have the PSP's form: a length byte, the text and a CR. The child needs free
// memory, which the program has to give back beforehand.
DosResult DosMachine::Execute(const char* path, const uint8_t* commandTail) {
  uint16_t segment = CodeSegment();
  // The parameter block: the parent's environment, the tail, and the two
  // FCBs of the PSP.
  uint16_t block[7] = {0, Offset(commandTail), segment, 0x5C, segment, 0x6C, segment};
  uint32_t outcome = zn_dos_exec(path, block);
  if (outcome & 0x10000) return DosResult{static_cast<DosError>(outcome & 0xFFFF), 0};
  return DosResult{DosError::None, 0};
}

// DOS hands the code out once per child: the status in AL, the way it ended in AH.
uint16_t DosMachine::GetReturnCode() {
  Regs r;
  r.ax = 0x4D00;
  Interrupt<0x21>(r);
  return r.ax;
}

void DosMachine::Terminate(uint8_t status) {
  Regs r;
  r.ax = 0x4C00u | status;
  Interrupt<0x21>(r);
  __builtin_unreachable();
}

// For DOS 1, which lacks function 4Ch. INT 20h needs CS to be the PSP, as it is in a .COM program,
// and takes no status.
void DosMachine::TerminateOldDos() {
  asm volatile("int $0x20");
  __builtin_unreachable();
}

}  // namespace zn::dos
