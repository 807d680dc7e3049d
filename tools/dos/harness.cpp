// HARNESS.COM: runs ZNPATCH.COM in DOSBox for the tests and keeps what it
// left. Stuffs the keys of KEYS.BIN (16-bit BIOS words, 15 at a time) into
// the keyboard buffer, executes ZNPATCH.COM, then writes the exit code to
// EXIT.TXT, the 80x25 cells at B800:0000 to SCREEN.BIN, and the BIOS cursor
// word and cursor shape to CURSOR.BIN. A word FFFF in KEYS.BIN means: about
// a second after the start, take a snapshot of the screen, the cursor word
// and shape (SNAP.BIN: 4000 bytes, then the two words), then stuff the keys
// behind it. The program to run may be named in the command tail
// ("HARNESS.COM CRITTEST.COM"); it is ZNPATCH.COM otherwise. What follows
// its name is its own command tail ("HARNESS.COM ZNPATCH.COM /?").
#include <stdint.h>

#include "platform/dos/bios.h"

extern "C" {
uint32_t zn_dos_exec(const char* path, const void* parameterBlock);
extern char __stack_top[];
void harness_isr_tick();
extern uint32_t harness_old_tick;
}

namespace {

using zn::dos::GetVector;
using zn::dos::Interrupt;
using zn::dos::Regs;
using zn::dos::SetVector;

uint16_t Offset(const void* p) { return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p)); }

void WriteFile(const char* name, const uint8_t* bytes, uint16_t count) {
  Regs r;
  r.ax = 0x3C00;
  r.cx = 0;
  r.dx = Offset(name);
  Interrupt<0x21>(r);
  if (r.carry) return;
  uint16_t handle = r.ax;
  Regs w;
  w.ax = 0x4000;
  w.bx = handle;
  w.cx = count;
  w.dx = Offset(bytes);
  Interrupt<0x21>(w);
  Regs c;
  c.ax = 0x3E00;
  c.bx = handle;
  Interrupt<0x21>(c);
}

uint8_t g_screen[4000];
uint8_t g_snapshot[4004];
uint16_t g_later[16];
volatile uint16_t g_laterCount = 0;
volatile uint16_t g_ticks = 0;
volatile bool g_snapped = false;

void Stuff(uint16_t word) {
  Regs stuff;
  stuff.ax = 0x0500;
  stuff.cx = word;
  Interrupt<0x16>(stuff);
}

void CopyScreen(uint8_t* to) {
  for (uint16_t i = 0; i < 4000; i += 2) {
    uint16_t cell = zn::dos::PeekW(0xB800, i);
    to[i] = static_cast<uint8_t>(cell);
    to[i + 1] = static_cast<uint8_t>(cell >> 8);
  }
}

}  // namespace

extern "C" void harness_tick() {
  if (g_snapped || g_laterCount == 0) return;
  if (++g_ticks < 18) return;
  CopyScreen(g_snapshot);
  uint16_t cursor = zn::dos::PeekW(0x40, 0x50), shape = zn::dos::PeekW(0x40, 0x60);
  g_snapshot[4000] = static_cast<uint8_t>(cursor);
  g_snapshot[4001] = static_cast<uint8_t>(cursor >> 8);
  g_snapshot[4002] = static_cast<uint8_t>(shape);
  g_snapshot[4003] = static_cast<uint8_t>(shape >> 8);
  for (uint16_t i = 0; i < g_laterCount; ++i) Stuff(g_later[i]);
  g_snapped = true;
}

extern "C" [[noreturn]] void zn_dos_main() {
  // Keys for the program, into the BIOS buffer.
  uint16_t keys[32];
  Regs open;
  open.ax = 0x3D00;
  open.dx = Offset("KEYS.BIN");
  Interrupt<0x21>(open);
  if (!open.carry) {
    Regs read;
    read.ax = 0x3F00;
    read.bx = open.ax;
    read.cx = sizeof keys;
    read.dx = Offset(keys);
    Interrupt<0x21>(read);
    bool later = false;
    for (uint16_t i = 0; i < read.ax / 2; ++i) {
      if (keys[i] == 0xFFFF) {
        later = true;
      } else if (later) {
        g_later[g_laterCount++] = keys[i];
      } else {
        Stuff(keys[i]);
      }
    }
    Regs close;
    close.ax = 0x3E00;
    close.bx = open.ax;
    Interrupt<0x21>(close);
  }

  // Give DOS the memory beyond this program, then run ZNPATCH.COM.
  Regs shrink;
  shrink.ax = 0x4A00;
  shrink.bx = (reinterpret_cast<uintptr_t>(__stack_top) + 15) / 16;
  Interrupt<0x21>(shrink);
  static uint8_t tail[128];
  uint16_t segment = zn::dos::CodeSegment();
  uint16_t block[7] = {0, Offset(tail), segment, 0x5C, segment, 0x6C, segment};
  uint32_t oldTick = GetVector(0x1C);
  if (g_laterCount > 0) {
    harness_old_tick = oldTick;
    SetVector(0x1C, (static_cast<uint32_t>(segment) << 16) |
                        Offset(reinterpret_cast<void*>(harness_isr_tick)));
  }
  // The program: the first word of the command tail (PSP:81h), if any.
  char program[16] = "ZNPATCH.COM";
  uint16_t tailEnd = static_cast<uint16_t>(0x81 + zn::dos::PeekB(segment, 0x80)), at = 0x81;
  uint16_t length = 0;
  while (at < tailEnd && zn::dos::PeekB(segment, at) == ' ') ++at;
  while (at < tailEnd && length + 1u < sizeof program) {
    char c = static_cast<char>(zn::dos::PeekB(segment, at++));
    if (c == ' ' || c == '\r') break;
    program[length++] = c;
  }
  if (length > 0) program[length] = 0;
  // The program's tail: the rest, from the blank after the name, as DOS
  // hands a tail over (its length, the characters, a CR).
  if (at > 0x81 && zn::dos::PeekB(segment, static_cast<uint16_t>(at - 1)) == ' ') --at;
  uint8_t count = 0;
  while (at < tailEnd && count < 126) tail[1 + count++] = zn::dos::PeekB(segment, at++);
  tail[0] = count;
  tail[1 + count] = 0x0D;
  uint32_t outcome = zn_dos_exec(program, block);
  if (g_laterCount > 0) SetVector(0x1C, oldTick);
  if (g_snapped) WriteFile("SNAP.BIN", g_snapshot, sizeof g_snapshot);

  Regs code;
  code.ax = 0x4D00;
  Interrupt<0x21>(code);
  char exitText[8];
  uint8_t n = 0;
  if (outcome & 0x10000) {
    exitText[n++] = 'E';
  } else {
    uint8_t status = code.al();
    if (status >= 100) exitText[n++] = static_cast<char>('0' + status / 100);
    if (status >= 10) exitText[n++] = static_cast<char>('0' + status / 10 % 10);
    exitText[n++] = static_cast<char>('0' + status % 10);
  }
  WriteFile("EXIT.TXT", reinterpret_cast<const uint8_t*>(exitText), n);

  CopyScreen(g_screen);
  WriteFile("SCREEN.BIN", g_screen, 4000);
  uint16_t cursor[2] = {zn::dos::PeekW(0x40, 0x50), zn::dos::PeekW(0x40, 0x60)};
  WriteFile("CURSOR.BIN", reinterpret_cast<const uint8_t*>(cursor), 4);

  Regs end;
  end.ax = 0x4C00;
  Interrupt<0x21>(end);
  __builtin_unreachable();
}
