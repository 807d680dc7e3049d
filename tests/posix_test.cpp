// The POSIX machine's own parts: key decoding, code page 437, the screen
// size, and files and commands in real folders.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include "platform/hosted/cp437.h"
#include "platform/hosted/end_notes.h"
#include "platform/hosted/host_cd_files.h"
#include "platform/hosted/host_os.h"
#include "platform/hosted/restore_marker.h"
#include "platform/pc/key_queue.h"
#include "platform/pc/pc_model.h"
#include "platform/posix/key_decoder.h"
#include "platform/posix/posix_machine.h"
#include "platform/posix/replace_file.h"
#include "platform/posix/terminal.h"
#include "scenario.h"

namespace zn::test {
namespace {

using posix::PosixMachine;
namespace fs = std::filesystem;

// Whether `folder` holds a temporary file of a restore.
bool HasTemporaryFile(const std::string& folder) {
  for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
    if (e.path().filename().string().rfind(".znpatch-restore", 0) == 0) return true;
  }
  return false;
}

TEST(KeyDecoder, TurnsTerminalBytesIntoPcKeys) {
  struct Case {
    std::string bytes;
    std::vector<uint16_t> words;
  } cases[] = {
      {"a", {0x1E61}},
      {"A", {0x1E41}},
      {"1", {0x0231}},
      {"\r", {0x1C0D}},
      {"\x7f", {0x0E08}},  // Backspace as tmux sends it
      {"\x08", {0x2308}},  // Ctrl+H
      {"\t", {0x0F09}},
      {"\x03", {0x2E03}},  // Ctrl+C, with signals off
      {"\x1b", {0x011B}},  // Esc alone, after the wait
      {"\x1b[A", {0x48E0}},
      {"\x1bOD", {0x4BE0}},
      {"\x1b[1;5C", {0x74E0}},  // Ctrl+Right
      {"\x1b[1;5D", {0x73E0}},
      {"\x1b[1;5F", {0x75E0}},  // Ctrl+End
      {"\x1b[1;5H", {0x77E0}},  // Ctrl+Home
      {"\x1b[H", {0x47E0}},
      {"\x1b[1~", {0x47E0}},
      {"\x1b[4~", {0x4FE0}},
      {"\x1b[2~", {0x52E0}},
      {"\x1b[3~", {0x53E0}},
      {"\x1b[5~", {0x49E0}},
      {"\x1b[6~", {0x51E0}},
      {"\x1bOP", {0x3B00}},
      {"\x1b[15~", {0x3F00}},   // F5
      {"\x1b[24~", {0x8600}},   // F12
      {"\x1b[Z", {0x0F00}},     // Shift+Tab
      {"\x1bx", {0x2D00}},      // Alt+X
      {"\xc3\xa4", {0x0084}},   // a UTF-8 umlaut into code page 437
      {"\xe2\x82\xac", {}},     // the euro sign: not in code page 437
      {"\x1b[99~x", {0x2D78}},  // an unknown sequence is dropped whole
      {"ab\x1b[Bc", {0x1E61, 0x3062, 0x50E0, 0x2E63}},
      // Numbers of any length: too long to name a key, dropped whole.
      {"\x1b[99999999999999999999~x", {0x2D78}},
      {"\x1b[1;99999999999999999999999999999C", {}},
      {"\x1b[" + std::string(100, '1') + "Ax", {0x2D78}},
      {"\x1b[" + std::string(100, '1') + ";", {}},  // cut short: nothing left over
      {"\x1b[10000~", {}},
      {"\x1b[?1;2cx", {0x2D78}},  // a terminal's answer, not a key
      {"\x1b[\x1b[A", {0x48E0}},  // a sequence cut short by another
      // Bytes that are not UTF-8 are dropped alone.
      {"\xc3x", {0x2D78}},
      {"\xe2\x82x", {0x2D78}},
      {"\xf0\x9f\x98x", {0x2D78}},
      {"\xc3\x1b[A", {0x48E0}},
      {"\xffx\x80y", {0x2D78, 0x1579}},
      {"\xc0\xafx", {0x2D78}},      // overlong
      {"\xed\xa0\x80x", {0x2D78}},  // a surrogate
      {"x\xc3", {0x2D78}},          // cut at the end
      // Esc and the top row: Alt+1 to Alt+= (the editor rings the bell).
      {"\x1b"
       "1",
       {0x7800}},
      {"\x1b"
       "9",
       {0x8000}},
      {"\x1b"
       "0",
       {0x8100}},
      {"\x1b-", {0x8200}},
      {"\x1b=", {0x8300}},
      {"\x1b.", {0x3400}},  // Alt with any key, as terminals send it
  };
  for (const Case& c : cases) {
    std::vector<pc::PcKey> keys = posix::DecodeKeys(c.bytes, "xterm-256color");
    std::vector<uint16_t> words;
    for (const pc::PcKey& k : keys) words.push_back(k.word);
    EXPECT_EQ(words, c.words) << testing::PrintToString(c.bytes);
  }
}

TEST(KeyDecoder, ParametersTooLongToMeanAKeyAreDroppedWhole) {
  // Found by the key decoder's fuzz target: a parameter beyond the range of
  // an int overflowed; 4294967299 wrapped round to 3, the Del key.
  struct Case {
    std::string bytes;
    std::vector<uint16_t> words;
  } cases[] = {
      {"\x1b[4294967299~x", {0x2D78}},
      {"\x1b[1;4294967301Cx", {0x2D78}},  // the modifier 5 (Ctrl) after wrapping
      // SS3 takes no parameters: Esc, O and a digit are Alt+O and the digit.
      {"\x1bO0x", {0x1800, 0x0B30, 0x2D78}},
      {"\x1b[" + std::string(300, '9') + "~x", {0x2D78}},
      {"\x1b[0003~", {0x53E0}},  // leading zeros are no length
  };
  for (const Case& c : cases) {
    std::vector<uint16_t> words;
    for (const pc::PcKey& k : posix::DecodeKeys(c.bytes)) words.push_back(k.word);
    EXPECT_EQ(words, c.words) << testing::PrintToString(c.bytes);
  }
}

TEST(KeyDecoder, SequencesWithIntermediateBytesAreDroppedWhole) {
  // Found by the key decoder's fuzz target, when keys were read by a
  // library: a CSI sequence with an intermediate byte (ESC [ , C) crashed it.
  // No key has one; reports that do (DECRPM's "$y") mean nothing.
  struct Case {
    std::string bytes;
    std::vector<uint16_t> words;
  } cases[] = {
      {"\x1b[ Cx", {0x2D78}}, {"\x1b[,C\x1b[=5~x", {0x2D78}}, {"\x1b[1;2,Cx", {0x2D78}},
      {"\x1b[#Ax", {0x2D78}}, {"\x1b[?1;2$yx", {0x2D78}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    for (bool bytewise : {false, true}) {
      std::vector<pc::PcKey> keys;
      if (bytewise) {
        posix::KeyDecoder decoder("xterm-256color");
        for (char b : c.bytes) {
          uint8_t byte = static_cast<uint8_t>(b);
          decoder.Feed(&byte, 1, keys);
        }
        decoder.Timeout(keys);
      } else {
        keys = posix::DecodeKeys(c.bytes, "xterm-256color");
      }
      std::vector<uint16_t> words;
      for (const pc::PcKey& k : keys) words.push_back(k.word);
      EXPECT_EQ(words, c.words) << (bytewise ? "fed byte by byte" : "fed whole");
    }
  }
}

TEST(KeyDecoder, AByteThatIsNoPartOfUtf8IsDroppedAlone) {
  // Found by the key decoder's fuzz target: a lead byte took the keys after
  // it as the rest of its sequence.
  struct Case {
    std::string bytes;
    std::vector<uint16_t> words;
  } cases[] = {
      {std::string("\xe2\x00\x61", 3), {0x0300, 0x1E61}},  // Ctrl+2 and a
      {"\xe2\x82"
       "a\xc3\xa4",
       {0x1E61, 0x0084}},
      {"\xc3"
       "a",
       {0x1E61}},  // a cut sequence at the end of a read
      {"\x82"
       "1",
       {0x0231}},                       // a continuation byte alone
      {"\xf0\x9f\x98\x80x", {0x2D78}},  // valid, but not in code page 437
      {"\xc0\x80x", {0x2D78}},          // overlong
      // A lead cut short by a byte that can never continue it: both go,
      // and a continuation byte after them is dropped alone (8-bit DCS,
      // 0x90, would otherwise take what follows as its string).
      {"\xc5\xff\x90I", {0x1749}},
      {"\xc3\xff\xa4x", {0x2D78}},  // not an \xe4 (a with diaeresis)
  };
  for (const Case& c : cases) {
    std::vector<uint16_t> words;
    for (const pc::PcKey& k : posix::DecodeKeys(c.bytes)) words.push_back(k.word);
    EXPECT_EQ(words, c.words) << testing::PrintToString(c.bytes);
  }
}

TEST(KeyDecoder, WaitsForTheRestOfASequence) {
  posix::KeyDecoder decoder("xterm-256color");
  std::vector<pc::PcKey> keys;
  decoder.Feed(reinterpret_cast<const uint8_t*>("\x1b["), 2, keys);
  EXPECT_TRUE(keys.empty());
  EXPECT_TRUE(decoder.pending());
  decoder.Feed(reinterpret_cast<const uint8_t*>("A"), 1, keys);
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].word, 0x48E0);
  EXPECT_EQ(keys[0].prefix, 0xE0);  // a press the keyboard hook sees
  EXPECT_EQ(keys[0].make, 0x48);
}

