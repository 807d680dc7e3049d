// The CD sources: a folder, and images made here from a small CD folder
// (genisoimage for the ISO images, make_bincue for raw tracks and cue
// sheets): each kind read byte for byte, an image without the file, images
// cut short inside the file, an image the user may not read, and the search
// of the game folder and its parent.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "cdimage/cd_images.h"
#include "platform/hosted/host_cd_files.h"
#include "scenario.h"

namespace zn::test {
namespace {

using cdimage::CdPath;
using cdimage::CdSource;
using Kind = CdSource::Kind;
namespace fs = std::filesystem;

const CdPath kLocalMix{"install", "local.mix"};
// A name that survives only in Joliet and Rock Ridge names.
const CdPath kLongName{"readme for the cd.txt"};

// The CD's local.mix: 150,001 bytes (73 whole sectors and a part), no two
// sectors alike.
std::vector<uint8_t> GameFile() { return Pattern(150001, 2463534242u); }

// The whole file at `path` of `source`, read in pieces as the restore reads
// it; nothing when it does not open or a piece fails to read.
std::optional<std::vector<uint8_t>> ReadAll(const CdSource& source, const CdPath& path) {
  std::unique_ptr<cdimage::CdFile> file;
  if (source.Open(path, file) != cdimage::CdOpen::Opened) return std::nullopt;
  std::vector<uint8_t> bytes(static_cast<size_t>(file->size()));
  for (size_t at = 0; at < bytes.size(); at += 4096) {
    size_t n = std::min<size_t>(4096, bytes.size() - at);
    if (!file->Read(at, bytes.data() + at, n)) return std::nullopt;
  }
  return bytes;
}

std::string AsText(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

bool Shell(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

bool HaveProgram(const char* name) { return Shell(std::string("command -v ") + name); }

// The images of one CD, made once for all tests of the suite.
class CdImages : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!HaveProgram("genisoimage")) return;
    images_ = new TempFolder();
    chmod(images_->path().c_str(), 0755);
    const std::string cd = images_->File("cd");
    images_->Write("cd/install/local.mix", AsText(GameFile()));
    // Enough names that each image's install folder takes several sectors.
    for (int i = 0; i < 80; ++i)
      images_->Write("cd/install/file" + std::to_string(i) + ".dat", "x");
    images_->Write("cd/readme for the cd.txt", "Read me.\n");
    images_->Write("bare/readme.txt", "A CD without the game file.\n");
    const std::string iso = "genisoimage -quiet -V ZN -no-pad ";
    const std::string bincue = test::ShellQuoted(ZNPATCH_MAKE_BINCUE);
    bool ok = Shell(iso + "-o " + File("plain.iso") + " " + cd) &&
              Shell(iso + "-J -o " + File("joliet.iso") + " " + cd) &&
              Shell(iso + "-R -o " + File("rockridge.iso") + " " + cd) &&
              Shell(iso + "-o " + File("bare.iso") + " " + images_->File("bare")) &&
              Shell(bincue + " " + File("plain.iso") + " " + File("mode1.bin") + " " +
                    File("mode1.cue")) &&
              Shell(bincue + " --mode2 " + File("plain.iso") + " " + File("mode2.bin") + " " +
                    File("mode2.cue")) &&
              Shell(bincue + " " + File("joliet.iso") + " " + File("joliet.bin") + " " +
                    File("joliet.cue")) &&
              Shell(bincue + " --mode2 " + File("rockridge.iso") + " " + File("rockridge.bin") +
                    " " + File("rockridge.cue"));
    // Raw tracks with no sheet beside them, under names that digital releases use.
    ok = ok && Shell("cp " + File("mode2.bin") + " " + File("mode2track.img")) &&
         Shell("cp " + File("rockridge.bin") + " " + File("rockridge.gog"));
    std::ofstream(File("mode1.toc")) << "CD_ROM\nTRACK MODE1_RAW\nDATAFILE \"mode1.bin\"\n";
    if (!ok) {
      delete images_;
      images_ = nullptr;
    }
  }

  static void TearDownTestSuite() {
    delete images_;
    images_ = nullptr;
  }

  void SetUp() override {
    if (!HaveProgram("genisoimage")) GTEST_SKIP() << "genisoimage is not installed";
    ASSERT_NE(images_, nullptr) << "the test images could not be made";
  }

  static std::string File(const std::string& name) { return images_->File(name); }

