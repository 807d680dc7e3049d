#include "platform/hosted/options.h"

#include "platform/hosted/escaped_text.h"

namespace zn::hosted {
namespace {

const char kHead[] =
    "Usage: znpatch [--cd PATH]\n"
    "       znpatch --status\n"
    "\n"
    "Converts the German release 1.07 of the game Z&N to English, or undoes that.\n"
    "Start it in the game's folder, which holds local.mix, and answer its menu:\n"
    "  1  patch local.mix (six texts are overwritten in place); before the first\n"
    "     write the file as it was is kept in local.bak, unless there is one\n"
    "     already (it is never overwritten); without that backup nothing is\n"
    "     written; a file that holds the English texts already is left as it is\n"
    "  2  copy the untouched local.mix back from the game CD: answer the letter of\n"
    "     its drive (c, d, e or f, in lower case) and press a key; the copy's\n"
    "     report stays two seconds (a key ends the pause), then the menu comes again.\n"
    "     Without the CD, the original texts are written back from local.bak\n"
    "     when it is this local.mix before the patch\n"
    "  3  quit\n"
    "After the end, standard error says what was done to local.mix and local.bak.\n"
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
    "  --no-backup patch even when no backup of local.mix can be kept\n"
    "  --status    show whether local.mix is patched (patched, not patched, partly\n"
    "              patched: k of 6 texts) and whether local.bak is the file before\n"
    "              the patch (the file before the patch, not this file's, none),\n"
    "              one line each, and end with status 0\n"
    "  -h, --help  show this text";

const char kEnd[] =
    "\n"
    "  --version   show the version\n"
    "\n"
    "Images: ISO, BIN/CUE, GOG's .ins with its .gog, cdrdao TOC, CloneCD, Alcohol,\n"
    "Nero, or a raw data track.\n"
    "\n"
    "Exit status: 0 done; 1 the patch or the restore did not happen, or no screen\n"
    "could be drawn; 2 a wrong option, or a --cd that names no readable CD; 62 redirected\n"
    "input that ended inside an answer; 130 Ctrl+C while the input is redirected;\n"
    "5 to 76 the run-time error of the report; 255 a report of the start.\n";

// Text as the system writes it: on Windows every line ends in CR LF.
std::string ForSystem(const std::string& text, HostSystem system) {
  if (system != HostSystem::Windows) return text;
  std::string lines;
  for (char c : text) {
    if (c == '\n') lines += '\r';
    lines += c;
  }
  return lines;
}

// The usage text with LF line ends.
std::string Usage(HostSystem system) {
  return std::string(kHead) + (system == HostSystem::Windows ? kWindowsDrives : kPosixDrives) +
         kTail + (system == HostSystem::Windows ? " (also /?)" : "") + kEnd;
}

ParsedOptions Answer(HostSystem system, const std::string& out, const std::string& err,
                     int status) {
  ParsedOptions p;
  p.out = ForSystem(out, system);
  p.err = ForSystem(err, system);
  p.status = status;
  return p;
}

}  // namespace

std::string UsageText(HostSystem system) { return ForSystem(Usage(system), system); }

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
        return Answer(system, "",
                      "znpatch: --cd needs the path of the game CD, a folder or an image\n", 2);
      }
      parsed.hasCd = true;
      continue;
    }
    // "/?" is how Windows programs are asked for their help.
    if (arg == "--help" || arg == "-h" || (system == HostSystem::Windows && arg == "/?"))
      return Answer(system, Usage(system), "", 0);
    if (arg == "--status") {
      parsed.showState = true;
      continue;
    }
    if (arg == "--no-backup") {
      parsed.withoutBackup = true;
      continue;
    }
    if (arg == "--version") return Answer(system, std::string("znpatch ") + version + "\n", "", 0);
    return Answer(system, "",
                  std::string("znpatch: ") +
                      (arg[0] == '-' ? "unknown option" : "unexpected argument") + " '" +
                      EscapedText(arg) + "'\n" + Usage(system),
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
