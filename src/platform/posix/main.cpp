// znpatch on a POSIX terminal.
#include <langinfo.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "patcher/znpatch.h"
#include "platform/posix/posix_machine.h"

#ifndef ZNPATCH_VERSION
#define ZNPATCH_VERSION "1.0.0"
#endif

namespace {

const char kUsage[] =
    "Usage: znpatch\n"
    "\n"
    "Converts the German release 1.07 of the game Z&N to English, or undoes that.\n"
    "Start it in the game's folder, which holds local.mix, and answer its menu:\n"
    "  1  patch local.mix (six texts are overwritten in place)\n"
    "  2  copy the untouched local.mix back from the game CD\n"
    "  3  quit\n"
    "\n"
    "The CD drive letter d names the folder of ZNPATCH_DRIVE_D, or else the\n"
    "first mounted CD that holds install/local.mix.\n"
    "\n"
    "  --help     show this text\n"
    "  --version  show the version\n";

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("znpatch %s\n", ZNPATCH_VERSION);
      return 0;
    }
  }
  // The screen goes to the terminal in UTF-8, whatever the locale says.
  std::setlocale(LC_ALL, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");

  std::string error;
  std::unique_ptr<zn::posix::PosixMachine> machine = zn::posix::PosixMachine::Create(error);
  if (!machine) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  zn::RunZnpatch(*machine);
}