TEST(KeyDecoder, GivesTheSameKeysInAnyChunks) {
  const std::string bytes = "a\xc3\xa4\x1b[1;5C\xc3x\x1b[" + std::string(60, '7') +
                            "~b\x1b[15~\xe2\x94\x80\x1b"
                            "1";
  std::vector<uint16_t> whole;
  for (const pc::PcKey& k : posix::DecodeKeys(bytes)) whole.push_back(k.word);
  EXPECT_EQ(whole, (std::vector<uint16_t>{0x1E61, 0x0084, 0x74E0, 0x2D78, 0x3062, 0x3F00, 0x00C4,
                                          0x7800}));
  for (size_t chunk = 1; chunk <= 7; ++chunk) {
    posix::KeyDecoder decoder;
    std::vector<pc::PcKey> keys;
    for (size_t at = 0; at < bytes.size(); at += chunk) {
      size_t n = std::min(chunk, bytes.size() - at);
      decoder.Feed(reinterpret_cast<const uint8_t*>(bytes.data() + at), n, keys);
    }
    decoder.Timeout(keys);
    EXPECT_FALSE(decoder.pending());
    std::vector<uint16_t> words;
    for (const pc::PcKey& k : keys) words.push_back(k.word);
    EXPECT_EQ(words, whole) << "chunks of " << chunk;
  }
}

TEST(KeyDecoder, ATimeoutEndsAnOverlongSequence) {
  posix::KeyDecoder decoder;
  std::vector<pc::PcKey> keys;
  std::string bytes = "\x1b[" + std::string(40, '2');
  decoder.Feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), keys);
  EXPECT_TRUE(decoder.pending());
  decoder.Timeout(keys);
  EXPECT_FALSE(decoder.pending());
  decoder.Feed(reinterpret_cast<const uint8_t*>("12"), 2, keys);  // typed later: keys
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].word, 0x0231);
}

TEST(TerminalGlyphs, CursorShapesAndLineDrawing) {
  EXPECT_EQ(posix::CursorVisibility(0x20, 0x00), 0);  // hidden
  EXPECT_EQ(posix::CursorVisibility(7, 7), 1);        // the underline of overwrite mode
  EXPECT_EQ(posix::CursorVisibility(12, 12), 1);
  EXPECT_EQ(posix::CursorVisibility(6, 7), 1);  // the BIOS's own
  EXPECT_EQ(posix::CursorVisibility(4, 7), 2);  // the block of insert mode
  EXPECT_EQ(posix::CursorVisibility(4, 12), 2);
  // Every box line of code page 437 has a line-drawing character; single and
  // double lines of one shape share it.
  for (int b = 0xB3; b <= 0xDA; ++b) {
    SCOPED_TRACE(testing::Message() << "byte 0x" << std::hex << b);
    EXPECT_NE(posix::LineDrawingOf(hosted::GlyphOf(static_cast<uint8_t>(b))), 0);
  }
  EXPECT_EQ(posix::LineDrawingOf(hosted::GlyphOf(0xC9)), 'l');  // double top left
  EXPECT_EQ(posix::LineDrawingOf(hosted::GlyphOf(0xDA)), 'l');
  EXPECT_EQ(posix::LineDrawingOf(hosted::GlyphOf(0xCD)), 'q');
  EXPECT_EQ(posix::LineDrawingOf(hosted::GlyphOf(0xF8)), 'f');  // the degree sign
  EXPECT_EQ(posix::LineDrawingOf(U'\u00E4'), 0);
}

// Runs `body` while no file can grow beyond `bytes`: a disk that fills up.
void WithFilesOfAtMost(rlim_t bytes, const std::function<void()>& body) {
  struct rlimit old;
  getrlimit(RLIMIT_FSIZE, &old);
  struct rlimit small = old;
  small.rlim_cur = bytes;
  signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &small);
  body();
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, SIG_DFL);
}