  static TempFolder* images_;
};

TempFolder* CdImages::images_ = nullptr;

TEST_F(CdImages, EachKindIsReadByteForByte) {
  const struct Case {
    const char* file;
    Kind kind;
    bool longNames;  // Joliet or Rock Ridge names
  } cases[] = {
      {"plain.iso", Kind::Image, false},    {"joliet.iso", Kind::Image, true},
      {"rockridge.iso", Kind::Image, true}, {"mode1.cue", Kind::Image, false},
      {"mode2.cue", Kind::Image, false},    {"joliet.cue", Kind::Image, true},
      {"rockridge.cue", Kind::Image, true}, {"mode1.toc", Kind::Image, false},
      {"mode1.bin", Kind::Image, false},    {"mode2track.img", Kind::Image, false},
      {"rockridge.gog", Kind::Image, true}, {"cd", Kind::Folder, true},
  };
  const std::vector<uint8_t> expected = GameFile();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::string why;
    std::unique_ptr<CdSource> source = cdimage::OpenCd(hosted::HostCdFiles(), File(c.file), &why);
    ASSERT_NE(source, nullptr) << why;
    EXPECT_EQ(source->kind(), c.kind);
    EXPECT_TRUE(source->Holds(kLocalMix));
    EXPECT_TRUE(source->Holds({"INSTALL", "LOCAL.MIX"}));
    EXPECT_TRUE(source->Holds({"Install", "Local.Mix"}));
    EXPECT_FALSE(source->Holds({"install"}));  // a folder, not a file
    EXPECT_FALSE(source->Holds({"install", "local.mix", "x"}));
    EXPECT_FALSE(source->Holds({"local.mix"}));
    EXPECT_EQ(source->Holds(kLongName), c.longNames);
    std::optional<std::vector<uint8_t>> bytes = ReadAll(*source, {"INSTALL", "LOCAL.MIX"});
    ASSERT_TRUE(bytes.has_value());
    EXPECT_TRUE(*bytes == expected) << "read " << bytes->size() << " bytes";
  }
}

TEST_F(CdImages, OnlyWholeNamesMatch) {
  for (const char* file : {"plain.iso", "rockridge.cue"}) {
    SCOPED_TRACE(file);
    std::unique_ptr<CdSource> source = cdimage::OpenCd(hosted::HostCdFiles(), File(file));
    ASSERT_NE(source, nullptr);
    EXPECT_FALSE(source->Holds({"install", "local.mix;2"}));
    EXPECT_FALSE(source->Holds({"install", "local.mi"}));
    EXPECT_FALSE(source->Holds({"install", "local"}));
    EXPECT_FALSE(source->Holds({"install", "..", "install", "local.mix"}));
    EXPECT_FALSE(source->Holds({"", "install", "local.mix"}));
  }
}

TEST_F(CdImages, AnImageWithoutTheFileHoldsNothing) {
  std::unique_ptr<CdSource> source = cdimage::OpenCd(hosted::HostCdFiles(), File("bare.iso"));
  ASSERT_NE(source, nullptr);
  EXPECT_TRUE(source->Holds({"README.TXT"}));
  EXPECT_FALSE(source->Holds(kLocalMix));
  EXPECT_FALSE(ReadAll(*source, kLocalMix).has_value());
}

TEST_F(CdImages, WhatIsNoCdIsRefusedWithItsReason) {
  images_->Write("notes.iso", std::string(40000, 'x'));
  images_->Write("notes.cue",
                 "FILE \"none.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n");
  const struct Case {
    std::string path;
    std::string why;
  } cases[] = {
      {File("none.iso"), std::strerror(ENOENT)},
      {File("notes.iso"), "no CD file system in this file"},
      {File("notes.cue"), "cue sheet names a file that does not exist: none.bin"},
      {"/dev/null", "neither a folder nor a CD image"},
      {"", std::strerror(ENOENT)},
  };
  for (const Case& c : cases) {
    std::string why;
    EXPECT_EQ(cdimage::OpenCd(hosted::HostCdFiles(), c.path, &why), nullptr) << c.path;
    EXPECT_EQ(why, c.why) << c.path;
  }
}

