// The POSIX machine's own parts: key decoding, code page 437, the screen
// size, and files and commands in real folders.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>

#include "platform/posix/cp437.h"
#include "platform/posix/key_decoder.h"
#include "platform/posix/posix_machine.h"
#include "scenario.h"

namespace zn::test {
namespace {

using posix::PosixMachine;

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
  };
  for (const Case& c : cases) {
    std::vector<sim::PcKey> keys = posix::DecodeKeys(c.bytes, "xterm-256color");
    std::vector<uint16_t> words;
    for (const sim::PcKey& k : keys) words.push_back(k.word);
    EXPECT_EQ(words, c.words) << testing::PrintToString(c.bytes);
  }
}

TEST(KeyDecoder, WaitsForTheRestOfASequence) {
  posix::KeyDecoder decoder("xterm-256color");
  std::vector<sim::PcKey> keys;
  decoder.Feed(reinterpret_cast<const uint8_t*>("\x1b["), 2, keys);
  EXPECT_TRUE(keys.empty());
  EXPECT_TRUE(decoder.pending());
  decoder.Feed(reinterpret_cast<const uint8_t*>("A"), 1, keys);
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].word, 0x48E0);
  EXPECT_EQ(keys[0].prefix, 0xE0);  // a press the keyboard hook sees
  EXPECT_EQ(keys[0].make, 0x48);
}

TEST(Cp437, GlyphsAndUtf8GoBothWays) {
  for (int b = 0x80; b <= 0xFF; ++b) {
    EXPECT_EQ(posix::Cp437Of(posix::GlyphOf(static_cast<uint8_t>(b))), b);
  }
  EXPECT_EQ(posix::GlyphOf(0xB3), U'\u2502');
  EXPECT_EQ(posix::GlyphOf(0x01), U'\u263A');
  EXPECT_EQ(posix::GlyphOf(0x7F), U'\u2302');
  std::string text;
  for (uint8_t b : {0x0D, 0x0A, 0x84, 0xE1, 0x41}) posix::AppendText(text, b);
  EXPECT_EQ(text,
            "\r\n\xc3\xa4\xc3\x9f"
            "A");  // line ends stay themselves
}

TEST(ScreenSize, FollowsTheTerminal) {
  struct Case {
    int terminalRows, terminalColumns;
    bool ok;
    int rows, columns;
  } cases[] = {{25, 80, true, 25, 80}, {60, 200, true, 50, 80}, {45, 80, true, 43, 80},
               {30, 79, true, 25, 40}, {20, 100, true, 20, 80}, {12, 40, true, 12, 40},
               {11, 80, false, 0, 0},  {24, 39, false, 0, 0}};
  for (const Case& c : cases) {
    int rows = 0, columns = 0;
    EXPECT_EQ(posix::ChooseScreen(c.terminalRows, c.terminalColumns, rows, columns), c.ok);
    if (c.ok) {
      EXPECT_EQ(rows, c.rows) << c.terminalRows;
      EXPECT_EQ(columns, c.columns) << c.terminalColumns;
    }
  }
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
  EXPECT_TRUE(machine_->CopyIntoCurrentFolder("d:\\install\\local.mix"));
  unsetenv("ZNPATCH_DRIVE_D");
  EXPECT_EQ(folder_.Read("LOCAL.MIX"), "untouched");
  EXPECT_EQ(Entries(), 2);  // LOCAL.MIX and cd: no second file, no temporary
}

TEST_F(InFolder, ACopyThatFailsHalfwayLeavesTheOldFileWhole) {
  folder_.Write("local.mix", "the old file");
  folder_.Write("cd/INSTALL/LOCAL.MIX", std::string(200000, 'n'));
  setenv("ZNPATCH_DRIVE_E", folder_.File("cd").c_str(), 1);
  bool copied = true;
  WithFilesOfAtMost(100000,
                    [&] { copied = machine_->CopyIntoCurrentFolder("e:\\install\\local.mix"); });
  unsetenv("ZNPATCH_DRIVE_E");
  EXPECT_FALSE(copied);
  EXPECT_EQ(folder_.Read("local.mix"), "the old file");
  EXPECT_EQ(Entries(), 2);  // the temporary file is gone
}

TEST_F(InFolder, ACopyFromNowhereChangesNothing) {
  folder_.Write("local.mix", "the old file");
  unsetenv("ZNPATCH_DRIVE_F");
  EXPECT_FALSE(machine_->CopyIntoCurrentFolder("f:\\install\\local.mix"));
  EXPECT_EQ(folder_.Read("local.mix"), "the old file");
}

TEST_F(InFolder, CommandsRunThroughTheShell) {
  uint8_t tail[128];
  std::string text = "echo made > made.txt";
  tail[0] = static_cast<uint8_t>(3 + text.size());
  std::memcpy(tail + 1, "/C ", 3);
  std::memcpy(tail + 4, text.data(), text.size());
  tail[4 + text.size()] = 0x0D;
  EXPECT_TRUE(machine_->Execute("\\COMMAND.COM", tail).ok());  // no COMSPEC: /bin/sh
  EXPECT_EQ(folder_.Read("made.txt"), "made\n");
  EXPECT_EQ(machine_->Execute("/no/such/shell", tail).error, DosError::FileNotFound);
}

}  // namespace
}  // namespace zn::test
