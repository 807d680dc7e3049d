// A CD folder, walked one component at a time by the hosted machines' one
// rule (host_folder.h), and read through the host's file system shim.
#include "platform/hosted/cd_source.h"

#include "platform/hosted/host_folder.h"
#include "platform/hosted/host_os.h"

namespace zn::hosted {
namespace {

class Folder final : public CdSource {
 public:
  explicit Folder(std::string path) : CdSource(Kind::Folder, std::move(path)) {}

  bool Holds(const CdPath& relative) const override { return Size(relative).has_value(); }

  std::optional<uint64_t> Size(const CdPath& relative) const override {
    std::string host;
    if (!Locate(relative, host)) return std::nullopt;
    return os::RegularFileSize(host);
  }

  std::optional<std::vector<uint8_t>> ReadWhole(const CdPath& relative) const override {
    std::string host;
    if (!Locate(relative, host)) return std::nullopt;
    return os::ReadWholeFile(host);
  }

 private:
  // The host path of `relative`. Names that no folder entry has (empty, a
  // dot entry, a slash) find none.
  bool Locate(const CdPath& relative, std::string& host) const {
    if (relative.empty()) return false;
    for (const std::string& name : relative) {
      if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        return false;
    }
    return ResolveComponents(path(), relative, host) == DosError::None;
  }
};

}  // namespace

std::unique_ptr<CdSource> FolderSource(const std::string& path) {
  return std::make_unique<Folder>(path);
}

}  // namespace zn::hosted
