#include "platform/hosted/options.h"

namespace zn::hosted {
namespace {

const char kHead[] =
    "Usage: znpatch [--cd PATH]\n"
    "\n"
    "Converts the German release 1.07 of the game Z&N to English, or undoes that.\n"
    "Start it in the game's folder, which holds local.mix, and answer its menu:\n"
    "  1  patch local.mix (six texts are overwritten in place)\n"
    "  2  copy the untouched local.mix back from the game CD\n"
    "  3  quit\n"
    "\n";

const char kPosixDrives[] =
    "The restore's drive c is the game folder itself (with --cd, its install\n"
    "folder is the CD's when the game folder has none). Another drive, say d, is\n"
    "the first of: the folder or CD image named by ZNPATCH_DRIVE_D (likewise\n"
    "ZNPATCH_DRIVE_E and the other letters), the CD of --cd, the first mounted\n"
    "CD that holds install/local.mix, and a CD image in the game folder or its\n"
    "parent folder that holds it (ISO, BIN/CUE, NRG, cdrdao TOC, a raw track).\n"
    "\n"
    "  --cd PATH   the game CD: a folder (a mounted or copied CD) or an image file\n";

const char kWindowsDrives[] =
    "The restore's drive c is the game folder itself (with --cd, its install\n"
    "folder is the CD's when the game folder has none). Another drive, say d, is\n"
    "the first of: the folder named by ZNPATCH_DRIVE_D (likewise ZNPATCH_DRIVE_E\n"
    "and the other letters), the CD of --cd, and Windows' own drive d (the CD\n"
    "drive, or a mounted ISO image).\n"
    "\n"
    "  --cd PATH   the game CD: a folder (a CD drive's root or a copied CD)\n";

const char kTail[] =
    "  -h, --help  show this text\n"
    "  --version   show the version\n";

ParsedOptions Answer(std::string out, std::string err, int status) {
  ParsedOptions p;
  p.out = std::move(out);
  p.err = std::move(err);
  p.status = status;
  return p;
}

}  // namespace

std::string UsageText(HostSystem system) {
  return std::string(kHead) + (system == HostSystem::Windows ? kWindowsDrives : kPosixDrives) +
         kTail;
}

ParsedOptions ParseOptions(const std::vector<std::string>& args, HostSystem system,
                           const char* version) {
  ParsedOptions parsed;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--cd" || arg.compare(0, 5, "--cd=") == 0) {
      if (arg.size() > 4) {
        parsed.cdPath = arg.substr(5);
      } else if (i + 1 < args.size()) {
        parsed.cdPath = args[++i];
      } else {
        return Answer("", "znpatch: --cd needs the path of the game CD, a folder or an image\n", 2);
      }
      parsed.hasCd = true;
      continue;
    }
    if (arg == "--help" || arg == "-h") return Answer(UsageText(system), "", 0);
    if (arg == "--version") return Answer(std::string("znpatch ") + version + "\n", "", 0);
    return Answer("",
                  std::string("znpatch: ") +
                      (arg[0] == '-' ? "unknown option" : "unexpected argument") + " '" + arg +
                      "'\n" + UsageText(system),
                  2);
  }
  parsed.run = true;
  return parsed;
}

std::string AnsweredErrors(const ParsedOptions& parsed, bool outWritten) {
  if (!parsed.out.empty() && !outWritten)
    return parsed.err + "znpatch: cannot write to standard output\n";
  return parsed.err;
}

int AnsweredStatus(const ParsedOptions& parsed, bool outWritten) {
  if (!parsed.out.empty() && !outWritten) return 1;
  return parsed.status;
}

}  // namespace zn::hosted
