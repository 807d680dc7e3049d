/*
 * Gives the image reader its view of the host by handing each call of cdimage::HostFiles to the
 * file system shim, the folder name rule or the escaping. Where the two sides speak differently it
 * translates: OpenRegular makes an OpenFailure of a system error, and Resolve makes a yes or no of
 * a DosError. The adapter holds no data, so one const object serves all callers.
 */
#include "platform/hosted/host_cd_files.h"

#include <cerrno>

#include "platform/hosted/escaped_text.h"
#include "platform/hosted/host_folder.h"
#include "platform/hosted/host_os.h"
#include "platform/hosted/host_owners.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace zn::hosted {
namespace {

// Whether an error of `ReadOnlyFile::Open` says that there is no such file.
bool IsMissing(int error) {
#ifdef _WIN32
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
#else
  // ENOTDIR means that something on the way is not a folder, EISDIR that the name is a folder;
  // either way there is no such file.
  return error == ENOENT || error == ENOTDIR || error == EISDIR;
#endif
}

class HostedCdFiles final : public cdimage::HostFiles {
 public:
  cdimage::EntryKind KindOf(const std::string& path) const override { return os::KindOf(path); }
  bool ListFolder(const std::string& folder, std::vector<std::string>& names) const override {
    return os::ListFolder(folder, names);
  }
  bool Searchable(const std::string& path, std::string& why) const override {
    return os::Searchable(path, why);
  }
  bool Readable(const std::string& path) const override { return os::Readable(path); }
  std::optional<uint64_t> RegularFileSize(const std::string& path) const override {
    return os::RegularFileSize(path);
  }
  std::unique_ptr<cdimage::HostFile> OpenRegular(const std::string& path,
                                                 cdimage::OpenFailure& failure) const override {
    int error = 0;
    std::unique_ptr<os::ReadOnlyFile> file = os::ReadOnlyFile::Open(path, error);
    // `failure` is written only when the open failed, so a caller must go by the returned pointer.
    if (!file) failure = cdimage::OpenFailure{IsMissing(error), os::ErrorText(error)};
    return file;
  }
  // ENOENT is 2 on Windows as well, the same number as ERROR_FILE_NOT_FOUND, so one call fits both
  // kinds of error code.
  std::string MissingText() const override { return os::ErrorText(ENOENT); }

  std::string AbsolutePath(const std::string& path) const override {
    return os::AbsolutePath(path);
  }
  std::string ParentFolder(const std::string& path) const override {
    return os::ParentFolder(path);
  }
  std::string Join(const std::string& folder, const std::string& name) const override {
    return os::Join(folder, name);
  }
  bool FindEntry(const std::string& folder, const std::string& name,
                 std::string& found) const override {
    // Without `hosted::` the name would find this method itself, which would then call itself
    // without end.
    return hosted::FindEntry(folder, name, found);
  }
  bool Resolve(const std::string& folder, const std::vector<std::string>& parts,
               std::string& found) const override {
    // A missing last component also fills `found`, with the place for a new file, so `found` names
    // an entry only when this returns true.
    return ResolveComponents(folder, parts, found) == DosError::None;
  }

  std::optional<cdimage::Ownership> OwnershipOf(const std::string& path) const override {
    return os::OwnershipOf(path);
  }
  std::optional<uint64_t> RunningUser() const override { return os::RunningUser(); }
  std::string OwnerName(uint64_t owner) const override { return os::OwnerName(owner); }
  std::string Shown(const std::string& text) const override { return EscapedText(text); }
};

}  // namespace

const cdimage::HostFiles& HostCdFiles() {
  static const HostedCdFiles host;
  return host;
}

}  // namespace zn::hosted
