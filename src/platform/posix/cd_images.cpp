// CD sources over image files, through libcdio and libiso9660; a folder is
// the hosted layer's folder source.
//
// An image is walked one component at a time by the hosted machines' one
// rule (host_folder.h) over its directory listings, where a name also drops
// its version suffix and the dot of a name without extension. An image is
// opened by the first of these that accepts it, each of which reads only a few sectors:
// the ISO reader (volume descriptors at sector 16 of 2048-byte sectors), the
// CD drivers for cue sheets, cdrdao TOC files and NRG images (each checks its
// own kind of file), and last the ISO reader that looks for the volume
// descriptor in raw sectors: such a track on its own is then read through
// the BIN/CUE driver with a cue sheet made for it.
#include "platform/posix/cd_images.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/hosted/host_folder.h"

#ifdef ZNPATCH_HAVE_CDIO
#include <cdio/cdio.h>
#include <cdio/iso9660.h>
#include <cdio/logging.h>
#endif

namespace zn::posix {
namespace {

constexpr uint32_t kSector = 2048;

std::string Join(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

// --- Images ----------------------------------------------------------------

#ifdef ZNPATCH_HAVE_CDIO

bool IsDotEntry(const std::string& name) { return name == "." || name == ".."; }

// A name as it is compared: upper case; on an image also without the
// version suffix (";1") and without the dot that ISO 9660 writes behind a
// name that has no extension ("README.;1").
std::string Comparable(std::string name, bool onImage) {
  if (onImage) {
    size_t semicolon = name.rfind(';');
    if (semicolon != std::string::npos && semicolon + 1 < name.size() &&
        std::all_of(name.begin() + static_cast<long>(semicolon) + 1, name.end(),
                    [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }))
      name.erase(semicolon);
    if (name.size() > 1 && name.back() == '.') name.pop_back();
  }
  return hosted::UpperCase(name);
}

// The index in `names` of the entry that `wanted` names: of those that match
// it without regard to case (and on an image without the version suffix),
// the first in byte order, whatever case was asked, as in a host folder
// (host_folder.h); -1 when none does.
int Pick(const std::vector<std::string>& names, const std::string& wanted, bool onImage) {
  if (wanted.empty() || IsDotEntry(wanted)) return -1;
  std::string key = Comparable(wanted, false);
  int best = -1;
  for (size_t i = 0; i < names.size(); ++i) {
    if (IsDotEntry(names[i]) || Comparable(names[i], onImage) != key) continue;
    if (best < 0 || names[i] < names[static_cast<size_t>(best)]) best = static_cast<int>(i);
  }
  return best;
}

void DropLibraryMessage(cdio_log_level_t, const char*) {}

// libcdio writes its warnings to standard error, which is the terminal.
void SilenceLibrary() {
  static const bool silenced = (cdio_log_set_handler(DropLibraryMessage), true);
  (void)silenced;
}

class ImageSource final : public CdSource {
 public:
  // Takes over exactly one of `iso` and `cd`.
  ImageSource(Kind kind, std::string path, iso9660_t* iso, CdIo_t* cd)
      : CdSource(kind, std::move(path)), iso_(iso), cd_(cd) {}

  ~ImageSource() override {
    if (iso_) iso9660_close(iso_);
    if (cd_) cdio_destroy(cd_);
  }

  bool Holds(const CdPath& relative) const override { return Size(relative).has_value(); }

  std::optional<uint64_t> Size(const CdPath& relative) const override {
    std::optional<Entry> entry = Find(relative);
    if (!entry || entry->folder) return std::nullopt;
    return entry->size;
  }

  std::optional<std::vector<uint8_t>> ReadWhole(const CdPath& relative) const override {
    std::optional<Entry> entry = Find(relative);
    if (!entry || entry->folder) return std::nullopt;
    uint32_t sectors = entry->size / kSector + (entry->size % kSector != 0);
    std::vector<uint8_t> bytes(static_cast<size_t>(sectors) * kSector);
    if (!ReadSectors(entry->lsn, sectors, bytes.data())) return std::nullopt;
    bytes.resize(entry->size);
    return bytes;
  }

 private:
  struct Entry {
    std::string name;
    bool folder;
    lsn_t lsn;
    uint32_t size;
  };

  // The entries of the image's folder `folder` ("/" or "/INSTALL").
  std::optional<std::vector<Entry>> List(const std::string& folder) const {
    CdioList_t* list =
        iso_ ? iso9660_ifs_readdir(iso_, folder.c_str()) : iso9660_fs_readdir(cd_, folder.c_str());
    if (!list) return std::nullopt;
    std::vector<Entry> entries;
    for (CdioListNode_t* node = _cdio_list_begin(list); node; node = _cdio_list_node_next(node)) {
      const auto* stat = static_cast<const iso9660_stat_t*>(_cdio_list_node_data(node));
      entries.push_back(
          Entry{stat->filename, stat->type == iso9660_stat_s::_STAT_DIR, stat->lsn, stat->size});
    }
    iso9660_filelist_free(list);
    return entries;
  }

  std::optional<Entry> Find(const CdPath& relative) const {
    if (relative.empty()) return std::nullopt;
    std::string folder = "/";
    for (size_t i = 0; i < relative.size(); ++i) {
      std::optional<std::vector<Entry>> entries = List(folder);
      if (!entries) return std::nullopt;
      std::vector<std::string> names;
      for (const Entry& e : *entries) names.push_back(e.name);
      int pick = Pick(names, relative[i], true);
      if (pick < 0) return std::nullopt;
      const Entry& entry = (*entries)[static_cast<size_t>(pick)];
      if (i + 1 == relative.size()) return entry;
      if (!entry.folder) return std::nullopt;
      folder = Join(folder, entry.name);
    }
    return std::nullopt;
  }

  // Reads `count` 2048-byte sectors from `lsn`; false unless all of them
  // were there to read.
  bool ReadSectors(lsn_t lsn, uint32_t count, uint8_t* out) const {
    constexpr uint32_t kChunk = 256;
    if (cd_) {
      // The image drivers report a read past the end of a track file that
      // was cut short as success: check against the disc's end first.
      lsn_t end = cdio_get_disc_last_lsn(cd_);
      if (end == CDIO_INVALID_LSN || lsn < 0 || static_cast<int64_t>(lsn) + count > end)
        return false;
    }
    for (uint32_t done = 0; done < count;) {
      uint32_t n = std::min(kChunk, count - done);
      uint8_t* at = out + static_cast<size_t>(done) * kSector;
      lsn_t from = lsn + static_cast<lsn_t>(done);
      if (iso_) {
        long got = iso9660_iso_seek_read(iso_, at, from, static_cast<long>(n));
        if (got != static_cast<long>(n) * static_cast<long>(kSector)) return false;
      } else if (cdio_read_data_sectors(cd_, at, from, kSector, n) != DRIVER_OP_SUCCESS) {
        return false;
      }
      done += n;
    }
    return true;
  }

  iso9660_t* iso_;
  CdIo_t* cd_;
};

// The disc of a sheet or NRG image through one CD driver, once its ISO 9660
// volume descriptors have been read; null when the driver refuses the file.
CdIo_t* OpenDisc(const std::string& path, driver_id_t driver) {
  // The TOC reader opens the track files that the sheet names relative to
  // the current folder, not to the sheet's: it runs in the sheet's folder
  // until the track is open (its first read opens it for good).
  int here = -1;
  if (driver == DRIVER_CDRDAO) {
    if (!cdio_is_tocfile(path.c_str())) return nullptr;  // the driver's own test, no track opened
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    here = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (here >= 0 && chdir(folder.c_str()) != 0) {
      close(here);
      here = -1;
    }
  }
  std::string name = here >= 0 ? path.substr(path.rfind('/') + 1) : path;
  CdIo_t* cd = cdio_open(name.c_str(), driver);
  if (cd && !iso9660_fs_read_superblock(cd, ISO_EXTENSION_ALL)) {
    cdio_destroy(cd);
    cd = nullptr;
  }
  if (here >= 0) {
    bool back = fchdir(here) == 0;
    close(here);
    if (!back) std::abort();  // the program's drive C: would be lost
  }
  return cd;
}

// A raw track on its own, through the BIN/CUE driver. (libcdio's ISO reader
// finds raw sectors but reads only one of them at a time correctly, and so
// only the first sector of each folder.) The driver reads the track named
// like its cue sheet: for the time of the open, a private temporary folder
// holds a sheet for each data mode in turn and a link to the track; the
// driver keeps the track open once it has read the volume descriptors.
CdIo_t* OpenRawTrack(const std::string& path) {
  char* real = realpath(path.c_str(), nullptr);
  if (!real) return nullptr;
  std::string target = real;
  std::free(real);
  const char* temporary = std::getenv("TMPDIR");
  std::string folder =
      std::string(temporary && *temporary ? temporary : "/tmp") + "/znpatch-track.XXXXXX";
  if (!mkdtemp(&folder[0])) return nullptr;
  std::string sheet = folder + "/track.cue", link = folder + "/track.bin";
  CdIo_t* cd = nullptr;
  if (symlink(target.c_str(), link.c_str()) == 0) {
    for (const char* mode : {"MODE1/2352", "MODE2/2352"}) {
      FILE* out = std::fopen(sheet.c_str(), "w");
      if (!out) break;
      bool written =
          std::fprintf(out, "FILE \"track.bin\" BINARY\n  TRACK 01 %s\n    INDEX 01 00:00:00\n",
                       mode) > 0;
      if (std::fclose(out) != 0 || !written) break;
      if ((cd = OpenDisc(sheet, DRIVER_BINCUE))) break;
    }
  }
  unlink(sheet.c_str());
  unlink(link.c_str());
  rmdir(folder.c_str());
  return cd;
}

std::unique_ptr<CdSource> OpenImage(const std::string& path) {
  SilenceLibrary();
  if (iso9660_t* iso = iso9660_open_ext(path.c_str(), ISO_EXTENSION_ALL))
    return std::make_unique<ImageSource>(CdSource::Kind::Iso, path, iso, nullptr);
  for (driver_id_t driver : {DRIVER_BINCUE, DRIVER_CDRDAO, DRIVER_NRG}) {
    if (CdIo_t* cd = OpenDisc(path, driver))
      return std::make_unique<ImageSource>(CdSource::Kind::DiscImage, path, nullptr, cd);
  }
  // A fuzz of 1: the volume descriptor at sector 16 of a track that starts
  // at the file's start, in any of the three sector sizes.
  iso9660_t* track = iso9660_open_fuzzy_ext(path.c_str(), ISO_EXTENSION_ALL, 1);
  if (!track) return nullptr;
  iso9660_close(track);
  if (CdIo_t* cd = OpenRawTrack(path))
    return std::make_unique<ImageSource>(CdSource::Kind::RawTrack, path, nullptr, cd);
  return nullptr;
}

#endif  // ZNPATCH_HAVE_CDIO

// --- The search ------------------------------------------------------------

struct Candidate {
  int rank;  // 0: a cue sheet or TOC file, 1: an image, 2: a raw track
  std::string name;
  std::string path;
};

constexpr off_t kMaxSheet = 64 * 1024;
constexpr off_t kMinImage = 17 * kSector;

// The rank of a file name's extension, or -1 when it is no image's.
int ExtensionRank(const std::string& name) {
  struct Extension {
    const char* text;
    int rank;
  };
  // .gog: the raw track that digital re-releases ship beside their sheet.
  static constexpr Extension kExtensions[] = {
      {"CUE", 0}, {"TOC", 0}, {"ISO", 1}, {"NRG", 1},
      {"BIN", 2}, {"IMG", 2}, {"MDF", 2}, {"GOG", 2},
  };
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return -1;
  std::string extension = hosted::UpperCase(name.substr(dot + 1));
  for (const Extension& e : kExtensions) {
    if (extension == e.text) return e.rank;
  }
  return -1;
}

// The candidates of one folder, in the order they are tried.
std::vector<Candidate> CandidatesIn(const std::string& folder) {
  std::vector<Candidate> candidates;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return candidates;
  while (dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    int rank = ExtensionRank(name);
    if (rank < 0) continue;
    std::string path = Join(folder, name);
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    bool fits = rank == 0 ? st.st_size > 0 && st.st_size <= kMaxSheet : st.st_size >= kMinImage;
    if (!fits || access(path.c_str(), R_OK) != 0) continue;
    candidates.push_back(Candidate{rank, name, path});
  }
  closedir(dir);
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    return a.rank != b.rank ? a.rank < b.rank : a.name < b.name;
  });
  return candidates;
}

}  // namespace

