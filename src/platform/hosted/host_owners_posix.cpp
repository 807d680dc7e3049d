// Owners and mode bits on POSIX.
//
// A folder's group write bit lets others write, unless the group is its
// owner's private one (the user groups of Debian and others): the owner's
// primary group, of the owner's name, with no member but the owner and the
// primary group of no other user. Such a group is the owner alone.
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <vector>

#include "platform/hosted/escaped_text.h"
#include "platform/hosted/host_owners.h"

namespace zn::hosted::os {
namespace {

bool PrivateGroup(uid_t owner, gid_t group) {
  std::vector<char> buffer(16384), groupBuffer(16384);
  struct passwd entry, *user = nullptr;
  if (getpwuid_r(owner, &entry, buffer.data(), buffer.size(), &user) != 0 || !user ||
      !user->pw_name || user->pw_gid != group)
    return false;
  struct group g, *found = nullptr;
  if (getgrgid_r(group, &g, groupBuffer.data(), groupBuffer.size(), &found) != 0 || !found ||
      !found->gr_name || std::strcmp(found->gr_name, user->pw_name) != 0)
    return false;
  for (char** member = found->gr_mem; member && *member; ++member) {
    if (std::strcmp(*member, user->pw_name) != 0) return false;
  }
  // No other user has it as the primary group.
  bool alone = true;
  setpwent();
  while (struct passwd* other = getpwent()) {
    if (other->pw_gid == group && other->pw_uid != owner) {
      alone = false;
      break;
    }
  }
  endpwent();
  return alone;
}

Ownership OwnershipOfStatus(const struct stat& st) {
  Ownership o;
  o.owner = st.st_uid;
  o.othersMayWrite = (st.st_mode & S_IWOTH) != 0 ||
                     ((st.st_mode & S_IWGRP) != 0 && !PrivateGroup(st.st_uid, st.st_gid));
  o.sticky = (st.st_mode & S_ISVTX) != 0;
  return o;
}

}  // namespace

std::optional<Ownership> OwnershipOf(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return std::nullopt;
  return OwnershipOfStatus(st);
}

std::optional<uint64_t> RunningUser() { return static_cast<uint64_t>(geteuid()); }

std::string OwnerName(uint64_t owner) {
  std::string number = std::to_string(owner);
  std::vector<char> buffer(16384);
  struct passwd entry, *found = nullptr;
  if (getpwuid_r(static_cast<uid_t>(owner), &entry, buffer.data(), buffer.size(), &found) != 0 ||
      !found || !found->pw_name || !*found->pw_name)
    return number;
  return EscapedText(found->pw_name) + " (" + number + ")";
}

std::optional<uint64_t> LinkOwner(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return std::nullopt;
  return static_cast<uint64_t>(st.st_uid);
}

bool NamedByAnother(const struct stat& file, const struct stat& folder, std::string& why) {
  if (!S_ISREG(file.st_mode) || file.st_nlink <= 1) return false;
  // Only the folder's owner can have made a name there, and only the
  // file's owner may be the one: a sticky folder lets anyone make names.
  Ownership place = OwnershipOfStatus(folder);
  if (!place.othersMayWrite && place.owner == file.st_uid) return false;
  why = "a file of " + OwnerName(file.st_uid) + " with " + std::to_string(file.st_nlink) +
        " links, in a folder " +
        (place.othersMayWrite ? std::string("that others may write")
                              : "of " + OwnerName(place.owner)) +
        ": someone else may have made this name for it";
  return true;
}

bool NamedByAnother(const std::string& path, std::string& why) {
  struct stat file, folder;
  if (stat(path.c_str(), &file) != 0) return false;
  // The folder that holds the name the path leads to, behind any link.
  std::vector<char> resolved(PATH_MAX + 1);
  if (!realpath(path.c_str(), resolved.data())) return false;
  std::string real(resolved.data());
  size_t slash = real.rfind('/');
  std::string parent = slash == 0 ? "/" : real.substr(0, slash);
  if (stat(parent.c_str(), &folder) != 0) return false;
  return NamedByAnother(file, folder, why);
}

}  // namespace zn::hosted::os