TEST_F(CdImages, ARawTrackIsReadWithNothingWrittenBesideIt) {
  TempFolder temporary;
  const char* previous = std::getenv("TMPDIR");
  std::string saved = previous ? previous : "";
  setenv("TMPDIR", temporary.path().c_str(), 1);
  std::unique_ptr<CdSource> source = cdimage::OpenCd(hosted::HostCdFiles(), File("mode2track.img"));
  if (previous) {
    setenv("TMPDIR", saved.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
  ASSERT_NE(source, nullptr);
  EXPECT_TRUE(fs::is_empty(temporary.path()));
  std::optional<std::vector<uint8_t>> bytes = ReadAll(*source, kLocalMix);
  EXPECT_TRUE(bytes && *bytes == GameFile());
}

// The offset in `image` of the first bytes of the game file.
size_t GameFileOffset(const std::string& image) {
  std::ifstream in(image, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return bytes.find(AsText(GameFile()).substr(0, 64));
}

TEST_F(CdImages, AnImageCutShortInsideTheFileGivesNothing) {
  const std::vector<uint8_t> expected = GameFile();
  const struct Image {
    const char* file;
    const char* track;  // the file that is cut: the image, or the sheet's track
    size_t sector;      // bytes a sector in the track
    bool lastSector;    // whether a cut inside the track's last sector shows
  } images[] = {
      {"plain.iso", "plain.iso", 2048, true}, {"mode1.cue", "mode1.bin", 2352, true},
      {"mode2.cue", "mode2.bin", 2352, true}, {"rockridge.gog", "rockridge.gog", 2352, true},
      {"mode1.toc", "mode1.bin", 2352, true},
  };
  for (const Image& image : images) {
    size_t start = GameFileOffset(File(image.track));
    ASSERT_NE(start, std::string::npos) << image.track;
    size_t sectors = expected.size() / 2048;  // the file's whole sectors
    const struct Cut {
      const char* where;
      size_t at;
    } cuts[] = {
        {"ten sectors in", start + 10 * image.sector + 100},
        {"one byte before the file's end",
         start + sectors * image.sector + expected.size() % 2048 - 1},
    };
    for (const Cut& cut : cuts) {
      if (&cut == &cuts[1] && !image.lastSector) continue;
      SCOPED_TRACE(std::string(image.file) + ", " + cut.where);
      TempFolder damaged;
      fs::copy_file(File(image.file), damaged.File(image.file));
      if (std::strcmp(image.file, image.track) != 0)
        fs::copy_file(File(image.track), damaged.File(image.track));
      fs::resize_file(damaged.File(image.track), cut.at);
      // The file's extents run past the image's end: a damaged image.
      std::unique_ptr<CdSource> source =
          cdimage::OpenCd(hosted::HostCdFiles(), damaged.File(image.file));
      ASSERT_NE(source, nullptr);
      std::unique_ptr<cdimage::CdFile> file;
      EXPECT_EQ(source->Open(kLocalMix, file), cdimage::CdOpen::Damaged);
    }
  }
}

// A directory that gives the game file more bytes than a CD holds, in a
// sparse image large enough for its extent, is refused at the open (where
// it would be read, and staged, byte for byte); up to the limit it opens.
TEST_F(CdImages, AFileLargerThanACdHoldsIsRefusedAtTheOpen) {
  const struct {
    uint64_t size;
    cdimage::CdOpen open;
  } cases[] = {
      {cdimage::kMaxCdFileBytes, cdimage::CdOpen::Opened},
      {cdimage::kMaxCdFileBytes + 1, cdimage::CdOpen::TooLarge},
      {(uint64_t{4} << 30) - 1, cdimage::CdOpen::TooLarge},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    TempFolder folder;
    const std::string image = folder.File("big.iso");
    fs::copy_file(File("plain.iso"), image);
    std::string bytes;
    {
      std::ifstream in(image, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    size_t name = bytes.find("LOCAL.MIX;1");
    ASSERT_NE(name, std::string::npos);
    // The record's data length, little- then big-endian, 23 bytes before its name.
    const uint32_t size = static_cast<uint32_t>(std::min<uint64_t>(c.size, 0xFFFFFFFFu));
    for (int i = 0; i < 4; ++i) {
      bytes[name - 23 + i] = static_cast<char>(size >> (8 * i));
      bytes[name - 16 - i] = static_cast<char>(size >> (8 * i));
    }
    std::ofstream(image, std::ios::binary) << bytes;
    fs::resize_file(image, uint64_t{5} << 30);  // sparse: the extent lies inside
    std::unique_ptr<CdSource> source = cdimage::OpenCd(hosted::HostCdFiles(), image);
    ASSERT_NE(source, nullptr);
    std::unique_ptr<cdimage::CdFile> file;
    EXPECT_EQ(source->Open(kLocalMix, file), c.open);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->size(), size);
    EXPECT_EQ(source->Holds(kLocalMix), c.open == cdimage::CdOpen::Opened);
  }
}

// Runs `body` in a child process as the user nobody; true when it returned true.
bool AsNobody(const std::function<bool()>& body) {
  pid_t child = fork();
  if (child == 0) {
    bool ok = setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0 && body();
    _exit(ok ? 0 : 1);
  }
  int status = -1;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(CdImages, AnImageTheUserMayNotReadIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  TempFolder parent;
  chmod(parent.path().c_str(), 0755);
  fs::create_directory(parent.File("game"));
  chmod(parent.File("game").c_str(), 0755);
  fs::copy_file(File("plain.iso"), parent.File("game/zn.iso"));
  chmod(parent.File("game/zn.iso").c_str(), 0600);
  ASSERT_NE(cdimage::OpenCd(hosted::HostCdFiles(), parent.File("game/zn.iso")),
            nullptr);  // root reads it
  EXPECT_TRUE(AsNobody([&] {
    std::string why;
    cdimage::ImageSearch search =
        cdimage::FindImageHolding(hosted::HostCdFiles(), parent.File("game"), kLocalMix);
    return cdimage::OpenCd(hosted::HostCdFiles(), parent.File("game/zn.iso"), &why) == nullptr &&
           why == std::strerror(EACCES) && !search.source && search.opened.empty();
  }));
}

TEST(CdFolder, NamesAreFoundWithoutRegardToCase) {
  TempFolder cd;
  cd.Write("Install/LOCAL.MIX", "untouched");
  cd.Write("Install/empty.dat", "");
  std::unique_ptr<CdSource> source = cdimage::OpenCd(hosted::HostCdFiles(), cd.path());
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->kind(), Kind::Folder);
  EXPECT_TRUE(source->Holds(kLocalMix));
  EXPECT_FALSE(source->Holds({"install"}));
  EXPECT_FALSE(source->Holds({"install", "game.mix"}));
  EXPECT_FALSE(source->Holds({"install", "..", "install", "local.mix"}));
  EXPECT_EQ(ReadAll(*source, kLocalMix),
            std::optional(std::vector<uint8_t>{'u', 'n', 't', 'o', 'u', 'c', 'h', 'e', 'd'}));
  EXPECT_EQ(ReadAll(*source, {"install", "empty.dat"}), std::optional(std::vector<uint8_t>{}));
  EXPECT_FALSE(ReadAll(*source, {"install", "none"}).has_value());
}

// The file services of a drive and the restore's copy ask in different
// cases; both must reach the same one of two twin names.
TEST(CdFolder, TwinNamesFollowTheOneRuleWhateverCaseIsAsked) {
  TempFolder cd;
  cd.Write("install/local.mix", "lower");
  cd.Write("install/LOCAL.MIX", "upper");
  std::unique_ptr<CdSource> source = cdimage::OpenCd(hosted::HostCdFiles(), cd.path());
  ASSERT_NE(source, nullptr);
  for (const CdPath& asked :
       {kLocalMix, CdPath{"INSTALL", "LOCAL.MIX"}, CdPath{"Install", "Local.mix"}})
    EXPECT_EQ(ReadAll(*source, asked),
              std::optional(std::vector<uint8_t>{'u', 'p', 'p', 'e', 'r'}));
}

// --- The search of the game folder and its parent ---

class GameFolderSearch : public CdImages {
 protected:
  void SetUp() override {
    CdImages::SetUp();
    if (IsSkipped()) return;
    fs::create_directory(top_.File("game"));
    top_.Write("game/local.mix", "patched");
  }

  void Copy(const std::string& image, const std::string& to) const {
    fs::copy_file(File(image), top_.File(to));
  }
  void Sparse(const std::string& name) const {
    std::ofstream(top_.File(name)).close();
    fs::resize_file(top_.File(name), 1ull << 30);
  }
  cdimage::ImageSearch Search(size_t skip = 0) const {
    return cdimage::FindImageHolding(hosted::HostCdFiles(), top_.File("game"), kLocalMix, skip);
  }
  std::string Found(const cdimage::ImageSearch& search) const {
    return search.source ? search.source->path() : std::string("nothing");
  }
  std::vector<std::string> Paths(std::initializer_list<const char*> names) const {
    std::vector<std::string> paths;
    for (const char* name : names) paths.push_back(top_.File(name));
    return paths;
  }

  TempFolder top_;
};

// A cue sheet that names zn.bin.
void WriteCue(TempFolder& folder, const std::string& name, const char* mode) {
  folder.Write(name, std::string("FILE \"zn.bin\" BINARY\n  TRACK 01 ") + mode +
                         "\n    INDEX 01 00:00:00\n");
}

TEST_F(GameFolderSearch, FindsTheImageInTheGameFolderThenItsParent) {
  WriteCue(top_, "zn.cue", "MODE1/2352");
  Copy("mode1.bin", "zn.bin");
  cdimage::ImageSearch search = Search();
  EXPECT_EQ(Found(search), top_.File("zn.cue"));
  EXPECT_EQ(search.opened, Paths({"zn.cue"}));
  std::optional<std::vector<uint8_t>> bytes = ReadAll(*search.source, kLocalMix);
  EXPECT_TRUE(bytes && *bytes == GameFile());

  Copy("joliet.iso", "game/ZN.ISO");
  EXPECT_EQ(Found(Search()), top_.File("game/ZN.ISO"));
}

TEST_F(GameFolderSearch, TriesOnlyImagesAndInAFixedOrder) {
  Copy("bare.iso", "game/a-bare.iso");                      // an image without the file
  top_.Write("game/b-notes.iso", std::string(40000, 'x'));  // not an image at all
  top_.Write("game/tiny.iso", "x");                         // too small for an image
  top_.Write("game/big.cue", std::string(70000, ' '));      // too big for a sheet
  top_.Write("game/readme.txt", "Read me.\n");
  Copy("mode1.bin", "game/setup.exe");   // an image, but not by its name
  Copy("rockridge.gog", "game/zn.gog");  // a raw track on its own
  Copy("plain.iso", "game/zz.iso");
  cdimage::ImageSearch search = Search();
  EXPECT_EQ(Found(search), top_.File("game/zz.iso"));  // images before raw tracks
  EXPECT_EQ(search.opened, Paths({"game/a-bare.iso", "game/b-notes.iso", "game/zz.iso"}));
  fs::remove(top_.File("game/zz.iso"));
  EXPECT_EQ(Found(Search()), top_.File("game/zn.gog"));
}

TEST_F(GameFolderSearch, LargeFilesThatAreNoImagesAreNotRead) {
  for (const char* name : {"game/movie.mkv", "game/music.ogg", "game/data.bin", "backup.zip"})
    Sparse(name);
  WriteCue(top_, "zn.cue", "MODE2/2352");
  Copy("mode2.bin", "zn.bin");
  cdimage::ImageSearch search = Search();
  EXPECT_EQ(Found(search), top_.File("zn.cue"));
  // The raw track's name makes data.bin a candidate; nothing else is opened.
  EXPECT_EQ(search.opened, Paths({"game/data.bin", "zn.cue"}));
}

// The CDs found one after another: a sheet's track, and the image named
// again as it, are no other CD.
TEST_F(GameFolderSearch, FindsTheNextImageAfterThoseSkipped) {
  Copy("plain.iso", "game/a.iso");
  WriteCue(top_, "zn.cue", "MODE1/2352");
  Copy("mode1.bin", "zn.bin");
  top_.Write("zn.toc", "CD_ROM\nTRACK MODE1_RAW\nDATAFILE \"zn.bin\"\n");
  Copy("joliet.iso", "zz.iso");
  EXPECT_EQ(Found(Search(0)), top_.File("game/a.iso"));
  EXPECT_EQ(Found(Search(1)), top_.File("zn.cue"));
  cdimage::ImageSearch third = Search(2);
  EXPECT_EQ(Found(third), top_.File("zz.iso"));
  EXPECT_EQ(third.opened, Paths({"game/a.iso", "zn.cue", "zn.toc", "zz.iso"}));
  cdimage::ImageSearch none = Search(3);
  EXPECT_EQ(Found(none), "nothing");
  EXPECT_TRUE(none.passed.empty()) << "zn.toc is zn.cue's CD, not one passed over";
}

TEST_F(GameFolderSearch, OpensAtMostAFewFiles) {
  for (int i = 0; i < cdimage::kMaxImageOpens + 2; ++i)
    top_.Write("game/junk" + std::to_string(i) + ".iso", std::string(40000, 'x'));
  Copy("plain.iso", "zn.iso");
  cdimage::ImageSearch search = Search();
  EXPECT_EQ(Found(search), "nothing");
  EXPECT_EQ(search.opened.size(), static_cast<size_t>(cdimage::kMaxImageOpens));
  // The rest are named for the note after the end: two junk files and zn.iso.
  EXPECT_EQ(search.skipped.size(), 3u);
  EXPECT_EQ(search.skipped.back(), top_.File("zn.iso"));
}

}  // namespace
}  // namespace zn::test
