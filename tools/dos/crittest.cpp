// CRITTEST.COM: the critical-error path of the DOS machine, in DOSBox.
//
// DOSBox never raises INT 24h itself, so this test build stands in for DOS:
// its own INT 21h handler answers an open (function 3Dh) by raising INT 24h
// with "drive not ready" on a disk, as DOS would, and then fails the call.
// Everything else goes to DOS. The run-time then opens a file as the patch
// does; the report "Diskette nicht bereit" and exit status 71 must follow.
#include <stdint.h>

#include "platform/dos/bios.h"
#include "platform/dos/dos_machine.h"
#include "runtime/runtime.h"

extern "C" {
void crittest_int21();
extern uint32_t crittest_old_int21;
}

using zn::operator""_t;

extern "C" [[noreturn]] void zn_dos_main() {
  crittest_old_int21 = zn::dos::GetVector(0x21);
  zn::dos::SetVector(0x21, (static_cast<uint32_t>(zn::dos::CodeSegment()) << 16) |
                               static_cast<uint16_t>(reinterpret_cast<uintptr_t>(crittest_int21)));
  static zn::dos::DosMachine machine;
  static zn::Runtime runtime(machine);
  runtime.frame.StartProgram([](void*) { runtime.files.OpenBinaryFile("LOCAL.MIX"_t, 1); },
                             nullptr);
}
