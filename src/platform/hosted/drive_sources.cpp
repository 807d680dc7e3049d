#include "platform/hosted/drive_sources.h"

#include <optional>

#include "base/ascii.h"
#include "cdimage/cd_images.h"
#include "platform/hosted/escaped_text.h"
#include "platform/hosted/host_cd_files.h"
#include "platform/hosted/host_os.h"

namespace zn::hosted {

const cdimage::CdPath kGameCdFile{"install", "local.mix"};
const char kGameFolder[] = ".";

std::shared_ptr<const cdimage::CdSource> DriveSources::Source(char letter) const {
  letter = ascii::Upper(letter);
  if (letter < 'A' || letter > 'Z') return nullptr;
  if (letter == 'C') return cdimage::OpenCd(HostCdFiles(), kGameFolder);
  std::vector<std::string> notes;
  std::shared_ptr<const cdimage::CdSource> source = Lookup(letter, notes);
  if (notes.empty()) {
    notes_.erase(letter);
  } else {
    notes_[letter] = std::move(notes);
  }
  return source;
}

std::shared_ptr<const cdimage::CdSource> DriveSources::Lookup(
    char letter, std::vector<std::string>& notes) const {
  const std::string variable = std::string("ZNPATCH_DRIVE_") + letter;
  std::optional<std::string> named = os::Environment(variable);
  // A CD named by the user that lacks the file is still the drive's.
  auto lacking = [&](const std::string& what, const cdimage::CdSource& cd) {
    std::string why = cdimage::WhyNotHeld(cd, kGameCdFile);
    if (!why.empty()) notes.push_back("znpatch: " + what + ": " + why);
  };
  // A CD named by the user is used whoever owns it; another user's is
  // said to be (root's, which every rule here trusts, is not).
  auto whose = [&](const std::string& what, const cdimage::CdSource& cd) {
    const cdimage::HostFiles& host = HostCdFiles();
    std::optional<uint64_t> user = host.RunningUser();
    std::optional<cdimage::Ownership> owned = host.OwnershipOf(cd.path());
    if (user && owned && owned->owner != *user && owned->owner != 0)
      notes.push_back("znpatch: " + what + " belongs to " + host.OwnerName(owned->owner) +
                      ", not to you: used, since you named it");
  };
  if (named && !named->empty()) {
    std::string why;
    std::shared_ptr<const cdimage::CdSource> cd = cdimage::OpenCd(HostCdFiles(), *named, &why);
    if (!cd) {
      notes.push_back("znpatch: " + variable + "=" + EscapedText(*named) + ": " + why);
    } else {
      whose(variable + "=" + EscapedText(*named), *cd);
      lacking(variable + "=" + EscapedText(*named), *cd);
    }
    return cd;
  }
  if (cdOption_) {
    whose("--cd " + EscapedText(cdOption_->path()), *cdOption_);
    lacking("--cd " + EscapedText(cdOption_->path()), *cdOption_);
    return cdOption_;
  }
  for (const std::string& place : system_->Places(letter)) {
    std::shared_ptr<const cdimage::CdSource> cd = cdimage::OpenCd(HostCdFiles(), place);
    if (cd && cd->Holds(kGameCdFile)) return cd;
  }
  cdimage::ImageSearch search = cdimage::FindImageHolding(HostCdFiles(), kGameFolder, kGameCdFile);
  notes = cdimage::SearchNotes(HostCdFiles(), search, letter);
  return std::move(search.source);
}

std::vector<std::string> DriveSources::Notes() const {
  std::vector<std::string> all;
  for (const auto& entry : notes_) all.insert(all.end(), entry.second.begin(), entry.second.end());
  return all;
}

std::shared_ptr<const cdimage::CdSource> DriveSources::SourceOf(char letter,
                                                                const std::string& rest) const {
  std::shared_ptr<const cdimage::CdSource> own = Source(letter);
  if (!cdOption_ || ascii::Upper(letter) != 'C' || !own) return own;
  // The first component of the path, without regard to case.
  size_t start = rest.find_first_not_of("\\/");
  if (start == std::string::npos) return own;
  size_t end = rest.find_first_of("\\/", start);
  std::string first = rest.substr(start, end == std::string::npos ? end : end - start);
  ascii::ToLower(first);
  if (first != kGameCdFile.front() || own->Holds(kGameCdFile)) return own;
  return cdOption_;
}

}  // namespace zn::hosted
