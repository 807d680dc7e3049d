#include "platform/posix/drive_source.h"

#include <fstream>
#include <sstream>
#include <string>

namespace zn::posix {

std::unique_ptr<CdSource> PosixCdSystem::SystemCd(char, const CdPath& file) const {
  std::ifstream mounts("/proc/self/mounts");
  std::string line;
  while (std::getline(mounts, line)) {
    std::istringstream fields(line);
    std::string device, point, type;
    fields >> device >> point >> type;
    if (type != "iso9660" && type != "udf") continue;
    std::unique_ptr<CdSource> cd = hosted::OpenCd(point);
    if (cd && cd->Holds(file)) return cd;
  }
  hosted::ImageSearch search = hosted::FindImageHolding(".", file);
  NoteSkipped(search.skipped);
  return std::move(search.source);
}

}  // namespace zn::posix