// The search looks one folder up from the game folder for CD images: what
// anyone left in the system's temporary folder (a stray zn.iso) is never
// there for a test's folder.
TEST(TempFolders, NothingLeftInTheSystemsTemporaryFolderIsOneFolderUp) {
  TempFolder system;
  system.Write("zn.iso", "left by someone");
  const char* previous = std::getenv("TMPDIR");
  std::string saved = previous ? previous : "";
  setenv("TMPDIR", system.path().c_str(), 1);
  TempFolder folder;
  if (previous) {
    setenv("TMPDIR", saved.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
  ASSERT_FALSE(folder.path().empty());
  std::filesystem::path up = std::filesystem::path(folder.path()).parent_path();
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(up))
    names.push_back(entry.path().string());
  EXPECT_EQ(names, std::vector<std::string>{folder.path()});
}

// The current folder is the machine's drive C: for the time of a test.
class InFolder : public testing::Test {
 protected:
  void SetUp() override {
    char here[4096];
    previous_ = getcwd(here, sizeof here) ? here : "/";
    ASSERT_EQ(chdir(folder_.path().c_str()), 0);
    machine_ = PosixMachine::CreateWithoutTerminal();
  }
  void TearDown() override { ASSERT_EQ(chdir(previous_.c_str()), 0); }
  int Entries() const {
    int n = 0;
    for (auto it = std::filesystem::directory_iterator(folder_.path());
         it != std::filesystem::directory_iterator(); ++it)
      ++n;
    return n;
  }

  TempFolder folder_;
  std::string previous_;
  std::unique_ptr<PosixMachine> machine_;
};

TEST_F(InFolder, NamesAreFoundWithoutRegardToCase) {
  folder_.Write("LOCAL.MIX", "0123456789");
  DosResult open = machine_->OpenFile("C:\\LOCAL.MIX", FileAccess::ReadWrite);
  ASSERT_TRUE(open.ok());
  ASSERT_TRUE(machine_->SeekFromStart(open.value, 3).ok());
  DosResult w = machine_->WriteHandle(open.value, reinterpret_cast<const uint8_t*>("ab"), 2);
  EXPECT_EQ(w.value, 2);
  EXPECT_TRUE(machine_->CloseHandle(open.value).ok());
  EXPECT_EQ(folder_.Read("LOCAL.MIX"), "012ab56789");

  folder_.Write("Sub/Game.Mix", "x");
  EXPECT_TRUE(machine_->OpenFile("C:\\SUB\\GAME.MIX", FileAccess::ReadOnly).ok());
  EXPECT_EQ(machine_->OpenFile("C:\\SUB\\NONE.MIX", FileAccess::ReadOnly).error,
            DosError::FileNotFound);
  EXPECT_EQ(machine_->OpenFile("C:\\NODIR\\X", FileAccess::ReadOnly).error, DosError::PathNotFound);
  EXPECT_EQ(machine_->OpenFile("C:\\SUB", FileAccess::ReadOnly).error, DosError::AccessDenied);
}

TEST_F(InFolder, AFullDiskIsAShortWrite) {
  folder_.Write("big.dat", "");
  DosResult open = machine_->OpenFile("C:\\BIG.DAT", FileAccess::ReadWrite);
  ASSERT_TRUE(open.ok());
  DosResult w;
  WithFilesOfAtMost(10, [&] {
    w = machine_->WriteHandle(open.value, reinterpret_cast<const uint8_t*>("0123456789abcdef"), 16);
  });
  EXPECT_TRUE(w.ok());
  EXPECT_EQ(w.value, 10);
  machine_->CloseHandle(open.value);
}

TEST_F(InFolder, TheRestoreCopiesOverTheFileOfAnyCase) {
  folder_.Write("LOCAL.MIX", "patched");
  folder_.Write("cd/Install/local.mix", "untouched");
  setenv("ZNPATCH_DRIVE_D", folder_.File("cd").c_str(), 1);
  EXPECT_EQ(machine_->CopyIntoCurrentFolder("d:\\install\\local.mix"), hosted::CopyFailure::None);
  unsetenv("ZNPATCH_DRIVE_D");
  EXPECT_EQ(folder_.Read("LOCAL.MIX"), "untouched");
  EXPECT_EQ(Entries(), 2);  // LOCAL.MIX and cd: no second file, no temporary
}

// Reads the file at `dosPath` through in pieces, as the restore's check
// does (which says that it reads for the copy), stopping after `limit`
// bytes; what was read.
enum class Reading { ForCopy, Plain };
std::string ReadThrough(PosixMachine& machine, const char* dosPath, size_t limit = SIZE_MAX,
                        Reading reading = Reading::ForCopy) {
  DosResult open = machine.OpenFile(dosPath, FileAccess::ReadOnly);
  if (!open.ok()) return "<not opened>";
  if (reading == Reading::ForCopy) machine.ReadsForCopy(open.value);
  std::string read;
  uint8_t piece[700];
  while (read.size() < limit) {
    DosResult n = machine.ReadHandle(open.value, piece, sizeof piece);
    if (!n.ok()) read += "<read fault>";
    if (!n.ok() || n.value == 0) break;
    read.append(reinterpret_cast<const char*>(piece), n.value);
  }
  machine.CloseHandle(open.value);
  return read;
}

// The CD file is read once: what the check read through for the copy is
// what the copy puts in place, even when the CD changes in between; a check
// that stopped short stages nothing, and the copy reads the CD itself; a
// read that is only a read stages nothing either.
TEST_F(InFolder, TheCopyPutsInPlaceWhatTheCheckReadThrough) {
  const std::string cdFile(5000, 'c');
  folder_.Write("cd/INSTALL/LOCAL.MIX", cdFile);
  setenv("ZNPATCH_DRIVE_D", folder_.File("cd").c_str(), 1);
  struct Case {
    const char* name;
    size_t limit;
    Reading reading;
    bool staged;
  };
  for (const Case& c : {Case{"read through for the copy", SIZE_MAX, Reading::ForCopy, true},
                        Case{"read in part", 1400, Reading::ForCopy, false},
                        Case{"only read", SIZE_MAX, Reading::Plain, false}}) {
    SCOPED_TRACE(c.name);
    folder_.Write("local.mix", "the old file");
    folder_.Write("cd/INSTALL/LOCAL.MIX", cdFile);
    EXPECT_EQ(ReadThrough(*machine_, "D:\\INSTALL\\LOCAL.MIX", c.limit, c.reading).size(),
              std::min(c.limit, cdFile.size()));
    EXPECT_EQ(folder_.Read("local.mix"), "the old file");  // nothing in place yet
    EXPECT_EQ(Entries(), 2);                               // and no temporary file to see
    folder_.Write("cd/INSTALL/LOCAL.MIX", "another CD");
    EXPECT_EQ(machine_->CopyIntoCurrentFolder("d:\\install\\local.mix"), hosted::CopyFailure::None);
    EXPECT_EQ(folder_.Read("local.mix"), c.staged ? cdFile : "another CD");
  }
  // A staged file serves only the copy of that file.
  folder_.Write("cd/INSTALL/OTHER.MIX", "other");
  ReadThrough(*machine_, "D:\\INSTALL\\OTHER.MIX");
  EXPECT_EQ(machine_->CopyIntoCurrentFolder("d:\\install\\local.mix"), hosted::CopyFailure::None);
  EXPECT_EQ(folder_.Read("local.mix"), "another CD");
  EXPECT_FALSE(folder_.Exists("other.mix"));
  unsetenv("ZNPATCH_DRIVE_D");
  EXPECT_EQ(Entries(), 2);
}

TEST_F(InFolder, ACopyThatFailsSaysWhy) {
  folder_.Write("local.mix", "the old file");
  folder_.Write("cd/INSTALL/LOCAL.MIX", "the CD's file");
  folder_.Write("cd/INSTALL/DENIED.MIX", "unreadable");
  ASSERT_EQ(mkdir(folder_.File("denied.mix").c_str(), 0777), 0);
  setenv("ZNPATCH_DRIVE_D", folder_.File("cd").c_str(), 1);
  EXPECT_EQ(machine_->CopyIntoCurrentFolder("d:\\install\\none.mix"),
            hosted::CopyFailure::NotFound);
  EXPECT_EQ(machine_->CopyIntoCurrentFolder("d:\\install\\denied.mix"),
            hosted::CopyFailure::AccessDenied);  // the target is a folder
  unsetenv("ZNPATCH_DRIVE_D");
  EXPECT_EQ(machine_->CopyIntoCurrentFolder("q:\\install\\local.mix"),
            hosted::CopyFailure::NotFound);
  EXPECT_EQ(folder_.Read("local.mix"), "the old file");
}

// The in-place write (a local.mix with a second hard link) under a signal
// at any moment: TERM lets it end first, KILL may cut it, but then the
// marker says so, until a later restore has completed.
TEST_F(InFolder, AnInPlaceWriteIsWholeOrMarked) {
  TempFolder state;
  setenv("XDG_STATE_HOME", state.path().c_str(), 1);
  const size_t kSize = 24u << 20;
  std::string cdFile(kSize, 'n'), oldFile(kSize, 'o');
  for (size_t i = 0; i < kSize; i += 4096) cdFile[i] = static_cast<char>(i >> 12);
  folder_.Write("cd/INSTALL/LOCAL.MIX", cdFile);
  setenv("ZNPATCH_DRIVE_D", folder_.File("cd").c_str(), 1);
  int marked = 0, whole = 0;
  for (int sig : {SIGTERM, SIGKILL}) {
    for (int delayMs = 0; delayMs < 120; delayMs += 15) {
      SCOPED_TRACE(testing::Message() << strsignal(sig) << " after " << delayMs << " ms");
      folder_.Write("local.mix", oldFile);
      ASSERT_EQ(link(folder_.File("local.mix").c_str(), folder_.File("backup.mix").c_str()), 0);
      pid_t child = fork();
      if (child == 0) {
        std::unique_ptr<PosixMachine> machine = PosixMachine::CreateWithoutTerminal();
        _exit(machine->CopyIntoCurrentFolder("d:\\install\\local.mix") == hosted::CopyFailure::None
                  ? 0
                  : 1);
      }
      usleep(static_cast<useconds_t>(delayMs) * 1000);
      kill(child, sig);
      int status = 0;
      waitpid(child, &status, 0);
      std::string now = folder_.Read("local.mix");
      bool incomplete = hosted::IncompleteRestore(folder_.File("local.mix"));
      if (now != oldFile && now != cdFile) {
        EXPECT_EQ(sig, SIGKILL) << "a held signal cut the write";
        EXPECT_TRUE(incomplete) << "cut off, with no marker";
      }
      marked += incomplete;
      whole += now == cdFile;
      if (incomplete) {
        // The next restore completes it, and the marker goes.
        EXPECT_EQ(machine_->CopyIntoCurrentFolder("d:\\install\\local.mix"),
                  hosted::CopyFailure::None);
        EXPECT_EQ(folder_.Read("local.mix"), cdFile);
        EXPECT_FALSE(hosted::IncompleteRestore(folder_.File("local.mix")));
      }
      ASSERT_EQ(unlink(folder_.File("backup.mix").c_str()), 0);
    }
  }
  // A home that does not exist is not made for the marker.
  unsetenv("XDG_STATE_HOME");
  const char* home = std::getenv("HOME");
  std::string savedHome = home ? home : "";
  setenv("HOME", state.File("no/such/home").c_str(), 1);
  folder_.Write("local.mix", oldFile);
  ASSERT_EQ(link(folder_.File("local.mix").c_str(), folder_.File("backup.mix").c_str()), 0);
  EXPECT_EQ(machine_->CopyIntoCurrentFolder("d:\\install\\local.mix"), hosted::CopyFailure::None);
  EXPECT_FALSE(std::filesystem::exists(state.File("no")));
  setenv("HOME", savedHome.c_str(), 1);
  unsetenv("ZNPATCH_DRIVE_D");
  std::printf("in-place writes: %d whole, %d marked\n", whole, marked);
}

TEST_F(InFolder, ACopyThatFailsHalfwayLeavesTheOldFileWhole) {
  folder_.Write("local.mix", "the old file");
  folder_.Write("cd/INSTALL/LOCAL.MIX", std::string(200000, 'n'));
  setenv("ZNPATCH_DRIVE_E", folder_.File("cd").c_str(), 1);
  bool copied = true;
  WithFilesOfAtMost(100000, [&] {
    copied = machine_->CopyIntoCurrentFolder("e:\\install\\local.mix") == hosted::CopyFailure::None;
  });
  unsetenv("ZNPATCH_DRIVE_E");
  EXPECT_FALSE(copied);
  EXPECT_EQ(folder_.Read("local.mix"), "the old file");
  EXPECT_EQ(Entries(), 2);  // the temporary file is gone
}

// Runs `body` in a child process, as the user nobody when `asNobody`; true
// when it returned true.
bool InChild(bool asNobody, const std::function<bool()>& body) {
  pid_t pid = fork();
  if (pid == 0) {
    if (asNobody) {
      struct passwd* nobody = getpwnam("nobody");
      if (!nobody || setgroups(0, nullptr) != 0 || setgid(nobody->pw_gid) != 0 ||
          setuid(nobody->pw_uid) != 0)
        _exit(2);
    }
    _exit(body() ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct stat StatOf(const std::string& path) {
  struct stat st;
  memset(&st, 0, sizeof st);
  lstat(path.c_str(), &st);
  return st;
}

bool Shell(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// Whether this build and machine can make and read CD images.
bool CanMakeImages() { return Shell("command -v genisoimage"); }

// An ISO image of the CD folder `folder` at `iso`, unpadded: the last file's
// sectors are the image's last ones.
bool MakeIso(const std::string& folder, const std::string& iso) {
  return Shell("genisoimage -quiet -V ZN -no-pad -o '" + iso + "' '" + folder + "'");
}

// The restore acts on the file the user has: its owner, group, mode, links
// and symbolic link stay; in a folder the user may not write into it still
// works. Run as root and as an unprivileged user, from a CD folder and from
// an image of it: the copy does not know which it reads.
// A second name of a file is used only where no one but its owner can have
// made it; the system's calls look at what they opened, so that a name
// swapped in after the machine looked at the folder is refused all the same.
TEST(GameFolderFiles, ASecondNameIsOpenedOnlyWhereItsOwnerAloneCanHaveMadeIt) {
  struct Case {
    const char* what;
    mode_t folder;
    bool ownerNamed;  // a file of the game folder
    bool opens;
  } cases[] = {
      {"in a folder that others may write", 0777, true, false},
      {"in a sticky folder", 01777, true, false},
      {"in its owner's own folder", 0755, true, true},
      {"a file of another folder: no such rule", 0777, false, true},
  };
  std::unique_ptr<hosted::FilePrimitives> files = posix::PosixFiles();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder t;
    ASSERT_EQ(chmod(t.path().c_str(), c.folder), 0);
    t.Write("real.mix", "the old file");
    ASSERT_EQ(link(t.File("real.mix").c_str(), t.File("local.mix").c_str()), 0);
    hosted::NativeFile file;
    hosted::FileOutcome opened =
        files->Open(t.File("local.mix"), FileAccess::ReadWrite, c.ownerNamed, file);
    EXPECT_EQ(opened.ok(), c.opens);
    if (opened.ok()) files->Close(file.handle);
    hosted::CopyFailure failure = hosted::CopyFailure::None;
    std::unique_ptr<hosted::NewContent> content =
        files->BeginReplace(t.File("local.mix"), c.ownerNamed, failure);
    EXPECT_EQ(content != nullptr, c.opens);
    if (!c.opens) {
      EXPECT_EQ(opened.error, DosError::AccessDenied);
      EXPECT_EQ(failure, hosted::CopyFailure::AccessDenied);
    }
    content.reset();
    EXPECT_EQ(t.Read("real.mix"), "the old file");
    EXPECT_EQ(hosted::TakeNotesAfterEnd().size(), c.opens ? 0u : 1u) << "one line on the name";
  }
}

TEST_F(InFolder, TheRestoreKeepsTheFileTheUserHas) {
  if (geteuid() != 0) GTEST_SKIP() << "skipped: needs root to own files as another user";
  struct passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  const uid_t kNobody = nobody->pw_uid;
  const gid_t kNogroup = nobody->pw_gid;
  auto own = [](const std::string& path, uid_t uid, gid_t gid, mode_t mode) {
    ASSERT_EQ(lchown(path.c_str(), uid, gid), 0);
    if (!S_ISLNK(StatOf(path).st_mode)) {
      ASSERT_EQ(chmod(path.c_str(), mode), 0);
    }
  };
  struct Case {
    const char* what;
    bool asNobody;
    std::function<void(TempFolder&)> arrange;
    std::function<void(TempFolder&)> check;
  } cases[] = {
      {"root restores a file of another owner", false,
       [&](TempFolder& t) { own(t.File("local.mix"), kNobody, kNogroup, 0640); },
       [&](TempFolder& t) {
         struct stat st = StatOf(t.File("local.mix"));
         EXPECT_EQ(st.st_uid, kNobody);
         EXPECT_EQ(st.st_gid, kNogroup);
         EXPECT_EQ(st.st_mode & 07777, 0640u);
       }},
      {"a user restores root's file that they may write", true,
       [&](TempFolder& t) { own(t.File("local.mix"), 0, 0, 0666); },
       [&](TempFolder& t) {
         struct stat st = StatOf(t.File("local.mix"));
         EXPECT_EQ(st.st_uid, 0u);
         EXPECT_EQ(st.st_gid, 0u);
         EXPECT_EQ(st.st_mode & 07777, 0666u);
       }},
      {"a user restores their own file that they may write but not read", true,
       [&](TempFolder& t) { own(t.File("local.mix"), kNobody, kNogroup, 0200); },
       [&](TempFolder& t) {
         EXPECT_EQ(StatOf(t.File("local.mix")).st_mode & 07777, 0200u);
         chmod(t.File("local.mix").c_str(), 0644);  // to read it back
       }},
      {"a folder the user may not write into", true,
       [&](TempFolder& t) {
         own(t.File("local.mix"), 0, 0, 0666);
         own(t.path(), 0, 0, 0555);
       },
       [&](TempFolder& t) { chmod(t.path().c_str(), 0777); }},
      {"a symbolic link to the file", true,
       [&](TempFolder& t) {
         t.Write("data/real.mix", "the old file");
         own(t.File("data"), kNobody, kNogroup, 0755);
         own(t.File("data/real.mix"), kNobody, kNogroup, 0644);
         std::remove(t.File("local.mix").c_str());
         ASSERT_EQ(symlink("data/real.mix", t.File("local.mix").c_str()), 0);
       },
       [&](TempFolder& t) {
         EXPECT_TRUE(S_ISLNK(StatOf(t.File("local.mix")).st_mode));
         EXPECT_EQ(t.Read("data/real.mix"), "the CD's file");
         EXPECT_EQ(StatOf(t.File("data/real.mix")).st_uid, kNobody);
       }},
      {"a file with a second hard link, in its owner's own folder", false,
       [&](TempFolder& t) {
         own(t.path(), 0, 0, 0755);  // where no one else can have made the name
         ASSERT_EQ(link(t.File("local.mix").c_str(), t.File("backup.mix").c_str()), 0);
       },
       [&](TempFolder& t) {
         EXPECT_EQ(t.Read("backup.mix"), "the CD's file");
         EXPECT_EQ(StatOf(t.File("backup.mix")).st_ino, StatOf(t.File("local.mix")).st_ino);
       }},
  };
  TempFolder images;
  ASSERT_EQ(chmod(images.path().c_str(), 0755), 0);
  images.Write("cd/INSTALL/LOCAL.MIX", "the CD's file");
  bool withImage = CanMakeImages();
  ASSERT_TRUE(!withImage || MakeIso(images.File("cd"), images.File("zn.iso")));
  for (const char* source : {"cd", "zn.iso"}) {
    if (!withImage && std::string(source) == "zn.iso") {
      GTEST_SKIP() << "the copy from an image: genisoimage is not installed";
    }
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", from " + source);
      TempFolder game;
      ASSERT_EQ(chdir(game.path().c_str()), 0);
      ASSERT_EQ(chmod(game.path().c_str(), 0777), 0);
      game.Write("local.mix", "the old file");
      c.arrange(game);
      setenv("ZNPATCH_DRIVE_D", images.File(source).c_str(), 1);
      bool copied = InChild(c.asNobody, [] {
        return PosixMachine::CreateWithoutTerminal()->CopyIntoCurrentFolder(
                   "d:\\install\\local.mix") == hosted::CopyFailure::None;
      });
      unsetenv("ZNPATCH_DRIVE_D");
      EXPECT_TRUE(copied);
      c.check(game);
      EXPECT_EQ(game.Read("local.mix"), "the CD's file");
      EXPECT_FALSE(HasTemporaryFile(game.path()));
      ASSERT_EQ(chdir(folder_.path().c_str()), 0);
    }
  }
}

TEST_F(InFolder, ANameThatIsNoRegularFileIsRefusedWithoutWaiting) {
  ASSERT_EQ(mkfifo(folder_.File("fifo.mix").c_str(), 0666), 0);
  ASSERT_EQ(mkdir(folder_.File("dir.mix").c_str(), 0777), 0);
  ASSERT_EQ(symlink("/dev/zero", folder_.File("device.mix").c_str()), 0);
  for (const char* name : {"FIFO.MIX", "DIR.MIX", "DEVICE.MIX"}) {
    SCOPED_TRACE(name);
    for (FileAccess access : {FileAccess::ReadOnly, FileAccess::WriteOnly, FileAccess::ReadWrite}) {
      SCOPED_TRACE(testing::Message() << "access " << static_cast<int>(access));
      DosResult open = machine_->OpenFile((std::string("C:\\") + name).c_str(), access);
      EXPECT_EQ(open.error, DosError::AccessDenied);
    }
  }
  // The same as the restore's target and as its source.
  folder_.Write("cd/INSTALL/LOCAL.MIX", "the CD's file");
  setenv("ZNPATCH_DRIVE_D", folder_.File("cd").c_str(), 1);
  for (const char* target : {"fifo.mix", "dir.mix", "device.mix"}) {
    SCOPED_TRACE(target);
    ASSERT_EQ(rename(folder_.File(target).c_str(), folder_.File("local.mix").c_str()), 0);
    EXPECT_NE(machine_->CopyIntoCurrentFolder("d:\\install\\local.mix"), hosted::CopyFailure::None);
    ASSERT_EQ(rename(folder_.File("local.mix").c_str(), folder_.File(target).c_str()), 0);
  }
  ASSERT_EQ(mkfifo(folder_.File("cd/INSTALL/FIFO.MIX").c_str(), 0666), 0);
  EXPECT_NE(machine_->CopyIntoCurrentFolder("d:\\install\\fifo.mix"), hosted::CopyFailure::None);
  unsetenv("ZNPATCH_DRIVE_D");
  EXPECT_TRUE(S_ISFIFO(StatOf(folder_.File("fifo.mix")).st_mode));
  EXPECT_FALSE(HasTemporaryFile(folder_.path()));
}

TEST_F(InFolder, TwinNamesFollowOneRuleForThePatchAndTheRestore) {
  folder_.Write("local.mix", "lower case");
  folder_.Write("LOCAL.MIX", "upper case");
  folder_.Write("cd/install/local.mix", "the CD's file");
  DosResult open = machine_->OpenFile("C:\\LOCAL.MIX", FileAccess::ReadWrite);
  ASSERT_TRUE(open.ok());
  EXPECT_EQ(machine_->WriteHandle(open.value, reinterpret_cast<const uint8_t*>("U"), 1).value, 1);
  machine_->CloseHandle(open.value);
  EXPECT_EQ(folder_.Read("LOCAL.MIX"), "Upper case");  // the first in byte order
  setenv("ZNPATCH_DRIVE_D", folder_.File("cd").c_str(), 1);
  EXPECT_EQ(machine_->CopyIntoCurrentFolder("d:\\install\\local.mix"), hosted::CopyFailure::None);
  unsetenv("ZNPATCH_DRIVE_D");
  EXPECT_EQ(folder_.Read("LOCAL.MIX"), "the CD's file");
  EXPECT_EQ(folder_.Read("local.mix"), "lower case");
}

// Tests on the simulated PC must see the rule the user gets: a DOS path
// reaches the same file there and here, or fails with the same class.
TEST_F(InFolder, ADosPathReachesTheSameFileOnTheSimulatedPc) {
  folder_.Write("Install/LOCAL.MIX", "upper");
  folder_.Write("Install/local.mix", "lower case");
  sim::SimMachine sim;
  sim.MountDrive('C', folder_.path());
  struct Case {
    const char* path;
    DosError error;
    uint32_t size;  // of the file reached
  };
  const Case kCases[] = {
      {"C:\\INSTALL\\LOCAL.MIX", DosError::None, 5},
      {"C:/INSTALL/LOCAL.MIX", DosError::None, 5},
      {"C:INSTALL\\LOCAL.MIX", DosError::None, 5},
      {"c:\\install\\local.mix", DosError::None, 5},
      {"C:\\INSTALL\\NONE.MIX", DosError::FileNotFound, 0},
      {"C:\\NODIR\\LOCAL.MIX", DosError::PathNotFound, 0},
      {"C:\\INSTALL\\LOCAL.MIX\\X", DosError::PathNotFound, 0},
      {"C:\\INSTALL", DosError::AccessDenied, 0},
      {"INSTALL\\LOCAL.MIX", DosError::PathNotFound, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    for (Platform* machine :
         {static_cast<Platform*>(&sim), static_cast<Platform*>(machine_.get())}) {
      DosResult open = machine->OpenFile(c.path, FileAccess::ReadOnly);
      EXPECT_EQ(open.error, c.error);
      if (!open.ok()) continue;
      uint32_t size = 0;
      EXPECT_TRUE(machine->SeekToEnd(open.value, size).ok());
      EXPECT_EQ(size, c.size);
      EXPECT_TRUE(machine->CloseHandle(open.value).ok());
    }
  }
}

// No check-then-open race: the name local.mix changes hands, atomically
// and as fast as it can, between the user's own file and another user's
// link to a secret, while it is opened again and again, for reading and for
// writing. What is opened is the user's file or nothing, never the secret.
TEST_F(InFolder, ALinkSwappedInBetweenTheCheckAndTheOpenIsNeverFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root (a link of another user's)";
  folder_.Write("secret", "root's secret");
  ASSERT_EQ(chmod(folder_.File("secret").c_str(), 0600), 0);
  folder_.Write("local.mix", "the user's file");
  ASSERT_EQ(symlink(folder_.File("secret").c_str(), folder_.File("theirs").c_str()), 0);
  ASSERT_EQ(lchown(folder_.File("theirs").c_str(), 65534, 65534), 0);
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    while (!stop) {
      renameat2(AT_FDCWD, folder_.File("local.mix").c_str(), AT_FDCWD,
                folder_.File("theirs").c_str(), RENAME_EXCHANGE);
    }
  });
  int mine = 0, refused = 0, secret = 0;
  for (int i = 0; i < 20000; ++i) {
    int flags = i % 2 ? O_RDWR : O_RDONLY;
    hosted::os::GuardedOpen opened =
        hosted::os::OpenFollowingOwnLinks(folder_.File("local.mix"), flags, 0, true);
    if (opened.fd < 0) {
      refused += opened.error == EACCES;
      continue;
    }
    char bytes[32] = {};
    ssize_t n = pread(opened.fd, bytes, sizeof bytes - 1, 0);
    close(opened.fd);
    std::string read(bytes, n > 0 ? static_cast<size_t>(n) : 0);
    secret += read == "root's secret";
    mine += read == "the user's file";
  }
  stop = true;
  swapper.join();
  hosted::TakeNotesAfterEnd();
  EXPECT_EQ(secret, 0);
  EXPECT_GT(mine, 0);
  EXPECT_GT(refused, 0);
  EXPECT_EQ(folder_.Read("secret"), "root's secret");
}

// A child process that holds a named temporary file, as the restore does
// just before its rename, and is then sent `sig`.
TEST_F(InFolder, NoTemporaryFileOutlivesASignal) {
  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
    SCOPED_TRACE(strsignal(sig));
    pid_t pid = fork();
    if (pid == 0) {
      setsid();  // no terminal to take
      struct rlimit noCore = {0, 0};
      setrlimit(RLIMIT_CORE, &noCore);
      std::string error;
      std::unique_ptr<PosixMachine> machine = PosixMachine::Create(error);
      posix::TemporaryFile temporary;
      int here = open(".", O_RDONLY | O_DIRECTORY);
      if (!machine || !temporary.Create(here) || !temporary.Name()) _exit(3);
      if (!HasTemporaryFile(".")) _exit(4);
      raise(sig);
      _exit(5);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), sig);
    EXPECT_EQ(Entries(), 0);
  }
}

