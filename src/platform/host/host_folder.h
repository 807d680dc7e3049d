// DOS names over host folders: how a hosted machine finds the file that a
// DOS path names.
//
// A DOS path names each component in upper case; a host folder may hold the
// name in any case, even in two cases side by side (local.mix and
// LOCAL.MIX). One rule decides on every hosted machine, the simulated PC
// included: of the entries whose names match without regard to case, the
// first in byte order is taken (upper case comes before lower case, so
// LOCAL.MIX before local.mix), whatever case the program asked in.
#pragma once

#include <string>

#include "runtime/platform.h"

namespace zn::host {

// `s` with its ASCII letters in upper case, as DOS compares names.
std::string UpperCase(std::string s);

// The entry of `folder` named `name` without regard to case, by the rule
// above; false when there is none.
bool FindEntry(const std::string& folder, const std::string& name, std::string& found);

// Resolves the components of `rest` ("INSTALL\LOCAL.MIX"; "\" and "/"
// separate) below `folder`. None: `host` is the entry. FileNotFound: only
// the last component is missing, and `host` is where it would be created.
// PathNotFound: a folder on the way is missing or is a file.
DosError ResolveBelow(const std::string& folder, const std::string& rest, std::string& host);

}  // namespace zn::host
