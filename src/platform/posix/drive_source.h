// The POSIX machine's part of the source lookup (hosted/drive_sources.h):
// a path opens as a folder or a CD image (hosted/cd_images.h), and the CD
// the system has for any letter is the first mounted CD file system
// (iso9660 or udf, from /proc/self/mounts) that holds the game CD's file,
// else a CD image in the game folder or its parent folder that holds it
// (`FindImageHolding`).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/hosted/cd_images.h"
#include "platform/hosted/drive_sources.h"

namespace zn::posix {

using hosted::CdPath;
using hosted::CdSource;
using hosted::kGameCdFile;

class PosixCdSystem final : public hosted::CdSystem {
 public:
  std::unique_ptr<CdSource> Open(const std::string& path) const override {
    return hosted::OpenCd(path);
  }
  std::unique_ptr<CdSource> SystemCd(char letter, const CdPath& file) const override;
};

// The lookup with the POSIX system; `cdOption`: the CD of `--cd`, or null.
class DriveSources : public hosted::DriveSources {
 public:
  explicit DriveSources(std::shared_ptr<const CdSource> cdOption = nullptr)
      : hosted::DriveSources(std::make_shared<PosixCdSystem>(), std::move(cdOption)) {}
};

}  // namespace zn::posix