// Sets the time a file was last written `seconds` back.
void WrittenAgo(const std::string& path, int seconds) {
  struct timespec times[2];
  clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= seconds;
  times[1] = times[0];
  utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// Leftovers of runs that were killed: the next restore removes those that
// no run holds (its lock) and none has written for a minute, and only the
// user's own.
TEST_F(InFolder, ATemporaryFileLeftByAKilledRunIsRemovedByTheNextRestore) {
  const std::string left = ".znpatch-restore-0123456789abcdef.tmp",
                    held = ".znpatch-restore-fedcba9876543210.tmp",
                    other = ".znpatch-restore-00000000000000ff.tmp",
                    recent = ".znpatch-restore-00000000000000aa.tmp";
  folder_.Write(left, "left by kill -9");
  folder_.Write(held, "held by a run under way");
  int holder = open(folder_.File(held).c_str(), O_RDWR);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  folder_.Write(other, "another user's");
  folder_.Write(recent, "let go of a moment ago");
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown(folder_.File(other).c_str(), 65534, 65534), 0);
  }
  for (const std::string& name : {left, held, other}) WrittenAgo(folder_.File(name), 120);
  folder_.Write("local.mix", "the old file");
  folder_.Write("cd/INSTALL/LOCAL.MIX", "the CD's file");
  setenv("ZNPATCH_DRIVE_D", folder_.File("cd").c_str(), 1);
  EXPECT_EQ(machine_->CopyIntoCurrentFolder("d:\\install\\local.mix"), hosted::CopyFailure::None);
  unsetenv("ZNPATCH_DRIVE_D");
  EXPECT_EQ(folder_.Read("local.mix"), "the CD's file");
  EXPECT_FALSE(folder_.Exists(left));
  EXPECT_EQ(folder_.Read(held), "held by a run under way");
  EXPECT_EQ(folder_.Exists(other), root);
  EXPECT_TRUE(folder_.Exists(recent));
  close(holder);
}

