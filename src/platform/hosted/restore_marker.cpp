#include "platform/hosted/restore_marker.h"

#include <cstdio>
#include <optional>

#include "platform/hosted/host_folder.h"

namespace zn::hosted {

const char kIncompleteNote[] =
    "znpatch: local.mix is incomplete: a restore was cut off while it wrote the file; "
    "restore it from the CD again (2 at the menu).";

namespace {

// Where the markers lie: a variable that names a folder, and the folders
// below it; the first that is set to an absolute path decides.
struct StatePlace {
  const char* variable;
  const char* below[3];
};
#ifdef _WIN32
constexpr StatePlace kStatePlaces[] = {{"LOCALAPPDATA", {"znpatch"}}};
#else
constexpr StatePlace kStatePlaces[] = {{"XDG_STATE_HOME", {"znpatch"}},
                                       {"HOME", {".local", "state", "znpatch"}}};
#endif

// The marker folder's base (which must be there) and its folders below.
struct MarkerFolder {
  std::string base;
  std::vector<std::string> below;
};

std::optional<MarkerFolder> Markers() {
  for (const StatePlace& place : kStatePlaces) {
    std::optional<std::string> value = os::Environment(place.variable);
    if (!value || !os::IsAbsolute(*value)) continue;
    MarkerFolder folder{*value, {}};
    for (const char* name : place.below) {
      if (name) folder.below.push_back(name);
    }
    return folder;
  }
  return std::nullopt;
}

std::string MarkerName(const os::FileIdentity& identity) {
  char name[64];
  std::snprintf(name, sizeof name, "incomplete-%llx-%llx",
                static_cast<unsigned long long>(identity.volume),
                static_cast<unsigned long long>(identity.index));
  return name;
}

// The marker's path for `identity`, its folders made when `make`; empty
// when there is no state folder (or it cannot be made).
std::string MarkerPath(const os::FileIdentity& identity, bool make) {
  std::optional<MarkerFolder> folder = Markers();
  if (!folder || os::KindOf(folder->base) != os::EntryKind::Folder) return std::string();
  std::string path = folder->base;
  for (const std::string& name : folder->below) {
    path = os::Join(path, name);
    if (make && !os::MakeFolder(path)) return std::string();
  }
  return os::Join(path, MarkerName(identity));
}

}  // namespace

InPlaceMarker::InPlaceMarker(const os::FileIdentity& identity, const std::string& file)
    : path_(MarkerPath(identity, true)) {
  if (!path_.empty() && !os::WriteNewFile(path_, file)) path_.clear();
}

void InPlaceMarker::Done() {
  if (!path_.empty()) os::RemoveFile(path_);
  path_.clear();
}

void ClearMarker(const os::FileIdentity& identity) {
  std::string path = MarkerPath(identity, false);
  if (!path.empty() && os::HasEntry(path)) os::RemoveFile(path);
}

bool IncompleteRestore(const std::string& path) {
  std::optional<os::FileIdentity> identity = os::IdentityOf(path);
  if (!identity) return false;
  std::string marker = MarkerPath(*identity, false);
  return !marker.empty() && os::HasEntry(marker);
}

bool DataFileIncomplete() {
  std::string host;
  return ResolveBelow(".", "local.mix", host) == DosError::None && IncompleteRestore(host);
}

}  // namespace zn::hosted
