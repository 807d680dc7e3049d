// Owners and mode bits on POSIX.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "platform/hosted/host_owners.h"

namespace zn::hosted::os {

std::optional<Ownership> OwnershipOf(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return std::nullopt;
  Ownership o;
  o.owner = st.st_uid;
  o.othersMayWrite = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  o.sticky = (st.st_mode & S_ISVTX) != 0;
  return o;
}

std::optional<uint64_t> RunningUser() { return static_cast<uint64_t>(geteuid()); }

std::string OwnerName(uint64_t owner) {
  std::string number = std::to_string(owner);
  std::vector<char> buffer(16384);
  struct passwd entry, *found = nullptr;
  if (getpwuid_r(static_cast<uid_t>(owner), &entry, buffer.data(), buffer.size(), &found) != 0 ||
      !found || !found->pw_name || !*found->pw_name)
    return number;
  return std::string(found->pw_name) + " (" + number + ")";
}

}  // namespace zn::hosted::os