// What a patch cut off while it wrote the backup left, by the same rule:
// the machine removes a file of the name it is given only when it is a
// leftover (also never a second name of a file), and the restore's
// leftovers of that folder with it.
TEST_F(InFolder, TheBackupsTemporaryNamesFollowTheSameRule) {
  const std::string restoreLeft = ".znpatch-restore-0123456789abcdef.tmp";
  folder_.Write("local.$00", "left by kill -9");
  folder_.Write("local.$01", "let go of a moment ago");
  folder_.Write("local.$02", "held by a run under way");
  folder_.Write("local.$03", "another user's");
  folder_.Write(restoreLeft, "left by a restore");
  folder_.Write("elsewhere.dat", "a file of two names");
  ASSERT_EQ(link(folder_.File("elsewhere.dat").c_str(), folder_.File("local.$04").c_str()), 0);
  int holder = open(folder_.File("local.$02").c_str(), O_RDWR);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown(folder_.File("local.$03").c_str(), 65534, 65534), 0);
  }
  for (const char* name : {"local.$00", "local.$02", "local.$03", "local.$04"})
    WrittenAgo(folder_.File(name), 120);
  WrittenAgo(folder_.File(restoreLeft), 120);
  for (const char* name :
       {"C:\\LOCAL.$00", "C:\\LOCAL.$01", "C:\\LOCAL.$02", "C:\\LOCAL.$03", "C:\\LOCAL.$04"})
    machine_->RemoveLeftover(name);
  EXPECT_FALSE(folder_.Exists("local.$00"));
  EXPECT_TRUE(folder_.Exists("local.$01"));
  EXPECT_TRUE(folder_.Exists("local.$02"));
  EXPECT_EQ(folder_.Exists("local.$03"), root);
  EXPECT_TRUE(folder_.Exists("local.$04"));  // a second name of another file
  EXPECT_FALSE(folder_.Exists(restoreLeft));
  close(holder);
}

