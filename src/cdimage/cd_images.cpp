// CD sources over image files: the form is told by the name's extension
// and, for a file of no descriptor form, by its content; the descriptor's
// track file is found in the descriptor's folder by the game folder's name
// rule; the data track's file system is then read by our own ISO 9660
// reader. A folder is the hosted layer's folder source.
#include "cdimage/cd_images.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>

#include "cdimage/data_track.h"
#include "cdimage/disc_sheets.h"
#include "platform/hosted/escaped_text.h"
#include "platform/hosted/host_folder.h"
#include "platform/hosted/host_os.h"
#include "platform/hosted/host_owners.h"
#include "cdimage/iso9660.h"

namespace zn::hosted {
namespace {

// --- The image source ------------------------------------------------------

class ImageFile final : public CdFile {
 public:
  ImageFile(std::shared_ptr<const IsoVolume> volume, IsoEntry entry)
      : volume_(std::move(volume)), entry_(std::move(entry)) {}
  uint64_t size() const override { return entry_.size; }
  bool Read(uint64_t offset, uint8_t* out, size_t count) const override {
    if (offset > entry_.size || count > entry_.size - offset) return false;
    return volume_->ReadFile(entry_, offset, out, count) == TrackBlocks::Read::Done;
  }

 private:
  std::shared_ptr<const IsoVolume> volume_;  // which keeps the track open
  IsoEntry entry_;
};

// The data track's file, its blocks and its volume, owned together: the
// volume reads the blocks, which read the file.
struct OpenTrack {
  std::unique_ptr<os::ReadOnlyFile> file;
  std::unique_ptr<TrackBlocks> blocks;
  std::unique_ptr<IsoVolume> volume;
};

class ImageSource final : public CdSource {
 public:
  ImageSource(std::string path, std::shared_ptr<OpenTrack> track)
      : CdSource(Kind::Image, std::move(path)), track_(std::move(track)) {}

  CdOpen Open(const CdPath& relative, std::unique_ptr<CdFile>& file) const override {
    IsoEntry entry;
    switch (track_->volume->Find(relative, entry)) {
      case IsoLookup::Found: break;
      case IsoLookup::NotFound: return CdOpen::NotFound;
      case IsoLookup::Damaged: return CdOpen::Damaged;
    }
    if (entry.folder) return CdOpen::NotFound;
    // The volume lives as long as the track, which the file shares.
    std::shared_ptr<const IsoVolume> volume(track_, track_->volume.get());
    const bool tooLarge = entry.size > kMaxCdFileBytes;
    file = std::make_unique<ImageFile>(std::move(volume), std::move(entry));
    return tooLarge ? CdOpen::TooLarge : CdOpen::Opened;
  }

