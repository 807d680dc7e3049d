// The files of the game folder as the hosted machines find them, and how
// far each may be trusted.
//
// A name of the game folder is found without regard to case (host_folder.h),
// but not every entry of that name is one the user could have put there.
// Each is judged by the search's own test (cdimage/file_trust.h), and a
// second name of a file (more than one hard link) counts as another user's
// unless only the file's owner can have made it (host_owners.h's
// `NamedByAnother`). Of two names that differ only in case, the first
// trusted one in byte order is the file; the others are passed over, each
// with a line for after the end that names it and why. When none of them is
// trusted, none is the file: the name is refused. A lone entry is the file
// whatever it is; one whose name another user may have made is refused, with
// a line, and one the test does not trust is only told as such, for the
// program to decide (it opens).
#pragma once

#include <string>

#include "runtime/platform.h"

namespace zn::hosted {

struct GameEntry {
  std::string host;     // the entry, or where a new one of the name would be
  bool exists = false;  // whether there is one
  FileStanding standing = FileStanding::Trusted;
  std::string why;  // why it is not trusted, naming its owner
};

// The entry of `folder` (the game folder) named `name` in any case.
GameEntry FindGameEntry(const std::string& folder, const std::string& name);

// The line for after the end on an entry passed over: "znpatch: passed over
// NAME: WHY", the name as it stands in the folder.
std::string PassedOverLine(const std::string& host, const std::string& why);

}  // namespace zn::hosted
