/*
 * Turns the arguments into either a request to run or a finished answer: text for standard output
 * and error plus an exit status. Arguments are taken left to right, and the first one that calls
 * for an answer ends the parse, dropping the options gathered before it. Answers are put together
 * with LF line ends and converted for the system in one place. The caller writes the text itself,
 * then passes whether standard output took it to the last two functions, which settle the final
 * error text and status.
 */
#include "platform/hosted/options.h"

#include "platform/hosted/escaped_text.h"

namespace zn::hosted {
namespace {

// The usage text fits a console of 80 columns and 25 rows with the prompt
// below it: the menu in three lines, the options, the drives in short; the
// rest is in the man page and the readmes.
const char kHead[] =
    "Usage: znpatch [--cd PATH] [--no-backup]\n"
    "       znpatch --status\n"
    "Converts the German release 1.07 of the game Z&N to English, or undoes that.\n"
    "Start it in the game's folder, which holds local.mix, and answer its menu:\n"
    "  1  patch local.mix; the file as it was is kept in local.bak first\n"
    "  2  copy local.mix back from the game CD (drive c, d, e or f); without the\n"
    "     CD, the original texts are written back from local.bak\n"
    "  3  quit\n"
    "\n";

const char kPosixCd[] =
    "  --cd PATH    the game CD: a folder (a mounted or copied CD) or an image file\n";
const char kWindowsCd[] =
    "  --cd PATH    the game CD: a folder (G:\\, a copied CD) or an image file\n";

// The last line has no line end, so that `Usage` can put " (also /?)" behind it on Windows; the
// line feed that opens `kDrives` closes it.
const char kOptions[] =
    "               (ISO, BIN/CUE, GOG's .ins, cdrdao TOC, CloneCD, Alcohol, Nero)\n"
    "  --no-backup  patch even when no backup of local.mix can be kept\n"
    "  --status     show whether local.mix is patched and local.bak is its backup\n"
    "  -h, --help   show this text";

// Stops in the middle of a sentence, which the system's own drives line, put directly behind it,
// completes.
const char kDrives[] =
    "\n"
    "  --version    show the version\n"
    "\n"
    "Drive d (likewise e, f): ZNPATCH_DRIVE_D's folder or image, else the CD of\n";
const char kPosixDrives[] =
    "--cd, the first mounted CD, or an image in the game folder or one folder up.\n";
const char kWindowsDrives[] =
    "--cd, drive D: itself, or an image in the game folder or one folder up.\n";

const char kEnd[] =
    "After the end, standard error says what was done to local.mix and local.bak.\n"
    "Exit status: 0 done, 1 not patched or not restored, 2 a wrong option or --cd,\n"
    "62 input ended inside an answer, 130 Ctrl+C, 5 to 76 and 255 run-time errors.\n";
const char kPosixMore[] = "More in the man page (man znpatch) and the readmes.\n";
const char kWindowsMore[] = "More in README.TXT beside the program (LIESMICH.TXT in German).\n";

// Text as the system writes it: on Windows every line ends in CR LF.
std::string ForSystem(const std::string& text, HostSystem system) {
  // Expects bare LF line ends: text converted twice would get CR CR LF.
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
  const bool windows = system == HostSystem::Windows;
  return std::string(kHead) + (windows ? kWindowsCd : kPosixCd) + kOptions +
         (windows ? " (also /?)" : "") + kDrives + (windows ? kWindowsDrives : kPosixDrives) +
         kEnd + (windows ? kWindowsMore : kPosixMore);
}

// `run` keeps its default of false, which marks the result as an answer.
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
      // Longer than the four characters of "--cd" means the "--cd=" form, whose path starts at
      // index 5; "--cd=" alone gives an empty path with `hasCd` still set.
      if (arg.size() > 4) {
        parsed.cdPath = arg.substr(5);
      } else if (i + 1 < args.size()) {
        // The next argument is the path whatever it looks like: "--cd --status" takes "--status"
        // as the path, and the increment keeps the loop from reading it again as an option.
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
      // Parsing goes on, so `run` ends up true here as well; a caller has to look at `showState`
      // before it starts the program.
      parsed.showState = true;
      continue;
    }
    if (arg == "--no-backup") {
      parsed.withoutBackup = true;
      continue;
    }
    if (arg == "--version") return Answer(system, std::string("znpatch ") + version + "\n", "", 0);
    // An empty argument also ends here: `arg[0]` is then the terminating null, so it is reported
    // as an unexpected argument.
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
  // Only an answer with text for standard output can fail this way: an unwritten help text turns 0
  // into 1, while a wrong option, whose `out` is empty, keeps its 2.
  if (!parsed.out.empty() && !outWritten) return 1;
  return parsed.status;
}

}  // namespace zn::hosted
