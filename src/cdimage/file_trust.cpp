/*
 * Decides whether a file may be used by who owns it and who owns and may write its folders. The
 * constructor fixes the running user and the game folder's owner; Admits then judges the folders
 * first and the file last, stopping at the first refusal with its reason in `why`. Answers about
 * folders and names stay in maps for the object's lifetime, while a file's owner is never kept.
 */
#include "cdimage/file_trust.h"

namespace zn::cdimage {

void SplitPath(const std::string& path, std::string& folder, std::string& name) {
  size_t slash = path.find_last_of(kSeparators);
  // "/a.iso" keeps "/" as its folder, where cutting at the slash would leave an empty string;
  // "cd/a.iso" gives "cd".
  folder = slash == std::string::npos ? "."
           : slash == 0               ? path.substr(0, 1)
                                      : path.substr(0, slash);
  name = slash == std::string::npos ? path : path.substr(slash + 1);
}

FileTrust::FileTrust(const HostFiles& host, const std::string& gameFolder) : host_(host) {
  std::optional<uint64_t> user = host.RunningUser();
  std::optional<Ownership> game = host.OwnershipOf(gameFolder);
  active_ = user.has_value();
  user_ = user.value_or(0);
  // Without an answer for the game folder, the user stands in, so Trusted accepts no further
  // owner.
  gameOwner_ = game ? game->owner : user_;
}

bool FileTrust::Admits(const std::string& path, std::optional<uint64_t> owner,
                       std::string& why) const {
  if (!active_) return true;
  std::string folder, name;
  SplitPath(path, folder, name);
  bool shared = false;
  // The folder it is named in, and the one it lies in behind any link.
  for (const std::string& f : {Absolute(folder), host_.ParentFolder(host_.AbsolutePath(path))}) {
    std::optional<Ownership> o = FolderOwnership(f);
    if (!o) {
      why = "its folder cannot be looked at";
      return false;
    }
    if (!Trusted(o->owner)) {
      why = "it lies in a folder of " + NameOf(o->owner);
      return false;
    }
    if (o->othersMayWrite && !o->sticky) {
      why = "it lies in a folder that others may write";
      return false;
    }
    // One shared folder of the two is enough to bind the file to the stricter owner rule below.
    shared = shared || o->othersMayWrite;
  }
  if (!owner) {
    std::optional<Ownership> o = host_.OwnershipOf(path);
    if (!o) {
      why = "it cannot be looked at";
      return false;
    }
    owner = o->owner;
  }
  // Stricter than Trusted: here even root's file is refused unless the user is root.
  if (shared && *owner != user_) {
    why = "a file of " + NameOf(*owner) + " in a folder that others may write";
    return false;
  }
  if (!Trusted(*owner)) {
    why = "a file of " + NameOf(*owner) +
          ", who is neither this user nor root nor the game folder's owner";
    return false;
  }
  return true;
}

const std::string& FileTrust::Absolute(const std::string& folder) const {
  auto it = absolute_.find(folder);
  if (it == absolute_.end()) it = absolute_.emplace(folder, host_.AbsolutePath(folder)).first;
  return it->second;
}

std::optional<Ownership> FileTrust::FolderOwnership(const std::string& folder) const {
  // AbsolutePath gives an empty path on failure; no ownership makes Admits refuse.
  if (folder.empty()) return std::nullopt;
  auto it = folders_.find(folder);
  // A failed lookup is stored too, so that folder stays refused.
  if (it == folders_.end()) it = folders_.emplace(folder, host_.OwnershipOf(folder)).first;
  return it->second;
}

const std::string& FileTrust::NameOf(uint64_t owner) const {
  auto it = names_.find(owner);
  if (it == names_.end()) it = names_.emplace(owner, host_.OwnerName(owner)).first;
  return it->second;
}

}  // namespace zn::cdimage
