// Who owns the host's files, and who else may change a folder: the facts
// that the search for CD images asks before it trusts a file it found.
//
// One implementation per system (host_owners_posix.cpp,
// host_owners_windows.cpp). POSIX tells an entry's owner and its mode
// bits; on Windows, where who may write is a matter of access lists, none
// of these is told, and the search trusts what it finds there as before.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cdimage/host_files.h"

namespace zn::hosted::os {

// An entry's owner and what its mode lets other users do.
using cdimage::Ownership;

// The ownership of what `path` names, links followed; nothing when it is
// missing or the system tells no owners.
std::optional<Ownership> OwnershipOf(const std::string& path);

// The user the program runs as (its effective user); nothing when the
// system tells no owners.
std::optional<uint64_t> RunningUser();

// How a user is named in a message: "nobody (65534)", or the number alone
// when it has no name.
std::string OwnerName(uint64_t owner);

}  // namespace zn::hosted::os
