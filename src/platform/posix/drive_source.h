// The POSIX machine's part of the source lookup (hosted/drive_sources.h):
// the CDs that the system has for any letter are its mounted CD file
// systems (iso9660 or udf, from /proc/self/mounts), in the order they were
// mounted. The rest of the lookup (the variables, --cd, the images beside
// the game) is the hosted layer's.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cdimage/cd_images.h"
#include "platform/hosted/drive_sources.h"

namespace zn::posix {

using cdimage::CdPath;
using cdimage::CdSource;
using hosted::kGameCdFile;

class PosixCdSystem final : public hosted::CdSystem {
 public:
  std::vector<std::string> Places(char letter) const override;
};

// The lookup with the POSIX system; `cdOption`: the CD of `--cd`, or null.
inline hosted::DriveSources PosixDriveSources(std::shared_ptr<const CdSource> cdOption = nullptr) {
  return hosted::DriveSources(std::make_shared<PosixCdSystem>(), std::move(cdOption));
}

}  // namespace zn::posix
