// DOS names over host folders: how a hosted machine finds the file that a
// DOS path names.
//
// A DOS path names each component in upper case; a host folder may hold the
// name in any case, even in two cases side by side (local.mix and
// LOCAL.MIX). One rule decides on every hosted machine, the simulated PC
// included: of the entries whose names match without regard to case, the
// first in byte order is taken (upper case comes before lower case, so
// LOCAL.MIX before local.mix), whatever case the program asked in.
//
// A DOS path is a drive letter, a colon and the components below the
// drive's root, which "\" and "/" separate ("C:\INSTALL\LOCAL.MIX"); every
// hosted machine splits it here, and walks its components below the
// drive's folder here.
#pragma once

#include <string>
#include <vector>

#include "runtime/platform.h"

namespace zn::hosted {

// `s` with its ASCII letters in upper case, as DOS compares names.
std::string UpperCase(std::string s);

// The entry of `folder` named `name` without regard to case, by the rule
// above; false when there is none.
bool FindEntry(const std::string& folder, const std::string& name, std::string& found);

// The drive letter of a DOS path (in upper case) and the rest behind its
// colon; false when the path names no drive.
bool SplitDrive(const std::string& dosPath, char& letter, std::string& rest);

// The components of a path behind its drive, the empty ones dropped.
std::vector<std::string> PathComponents(const std::string& rest);

// Resolves `parts` one by one below `folder`, as `ResolveBelow` does.
DosError ResolveComponents(const std::string& folder, const std::vector<std::string>& parts,
                           std::string& host);

// Resolves the components of `rest` ("INSTALL\LOCAL.MIX"; "\" and "/"
// separate) below `folder`. None: `host` is the entry. FileNotFound: only
// the last component is missing, and `host` is where it would be created.
// PathNotFound: a folder on the way is missing or is a file.
DosError ResolveBelow(const std::string& folder, const std::string& rest, std::string& host);

}  // namespace zn::hosted
