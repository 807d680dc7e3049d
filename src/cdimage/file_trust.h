// Who the program trusts with a file it did not name itself: the one test
// of the search for CD images and of the files beside the game's data file.
//
// A file is trusted when the user could have put it there: it belongs to
// the user, to root or to the game folder's owner, and it lies in a folder
// of one of them that nobody else may write (no group or world write bit),
// or else in a shared folder (one with the sticky bit) and belongs to the
// user. Both the folder the file is named in and the one it lies in behind
// any link must pass. Where the host tells no owners, every file is
// trusted.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "cdimage/host_files.h"

namespace zn::cdimage {

// What separates the folders of a host's path: on Windows either slash;
// elsewhere '/' alone, where a backslash is a character of a name like any
// other.
#ifdef _WIN32
inline constexpr char kSeparators[] = "/\\";
#else
inline constexpr char kSeparators[] = "/";
#endif

// The file's name without its folder, and its folder ("." for a bare name).
void SplitPath(const std::string& path, std::string& folder, std::string& name);

class FileTrust {
 public:
  FileTrust(const HostFiles& host, const std::string& gameFolder);

  // Whether the file at `path` may be used; `owner`: its owner as an opened
  // file tells it, else it is asked by the path. `why` says why not, in one
  // phrase that names the owner ("a file of nobody (65534) in a folder that
  // others may write").
  bool Admits(const std::string& path, std::optional<uint64_t> owner, std::string& why) const;

 private:
  bool Trusted(uint64_t owner) const { return owner == user_ || owner == 0 || owner == gameOwner_; }

  // A folder's absolute path and ownership and a user's name, each asked
  // once: a folder of many candidates is one folder.
  const std::string& Absolute(const std::string& folder) const;
  std::optional<Ownership> FolderOwnership(const std::string& folder) const;
  const std::string& NameOf(uint64_t owner) const;

  const HostFiles& host_;
  bool active_ = false;
  uint64_t user_ = 0;
  uint64_t gameOwner_ = 0;
  mutable std::map<std::string, std::string> absolute_;
  mutable std::map<std::string, std::optional<Ownership>> folders_;
  mutable std::map<uint64_t, std::string> names_;
};

}  // namespace zn::cdimage
