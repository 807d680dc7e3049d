// znpatch as a DOS .COM program. "ZNPATCH /?" prints a short usage, as DOS
// programs do, and ends with status 0; any other command tail is ignored.
#include "patcher/znpatch.h"
#include "platform/dos/dos_machine.h"

namespace {

// In code page 437 (ASCII), with DOS's line ends; it fits a 25-row screen.
const char kUsage[] =
    "ZNPATCH converts the German release 1.07 of Z&N to English: it overwrites\r\n"
    "six texts in LOCAL.MIX, and undoes that by copying LOCAL.MIX back from the\r\n"
    "game CD. Start it in the game's directory and answer its menu (in German):\r\n"
    "  1  patch LOCAL.MIX, keeping the file as it was in LOCAL.BAK first\r\n"
    "  2  copy INSTALL\\LOCAL.MIX back from the CD (drive c, d, e or f); without\r\n"
    "     the CD, the original texts are written back from LOCAL.BAK\r\n"
    "  3  quit\r\n"
    "\r\n"
    "ZNPATCH      starts the menu\r\n"
    "ZNPATCH /?   shows this text\r\n"
    "\r\n"
    "ERRORLEVEL at the end: 0 done, 1 not patched or not restored, 62 answers\r\n"
    "from a file that ended too soon, 5 to 76 a run-time error, 255 one at the\r\n"
    "start. More in README.TXT (LIESMICH.TXT in German).\r\n";

}  // namespace

extern "C" [[noreturn]] void zn_dos_main() {
  static zn::dos::DosMachine machine;
  if (machine.CommandTailIs("/?") && machine.GetDosVersion().major >= 2) {
    machine.WriteHandle(1, reinterpret_cast<const uint8_t*>(kUsage), sizeof kUsage - 1);
    machine.Terminate(0);
  }
  zn::RunZnpatch(machine);
}