// The last way out, for what no service answers (an exception that reached
// main): one line on standard error and status 1, the files closed.
TEST_F(InFolder, AFailureNoReportCoversEndsWithOneLineAndStatusOne) {
  int errors[2];
  ASSERT_EQ(pipe(errors), 0);
  pid_t child = fork();
  if (child == 0) {
    dup2(errors[1], 2);
    std::unique_ptr<PosixMachine> machine = PosixMachine::CreateWithoutTerminal();
    machine->OpenFile("C:\\LOCAL.MIX", FileAccess::ReadOnly);
    machine->Abandon("out of memory");
  }
  close(errors[1]);
  char text[256] = {};
  ssize_t n = read(errors[0], text, sizeof text - 1);
  close(errors[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(std::string(text, n > 0 ? static_cast<size_t>(n) : 0), "znpatch: out of memory\n");
}

TEST_F(InFolder, ACopyFromNowhereChangesNothing) {
  folder_.Write("local.mix", "the old file");
  unsetenv("ZNPATCH_DRIVE_F");
  EXPECT_NE(machine_->CopyIntoCurrentFolder("f:\\install\\local.mix"), hosted::CopyFailure::None);
  EXPECT_EQ(folder_.Read("local.mix"), "the old file");
}

TEST_F(InFolder, CommandsRunThroughTheShellAndTellTheirReturnCode) {
  auto run = [&](const char* interpreter, const std::string& text) {
    uint8_t tail[128];
    tail[0] = static_cast<uint8_t>(3 + text.size());
    std::memcpy(tail + 1, "/C ", 3);
    std::memcpy(tail + 4, text.data(), text.size());
    tail[4 + text.size()] = 0x0D;
    return machine_->Execute(interpreter, tail);
  };
  EXPECT_TRUE(run("\\COMMAND.COM", "echo made > made.txt").ok());  // no COMSPEC: /bin/sh
  EXPECT_EQ(folder_.Read("made.txt"), "made\n");
  EXPECT_EQ(machine_->GetReturnCode(), 0);
  EXPECT_TRUE(run("/bin/sh", "exit 3").ok());
  EXPECT_EQ(machine_->GetReturnCode(), 3);
  EXPECT_EQ(run("/no/such/shell", "true").error, DosError::FileNotFound);

  // The DOS copy, done in-process, reports its failure as return code 1.
  unsetenv("ZNPATCH_DRIVE_E");
  EXPECT_TRUE(run("\\COMMAND.COM", "copy e:\\install\\local.mix /Y").ok());
  EXPECT_EQ(machine_->GetReturnCode(), 1);
  folder_.Write("cd/INSTALL/LOCAL.MIX", "the CD's file");
  setenv("ZNPATCH_DRIVE_E", folder_.File("cd").c_str(), 1);
  EXPECT_TRUE(run("\\COMMAND.COM", "copy e:\\install\\local.mix /Y").ok());
  unsetenv("ZNPATCH_DRIVE_E");
  EXPECT_EQ(machine_->GetReturnCode(), 0);
  EXPECT_EQ(folder_.Read("local.mix"), "the CD's file");

  // The timer ticked on while the command ran: what counts ticks after it
  // (the restore's pause) does not count the command's time.
  uint32_t before = machine_->pc().Get(bda::kTickCount);
  EXPECT_TRUE(run("/bin/sh", "sleep 0.4").ok());
  EXPECT_GE(machine_->pc().Get(bda::kTickCount) - before, 6u);  // 0.4 s: 7 ticks
}

// --- Drives that are CD images, and the lookup of a drive's source ---

// The game folder (the current folder) with nothing in reach of the search
// but what a test puts there: its parent is a folder of the test's own.
class ImageDrive : public testing::Test {
 protected:
  void SetUp() override {
    for (char letter : std::string("CDEF"))
      unsetenv((std::string("ZNPATCH_DRIVE_") + letter).c_str());
    if (!CanMakeImages()) GTEST_SKIP() << "genisoimage is not installed";
    char here[4096];
    previous_ = getcwd(here, sizeof here) ? here : "/";
    top_.Write("game/local.mix", "the old file");
    images_.Write("cd/INSTALL/LOCAL.MIX", CdFile());
    images_.Write("bare/README.TXT", "A CD without the game file.\n");
    ASSERT_TRUE(MakeIso(images_.File("cd"), images_.File("zn.iso")));
    ASSERT_TRUE(MakeIso(images_.File("bare"), images_.File("bare.iso")));
    ASSERT_EQ(chdir(top_.File("game").c_str()), 0);
  }
  void TearDown() override {
    for (char letter : std::string("CDEF"))
      unsetenv((std::string("ZNPATCH_DRIVE_") + letter).c_str());
    if (!previous_.empty()) {
      ASSERT_EQ(chdir(previous_.c_str()), 0);
    }
  }
  // The CD's local.mix: five sectors, the last one in part.
  static std::string CdFile() {
    std::string bytes(10000, 'c');
    for (size_t i = 0; i < bytes.size(); i += 7) bytes[i] = static_cast<char>(i / 7);
    return bytes;
  }
  std::shared_ptr<const posix::CdSource> Open(const std::string& path) const {
    return cdimage::OpenCd(hosted::HostCdFiles(), path);
  }

  TempFolder top_, images_;
  std::string previous_;
};

TEST_F(ImageDrive, TheLookupTakesTheFirstSourceThereIs) {
  const std::string iso = images_.File("zn.iso"), bare = images_.File("bare.iso");
  const std::string cd = images_.File("cd"), found = top_.File("game/found.iso");
  const struct Case {
    const char* what;
    const char* variable;  // ZNPATCH_DRIVE_D, or null
    std::string cdOption;  // --cd, or empty
    std::string inReach;   // a copy of zn.iso for the search, or empty
    std::string source;    // the path of the source of drive D:, or empty for none
  } cases[] = {
      {"nothing in reach but an image without the file", nullptr, "", "", ""},
      {"an image in the game folder", nullptr, "", found, found},
      {"an image in the parent folder", nullptr, "", top_.File("zn.iso"), top_.File("zn.iso")},
      {"--cd comes before the search, with the file or not", nullptr, bare, found, bare},
      {"the variable comes before --cd", cd.c_str(), iso, "", cd},
      {"the variable may name an image", iso.c_str(), "", found, iso},
      {"a variable that names nothing readable decides", "/no/such/zn.iso", iso, found, ""},
      {"an empty variable is no variable", "", iso, "", iso},
  };
  fs::copy_file(bare, top_.File("game/bare.iso"));  // always in reach, never taken
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.variable) setenv("ZNPATCH_DRIVE_D", c.variable, 1);
    if (!c.inReach.empty()) fs::copy_file(iso, c.inReach);
    hosted::DriveSources drives =
        posix::PosixDriveSources(c.cdOption.empty() ? nullptr : Open(c.cdOption));
    std::shared_ptr<const posix::CdSource> d = drives.Source('d');
    EXPECT_EQ(d ? d->path() : std::string(), c.source);
    // E: has no variable: --cd, else the search.
    std::shared_ptr<const posix::CdSource> e = drives.Source('E');
    EXPECT_EQ(e ? e->path() : std::string(), c.cdOption.empty() ? c.inReach : c.cdOption);
    // C: is the game folder whatever is set.
    setenv("ZNPATCH_DRIVE_C", iso.c_str(), 1);
    std::shared_ptr<const posix::CdSource> drive_c = drives.Source('c');
    ASSERT_NE(drive_c, nullptr);
    EXPECT_EQ(drive_c->path(), ".");
    EXPECT_EQ(drive_c->kind(), posix::CdSource::Kind::Folder);
    unsetenv("ZNPATCH_DRIVE_C");
    unsetenv("ZNPATCH_DRIVE_D");
    if (!c.inReach.empty()) fs::remove(c.inReach);
  }
}

