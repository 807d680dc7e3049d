// The restore's copy command, as the hosted machines run it themselves:
// "copy d:\install\local.mix /Y", a DOS copy of one file into the current
// folder, which no system's interpreter knows with DOS paths.
//
// The command is parsed once, here, into what it asks (the source and its
// switches); what the copy reports is the line the command interpreter's
// copy shows, in German, with its count of files copied.
#pragma once

#include <optional>
#include <string>

#include "platform/hosted/file_primitives.h"

namespace zn::hosted {

struct CopyCommand {
  std::string source;      // a DOS path with its drive: "d:\install\local.mix"
  bool overwrite = false;  // /Y: an existing file is replaced without asking
};

// The copy of one file from a drive, with no destination (into the current
// folder), or nothing when `text` is any other command.
std::optional<CopyCommand> ParseCopyCommand(const std::string& text);

// What the copy shows when it ended with `failure`: the reason's line (none
// when it worked) and the count line, each with CR LF, in code page 437.
std::string CopyReport(CopyFailure failure, const std::string& source);

}  // namespace zn::hosted
