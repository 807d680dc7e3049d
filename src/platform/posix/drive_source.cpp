#include "platform/posix/drive_source.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/host/host_folder.h"

namespace zn::posix {
namespace {

// What a folder must hold to be the game CD.
constexpr char kCdFile[] = "install/local.mix";

// The mount point of the first CD file system that holds the CD's file.
std::string FindMountedCd() {
  std::ifstream mounts("/proc/self/mounts");
  std::string line;
  while (std::getline(mounts, line)) {
    std::istringstream fields(line);
    std::string device, point, type, found;
    fields >> device >> point >> type;
    if (type != "iso9660" && type != "udf") continue;
    if (host::ResolveBelow(point, kCdFile, found) == DosError::None) return point;
  }
  return std::string();
}

}  // namespace

std::string DriveFolder(char letter) {
  letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  if (letter == 'C') return ".";
  std::string variable = std::string("ZNPATCH_DRIVE_") + letter;
  const char* folder = getenv(variable.c_str());
  if (folder && *folder) return folder;
  return FindMountedCd();
}

}  // namespace zn::posix
