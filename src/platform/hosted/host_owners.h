// Who owns the host's files, and who else may change a folder: the facts
// that the search for CD images asks before it trusts a file it found, and
// that the game folder's files are judged by.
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

#ifndef _WIN32
struct stat;
#endif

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

// Whether the name by which `path` (links followed) reaches its file may
// have been made by someone else than the file's owner: the file has more
// than one link, and the folder that holds that name may be written by
// others than its owner (a sticky folder too: anyone may make a name
// there), or is not the file's owner's. `why` then names the file's owner
// and its link count. Never where the system tells no owners.
bool NamedByAnother(const std::string& path, std::string& why);

// The owner of `path` itself when it is a symbolic link; nothing for any
// other entry, or where the system tells no owners.
std::optional<uint64_t> LinkOwner(const std::string& path);

#ifndef _WIN32
// The same for a file and the folder that holds its name, as fstat tells them.
bool NamedByAnother(const struct stat& file, const struct stat& folder, std::string& why);
#endif

}  // namespace zn::hosted::os
