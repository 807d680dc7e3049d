// znpatch on a POSIX terminal.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "patcher/znpatch.h"
#include "platform/posix/cd_images.h"
#include "platform/posix/drive_source.h"
#include "platform/posix/posix_machine.h"

#ifndef ZNPATCH_VERSION
#define ZNPATCH_VERSION "1.0.0"
#endif

namespace {

const char kUsage[] =
    "Usage: znpatch [--cd PATH]\n"
    "\n"
    "Converts the German release 1.07 of the game Z&N to English, or undoes that.\n"
    "Start it in the game's folder, which holds local.mix, and answer its menu:\n"
    "  1  patch local.mix (six texts are overwritten in place)\n"
    "  2  copy the untouched local.mix back from the game CD\n"
    "  3  quit\n"
    "\n"
    "The restore's drive c is the game folder itself (with --cd, its install\n"
    "folder is the CD's when the game folder has none). Another drive, say d, is\n"
    "the first of: the folder or CD image named by ZNPATCH_DRIVE_D (likewise\n"
    "ZNPATCH_DRIVE_E and the other letters), the CD of --cd, the first mounted\n"
    "CD that holds install/local.mix, and a CD image in the game folder or its\n"
    "parent folder that holds it (ISO, BIN/CUE, NRG, cdrdao TOC, a raw track).\n"
    "\n"
    "  --cd PATH   the game CD: a folder (a mounted or copied CD) or an image file\n"
    "  -h, --help  show this text\n"
    "  --version   show the version\n";

// Standard handles closed at the start are opened onto /dev/null, before
// anything else: otherwise the next file opened (the terminal) would take
// the number and be taken for redirected input or output.
void OpenClosedStandardHandles() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int opened = open("/dev/null", O_RDWR);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}

// The screen is drawn in the locale's character set. A locale named for
// UTF-8 that this system does not have is taken as UTF-8 all the same.
void AdoptLocale() {
  std::setlocale(LC_ALL, "");
  if (std::setlocale(LC_CTYPE, "")) return;
  const char* name = nullptr;
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    name = std::getenv(variable);
    if (name && *name) break;
  }
  std::string lower = name ? name : "";
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  if (lower.find("utf-8") != std::string::npos || lower.find("utf8") != std::string::npos) {
    std::setlocale(LC_CTYPE, "C.UTF-8");
  }
}

// The status after --help or --version: 1 when standard output could not
// take the text (a full disk, a closed pipe), with a line on standard error.
int Written() {
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
  std::fprintf(stderr, "znpatch: cannot write to standard output: %s\n", std::strerror(errno));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  OpenClosedStandardHandles();
  const char* cdPath = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--cd") == 0 || std::strncmp(argv[i], "--cd=", 5) == 0) {
      if (argv[i][4] == '=') {
        cdPath = argv[i] + 5;
      } else if (i + 1 < argc) {
        cdPath = argv[++i];
      } else {
        std::fputs("znpatch: --cd needs the path of the game CD, a folder or an image\n", stderr);
        return 2;
      }
      continue;
    }
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return Written();
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("znpatch %s\n", ZNPATCH_VERSION);
      return Written();
    }
    std::fprintf(stderr, "znpatch: %s '%s'\n",
                 argv[i][0] == '-' ? "unknown option" : "unexpected argument", argv[i]);
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::shared_ptr<const zn::posix::CdSource> cd;
  if (cdPath) {
    std::string why;
    cd = zn::posix::OpenCd(cdPath, &why);
    if (!cd) {
      std::fprintf(stderr, "znpatch: --cd %s: %s\n", cdPath, why.c_str());
      return 2;
    }
  }
  AdoptLocale();

  std::string error;
  std::unique_ptr<zn::posix::PosixMachine> machine =
      zn::posix::PosixMachine::Create(error, zn::posix::DriveSources(std::move(cd)));
  if (!machine) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  zn::RunZnpatch(*machine);
}
