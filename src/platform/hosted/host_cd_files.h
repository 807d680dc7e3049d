// The image reader's host (cdimage/host_files.h) on the hosted machines:
// their file system shim (host_os.h), the game folder's name rule
// (host_folder.h) and the owners (host_owners.h), one for every source.
#pragma once

#include "cdimage/host_files.h"

namespace zn::hosted {

// The one host of every CD source a hosted machine opens; it lives as long
// as the program.
const cdimage::HostFiles& HostCdFiles();

}  // namespace zn::hosted
