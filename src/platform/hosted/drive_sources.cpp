/*
 * Picks the CD source for a drive letter by trying the candidates in a fixed order, and adds one
 * exception for C: on top of that lookup. `SourceOf` first asks `Source` and replaces its answer
 * only for the install folder.
 */
#include "platform/hosted/drive_sources.h"

#include <cctype>
#include <optional>

#include "platform/hosted/cd_images.h"
#include "platform/hosted/host_os.h"

namespace zn::hosted {

const CdPath kGameCdFile{"install", "local.mix"};

std::shared_ptr<const CdSource> DriveSources::Source(char letter) const {
  letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  if (letter < 'A' || letter > 'Z') return nullptr;
  if (letter == 'C') return OpenCd(".");
  std::optional<std::string> named = os::Environment(std::string("ZNPATCH_DRIVE_") + letter);
  if (named && !named->empty()) return OpenCd(*named);
  if (cdOption_) return cdOption_;
  for (const std::string& place : system_->Places(letter)) {
    std::shared_ptr<const CdSource> cd = OpenCd(place);
    // A CD without the game's file is passed over, and the next place is tried.
    if (cd && cd->Holds(kGameCdFile)) return cd;
  }
  ImageSearch search = FindImageHolding(".", kGameCdFile);
  // Replaced only when a lookup gets as far as the image search; one that ends earlier leaves the
  // previous list.
  skipped_ = std::move(search.skipped);
  return std::move(search.source);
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
  // Only the first component counts: with no local.mix in the game folder, "\INSTALL\OTHER.TXT"
  // goes to the CD too.
  if (first != kGameCdFile.front() || own->Holds(kGameCdFile)) return own;
  return cdOption_;
}

}  // namespace zn::hosted
