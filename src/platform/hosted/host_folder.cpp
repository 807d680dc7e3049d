/*
 * Leads from a DOS path to a host path: SplitDrive takes off the letter, PathComponents cuts up
 * the rest, and ResolveComponents walks the parts, going on from the entry that FindEntry gives
 * for each. Folders are looked up afresh each time, since nothing is kept between calls.
 */
#include "platform/hosted/host_folder.h"

#include "base/ascii.h"
#include "platform/hosted/host_os.h"

namespace zn::hosted {

std::string UpperCase(std::string s) { return ascii::ToUpper(s); }

bool FindEntry(const std::string& folder, const std::string& name, std::string& found) {
  std::vector<std::string> names;
  if (!os::ListFolder(folder, names)) {
    // A folder that may be searched but not listed: the name as it stands.
    std::string exact = os::Join(folder, name);
    if (!os::HasEntry(exact)) return false;
    found = exact;
    return true;
  }
  std::string wanted = UpperCase(name), best;
  bool any = false;
  for (const std::string& entry : names) {
    // Keeping the smallest match makes the choice independent of the listing's order: L (0x4C)
    // sorts before l (0x6C).
    if (UpperCase(entry) == wanted && (!any || entry < best)) {
      best = entry;
      any = true;
    }
  }
  if (!any) return false;
  found = os::Join(folder, best);
  return true;
}

bool SplitDrive(const std::string& dosPath, char& letter, std::string& rest) {
  if (dosPath.size() < 2 || dosPath[1] != ':' || !ascii::IsLetter(dosPath[0])) return false;
  letter = ascii::Upper(dosPath[0]);
  rest = dosPath.substr(2);
  return true;
}

std::vector<std::string> PathComponents(const std::string& rest) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : rest) {
    if (c == '\\' || c == '/') {
      // Empty parts are dropped, so "\INSTALL\\LOCAL.MIX" gives just INSTALL and LOCAL.MIX.
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part.push_back(c);
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

DosError ResolveBelow(const std::string& folder, const std::string& rest, std::string& host) {
  return ResolveComponents(folder, PathComponents(rest), host);
}

DosError ResolveComponents(const std::string& folder, const std::vector<std::string>& parts,
                           std::string& host) {
  std::string at = folder;
  for (size_t i = 0; i < parts.size(); ++i) {
    bool last = i + 1 == parts.size();
    std::string found;
    if (!FindEntry(at, parts[i], found)) {
      // `host` stays unset on PathNotFound; only a missing last part gets a place to be created.
      if (!last) return DosError::PathNotFound;
      host = os::Join(at, parts[i]);
      return DosError::FileNotFound;
    }
    if (!last && os::KindOf(found) != os::EntryKind::Folder) return DosError::PathNotFound;
    at = found;
  }
  // With no parts this is `folder` itself, and a last part may be a folder too, since its kind is
  // not tested.
  host = at;
  return DosError::None;
}

}  // namespace zn::hosted