 private:
  std::shared_ptr<OpenTrack> track_;
};

// --- Forms -----------------------------------------------------------------

enum class Form { Bare, Cue, Toc, CloneCd, Alcohol, Nero };

std::string Extension(const std::string& name) {
  size_t dot = name.rfind('.');
  size_t slash = name.find_last_of("/\\");
  if (dot == std::string::npos || dot == 0 || (slash != std::string::npos && dot < slash + 2))
    return std::string();
  return UpperCase(name.substr(dot + 1));
}

// The file's name without its folder, and its folder.
void SplitPath(const std::string& path, std::string& folder, std::string& name) {
  size_t slash = path.find_last_of("/\\");
  folder = slash == std::string::npos ? "."
           : slash == 0               ? path.substr(0, 1)
                                      : path.substr(0, slash);
  name = slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string WithoutExtension(const std::string& name) {
  size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// The entry of `folder` named `base` + "." + `extension`, in any case.
bool Sibling(const std::string& folder, const std::string& base, const char* extension,
             std::string& found) {
  if (!FindEntry(folder, base + "." + extension, found)) return false;
  return os::KindOf(found) == os::EntryKind::File;
}

// What a sheet is called in messages.
const char* SheetWord(Form form) {
  switch (form) {
    case Form::Cue: return "cue sheet";
    case Form::Toc: return "TOC file";
    case Form::CloneCd: return "CloneCD sheet";
    case Form::Alcohol: return "Alcohol descriptor";
    case Form::Nero: return "Nero image";
    case Form::Bare: break;
  }
  return "image";
}

// Whether a file that an image is read from may be used: `path` as it was
// opened, `file` what that gave; `why` when not. No admission takes all.
using Admission =
    std::function<bool(const std::string& path, const os::ReadOnlyFile& file, std::string& why)>;

// Opens `path` as a regular file for reading, or says why not.
std::unique_ptr<os::ReadOnlyFile> OpenRegular(const std::string& path, std::string& why,
                                              const Admission& admit) {
  int error = 0;
  std::unique_ptr<os::ReadOnlyFile> file = os::ReadOnlyFile::Open(path, error);
  if (!file) {
    why = os::ErrorText(error);
  } else if (admit && !admit(path, *file, why)) {
    file.reset();
  }
  return file;
}

// Resolves a name a sheet gives below `folder`; a name that is no UTF-8
// (a sheet written on Windows, in its code page) is looked for as written
// and then read as Windows-1252.
bool ResolveNamed(const std::string& folder, const std::string& named,
                  const std::vector<std::string>& parts, std::string& host) {
  if (ResolveComponents(folder, parts, host) == DosError::None) return true;
  if (IsUtf8(named)) return false;
  std::vector<std::string> western;
  return ConfinedName(Windows1252Name(named), western) &&
         ResolveComponents(folder, western, host) == DosError::None;
}

// Opens the track file that a sheet in `folder` names, confined to that
// folder and found there by the game folder's name rule (so "ZN.BIN"
// reaches zn.bin on a file system that tells case apart).
std::unique_ptr<os::ReadOnlyFile> OpenNamedTrack(const std::string& folder,
                                                 const std::string& sheetName, Form form,
                                                 const std::string& named, std::string& why,
                                                 const Admission& admit) {
  const std::string word = SheetWord(form);
  std::vector<std::string> parts;
  if (!ConfinedName(named, parts)) {
    why = word + " names a file outside its folder: " + named;
    return nullptr;
  }
  std::string host;
  if (!ResolveNamed(folder, named, parts, host)) {
    why = word + " names a file that does not exist: " + named;
    return nullptr;
  }
  if (parts.size() == 1 && UpperCase(parts[0]) == UpperCase(sheetName)) {
    why = word + " names itself as its track: " + named;
    return nullptr;
  }
  std::string reason;
  std::unique_ptr<os::ReadOnlyFile> file = OpenRegular(host, reason, nullptr);
  if (!file) {
    why = word + " names a file that cannot be read: " + named + ": " + reason;
  } else if (admit && !admit(host, *file, reason)) {
    why = word + "'s track " + named + " is not trusted: " + reason;
    file.reset();
  }
  return file;
}

// --- Forms that are not read -----------------------------------------------

struct UnreadKind {
  const char* magic;
  size_t magicSize;
  const char* extension;  // in upper case
  const char* what;
  const char* todo;
};

constexpr UnreadKind kUnread[] = {
    {"MComprHD", 8, "CHD", "a CHD image",
     "\"chdman extractcd\" makes a cue sheet and its tracks of it; name the sheet"},
    {"ECM\0", 4, "ECM", "an ECM file", "\"unecm\" gives back the image it was made of; name that"},
    {"PK\x03\x04", 4, "ZIP", "a zip archive", "unpack it and name the image it holds"},
    {"7z\xBC\xAF\x27\x1C", 6, "7Z", "a 7z archive", "unpack it and name the image it holds"},
    {"Rar!\x1A\x07", 6, "RAR", "a RAR archive", "unpack it and name the image it holds"},
};

std::string UnreadText(const UnreadKind& kind, bool byName) {
  return std::string(kind.what) + (byName ? " by its name" : "") +
         ", a form that is not read: " + kind.todo;
}

// What a file holds that is a CD in a form that is not read, told by its
// first bytes; empty when it is none of them.
std::string UnreadFormOf(const ByteSource& file) {
  uint8_t head[8];
  if (!file.ReadAt(0, head, sizeof head)) return std::string();
  for (const UnreadKind& kind : kUnread) {
    if (std::memcmp(head, kind.magic, kind.magicSize) == 0) return UnreadText(kind, false);
  }
  return std::string();
}

// Likewise by a file's name, for the search, which opens no such file.
std::string UnreadFormByName(const std::string& name) {
  const std::string extension = Extension(name);
  for (const UnreadKind& kind : kUnread) {
    if (extension == kind.extension) return UnreadText(kind, true);
  }
  return std::string();
}

// The form of the file `name` in `folder`: by its extension, a sheet's
// partner found beside it; `sheet` then is the descriptor to read.
Form FormOf(const std::string& folder, const std::string& name, std::string& sheet) {
  const std::string extension = Extension(name), base = WithoutExtension(name);
  if (extension == "CUE" || extension == "INS") return Form::Cue;
  if (extension == "TOC") return Form::Toc;
  if (extension == "CCD") return Form::CloneCd;
  if (extension == "MDS") return Form::Alcohol;
  if (extension == "NRG") return Form::Nero;
  if ((extension == "IMG" || extension == "SUB") && Sibling(folder, base, "ccd", sheet))
    return Form::CloneCd;
  if (extension == "MDF" && Sibling(folder, base, "mds", sheet)) return Form::Alcohol;
  return Form::Bare;
}

// Reads the descriptor `sheet` of `form` into `track`.
bool ReadSheet(Form form, const os::ReadOnlyFile& sheet, const std::string& sheetName,
               DataTrack& track, std::string& why) {
  const std::string base = WithoutExtension(sheetName);
  switch (form) {
    case Form::Cue: return ReadCueSheet(sheet, track, why);
    case Form::Toc: return ReadTocFile(sheet, track, why);
    case Form::CloneCd: return ReadCcdSheet(sheet, base + ".img", track, why);
    case Form::Alcohol: return ReadMdsFile(sheet, base, track, why);
    case Form::Nero: return ReadNrgImage(sheet, track, why);
    case Form::Bare: break;
  }
  return false;
}

// The data track of the file at `path`: its descriptor read and its track
// file opened, or the file itself as a bare track.
std::shared_ptr<OpenTrack> OpenDataTrack(const std::string& path, std::string& why,
                                         const Admission& admit) {
  std::string folder, name;
  SplitPath(path, folder, name);
  std::string sheetPath = path;
  Form form = FormOf(folder, name, sheetPath);
  std::string sheetFolder, sheetName;
  SplitPath(sheetPath, sheetFolder, sheetName);

  auto track = std::make_shared<OpenTrack>();
  std::unique_ptr<os::ReadOnlyFile> opened = OpenRegular(path, why, admit);
  if (!opened) return nullptr;
  if (form == Form::Bare && LooksLikeNrg(*opened)) form = Form::Nero;

  DataTrack layout;
  if (form == Form::Bare) {
    if (!DetectBareTrack(*opened, layout)) {
      why = UnreadFormOf(*opened);
      if (why.empty()) why = "no CD file system in this file";
      return nullptr;
    }
    track->file = std::move(opened);
  } else {
    std::unique_ptr<os::ReadOnlyFile> sheet =
        sheetPath == path ? std::move(opened) : OpenRegular(sheetPath, why, admit);
    if (!sheet) {
      why = sheetName + ": " + why;
      return nullptr;
    }
    if (!ReadSheet(form, *sheet, sheetName, layout, why)) return nullptr;
    if (layout.file.empty()) {
      track->file = std::move(sheet);  // the track lies in the descriptor's file
    } else {
      // Relative to the sheet's folder as it was named, else to the folder
      // of the file it links to.
      track->file = OpenNamedTrack(sheetFolder, sheetName, form, layout.file, why, admit);
      std::string real = os::AbsolutePath(sheetPath), realFolder, realName;
      SplitPath(real, realFolder, realName);
      if (!track->file && !real.empty() && realFolder != os::AbsolutePath(sheetFolder)) {
        std::string again;
        track->file = OpenNamedTrack(realFolder, realName, form, layout.file, again, admit);
      }
      if (!track->file) return nullptr;
    }
  }
  if (!ValidTrack(layout)) {
    why = std::string("damaged ") + SheetWord(form) + ": no sector size it could have";
    return nullptr;
  }
  track->blocks = std::make_unique<TrackBlocks>(layout, *track->file);
  track->volume = IsoVolume::Open(*track->blocks, why);
  if (!track->volume) {
    // A file system that counts its blocks from the disc's start (a later
    // session's, a data track behind audio tracks): from where the track
    // says it lies.
    std::string again;
    layout.firstBlock = RecordedFirstBlock(*track->blocks, layout, *track->file);
    if (layout.firstBlock > 0) {
      auto moved = std::make_unique<TrackBlocks>(layout, *track->file);
      if ((track->volume = IsoVolume::Open(*moved, again))) track->blocks = std::move(moved);
    }
  }
  if (!track->volume) {
    if (form != Form::Bare) why = std::string(SheetWord(form)) + "'s track: " + why;
    return nullptr;
  }
  return track;
}

// --- The search ------------------------------------------------------------

// Who the search trusts: the user, root and the game folder's owner, for
// files in folders that nobody else may write (see cd_images.h).
class SearchTrust {
 public:
  explicit SearchTrust(const std::string& gameFolder) {
    std::optional<uint64_t> user = os::RunningUser();
    std::optional<os::Ownership> game = os::OwnershipOf(gameFolder);
    active_ = user.has_value();
    user_ = user.value_or(0);
    gameOwner_ = game ? game->owner : user_;
  }

  // Whether the file at `path` may be used; `owner`: its owner as the
  // opened file tells it, else it is asked by the path.
  bool Admits(const std::string& path, std::optional<uint64_t> owner, std::string& why) const {
    if (!active_) return true;
    std::string folder, name;
    SplitPath(path, folder, name);
    bool shared = false;
    // The folder it is named in, and the one it lies in behind any link.
    for (const std::string& f : {Absolute(folder), os::ParentFolder(os::AbsolutePath(path))}) {
      std::optional<os::Ownership> o = FolderOwnership(f);
      if (!o) {
        why = "its folder cannot be looked at";
        return false;
      }
      if (!Trusted(o->owner)) {
        why = "it lies in a folder of " + NameOf(o->owner);
        return false;
      }
      if (o->othersMayWrite && !o->sticky) {
        why = "it lies in a folder that others may write";
        return false;
      }
      shared = shared || o->othersMayWrite;
    }
    if (!owner) {
      std::optional<os::Ownership> o = os::OwnershipOf(path);
      if (!o) {
        why = "it cannot be looked at";
        return false;
      }
      owner = o->owner;
    }
    if (shared && *owner != user_) {
      why = "a file of " + NameOf(*owner) + " in a folder that others may write";
      return false;
    }
    if (!Trusted(*owner)) {
      why = "a file of " + NameOf(*owner) +
            ", who is neither this user nor root nor the game folder's owner";
      return false;
    }
    return true;
  }

  // The same rule for every file an image found by the search is read from.
  Admission ForFiles() const {
    return [this](const std::string& path, const os::ReadOnlyFile& file, std::string& why) {
      return Admits(path, file.owner(), why);
    };
  }

 private:
  bool Trusted(uint64_t owner) const { return owner == user_ || owner == 0 || owner == gameOwner_; }

  // A folder's absolute path and ownership and a user's name, each asked
  // once a search: a folder of many candidates is one folder.
  const std::string& Absolute(const std::string& folder) const {
    auto it = absolute_.find(folder);
    if (it == absolute_.end()) it = absolute_.emplace(folder, os::AbsolutePath(folder)).first;
    return it->second;
  }
  std::optional<os::Ownership> FolderOwnership(const std::string& folder) const {
    if (folder.empty()) return std::nullopt;
    auto it = folders_.find(folder);
    if (it == folders_.end()) it = folders_.emplace(folder, os::OwnershipOf(folder)).first;
    return it->second;
  }
  const std::string& NameOf(uint64_t owner) const {
    auto it = names_.find(owner);
    if (it == names_.end()) it = names_.emplace(owner, os::OwnerName(owner)).first;
    return it->second;
  }

  bool active_ = false;
  uint64_t user_ = 0;
  uint64_t gameOwner_ = 0;
  mutable std::map<std::string, std::string> absolute_;
  mutable std::map<std::string, std::optional<os::Ownership>> folders_;
  mutable std::map<uint64_t, std::string> names_;
};

struct Candidate {
  int rank;  // 0: a descriptor sheet, 1: an image, 2: a raw track
  std::string name;
  std::string path;
};

constexpr uint64_t kMaxSheet = kMaxSheetBytes;
constexpr uint64_t kMinImage = 17 * kBlockSize;

// The rank of a file name's extension, or -1 when it is no image's.
int ExtensionRank(const std::string& name) {
  struct Rank {
    const char* extension;
    int rank;
  };
  // .gog: the raw track that digital re-releases ship beside their .ins sheet.
  static constexpr Rank kRanks[] = {
      {"CUE", 0}, {"INS", 0}, {"TOC", 0}, {"CCD", 0}, {"MDS", 0}, {"ISO", 1},
      {"NRG", 1}, {"BIN", 2}, {"IMG", 2}, {"MDF", 2}, {"GOG", 2},
  };
  const std::string extension = Extension(name);
  for (const Rank& r : kRanks) {
    if (extension == r.extension) return r.rank;
  }
  return -1;
}

// The candidates of one folder, in the order they are tried; the files of
// an image's or an unread form's name that are passed over go to `passed`.
std::vector<Candidate> CandidatesIn(const std::string& folder, const SearchTrust& trust,
                                    std::vector<PassedOver>& passed) {
  std::vector<Candidate> candidates;
  std::vector<std::string> names;
  if (!os::ListFolder(folder, names)) return candidates;
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    int rank = ExtensionRank(name);
    std::string unread = rank < 0 ? UnreadFormByName(name) : std::string();
    if (rank < 0 && unread.empty()) continue;
    std::string path = os::Join(folder, name);
    std::optional<uint64_t> size = os::RegularFileSize(path);
    if (!size) continue;
    std::string why;
    if (!trust.Admits(path, std::nullopt, why)) {
      passed.push_back(PassedOver{path, why});
      continue;
    }
    if (!unread.empty()) {
      passed.push_back(PassedOver{path, unread});
      continue;
    }
    bool fits = rank == 0 ? *size > 0 && *size <= kMaxSheet : *size >= kMinImage;
    if (fits && os::Readable(path)) candidates.push_back(Candidate{rank, name, path});
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.rank < b.rank; });
  return candidates;
}

// "a b c", of at most kMaxImageOpens names, and "and N more".
std::string NamesOf(const std::vector<std::string>& names) {
  std::string text;
  size_t shown = std::min<size_t>(names.size(), kMaxImageOpens);
  for (size_t i = 0; i < shown; ++i) text += " " + names[i];
  if (names.size() > shown) text += " and " + std::to_string(names.size() - shown) + " more";
  return text;
}

}  // namespace

std::unique_ptr<CdSource> OpenCd(const std::string& path, std::string* why) {
  std::string reason;
  std::unique_ptr<CdSource> source;
  switch (os::KindOf(path)) {
    case os::EntryKind::Folder:
      // A folder that may be searched: one that may not be listed still
      // gives the names it holds in the case they are asked in.
      if (!os::Searchable(path, reason)) break;
      source = FolderSource(path);
      break;
    case os::EntryKind::File:
      if (std::shared_ptr<OpenTrack> track = OpenDataTrack(path, reason, nullptr))
        source = std::make_unique<ImageSource>(path, std::move(track));
      break;
    case os::EntryKind::Missing: reason = os::ErrorText(ENOENT); break;
    case os::EntryKind::Other: reason = "neither a folder nor a CD image"; break;
  }
  if (!source && why) *why = reason;
  return source;
}

ImageSearch FindImageHolding(const std::string& gameFolder, const CdPath& relative) {
  ImageSearch search;
  std::string game = os::AbsolutePath(gameFolder);
  if (game.empty()) return search;
  search.folders.push_back(game);
  std::string parent = os::ParentFolder(game);
  if (parent != game) search.folders.push_back(parent);
  const SearchTrust trust(game);
  const Admission admit = trust.ForFiles();
  for (const std::string& folder : search.folders) {
    for (Candidate& c : CandidatesIn(folder, trust, search.passed)) {
      if (static_cast<int>(search.opened.size()) >= kMaxImageOpens) {
        search.skipped.push_back(c.path);
        continue;
      }
      search.opened.push_back(c.path);
      std::string why;
      std::shared_ptr<OpenTrack> track = OpenDataTrack(c.path, why, admit);
      if (track) {
        auto source = std::make_unique<ImageSource>(c.path, std::move(track));
        why = WhyNotHeld(*source, relative);
        if (why.empty()) {
          search.source = std::move(source);
          search.skipped.clear();
          search.passed.clear();
          return search;
        }
      }
      search.passed.push_back(PassedOver{c.path, why});
    }
  }
  return search;
}

std::vector<std::string> SearchNotes(const ImageSearch& search, char drive) {
  std::vector<std::string> notes;
  if (search.source) return notes;
  const size_t shown = std::min<size_t>(search.passed.size(), kMaxImageOpens);
  for (size_t i = 0; i < shown; ++i) {
    notes.push_back("znpatch: the search for the CD image passed over " + search.passed[i].path +
                    ": " + search.passed[i].why);
  }
  if (search.passed.size() > shown) {
    const size_t more = search.passed.size() - shown;
    notes.push_back("znpatch: the search for the CD image passed over " + std::to_string(more) +
                    (more == 1 ? " more file" : " more files"));
  }
  if (!search.skipped.empty()) {
    notes.push_back("znpatch: the search for the CD image stopped after " +
                    std::to_string(kMaxImageOpens) +
                    " files; not tried:" + NamesOf(search.skipped));
  }
  if (notes.empty()) {
    std::string where;
    for (const std::string& folder : search.folders)
      where += (where.empty() ? " " : " or ") + folder;
    notes.push_back(std::string("znpatch: no CD for drive ") + drive + ": no CD image lies in" +
                    (where.empty() ? " the game folder" : where));
  }
  return notes;
}

}  // namespace zn::hosted
