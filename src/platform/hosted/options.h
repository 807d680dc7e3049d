// The command line of a hosted program: its options, usage text and answers.
//
//   znpatch [--cd PATH] [--no-backup]   (also --cd=PATH)
//   znpatch --status         the state of local.mix and local.bak, two lines
//                            on standard output, status 0; nothing drawn
//   znpatch --help | -h      the usage text on standard output, status 0
//                            (on Windows also /?)
//   znpatch --version        "znpatch VERSION", status 0
// An unknown option or an argument is one line on standard error and the
// usage text, status 2; --cd without its path one line, status 2. When
// standard output cannot take the help or the version, the status is 1.
// The usage text differs only where the systems find the CD. On Windows
// the lines of every answer end in CR LF.
#pragma once

#include <string>
#include <vector>

namespace zn::hosted {

enum class HostSystem { Posix, Windows };

struct ParsedOptions {
  bool run = false;        // run the program (nothing was answered here)
  bool hasCd = false;      // --cd was given
  bool showState = false;  // --status: the files' state in place of the program
  bool withoutBackup = false;  // --no-backup: the patch writes without a backup
  std::string cdPath;      // its path
  std::string out, err;    // what goes to standard output and error, when not run
  int status = 0;          // the exit status, when not run
};

// `args`: the arguments behind the program's name, in UTF-8.
ParsedOptions ParseOptions(const std::vector<std::string>& args, HostSystem system,
                           const char* version);

// The usage text.
std::string UsageText(HostSystem system);

// What goes to standard error for an answer of `parsed` once its text for
// standard output was written (or not): its own error text, and a line
// when the help or the version could not be written whole.
std::string AnsweredErrors(const ParsedOptions& parsed, bool outWritten);
// The exit status for an answer of `parsed` once written: 1 when the help or
// the version could not be written whole to standard output.
int AnsweredStatus(const ParsedOptions& parsed, bool outWritten);

}  // namespace zn::hosted
