// A CD folder, walked one component at a time by the host's name rule, its
// files read through the host (host_files.h).
#include "cdimage/cd_source.h"

#include "cdimage/host_files.h"

namespace zn::cdimage {
namespace {

// Finds a path of name components below a host folder and opens what it finds as a CdFile. Folder
// checks and resolves the names, then hands the open host file to a FolderFile, which forwards
// size and reads to it. WhyNotHeld makes such an open on any source and turns its outcome into a
// phrase.
class FolderFile final : public CdFile {
 public:
  explicit FolderFile(std::unique_ptr<HostFile> file) : file_(std::move(file)) {}
  uint64_t size() const override { return file_->size(); }
  bool Read(uint64_t offset, uint8_t* out, size_t count) const override {
    return file_->ReadAt(offset, out, count);
  }

 private:
  std::unique_ptr<HostFile> file_;
};

class Folder final : public CdSource {
 public:
  Folder(const HostFiles& host, std::string path)
      : CdSource(Kind::Folder, std::move(path)), host_(host) {}

  CdOpen Open(const CdPath& relative, std::unique_ptr<CdFile>& file) const override {
    std::string host;
    if (!Locate(relative, host)) return CdOpen::NotFound;
    OpenFailure failure;
    std::unique_ptr<HostFile> opened = host_.OpenRegular(host, failure);
    // Locate has just seen a file here, so a missing one vanished in between; any other failure
    // counts as a refusal.
    if (!opened) return failure.missing ? CdOpen::NotFound : CdOpen::Denied;
    file = std::make_unique<FolderFile>(std::move(opened));
    // `file` stays set for TooLarge because WhyNotHeld reads its size; exactly 1073741824 bytes
    // still opens.
    return file->size() > kMaxCdFileBytes ? CdOpen::TooLarge : CdOpen::Opened;
  }

 private:
  // The host path of `relative`. Names that no folder entry has (empty, a
  // dot entry, a slash) find none.
  bool Locate(const CdPath& relative, std::string& host) const {
    if (relative.empty()) return false;
    for (const std::string& name : relative) {
      // Checked before Resolve, so {"..", "x"} cannot climb out of the folder.
      if (name.empty() || name == "." || name == ".." ||
          name.find_first_of("/\\") != std::string::npos)
        return false;
    }
    return host_.Resolve(path(), relative, host) && host_.KindOf(host) == EntryKind::File;
  }

  // Held by reference: the host must outlive this source.
  const HostFiles& host_;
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
    // Leaves the switch for the return at the end.
    case CdOpen::Damaged: break;
    case CdOpen::TooLarge:
      return "its directory gives " + named + " " + std::to_string(file->size()) +
             " bytes, more than a CD holds";
  }
  return "its folders are damaged";
}

std::unique_ptr<CdSource> FolderSource(const HostFiles& host, const std::string& path) {
  return std::make_unique<Folder>(host, path);
}

}  // namespace zn::cdimage
