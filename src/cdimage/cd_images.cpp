// CD sources over image files: the form is told by the name's extension
// and, for a file of no descriptor form, by its content; the descriptor's
// track file is found in the descriptor's folder by the game folder's name
// rule; the data track's file system is then read by our own ISO 9660
// reader. A folder is a folder source (cd_source.h). Everything of the
// host's file system is asked of the host given (host_files.h).
#include "cdimage/cd_images.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>

#include "base/ascii.h"
#include "base/utf8.h"
#include "cdimage/data_track.h"
#include "cdimage/disc_sheets.h"
#include "cdimage/file_trust.h"
#include "cdimage/host_files.h"
#include "cdimage/iso9660.h"

namespace zn::cdimage {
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
  std::string path;  // of the file the track is read from
  std::unique_ptr<HostFile> file;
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

enum class ImageFormat { Bare, Cue, Toc, CloneCd, Alcohol, Nero };

std::string Extension(const std::string& name) {
  size_t dot = name.rfind('.');
  size_t slash = name.find_last_of(kSeparators);
  if (dot == std::string::npos || dot == 0 || (slash != std::string::npos && dot < slash + 2))
    return std::string();
  std::string extension = name.substr(dot + 1);
  return ascii::ToUpper(extension);
}

std::string WithoutExtension(const std::string& name) {
  size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// The entry of `folder` named `base` + "." + `extension`, in any case.
bool Sibling(const HostFiles& host, const std::string& folder, const std::string& base,
             const char* extension, std::string& found) {
  if (!host.FindEntry(folder, base + "." + extension, found)) return false;
  return host.KindOf(found) == EntryKind::File;
}

// What a sheet is called in messages.
const char* SheetWord(ImageFormat format) {
  switch (format) {
    case ImageFormat::Cue: return "cue sheet";
    case ImageFormat::Toc: return "TOC file";
    case ImageFormat::CloneCd: return "CloneCD sheet";
    case ImageFormat::Alcohol: return "Alcohol descriptor";
    case ImageFormat::Nero: return "Nero image";
    case ImageFormat::Bare: break;
  }
  return "image";
}

// Whether a file that an image is read from may be used: `path` as it was
// opened, `file` what that gave; `why` when not. No admission takes all.
using Admission =
    std::function<bool(const std::string& path, const HostFile& file, std::string& why)>;

// Opens `path` as a regular file for reading, or says why not.
std::unique_ptr<HostFile> OpenRegular(const HostFiles& host, const std::string& path,
                                      std::string& why, const Admission& admit) {
  OpenFailure failure;
  std::unique_ptr<HostFile> file = host.OpenRegular(path, failure);
  if (!file) {
    why = failure.text;
  } else if (admit && !admit(path, *file, why)) {
    file.reset();
  }
  return file;
}

// Resolves a name a sheet gives below `folder`; a name that is no UTF-8
// (a sheet written on Windows, in its code page) is looked for as written
// and then read as Windows-1252.
bool ResolveNamed(const HostFiles& host, const std::string& folder, const std::string& named,
                  const std::vector<std::string>& parts, std::string& found) {
  if (host.Resolve(folder, parts, found)) return true;
  if (utf8::IsWellFormed(named.data(), named.size())) return false;
  std::vector<std::string> western;
  return ConfinedName(Windows1252Name(named), western) && host.Resolve(folder, western, found);
}

// Opens the track file that a sheet in `folder` names, confined to that
// folder and found there by the game folder's name rule (so "ZN.BIN"
// reaches zn.bin on a file system that tells case apart).
std::unique_ptr<HostFile> OpenNamedTrack(const HostFiles& host, const std::string& folder,
                                         const std::string& sheetName, ImageFormat format,
                                         const std::string& named, std::string& why,
                                         const Admission& admit, std::string& path) {
  const std::string word = SheetWord(format), shown = host.Shown(named);
  std::vector<std::string> parts;
  if (!ConfinedName(named, parts)) {
    why = word + " names a file outside its folder: " + shown;
    return nullptr;
  }
  std::string found;
  if (!ResolveNamed(host, folder, named, parts, found)) {
    why = word + " names a file that does not exist: " + shown;
    return nullptr;
  }
  if (parts.size() == 1 && ascii::EqualFolded(parts[0], sheetName)) {
    why = word + " names itself as its track: " + shown;
    return nullptr;
  }
  std::string reason;
  std::unique_ptr<HostFile> file = OpenRegular(host, found, reason, nullptr);
  if (!file) {
    why = word + " names a file that cannot be read: " + shown + ": " + reason;
  } else if (admit && !admit(found, *file, reason)) {
    why = word + "'s track " + shown + " is not trusted: " + reason;
    file.reset();
  }
  if (file) path = found;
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

// The format of the file `name` in `folder`: by its extension, a sheet's
// partner found beside it; `sheet` then is the descriptor to read.
ImageFormat FormatOf(const HostFiles& host, const std::string& folder, const std::string& name,
                     std::string& sheet) {
  const std::string extension = Extension(name), base = WithoutExtension(name);
  if (extension == "CUE" || extension == "INS") return ImageFormat::Cue;
  if (extension == "TOC") return ImageFormat::Toc;
  if (extension == "CCD") return ImageFormat::CloneCd;
  if (extension == "MDS") return ImageFormat::Alcohol;
  if (extension == "NRG") return ImageFormat::Nero;
  if ((extension == "IMG" || extension == "SUB") && Sibling(host, folder, base, "ccd", sheet))
    return ImageFormat::CloneCd;
  if (extension == "MDF" && Sibling(host, folder, base, "mds", sheet)) return ImageFormat::Alcohol;
  return ImageFormat::Bare;
}

// Reads the descriptor `sheet` of `format` into `track`.
bool ReadSheet(ImageFormat format, const ByteSource& sheet, const std::string& sheetName,
               DataTrack& track, std::string& why) {
  const std::string base = WithoutExtension(sheetName);
  switch (format) {
    case ImageFormat::Cue: return ReadCueSheet(sheet, track, why);
    case ImageFormat::Toc: return ReadTocFile(sheet, track, why);
    case ImageFormat::CloneCd: return ReadCcdSheet(sheet, base + ".img", track, why);
    case ImageFormat::Alcohol: return ReadMdsFile(sheet, base, track, why);
    case ImageFormat::Nero: return ReadNrgImage(sheet, track, why);
    case ImageFormat::Bare: break;
  }
  return false;
}

// The file an image is read from, as it is opened: where it lies, what it
// is, and who may be trusted with it.
struct ImageOpen {
  const HostFiles& host;
  const Admission& admit;
  std::string path;       // the file named
  std::string sheetPath;  // the descriptor to read (the file named, or its partner)
  ImageFormat format;
  std::string trackPath = {};  // the file the track is read from, once it is open
};

// The track file that the sheet at `open.sheetPath` names: relative to the
// sheet's folder as it was named, else to the folder of the file it links to.
std::unique_ptr<HostFile> OpenSheetTrack(ImageOpen& open, const std::string& named,
                                         std::string& why) {
  std::string sheetFolder, sheetName;
  SplitPath(open.sheetPath, sheetFolder, sheetName);
  std::unique_ptr<HostFile> file = OpenNamedTrack(open.host, sheetFolder, sheetName, open.format,
                                                  named, why, open.admit, open.trackPath);
  std::string real = open.host.AbsolutePath(open.sheetPath), realFolder, realName;
  SplitPath(real, realFolder, realName);
  if (!file && !real.empty() && realFolder != open.host.AbsolutePath(sheetFolder)) {
    std::string again;
    file = OpenNamedTrack(open.host, realFolder, realName, open.format, named, again, open.admit,
                          open.trackPath);
  }
  return file;
}

// The track's file and its layout: the file itself as a bare track, or its
// descriptor read and the track file it names opened; `opened` is the file
// named, open.
std::unique_ptr<HostFile> OpenTrackFile(ImageOpen& open, std::unique_ptr<HostFile> opened,
                                        DataTrack& layout, std::string& why) {
  if (open.format == ImageFormat::Bare && LooksLikeNrg(*opened)) open.format = ImageFormat::Nero;
  if (open.format == ImageFormat::Bare) {
    open.trackPath = open.path;
    if (DetectBareTrack(*opened, layout)) return opened;
    why = UnreadFormOf(*opened);
    if (why.empty()) why = "no CD file system in this file";
    return nullptr;
  }
  std::string sheetFolder, sheetName;
  SplitPath(open.sheetPath, sheetFolder, sheetName);
  std::unique_ptr<HostFile> sheet = open.sheetPath == open.path
                                        ? std::move(opened)
                                        : OpenRegular(open.host, open.sheetPath, why, open.admit);
  if (!sheet) {
    why = open.host.Shown(sheetName) + ": " + why;
    return nullptr;
  }
  if (!ReadSheet(open.format, *sheet, sheetName, layout, why)) {
    why = open.host.Shown(why);  // what it found in the sheet, its names among it
    return nullptr;
  }
  open.trackPath = open.sheetPath;
  if (layout.file.empty()) return sheet;  // the track lies in the descriptor's file
  return OpenSheetTrack(open, layout.file, why);
}

// The track's blocks and volume: where the layout puts them, else, for a
// file system that counts its blocks from the disc's start (a later
// session's, a data track behind audio tracks), from where the track says
// it lies.
bool OpenVolume(OpenTrack& track, DataTrack layout, std::string& why) {
  track.blocks = std::make_unique<TrackBlocks>(layout, *track.file);
  track.volume = IsoVolume::Open(*track.blocks, why);
  if (track.volume) return true;
  std::string again;
  layout.firstBlock = RecordedFirstBlock(*track.blocks, layout, *track.file);
  if (layout.firstBlock == 0) return false;
  auto moved = std::make_unique<TrackBlocks>(layout, *track.file);
  if (!(track.volume = IsoVolume::Open(*moved, again))) return false;
  track.blocks = std::move(moved);
  return true;
}

// The data track of the file at `path`: its descriptor read and its track
// file opened, or the file itself as a bare track.
std::shared_ptr<OpenTrack> OpenDataTrack(const HostFiles& host, const std::string& path,
                                         std::string& why, const Admission& admit) {
  std::string folder, name;
  SplitPath(path, folder, name);
  ImageOpen open{host, admit, path, path, ImageFormat::Bare};
  open.format = FormatOf(host, folder, name, open.sheetPath);
  std::unique_ptr<HostFile> opened = OpenRegular(host, path, why, admit);
  if (!opened) return nullptr;
  auto track = std::make_shared<OpenTrack>();
  DataTrack layout;
  track->file = OpenTrackFile(open, std::move(opened), layout, why);
  if (!track->file) return nullptr;
  track->path = open.trackPath;
  if (!ValidTrack(layout)) {
    why = std::string("damaged ") + SheetWord(open.format) + ": no sector size it could have";
    return nullptr;
  }
  if (!OpenVolume(*track, layout, why)) {
    if (open.format != ImageFormat::Bare)
      why = std::string(SheetWord(open.format)) + "'s track: " + why;
    return nullptr;
  }
  return track;
}

// --- The search ------------------------------------------------------------

// The search's trust (file_trust.h), as an admission for every file an
// image found by the search is read from.
Admission ForFiles(const FileTrust& trust) {
  return [&trust](const std::string& path, const HostFile& file, std::string& why) {
    return trust.Admits(path, file.owner(), why);
  };
}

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
// an image's or an unread form's name that are passed over go to `passed`,
// a folder that cannot be looked into at all to `unsearched`.
std::vector<Candidate> CandidatesIn(const HostFiles& host, const std::string& folder,
                                    const FileTrust& trust, std::vector<PassedOver>& passed,
                                    std::vector<PassedOver>& unsearched) {
  std::vector<Candidate> candidates;
  std::vector<std::string> names;
  if (!host.ListFolder(folder, names)) {
    // (One that may be searched but not listed holds no candidate to name.)
    std::string why;
    if (!host.Searchable(folder, why)) unsearched.push_back(PassedOver{folder, why});
    return candidates;
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    int rank = ExtensionRank(name);
    std::string unread = rank < 0 ? UnreadFormByName(name) : std::string();
    if (rank < 0 && unread.empty()) continue;
    std::string path = host.Join(folder, name);
    std::optional<uint64_t> size = host.RegularFileSize(path);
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
    if (fits && host.Readable(path)) candidates.push_back(Candidate{rank, name, path});
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.rank < b.rank; });
  return candidates;
}

// "a b c", of at most kMaxImageOpens names, and "and N more".
std::string NamesOf(const HostFiles& host, const std::vector<std::string>& names) {
  std::string text;
  size_t shown = std::min<size_t>(names.size(), kMaxImageOpens);
  for (size_t i = 0; i < shown; ++i) text += " " + host.Shown(names[i]);
  if (names.size() > shown) text += " and " + std::to_string(names.size() - shown) + " more";
  return text;
}

}  // namespace

std::unique_ptr<CdSource> OpenCd(const HostFiles& host, const std::string& path, std::string* why) {
  std::string reason;
  std::unique_ptr<CdSource> source;
  switch (host.KindOf(path)) {
    case EntryKind::Folder:
      // A folder that may be searched: one that may not be listed still
      // gives the names it holds in the case they are asked in.
      if (!host.Searchable(path, reason)) break;
      source = FolderSource(host, path);
      break;
    case EntryKind::File:
      if (std::shared_ptr<OpenTrack> track = OpenDataTrack(host, path, reason, nullptr))
        source = std::make_unique<ImageSource>(path, std::move(track));
      break;
    case EntryKind::Missing: reason = host.MissingText(); break;
    case EntryKind::Other: reason = "neither a folder nor a CD image"; break;
  }
  if (!source && why) *why = reason;
  return source;
}

ImageSearch FindImageHolding(const HostFiles& host, const std::string& gameFolder,
                             const CdPath& relative, size_t skip) {
  ImageSearch search;
  std::string game = host.AbsolutePath(gameFolder);
  search.gameFolderUnknown = game.empty();
  if (game.empty()) return search;
  search.folders.push_back(game);
  std::string parent = host.ParentFolder(game);
  if (parent != game) search.folders.push_back(parent);
  const FileTrust trust(host, game);
  const Admission admit = ForFiles(trust);
  // The files the images skipped are read from, absolute: one CD counts once.
  std::vector<std::string> taken;
  auto isTaken = [&](const std::string& path) {
    return std::find(taken.begin(), taken.end(), host.AbsolutePath(path)) != taken.end();
  };
  for (const std::string& folder : search.folders) {
    for (Candidate& c : CandidatesIn(host, folder, trust, search.passed, search.unsearched)) {
      if (!taken.empty() && isTaken(c.path)) continue;  // the track of an image skipped
      if (static_cast<int>(search.opened.size()) >= kMaxImageOpens) {
        search.skipped.push_back(c.path);
        continue;
      }
      search.opened.push_back(c.path);
      std::string why;
      std::shared_ptr<OpenTrack> track = OpenDataTrack(host, c.path, why, admit);
      if (track) {
        if (!taken.empty() && isTaken(track->path)) continue;  // an image skipped, named again
        const std::string trackPath = track->path;
        auto source = std::make_unique<ImageSource>(c.path, std::move(track));
        why = WhyNotHeld(*source, relative);
        if (why.empty() && skip > 0) {
          --skip;
          taken.push_back(host.AbsolutePath(c.path));
          taken.push_back(host.AbsolutePath(trackPath));
          continue;
        }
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

std::vector<std::string> SearchNotes(const HostFiles& host, const ImageSearch& search, char drive) {
  std::vector<std::string> notes;
  if (search.source) return notes;
  const size_t shown = std::min<size_t>(search.passed.size(), kMaxImageOpens);
  for (size_t i = 0; i < shown; ++i) {
    notes.push_back("znpatch: the search for the CD image passed over " +
                    host.Shown(search.passed[i].path) + ": " + search.passed[i].why);
  }
  if (search.passed.size() > shown) {
    const size_t more = search.passed.size() - shown;
    notes.push_back("znpatch: the search for the CD image passed over " + std::to_string(more) +
                    (more == 1 ? " more file" : " more files"));
  }
  if (!search.skipped.empty()) {
    notes.push_back("znpatch: the search for the CD image stopped after " +
                    std::to_string(kMaxImageOpens) +
                    " files; not tried:" + NamesOf(host, search.skipped));
  }
  for (const PassedOver& folder : search.unsearched) {
    notes.push_back("znpatch: the search for the CD image could not look into " +
                    host.Shown(folder.path) + ": " + folder.why);
  }
  if (notes.empty() && search.gameFolderUnknown) {
    notes.push_back(std::string("znpatch: no CD for drive ") + drive +
                    ": no image was looked for, since the game folder's full path cannot be had "
                    "(it is longer than the system allows, a folder above it may not be read, "
                    "or it is gone); name the image with --cd");
  }
  if (notes.empty()) {
    std::string where;
    for (const std::string& folder : search.folders)
      where += (where.empty() ? " " : " or ") + host.Shown(folder);
    notes.push_back(std::string("znpatch: no CD for drive ") + drive + ": no CD image lies in" +
                    (where.empty() ? " the game folder" : where));
  }
  return notes;
}

}  // namespace zn::cdimage
