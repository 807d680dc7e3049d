/*
 * Decides which CD a drive letter stands for, opening sources afresh on each request except the CD
 * given at the start. Source and Select share one lookup: Select stores the index of a CD that was
 * found, and later calls of Source look up that same index. Source also replaces or clears the
 * letter's stored reasons, which Notes gathers at the end. SourceOf puts the path's first
 * component on top of this, for drive C: alone.
 */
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
  // C: skips the lookup, so neither a variable nor a chosen index affects it, and it records no
  // notes.
  if (letter == 'C') return cdimage::OpenCd(HostCdFiles(), kGameFolder);
  std::vector<std::string> notes;
  auto selected = selected_.find(letter);
  bool named = false;
  std::shared_ptr<const cdimage::CdSource> source =
      Lookup(letter, selected == selected_.end() ? 0 : selected->second, named, notes);
  if (notes.empty()) {
    notes_.erase(letter);
  } else {
    notes_[letter] = std::move(notes);
  }
  return source;
}

DriveCd DriveSources::Select(char letter, uint8_t index) {
  letter = ascii::Upper(letter);
  if (letter < 'A' || letter > 'Z') return DriveCd::NoMore;
  // C: is the game folder, or for its install folder the CD given at the start.
  if (letter == 'C')
    return cdOption_ && SourceOf('C', kGameCdFile.front()) == cdOption_ ? DriveCd::Named
                                                                        : DriveCd::Inserted;
  bool named = false;
  std::vector<std::string> notes;  // a CD looked for, not the letter's: no reasons kept
  std::shared_ptr<const cdimage::CdSource> cd = Lookup(letter, index, named, notes);
  // Tested before `cd`, since a named CD that could not be opened is null but still rules out a
  // choice.
  if (named) return DriveCd::Named;
  if (!cd) {
    // Not even a first CD exists, so an older choice is dropped and the letter returns to index 0.
    // A failure at a higher index leaves the choice alone, so stepping past the last CD loses
    // nothing.
    if (index == 0) selected_.erase(letter);
    return DriveCd::NoMore;
  }
  selected_[letter] = index;
  return DriveCd::Found;
}

// Sets `named` only for the variable or the CD given at the start, so callers must pass it in as
// false.
std::shared_ptr<const cdimage::CdSource> DriveSources::Lookup(
    char letter, uint8_t index, bool& named, std::vector<std::string>& notes) const {
  const std::string variable = std::string("ZNPATCH_DRIVE_") + letter;
  std::optional<std::string> variableValue = os::Environment(variable);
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
    // Silent when either the user or the owner is unknown.
    if (user && owned && owned->owner != *user && owned->owner != 0)
      notes.push_back("znpatch: " + what + " belongs to " + host.OwnerName(owned->owner) +
                      ", not to you: used, since you named it");
  };
  // An empty variable counts as unset. Any other value ends the lookup here, even when it opens
  // nothing, so a mistyped path yields a null source with a note and not some other CD.
  if (variableValue && !variableValue->empty()) {
    named = true;
    std::string why;
    std::shared_ptr<const cdimage::CdSource> cd =
        cdimage::OpenCd(HostCdFiles(), *variableValue, &why);
    if (!cd) {
      notes.push_back("znpatch: " + variable + "=" + EscapedText(*variableValue) + ": " + why);
    } else {
      whose(variable + "=" + EscapedText(*variableValue), *cd);
      lacking(variable + "=" + EscapedText(*variableValue), *cd);
    }
    return cd;
  }
  if (cdOption_) {
    named = true;
    whose("--cd " + EscapedText(cdOption_->path()), *cdOption_);
    lacking("--cd " + EscapedText(cdOption_->path()), *cdOption_);
    return cdOption_;
  }
  // The CDs found: the system's that hold the file, then the images.
  size_t found = 0;
  for (const std::string& place : system_->Places(letter)) {
    std::shared_ptr<const cdimage::CdSource> cd = cdimage::OpenCd(HostCdFiles(), place);
    // Places that do not open or lack the file are not counted, so `index` numbers usable CDs
    // only.
    if (cd && cd->Holds(kGameCdFile) && found++ == index) return cd;
  }
  // Images continue the numbering after the system's CDs: with one of those, index 2 asks for
  // image 1. `found` cannot exceed `index` here, because reaching it returns inside the loop, so
  // the subtraction does not wrap.
  cdimage::ImageSearch search =
      cdimage::FindImageHolding(HostCdFiles(), kGameFolder, kGameCdFile, index - found);
  // Only the first index explains a failed search; at a higher one, finding nothing just means the
  // list has ended.
  if (index == 0) notes = cdimage::SearchNotes(HostCdFiles(), search, letter);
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
  // A path of nothing but separators names the root, which stays the game folder's.
  if (start == std::string::npos) return own;
  size_t end = rest.find_first_of("\\/", start);
  std::string first = rest.substr(start, end == std::string::npos ? end : end - start);
  ascii::ToLower(first);
  // The game folder's own file takes precedence over the CD given at the start.
  if (first != kGameCdFile.front() || own->Holds(kGameCdFile)) return own;
  return cdOption_;
}

}  // namespace zn::hosted
