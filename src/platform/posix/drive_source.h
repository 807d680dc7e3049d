// The source lookup of the POSIX machine: which host folder a drive letter
// stands for.
//
// C: is the current folder, the game's. Another letter X is the folder named
// by the environment variable ZNPATCH_DRIVE_X, or else the first mounted CD
// file system (iso9660 or udf) that holds the game CD's install/local.mix.
// The file services (any DOS path on the drive) and the restore's copy both
// go through this one lookup, so the restore's check before its copy sees
// the very file that the copy reads.
#pragma once

#include <string>

namespace zn::posix {

// The host folder of a drive letter (either case), or empty.
std::string DriveFolder(char letter);

}  // namespace zn::posix