// The CDs the lookup finds by itself are chosen among one by one; a named
// CD is the drive's whatever is found, and C: is the game folder.
TEST_F(ImageDrive, TheCdsFoundAreSelectedOneAfterAnother) {
  const std::string inGame = top_.File("game/a.iso"), above = top_.File("zn.iso");
  fs::copy_file(images_.File("zn.iso"), inGame);
  fs::copy_file(images_.File("zn.iso"), above);
  fs::copy_file(images_.File("bare.iso"), top_.File("game/b.iso"));  // holds no game file
  hosted::DriveSources drives = posix::PosixDriveSources();
  auto source = [&] {
    std::shared_ptr<const posix::CdSource> d = drives.Source('d');
    return d ? d->path() : std::string("none");
  };
  EXPECT_EQ(drives.Select('d', 0), DriveCd::Found);
  EXPECT_EQ(source(), inGame);
  EXPECT_EQ(drives.Select('D', 1), DriveCd::Found);
  EXPECT_EQ(source(), above);
  EXPECT_EQ(drives.Select('d', 2), DriveCd::NoMore);
  EXPECT_EQ(source(), above) << "no CD 2: the drive's stays";
  EXPECT_EQ(drives.Select('e', 0), DriveCd::Found) << "each letter its own";
  EXPECT_EQ(drives.Source('e')->path(), inGame);
  EXPECT_EQ(drives.Select('c', 0), DriveCd::Inserted);
  setenv("ZNPATCH_DRIVE_D", images_.File("bare.iso").c_str(), 1);
  EXPECT_EQ(drives.Select('d', 0), DriveCd::Named);
  EXPECT_EQ(source(), images_.File("bare.iso"));
  hosted::DriveSources given = posix::PosixDriveSources(Open(images_.File("zn.iso")));
  EXPECT_EQ(given.Select('e', 1), DriveCd::Named);
  EXPECT_EQ(given.Select('c', 0), DriveCd::Named) << "C:'s install folder is --cd's";
}

