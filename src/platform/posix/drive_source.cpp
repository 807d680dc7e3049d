#include "platform/posix/drive_source.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace zn::posix {

const CdPath kGameCdFile{"install", "local.mix"};

namespace {

// The first mounted CD file system that holds the game CD's file.
std::unique_ptr<CdSource> FindMountedCd() {
  std::ifstream mounts("/proc/self/mounts");
  std::string line;
  while (std::getline(mounts, line)) {
    std::istringstream fields(line);
    std::string device, point, type;
    fields >> device >> point >> type;
    if (type != "iso9660" && type != "udf") continue;
    std::unique_ptr<CdSource> cd = CdSource::Open(point);
    if (cd && cd->Holds(kGameCdFile)) return cd;
  }
  return nullptr;
}

}  // namespace

std::shared_ptr<const CdSource> DriveSources::Source(char letter) const {
  letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  if (letter < 'A' || letter > 'Z') return nullptr;
  if (letter == 'C') return CdSource::Open(".");
  std::string variable = std::string("ZNPATCH_DRIVE_") + letter;
  const char* named = getenv(variable.c_str());
  if (named && *named) return CdSource::Open(named);
  if (cdOption_) return cdOption_;
  if (std::unique_ptr<CdSource> mounted = FindMountedCd()) return mounted;
  return FindImageHolding(".", kGameCdFile).source;
}

std::shared_ptr<const CdSource> DriveSources::SourceOf(char letter, const std::string& rest) const {
  std::shared_ptr<const CdSource> own = Source(letter);
  if (!cdOption_ || std::toupper(static_cast<unsigned char>(letter)) != 'C' || !own) return own;
  // The first component of the path, without regard to case.
  size_t start = rest.find_first_not_of("\\/");
  if (start == std::string::npos) return own;
  size_t end = rest.find_first_of("\\/", start);
  std::string first = rest.substr(start, end == std::string::npos ? end : end - start);
  for (char& c : first) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (first != kGameCdFile.front() || own->Holds(kGameCdFile)) return own;
  return cdOption_;
}

}  // namespace zn::posix
