#include "platform/host/host_folder.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cctype>
#include <vector>

namespace zn::host {
namespace {

bool IsFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string UpperCase(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

bool FindEntry(const std::string& folder, const std::string& name, std::string& found) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) {
    // A folder that may be searched but not listed: the name as it stands.
    std::string exact = folder + "/" + name;
    struct stat st;
    if (lstat(exact.c_str(), &st) != 0) return false;
    found = exact;
    return true;
  }
  std::string wanted = UpperCase(name), best;
  bool any = false;
  while (dirent* e = readdir(dir)) {
    std::string entry = e->d_name;
    if (entry == "." || entry == "..") continue;
    if (UpperCase(entry) == wanted && (!any || entry < best)) {
      best = entry;
      any = true;
    }
  }
  closedir(dir);
  if (!any) return false;
  found = folder + "/" + best;
  return true;
}

bool SplitDrive(const std::string& dosPath, char& letter, std::string& rest) {
  if (dosPath.size() < 2 || dosPath[1] != ':' ||
      !std::isalpha(static_cast<unsigned char>(dosPath[0])))
    return false;
  letter = static_cast<char>(std::toupper(static_cast<unsigned char>(dosPath[0])));
  rest = dosPath.substr(2);
  return true;
}

std::vector<std::string> PathComponents(const std::string& rest) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : rest) {
    if (c == '\\' || c == '/') {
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
      if (!last) return DosError::PathNotFound;
      host = at + "/" + parts[i];
      return DosError::FileNotFound;
    }
    if (!last && !IsFolder(found)) return DosError::PathNotFound;
    at = found;
  }
  host = at;
  return DosError::None;
}

}  // namespace zn::host