std::unique_ptr<CdSource> OpenCd(const std::string& path, std::string* why) {
  auto fail = [why](const char* text) -> std::unique_ptr<CdSource> {
    if (why) *why = text;
    return nullptr;
  };
  if (path.empty()) return fail(std::strerror(ENOENT));
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return fail(std::strerror(errno));
  if (S_ISDIR(st.st_mode)) {
    // A folder that may be searched: one that may not be listed still gives
    // the names it holds in the case they are asked in.
    if (access(path.c_str(), X_OK) != 0) return fail(std::strerror(errno));
    return hosted::FolderSource(path);
  }
  if (!S_ISREG(st.st_mode)) return fail("neither a folder nor a CD image");
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return fail(std::strerror(errno));
  close(fd);
#ifdef ZNPATCH_HAVE_CDIO
  if (std::unique_ptr<CdSource> image = OpenImage(path)) return image;
  return fail("no CD file system in this file");
#else
  return fail("this build reads no CD images, only folders");
#endif
}

bool CdImagesSupported() {
#ifdef ZNPATCH_HAVE_CDIO
  return true;
#else
  return false;
#endif
}

ImageSearch FindImageHolding(const std::string& gameFolder, const CdPath& relative) {
  ImageSearch search;
  if (!CdImagesSupported()) return search;
  char* real = realpath(gameFolder.c_str(), nullptr);
  if (!real) return search;
  std::string game = real;
  std::free(real);
  std::vector<std::string> folders{game};
  if (game != "/") {
    size_t slash = game.rfind('/');
    folders.push_back(slash == 0 ? "/" : game.substr(0, slash));
  }
  for (const std::string& folder : folders) {
    for (Candidate& c : CandidatesIn(folder)) {
      if (static_cast<int>(search.opened.size()) >= kMaxImageOpens) return search;
      search.opened.push_back(c.path);
      std::unique_ptr<CdSource> source = OpenCd(c.path);
      if (source && source->kind() != CdSource::Kind::Folder && source->Holds(relative)) {
        search.source = std::move(source);
        return search;
      }
    }
  }
  return search;
}

}  // namespace zn::posix
