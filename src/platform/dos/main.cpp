// znpatch as a DOS .COM program.
#include "patcher/znpatch.h"
#include "platform/dos/dos_machine.h"

extern "C" [[noreturn]] void zn_dos_main() {
  static zn::dos::DosMachine machine;
  zn::RunZnpatch(machine);
}
