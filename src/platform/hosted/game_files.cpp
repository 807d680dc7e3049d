#include "platform/hosted/game_files.h"

#include <algorithm>
#include <vector>

#include "cdimage/file_trust.h"
#include "platform/hosted/end_notes.h"
#include "platform/hosted/escaped_text.h"
#include "platform/hosted/file_notes.h"
#include "platform/hosted/host_cd_files.h"
#include "platform/hosted/host_folder.h"
#include "platform/hosted/host_os.h"
#include "platform/hosted/host_owners.h"

namespace zn::hosted {
namespace {

std::string NameOf(const std::string& host) { return host.substr(host.find_last_of("/\\") + 1); }

// How far the entry `host` may be trusted, and why not. A symbolic link
// counts as its owner's when it is no one's the link may be followed for
// (the open refuses it then): the user's, root's, or its file's owner's.
FileStanding Judge(const cdimage::FileTrust& trust, const std::string& host, std::string& why) {
  if (os::NamedByAnother(host, why)) return FileStanding::Refused;
  if (!trust.Admits(host, std::nullopt, why)) return FileStanding::Foreign;
  std::optional<uint64_t> link = os::LinkOwner(host);
  std::optional<cdimage::Ownership> target = os::OwnershipOf(host);
  if (link && *link != 0 && *link != os::RunningUser() && (!target || target->owner != *link)) {
    why = "a symbolic link of " + os::OwnerName(*link) + " to a file of another";
    return FileStanding::Foreign;
  }
  return FileStanding::Trusted;
}

}  // namespace

std::string PassedOverLine(const std::string& host, const std::string& why) {
  return FileNoteLine(FileNote::PassedOver, EscapedText(NameOf(host)), 0, why);
}

GameEntry FindGameEntry(const std::string& folder, const std::string& name) {
  GameEntry entry;
  std::vector<std::string> names, same;
  if (os::ListFolder(folder, names)) {
    const std::string wanted = UpperCase(name);
    for (const std::string& n : names) {
      if (UpperCase(n) == wanted) same.push_back(n);
    }
    std::sort(same.begin(), same.end());
  } else if (os::HasEntry(os::Join(folder, name))) {
    // A folder that may be searched but not listed: the name as it stands.
    same.push_back(name);
  }
  entry.host = os::Join(folder, same.empty() ? name : same.front());
  entry.exists = !same.empty();
  if (same.empty()) return entry;
  const cdimage::FileTrust trust(HostCdFiles(), folder);
  if (same.size() == 1) {
    entry.standing = Judge(trust, entry.host, entry.why);
    if (entry.standing == FileStanding::Refused)
      NoteAfterEnd(PassedOverLine(entry.host, entry.why));
    return entry;
  }
  // Names that differ only in case: the first trusted one, the others
  // that are not trusted passed over.
  bool chosen = false;
  for (const std::string& n : same) {
    std::string host = os::Join(folder, n), why;
    if (Judge(trust, host, why) != FileStanding::Trusted) {
      NoteAfterEnd(PassedOverLine(host, why));
      if (entry.why.empty()) entry.why = why;
    } else if (!chosen) {
      chosen = true;
      entry.host = host;
    }
  }
  if (chosen) {
    entry.why.clear();
  } else {
    entry.standing = FileStanding::Refused;
  }
  return entry;
}

}  // namespace zn::hosted