// The restore's check reads the CD it chooses once: what it compared is the
// copy, and the image is not read again (here it is gone by then).
TEST_F(ImageDrive, TheCdChosenIsReadOnceForItsCopy) {
  const std::string own = GameFile(70000), other(70000, 'A');  // another game's, as long
  images_.Write("own/INSTALL/LOCAL.MIX", own);
  images_.Write("other/INSTALL/LOCAL.MIX", other);
  ASSERT_TRUE(MakeIso(images_.File("other"), top_.File("game/a-other.iso")));
  ASSERT_TRUE(MakeIso(images_.File("own"), top_.File("game/b-own.iso")));
  std::string patched = own;
  top_.Write("game/local.mix", patched.replace(65221, 7, "Farmer "));
  std::unique_ptr<PosixMachine> machine = PosixMachine::CreateWithoutTerminal();
  Runtime rt(*machine);
  const PatchRow rows[] = {{65222, "Farmer "_t}};
  EXPECT_EQ(
      rt.cdChoice.FileToCopy("d:\\install\\local.mix"_t, "local.mix"_t, "local.bak"_t, rows, 1),
      70000);
  fs::remove(top_.File("game/b-own.iso"));
  EXPECT_EQ(machine->CopyIntoCurrentFolder("d:\\install\\local.mix"), hosted::CopyFailure::None);
  EXPECT_EQ(top_.Read("game/local.mix"), own);
  std::vector<std::string> notes = hosted::TakeNotesAfterEnd();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("a-other.iso (D:\\INSTALL\\LOCAL.MIX) is not the game's own CD"),
            std::string::npos);
}

// As on a CD: a file of an image drive opens for reading, with its recorded
// length, and nothing on the drive can be written or made.
TEST_F(ImageDrive, FilesOfAnImageAreReadOnly) {
  setenv("ZNPATCH_DRIVE_D", images_.File("zn.iso").c_str(), 1);
  std::unique_ptr<PosixMachine> machine = PosixMachine::CreateWithoutTerminal();
  DosResult open = machine->OpenFile("D:\\INSTALL\\LOCAL.MIX", FileAccess::ReadOnly);
  ASSERT_TRUE(open.ok());
  uint32_t size = 0;
  EXPECT_TRUE(machine->SeekToEnd(open.value, size).ok());
  EXPECT_EQ(size, CdFile().size());
  EXPECT_EQ(machine->WriteHandle(open.value, reinterpret_cast<const uint8_t*>("x"), 1).error,
            DosError::AccessDenied);
  EXPECT_TRUE(machine->CloseHandle(open.value).ok());
  for (FileAccess access : {FileAccess::WriteOnly, FileAccess::ReadWrite})
    EXPECT_EQ(machine->OpenFile("D:\\INSTALL\\LOCAL.MIX", access).error, DosError::AccessDenied);
  EXPECT_EQ(machine->CreateFile("D:\\INSTALL\\NEW.MIX").error, DosError::AccessDenied);
  EXPECT_EQ(machine->CreateFile("D:\\INSTALL\\LOCAL.MIX").error, DosError::AccessDenied);
  EXPECT_EQ(machine->OpenFile("D:\\INSTALL\\NONE.MIX", FileAccess::ReadOnly).error,
            DosError::FileNotFound);
  EXPECT_EQ(machine->OpenFile("D:\\INSTALL", FileAccess::ReadOnly).error, DosError::FileNotFound);
  char directory[65];
  EXPECT_TRUE(machine->CurrentDirectory(3, directory).ok());
  EXPECT_EQ(machine->CurrentDirectory(4, directory).error, DosError::InvalidDrive);  // E: is none
  EXPECT_EQ(top_.Read("game/local.mix"), "the old file");
}

// An image cut short inside the file: the file is larger than what holds
// it, so opening it is the read fault of a damaged CD, and the copy gives up
// before local.mix is touched.
TEST_F(ImageDrive, AnImageCutShortGivesNoCopy) {
  fs::copy_file(images_.File("zn.iso"), images_.File("cut.iso"));
  fs::resize_file(images_.File("cut.iso"), fs::file_size(images_.File("cut.iso")) - 3000);
  hosted::DriveSources drives = posix::PosixDriveSources(Open(images_.File("cut.iso")));
  std::unique_ptr<PosixMachine> machine = PosixMachine::CreateWithoutTerminal(drives);
  DosResult open = machine->OpenFile("D:\\INSTALL\\LOCAL.MIX", FileAccess::ReadOnly);
  EXPECT_FALSE(open.ok());
  EXPECT_EQ(machine->CopyIntoCurrentFolder("d:\\install\\local.mix"),
            hosted::CopyFailure::ReadFault);
  EXPECT_NE(machine->CopyIntoCurrentFolder("d:\\install\\local.mix"), hosted::CopyFailure::None);
  EXPECT_EQ(top_.Read("game/local.mix"), "the old file");
  EXPECT_FALSE(HasTemporaryFile(top_.File("game")));

  // The whole image: the same machine's copy works.
  std::unique_ptr<PosixMachine> whole =
      PosixMachine::CreateWithoutTerminal(posix::PosixDriveSources(Open(images_.File("zn.iso"))));
  EXPECT_EQ(whole->CopyIntoCurrentFolder("e:\\install\\local.mix"), hosted::CopyFailure::None);
  EXPECT_EQ(top_.Read("game/local.mix"), CdFile());
}

}  // namespace
}  // namespace zn::test
