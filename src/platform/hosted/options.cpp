#include "platform/hosted/options.h"

#include "platform/hosted/escaped_text.h"

namespace zn::hosted {
namespace {

const char kHead[] =
    "Usage: znpatch [--cd PATH]\n"
    "\n"
    "Converts the German release 1.07 of the game Z&N to English, or undoes that.\n"
    "Start it in the game's folder, which holds local.mix, and answer its menu:\n"
    "  1  patch local.mix (six texts are overwritten in place)\n"
    "  2  copy the untouched local.mix back from the game CD: answer the letter of\n"
    "     its drive (c, d, e or f, in lower case) and press a key; the copy's\n"
    "     report stays two seconds (a key ends the pause), then the menu comes again\n"
    "  3  quit\n"
    "\n"
    "Drive c is the game folder itself (with --cd, its install folder is the CD's\n"
    "when the game folder has none). Drive d, likewise e and f, is the first of:\n"
    "the folder or CD image that ZNPATCH_DRIVE_D names (ZNPATCH_DRIVE_E, _F), the\n"
    "CD of --cd, ";

const char kPosixDrives[] =
    "the first mounted CD that holds install/local.mix, and a CD\n"
    "image in the game folder or its parent folder that holds it.\n"
    "\n"
    "  --cd PATH   the game CD: a folder (a mounted or copied CD) or an image file\n";

const char kWindowsDrives[] =
    "Windows' own drive D: when it holds install\\local.mix (a CD\n"
    "drive, a mounted ISO image), and a CD image in the game folder or its parent\n"
    "folder that holds it. A CD on G: or later, or an image elsewhere: use --cd.\n"
    "\n"
    "  --cd PATH   the game CD: a folder (G:\\, a copied CD) or an image file\n";

const char kTail[] =
    "  -h, --help  show this text\n"
    "  --version   show the version\n"
    "\n"
    "Images: ISO, BIN/CUE, GOG's .ins with its .gog, cdrdao TOC, CloneCD, Alcohol,\n"
    "Nero, or a raw data track.\n"
    "\n"
    "Exit status: 0 done; 1 the restore did not happen, or no screen could be\n"
    "drawn; 2 a wrong option, or a --cd that names no readable CD; 62 redirected\n"
    "input that ended inside an answer; 130 Ctrl+C while the input is redirected;\n"
    "5 to 76 the run-time error of the report; 255 a report of the start.\n";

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
                      (arg[0] == '-' ? "unknown option" : "unexpected argument") + " '" +
                      EscapedText(arg) + "'\n" + UsageText(system),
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
