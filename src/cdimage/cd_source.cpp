// A CD folder, walked one component at a time by the hosted machines' one
// rule (host_folder.h), its files read through the host's file system shim.
#include "cdimage/cd_source.h"

#include <cerrno>

#include "platform/hosted/host_folder.h"
#include "platform/hosted/host_os.h"

namespace zn::hosted {
namespace {

class FolderFile final : public CdFile {
 public:
  explicit FolderFile(std::unique_ptr<os::ReadOnlyFile> file) : file_(std::move(file)) {}
  uint64_t size() const override { return file_->size(); }
  bool Read(uint64_t offset, uint8_t* out, size_t count) const override {
    return file_->ReadAt(offset, out, count);
  }

 private:
  std::unique_ptr<os::ReadOnlyFile> file_;
};

class Folder final : public CdSource {
 public:
  explicit Folder(std::string path) : CdSource(Kind::Folder, std::move(path)) {}

  CdOpen Open(const CdPath& relative, std::unique_ptr<CdFile>& file) const override {
    std::string host;
    if (!Locate(relative, host)) return CdOpen::NotFound;
    int error = 0;
    std::unique_ptr<os::ReadOnlyFile> opened = os::ReadOnlyFile::Open(host, error);
    if (!opened)
      return error == ENOENT || error == ENOTDIR || error == EISDIR ? CdOpen::NotFound
                                                                    : CdOpen::Denied;
    file = std::make_unique<FolderFile>(std::move(opened));
    return CdOpen::Opened;
  }

 private:
  // The host path of `relative`. Names that no folder entry has (empty, a
  // dot entry, a slash) find none.
  bool Locate(const CdPath& relative, std::string& host) const {
    if (relative.empty()) return false;
    for (const std::string& name : relative) {
      if (name.empty() || name == "." || name == ".." ||
          name.find_first_of("/\\") != std::string::npos)
        return false;
    }
    return ResolveComponents(path(), relative, host) == DosError::None &&
           os::KindOf(host) == os::EntryKind::File;
  }
};

}  // namespace

std::string WhyNotHeld(const CdSource& source, const CdPath& relative) {
  std::unique_ptr<CdFile> file;
  std::string named;
  for (const std::string& part : relative) named += (named.empty() ? "" : "/") + part;
  switch (source.Open(relative, file)) {
    case CdOpen::Opened: return std::string();
    case CdOpen::NotFound: return "the CD holds no " + named;
    case CdOpen::Denied: return named + " on the CD cannot be opened";
    case CdOpen::Damaged: break;
    case CdOpen::TooLarge:
      return "its directory gives " + named + " " + std::to_string(file->size()) +
             " bytes, more than a CD holds";
  }
  return "its folders are damaged";
}

std::unique_ptr<CdSource> FolderSource(const std::string& path) {
  return std::make_unique<Folder>(path);
}

}  // namespace zn::hosted
