// CD sources over image files: the form is told by the name's extension
// and, for a file of no descriptor form, by its content; the descriptor's
// track file is found in the descriptor's folder by the game folder's name
// rule; the data track's file system is then read by our own ISO 9660
// reader. A folder is the hosted layer's folder source.
#include "platform/hosted/cd_images.h"

#include <algorithm>
#include <cerrno>

#include "platform/hosted/data_track.h"
#include "platform/hosted/disc_sheets.h"
#include "platform/hosted/host_folder.h"
#include "platform/hosted/host_os.h"
#include "platform/hosted/iso9660.h"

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
    file = std::make_unique<ImageFile>(std::move(volume), std::move(entry));
    return CdOpen::Opened;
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

// Opens `path` as a regular file for reading, or says why not.
std::unique_ptr<os::ReadOnlyFile> OpenRegular(const std::string& path, std::string& why) {
  int error = 0;
  std::unique_ptr<os::ReadOnlyFile> file = os::ReadOnlyFile::Open(path, error);
  if (!file) why = os::ErrorText(error);
  return file;
}

// Opens the track file that a sheet in `folder` names, confined to that
// folder and found there by the game folder's name rule (so "ZN.BIN"
// reaches zn.bin on a file system that tells case apart).
std::unique_ptr<os::ReadOnlyFile> OpenNamedTrack(const std::string& folder,
                                                 const std::string& sheetName, Form form,
                                                 const std::string& named, std::string& why) {
  const std::string word = SheetWord(form);
  std::vector<std::string> parts;
  if (!ConfinedName(named, parts)) {
    why = word + " names a file outside its folder: " + named;
    return nullptr;
  }
  std::string host;
  if (ResolveComponents(folder, parts, host) != DosError::None) {
    why = word + " names a file that does not exist: " + named;
    return nullptr;
  }
  if (parts.size() == 1 && UpperCase(parts[0]) == UpperCase(sheetName)) {
    why = word + " names itself as its track: " + named;
    return nullptr;
  }
  std::string reason;
  std::unique_ptr<os::ReadOnlyFile> file = OpenRegular(host, reason);
  if (!file) why = word + " names a file that cannot be read: " + named + ": " + reason;
  return file;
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
std::shared_ptr<OpenTrack> OpenDataTrack(const std::string& path, std::string& why) {
  std::string folder, name;
  SplitPath(path, folder, name);
  std::string sheetPath = path;
  Form form = FormOf(folder, name, sheetPath);
  std::string sheetFolder, sheetName;
  SplitPath(sheetPath, sheetFolder, sheetName);

  auto track = std::make_shared<OpenTrack>();
  std::unique_ptr<os::ReadOnlyFile> opened = OpenRegular(path, why);
  if (!opened) return nullptr;
  if (form == Form::Bare && LooksLikeNrg(*opened)) form = Form::Nero;

  DataTrack layout;
  if (form == Form::Bare) {
    if (!DetectBareTrack(*opened, layout)) {
      why = "no CD file system in this file";
      return nullptr;
    }
    track->file = std::move(opened);
  } else {
    std::unique_ptr<os::ReadOnlyFile> sheet =
        sheetPath == path ? std::move(opened) : OpenRegular(sheetPath, why);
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
      track->file = OpenNamedTrack(sheetFolder, sheetName, form, layout.file, why);
      std::string real = os::AbsolutePath(sheetPath), realFolder, realName;
      SplitPath(real, realFolder, realName);
      if (!track->file && !real.empty() && realFolder != os::AbsolutePath(sheetFolder)) {
        std::string again;
        track->file = OpenNamedTrack(realFolder, realName, form, layout.file, again);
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

// The candidates of one folder, in the order they are tried.
std::vector<Candidate> CandidatesIn(const std::string& folder) {
  std::vector<Candidate> candidates;
  std::vector<std::string> names;
  if (!os::ListFolder(folder, names)) return candidates;
  for (const std::string& name : names) {
    int rank = ExtensionRank(name);
    if (rank < 0) continue;
    std::string path = os::Join(folder, name);
    std::optional<uint64_t> size = os::RegularFileSize(path);
    if (!size) continue;
    bool fits = rank == 0 ? *size > 0 && *size <= kMaxSheet : *size >= kMinImage;
    if (fits && os::Readable(path)) candidates.push_back(Candidate{rank, name, path});
  }
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    return a.rank != b.rank ? a.rank < b.rank : a.name < b.name;
  });
  return candidates;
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
      if (std::shared_ptr<OpenTrack> track = OpenDataTrack(path, reason))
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
  std::vector<std::string> folders{game};
  std::string parent = os::ParentFolder(game);
  if (parent != game) folders.push_back(parent);
  for (const std::string& folder : folders) {
    for (Candidate& c : CandidatesIn(folder)) {
      if (static_cast<int>(search.opened.size()) >= kMaxImageOpens) {
        search.skipped.push_back(c.path);
        continue;
      }
      search.opened.push_back(c.path);
      std::unique_ptr<CdSource> source = OpenCd(c.path);
      if (source && source->kind() == CdSource::Kind::Image && source->Holds(relative)) {
        search.source = std::move(source);
        search.skipped.clear();
        return search;
      }
    }
  }
  return search;
}

}  // namespace zn::hosted
