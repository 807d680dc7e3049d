// ZNPATCH.COM in DOSBox, headless. Screens are read back through HARNESS.COM
// and compared cell for cell with what the simulated PC shows for the same
// keys: one patcher and run-time, two machines.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

#include "scenario.h"

#ifndef ZNPATCH_DOS_DIR
#error "ZNPATCH_DOS_DIR names the folder of ZNPATCH.COM and HARNESS.COM"
#endif

namespace zn::test {
namespace {

using sim::SimMachine;
namespace key = pc::key;

constexpr uint16_t kSnapshot = 0xFFFF;  // HARNESS.COM: snapshot, then the rest

// A session takes a few seconds. A DOSBox that hangs ignores SIGTERM: it is
// killed a little later, so that a hang fails its test instead of the run.
const char* const kBoundedRun = "timeout -k 5 30";

uint16_t Word(const pc::PcKey& k) { return k.word; }

// One DOSBox session with drive C: (and D:) in temporary folders.
struct DosBox {
  TempFolder c;
  TempFolder d;
  TempFolder conf;
  bool cdDrive = true;  // D: mounted (a folder), or no drive D: at all

  DosBox() {
    chmod(c.path().c_str(), 0777);
    chmod(d.path().c_str(), 0755);
    chmod(conf.path().c_str(), 0755);
    for (const char* program : {"ZNPATCH.COM", "HARNESS.COM", "CRITTEST.COM", "HOOKTEST.COM"}) {
      std::ifstream in(std::string(ZNPATCH_DOS_DIR) + "/" + program, std::ios::binary);
      std::stringstream bytes;
      bytes << in.rdbuf();
      c.Write(program, bytes.str());
    }
  }

  void Keys(const std::vector<uint16_t>& words) {
    std::string bytes;
    for (uint16_t w : words) {
      bytes.push_back(static_cast<char>(w & 0xFF));
      bytes.push_back(static_cast<char>(w >> 8));
    }
    c.Write("KEYS.BIN", bytes);
  }

  // Runs DOSBox with these lines after mounting the drives; true when it ended.
  bool Run(const std::string& lines, bool asUser = false) {
    std::string config =
        "[sdl]\noutput=surface\n[dosbox]\nmemsize=16\n[cpu]\ncycles=max\n"
        "[mixer]\nnosound=true\n[speaker]\npcspeaker=false\n[autoexec]\n"
        "mount c \"" +
        c.path() + "\"\n" + (cdDrive ? "mount d \"" + d.path() + "\"\n" : "") + "c:\n" + lines +
        "\nexit\n";
    conf.Write("dosbox.conf", config);
    std::string command = std::string(asUser ? "runuser -u nobody -- " : "") +
                          "env SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy HOME=" + conf.path() +
                          " " + kBoundedRun + " dosbox -conf " + conf.File("dosbox.conf") +
                          " -exit > " + conf.File("dosbox.log") + " 2>&1";
    return std::system(command.c_str()) == 0;
  }

  std::string Exit() const { return c.Read("EXIT.TXT"); }
  std::string Screen() const { return c.Read("SCREEN.BIN"); }
};

void ExpectSameScreen(const std::string& dos, const SimMachine& m) {
  ASSERT_EQ(dos.size(), 4000u);
  EXPECT_ROWS(Rows(m), Rows(dos));
  EXPECT_EQ(dos, Cells(m)) << "the texts agree; an attribute differs";
}

TEST(DosBox, TheMenuWaitsWithTheCursorBehindThePromptThenTheFarewell) {
  DosBox box;
  box.Keys({kSnapshot, Word(key::Char('3')), Word(key::Enter())});
  ASSERT_TRUE(box.Run("HARNESS.COM"));
  EXPECT_EQ(box.Exit(), "0");

  SimMachine waiting;
  EXPECT_TRUE(RunZnpatchOn(waiting).starved);
  std::string snap = box.c.Read("SNAP.BIN");
  ASSERT_EQ(snap.size(), 4004u);
  ExpectSameScreen(snap.substr(0, 4000), waiting);
  EXPECT_EQ(static_cast<uint8_t>(snap[4000]), 9);  // column 10 of row 10
  EXPECT_EQ(static_cast<uint8_t>(snap[4001]), 9);
  EXPECT_EQ(static_cast<uint8_t>(snap[4003]), 7);  // the underline, shown
  EXPECT_EQ(static_cast<uint8_t>(snap[4002]), 7);

  SimMachine ended;
  ended.TypeText("3");
  ended.Type(key::Enter());
  EXPECT_EQ(RunZnpatchOn(ended).status, 0);
  ExpectSameScreen(box.Screen(), ended);
  std::string cursor = box.c.Read("CURSOR.BIN");
  ASSERT_EQ(cursor.size(), 4u);
  EXPECT_EQ(static_cast<uint8_t>(cursor[1]), 14);  // the row below the farewell
}

TEST(DosBox, ARefusedAnswerIsAskedForAgain) {
  DosBox box;
  std::vector<uint16_t> keys;
  for (char c : std::string("1,2")) keys.push_back(Word(key::Char(static_cast<uint8_t>(c))));
  keys.push_back(Word(key::Enter()));
  keys.push_back(Word(key::Char('3')));
  keys.push_back(Word(key::Enter()));
  box.Keys(keys);
  ASSERT_TRUE(box.Run("HARNESS.COM"));
  EXPECT_EQ(box.Exit(), "0");
  SimMachine m;
  m.TypeText("1,2");
  m.Type(key::Enter());
  m.TypeText("3");
  m.Type(key::Enter());
  RunZnpatchOn(m);
  ExpectSameScreen(box.Screen(), m);
  EXPECT_ROWS(MenuLines() +
                  Lines({"Eingabe: 1,2", "", "Korrigieren Sie die Eingabe", "Eingabe: 3", ""}) +
                  FarewellLines(),
              Rows(box.Screen()));
}

TEST(DosBox, ThePatchWritesExactlyItsSixRows) {
  DosBox box;
  box.c.Write("LOCAL.MIX", GameFile(70000));
  box.Keys({Word(key::Char('1')), Word(key::Enter())});
  ASSERT_TRUE(box.Run("HARNESS.COM"));
  EXPECT_EQ(box.Exit(), "0");
  std::string expected = GameFile(70000);
  const std::pair<size_t, std::string> rows[] = {{65221, "Farmer "},  {65720, " Infantry"},
                                                 {66003, "Infantry"}, {66021, "Infantry"},
                                                 {66089, "   "},      {66819, "Kaserne      "}};
  for (const auto& row : rows) expected.replace(row.first, row.second.size(), row.second);
  EXPECT_EQ(box.c.Read("LOCAL.MIX"), expected);
  EXPECT_ROWS(MenuLines() + Lines({"Eingabe: 1", ""}) + FarewellLines(), Rows(box.Screen()));
}

TEST(DosBox, ThePatchKeepsLocalBakAndWritesAPatchedFileNoMore) {
  DosBox box;
  box.c.Write("LOCAL.MIX", GameFile(70000));
  box.c.Write("LOCAL.$03", "left by a patch that was cut off");
  box.c.Write("IN.TXT", "1\r\n");
  ASSERT_TRUE(box.Run("HARNESS.COM < IN.TXT > OUT1.TXT"));
  EXPECT_EQ(box.Exit(), "0");
  EXPECT_EQ(box.c.Read("LOCAL.BAK"), GameFile(70000));
  std::string expected = GameFile(70000);
  const std::pair<size_t, std::string> rows[] = {{65221, "Farmer "},  {65720, " Infantry"},
                                                 {66003, "Infantry"}, {66021, "Infantry"},
                                                 {66089, "   "},      {66819, "Kaserne      "}};
  for (const auto& row : rows) expected.replace(row.first, row.second.size(), row.second);
  EXPECT_EQ(box.c.Read("LOCAL.MIX"), expected);
  EXPECT_FALSE(box.c.Exists("LOCAL.$00")) << "no temporary file left";
  EXPECT_FALSE(box.c.Exists("LOCAL.$03")) << "what a patch cut off left is gone";
  // The screens as ever.
  SimMachine m;
  m.RedirectInput("1\r\n");
  m.RedirectOutput();
  TempFolder game;
  m.MountDrive('C', game.path());
  game.Write("LOCAL.MIX", GameFile(70000));
  EXPECT_EQ(RunZnpatchOn(m).status, 0);
  EXPECT_EQ(box.c.Read("OUT1.TXT"), m.standardOutput());
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run DOSBox as another user";
  // Again, with the file one that the user may not write: nothing is
  // written, so nothing fails; one line says so.
  chmod(box.c.File("LOCAL.MIX").c_str(), 0444);
  ASSERT_TRUE(box.Run("HARNESS.COM < IN.TXT > OUT2.TXT", true));
  EXPECT_EQ(box.Exit(), "0");
  EXPECT_EQ(box.c.Read("LOCAL.MIX"), expected);
  SimMachine again;
  again.RedirectInput("1\r\n");
  again.RedirectOutput();
  again.MountDrive('C', game.path());
  EXPECT_EQ(RunZnpatchOn(again).status, 0);
  EXPECT_EQ(box.c.Read("OUT2.TXT"), again.standardOutput());
  EXPECT_NE(again.standardOutput().find(
                "Eingabe: 1\r\nNichts geschrieben: LOCAL.MIX ist schon gepatcht.\r\n"),
            std::string::npos);
}

TEST(DosBox, NoBackupToBeHadNoPatchOneLineAndStatusOne) {
  std::string other = GameFile(70000);
  other.replace(10, 3, "abc");
  struct Case {
    const char* what;
    std::function<void(TempFolder&)> arrange;
    std::string line;
  } cases[] = {
      {"a backup of another file",
       [&](TempFolder& c) { c.Write("LOCAL.BAK", other); },
       "Nicht gepatcht: LOCAL.BAK gehoert zu einer anderen Datei. Bitte umbenennen."},
      {"a folder as the backup",
       [](TempFolder& c) { c.Write("LOCAL.BAK/README.TXT", "a folder"); },
       "Nicht gepatcht: LOCAL.BAK ist nicht lesbar. Bitte umbenennen."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DosBox box;
    TempFolder folder;
    SimMachine m;
    m.MountDrive('C', folder.path());
    for (TempFolder* game : {&box.c, &folder}) {
      game->Write("LOCAL.MIX", GameFile(70000));
      c.arrange(*game);
    }
    box.Keys({Word(key::Char('1')), Word(key::Enter())});
    m.TypeText("1");
    m.Type(key::Enter());
    ASSERT_TRUE(box.Run("HARNESS.COM"));
    EXPECT_EQ(box.Exit(), "1");
    EXPECT_EQ(RunZnpatchOn(m).status, 1);
    EXPECT_EQ(box.c.Read("LOCAL.MIX"), GameFile(70000)) << "nothing written";
    ExpectSameScreen(box.Screen(), m);
    EXPECT_ROWS(MenuLines() + Lines({"Eingabe: 1", c.line, ""}) + FarewellLines(),
                Rows(box.Screen()));
  }
}

TEST(DosBox, WithNoCdDriveAtAllTheRestoreUndoesThePatchFromLocalBak) {
  // The file before the patch kept as LOCAL.BAK, and patched since: the
  // same game for DOSBox (with no drive D: at all) and the simulated PC.
  std::string patched = GameFile(70000);
  patched.replace(65221, 7, "Farmer ");
  patched.replace(66819, 13, "Kaserne      ");
  struct Run {
    const char* what;
    bool redirected;
  } runs[] = {{"at the console", false}, {"input and output redirected", true}};
  for (const Run& run : runs) {
    SCOPED_TRACE(run.what);
    DosBox box;
    box.cdDrive = false;
    TempFolder folder;
    SimMachine m;
    m.MountDrive('C', folder.path());
    for (const TempFolder* game : {&box.c, &folder}) {
      game->Write("LOCAL.BAK", GameFile(70000));
      game->Write("LOCAL.MIX", patched);
    }
    const std::string input = "2\r\nd\r\n3\r\n";
    if (run.redirected) {
      box.c.Write("IN.TXT", input);
      ASSERT_TRUE(box.Run("HARNESS.COM < IN.TXT > OUT.TXT"));
      m.RedirectInput(input);
      m.RedirectOutput();
    } else {
      // The key '3' ends the pause and is the menu's answer.
      std::vector<uint16_t> keys = {
          Word(key::Char('2')), Word(key::Enter()),   Word(key::Char('d')), Word(key::Enter()),
          Word(key::Char('x')), Word(key::Char('3')), Word(key::Enter())};
      box.Keys(keys);
      ASSERT_TRUE(box.Run("HARNESS.COM"));
      for (uint16_t k : keys) m.Stuff(k);
    }
    EXPECT_EQ(box.Exit(), "0");
    EXPECT_EQ(box.c.Read("LOCAL.MIX"), GameFile(70000));
    EXPECT_EQ(box.c.Read("LOCAL.BAK"), GameFile(70000));
    EXPECT_EQ(RunZnpatchOn(m).status, 0);
    EXPECT_EQ(folder.Read("LOCAL.MIX"), GameFile(70000));
    if (run.redirected) {
      EXPECT_EQ(box.c.Read("OUT.TXT"), m.standardOutput());
      EXPECT_NE(box.c.Read("OUT.TXT").find("eine Taste\r\nDie Originaltexte wurden aus LOCAL.BAK "
                                           "zurueckgeschrieben.\r\n"),
                std::string::npos);
    } else {
      ExpectSameScreen(box.Screen(), m);
      EXPECT_ROWS(MenuLines() + Lines({"Eingabe: 3", ""}) + FarewellLines(), Rows(box.Screen()));
    }
  }
}

TEST(DosBox, WithNoCdDriveAndABackupOfAnotherFileTheRestoreExplainsAndEnds) {
  std::string patched = GameFile(70000);
  patched.replace(65221, 7, "Farmer ");
  struct Case {
    const char* what;
    std::string data, backup;
    std::string line;  // below the two lines: why LOCAL.BAK was not used
  } cases[] = {
      {"a data file too short to compare", "patched", "another file",
       "LOCAL.MIX fehlt, ist nicht lesbar oder zu kurz fuer LOCAL.BAK."},
      {"a backup of another file", patched, "another file",
       "LOCAL.BAK gehoert zu einer anderen Datei."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DosBox box;
    box.cdDrive = false;
    box.c.Write("LOCAL.BAK", c.backup);
    box.c.Write("LOCAL.MIX", c.data);
    box.Keys({Word(key::Char('2')), Word(key::Enter()), Word(key::Char('d')), Word(key::Enter()),
              Word(key::Char('x'))});
    ASSERT_TRUE(box.Run("HARNESS.COM"));
    EXPECT_EQ(box.Exit(), "1");
    EXPECT_EQ(box.c.Read("LOCAL.MIX"), c.data);
    EXPECT_EQ(box.c.Read("LOCAL.BAK"), c.backup);
    EXPECT_ROWS(Lines({"Laufwerk konnte nicht gefunden werden!",
                       "Kopieren sie bitte die Datei LOCAL.MIX manuell in das Z&N-Verzeichnis",
                       c.line, ""}) +
                    FarewellLines(),
                Rows(box.Screen()));
  }
}

TEST(DosBox, AMissingFileIsReportedAndNotCreated) {
  DosBox box;
  box.c.Write("IN.TXT", "1\r\n");
  ASSERT_TRUE(box.Run("HARNESS.COM < IN.TXT > OUT.TXT"));
  EXPECT_EQ(box.Exit(), "53");
  EXPECT_NE(box.c.Read("OUT.TXT").find("\r\nDatei nicht gefunden in Modul D&IZODEV an Adresse "),
            std::string::npos);
  EXPECT_FALSE(box.c.Exists("LOCAL.MIX"));
}

TEST(DosBox, AReadOnlyFileIsReportedAndUnchanged) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run DOSBox as another user";
  DosBox box;
  box.c.Write("LOCAL.MIX", GameFile(70000));
  chmod(box.c.File("LOCAL.MIX").c_str(), 0444);
  box.c.Write("IN.TXT", "1\r\n");
  ASSERT_TRUE(box.Run("HARNESS.COM < IN.TXT > OUT.TXT", true));
  EXPECT_EQ(box.Exit(), "75");
  EXPECT_NE(box.c.Read("OUT.TXT").find("\r\nPfad-/Datei-Zugriffsfehler in Modul D&IZODEV"),
            std::string::npos);
  EXPECT_EQ(box.c.Read("LOCAL.MIX"), GameFile(70000));
}

TEST(DosBox, TheRestoreCopiesFromTheCdAndReturnsToTheMenu) {
  DosBox box;
  box.c.Write("LOCAL.MIX", "patched");
  box.d.Write("INSTALL/LOCAL.MIX", GameFile(70000));
  chmod(box.d.File("INSTALL").c_str(), 0755);
  box.Keys({Word(key::Char('2')), Word(key::Enter()), Word(key::Char('d')), Word(key::Enter()),
            Word(key::Char('x')), kSnapshot, Word(key::Char('3')), Word(key::Enter())});
  ASSERT_TRUE(box.Run("HARNESS.COM"));
  EXPECT_EQ(box.Exit(), "0");
  EXPECT_EQ(box.c.Read("LOCAL.MIX"), GameFile(70000));
  std::string screen = box.Screen();
  // The menu drawn again after the copy, on a cleared screen.
  EXPECT_ROWS(MenuLines() + Lines({"Eingabe: 3", ""}) + FarewellLines(), Rows(screen));
  EXPECT_EQ(static_cast<uint8_t>(screen[1]), 0x07);
}

// What DOS writes after the end (here: copy's report and an echo, as the
// prompt and what is typed there) lands in the cells from the cursor on,
// which the end gave their grey again: it can be read. A second run of the
// harness, with a program that does not exist, takes the screen after them.
TEST(DosBox, AnUnlistedDriveLetterExplainsAndEndsAndWhatFollowsCanBeRead) {
  DosBox box;
  box.Keys({Word(key::Char('2')), Word(key::Enter()), Word(key::Char('g')), Word(key::Enter()),
            Word(key::Char('x'))});
  ASSERT_TRUE(box.Run(
      "HARNESS.COM\ncopy EXIT.TXT FIRST.TXT\ncopy SCREEN.BIN FIRST.BIN\necho after the end\n"
      "del KEYS.BIN\nHARNESS.COM NOSUCH.COM"));
  EXPECT_EQ(box.c.Read("FIRST.TXT"), "1");
  EXPECT_EQ(box.Exit(), "E");  // the second run's
  SimMachine m;
  m.TypeText("2");
  m.Type(key::Enter());
  m.TypeText("g");
  m.Type(key::Enter());
  m.TypeText("x");
  RunZnpatchOn(m);
  std::string first = box.c.Read("FIRST.BIN");
  ExpectSameScreen(first, m);
  EXPECT_ROWS(NoDriveLines() + FarewellLines(), Rows(first));
  ASSERT_EQ(first.size(), 4000u);
  for (size_t cell = 6 * 80; cell < 25 * 80; ++cell) {  // from the row below the farewell
    ASSERT_EQ(static_cast<uint8_t>(first[cell * 2 + 1]), 0x07) << "cell " << cell;
  }

  std::string after = box.Screen();
  ASSERT_EQ(after.size(), 4000u);
  std::string rows = Rows(after);
  size_t echoed = rows.find("\nafter the end\n");
  ASSERT_NE(echoed, std::string::npos) << rows;
  size_t row = static_cast<size_t>(std::count(rows.begin(), rows.begin() + echoed + 1, '\n'));
  EXPECT_GE(row, 6u);  // below the farewell
  for (size_t column = 0; column < 13; ++column) {
    EXPECT_EQ(static_cast<uint8_t>(after[(row * 80 + column) * 2 + 1]), 0x07) << column;
  }
}

TEST(DosBox, ARestoreFromADriveWithoutTheFileExplainsAndEndsWithStatusOne) {
  // Drive D: holds no install\\local.mix: DOS says so before the command
  // interpreter is started.
  DosBox box;
  box.c.Write("LOCAL.MIX", "patched");
  box.Keys({Word(key::Char('2')), Word(key::Enter()), Word(key::Char('d')), Word(key::Enter()),
            Word(key::Char('x'))});
  ASSERT_TRUE(box.Run("HARNESS.COM"));
  EXPECT_EQ(box.Exit(), "1");
  EXPECT_EQ(box.c.Read("LOCAL.MIX"), "patched");
  TempFolder c, d;
  SimMachine m;
  m.MountDrive('C', c.path());
  m.MountDrive('D', d.path());
  m.TypeText("2");
  m.Type(key::Enter());
  m.TypeText("d");
  m.Type(key::Enter());
  m.TypeText("x");
  EXPECT_EQ(RunZnpatchOn(m).status, 1);
  EXPECT_TRUE(m.childRuns().empty());
  ExpectSameScreen(box.Screen(), m);
  EXPECT_ROWS(NoDriveLines() + FarewellLines(), Rows(box.Screen()));
}

TEST(DosBox, ACriticalErrorInACallBecomesItsRunTimeError) {
  // CRITTEST.COM raises INT 24h ("drive not ready") inside an open, as DOS
  // would; DOSBox itself never does.
  DosBox box;
  ASSERT_TRUE(box.Run("HARNESS.COM CRITTEST.COM > OUT.TXT\necho after> AFTER.TXT"));
  EXPECT_EQ(box.Exit(), "71");
  EXPECT_EQ(box.c.Read("OUT.TXT"),
            "\r\nDiskette nicht bereit in Modul D&IZODEV an Adresse 0000:0000\r\n");
  EXPECT_TRUE(box.c.Exists("AFTER.TXT"));  // DOS went on normally afterwards
}

TEST(DosBox, TheInterruptStubsCallTheirHooksAndChain) {
  // HOOKTEST.COM calls INT 09h and INT 1Ch itself (no key reaches a
  // headless DOSBox), then divides by zero.
  DosBox box;
  ASSERT_TRUE(box.Run("HARNESS.COM HOOKTEST.COM > OUT.TXT\necho after> AFTER.TXT"));
  EXPECT_EQ(box.Exit(), "11");
  EXPECT_EQ(box.c.Read("OUT.TXT"),
            "keyboard hook: 1\r\ntick hook: 1\r\n\r\n"
            "Fehler kann nicht ausgegeben werden in Modul D&IZODEV an Adresse 0000:0000\r\n");
  EXPECT_TRUE(box.c.Exists("AFTER.TXT"));
}

TEST(DosBox, OlderDosVersionsEndAtTheStart) {
  DosBox box;
  box.c.Write("IN.TXT", "3\r\n");
  ASSERT_TRUE(
      box.Run("ver set 2 0\nHARNESS.COM < IN.TXT > OUT.TXT\nver set 1 0\nZNPATCH.COM > OUT1.TXT\n"
              "ver set 5 0"));
  EXPECT_EQ(box.c.Read("OUT.TXT"), "\r\nDOS 2.10 oder h\x94here Version erforderlich\r\n");
  EXPECT_EQ(box.Exit(), "255");
  EXPECT_TRUE(box.c.Exists("OUT1.TXT"));
  EXPECT_EQ(box.c.Read("OUT1.TXT"), "");  // DOS 1: nothing at all
}

TEST(DosBox, RedirectedInputEndsInABreakOrAnErrorReportWithoutAKeyPrompt) {
  // The screen is the console; only standard input comes from a file. The
  // break must not wait for DOS to flush a keyboard that is a file.
  struct Case {
    const char* what;
    std::string input;
    std::string exit;
    int row;
    std::string starts;  // the start of that row
  } cases[] = {
      {"1 and Ctrl+C", "1\x03", "0", 10, "Eingabe: 1*Unterbrochen*"},
      {"input ends inside a line", "1", "62", 11,
       "Eingabe nach Dateiende in Modul D&IZODEV an Adresse "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DosBox box;
    box.c.Write("IN.TXT", c.input);
    if (!box.Run("HARNESS.COM < IN.TXT")) {
      ADD_FAILURE() << "DOSBox did not end";
      continue;
    }
    EXPECT_EQ(box.Exit(), c.exit);
    SimMachine m;
    m.RedirectInput(c.input);
    EXPECT_EQ(RunZnpatchOn(m).status, std::stoi(c.exit));
    ExpectSameScreen(box.Screen(), m);
    EXPECT_EQ(Trimmed(box.Screen(), c.row).substr(0, c.starts.size()), c.starts);
    std::string cursor = box.c.Read("CURSOR.BIN");
    ASSERT_EQ(cursor.size(), 4u);
    EXPECT_EQ(cursor[3] & 0x20, 0) << "the DOS prompt's cursor is hidden";
  }
}

TEST(DosBox, RedirectedInputAndOutputAreCodePage437ByteForByte) {
  DosBox box;
  box.c.Write("IN.TXT", "1,2\r\n3\r\n");
  ASSERT_TRUE(box.Run("ZNPATCH.COM < IN.TXT > OUT.TXT"));
  SimMachine m;
  m.RedirectInput("1,2\r\n3\r\n");
  m.RedirectOutput();
  EXPECT_EQ(RunZnpatchOn(m).status, 0);
  EXPECT_EQ(box.c.Read("OUT.TXT"), m.standardOutput());
}

// "ZNPATCH /?" prints a short usage in code page 437 with DOS's line ends,
// fitting a 25-row screen, and ends with status 0; blanks around it count
// for nothing, and any other command tail is ignored: the menu runs.
TEST(DosBox, SlashQuestionMarkPrintsTheUsageAndEndsWithStatusZero) {
  DosBox box;
  box.c.Write("IN.TXT", "3\r\n");
  ASSERT_TRUE(box.Run(
      "HARNESS.COM ZNPATCH.COM /? > USAGE.TXT\nZNPATCH.COM   /?  > BLANKS.TXT\n"
      "ZNPATCH.COM /x < IN.TXT > OTHER.TXT\nZNPATCH.COM /?? < IN.TXT > TWO.TXT"));
  const std::string usage = box.c.Read("USAGE.TXT");
  EXPECT_EQ(usage.substr(0, 16), "ZNPATCH converts");
  EXPECT_EQ(box.Exit(), "0");
  size_t lines = 0, width = 0;
  for (size_t start = 0, end; start < usage.size(); start = end + 2, ++lines) {
    end = usage.find("\r\n", start);
    ASSERT_NE(end, std::string::npos) << "every line ends in CR LF";
    width = std::max(width, end - start);
  }
  EXPECT_LE(lines, 24u);
  EXPECT_LE(width, 79u);
  EXPECT_TRUE(std::all_of(usage.begin(), usage.end(), [](char c) {
    return c == '\r' || c == '\n' || (c >= 0x20 && c < 0x7F);
  })) << "ASCII, the part of code page 437 every DOS screen shows alike";
  for (const char* told : {"LOCAL.BAK", "1  patch", "2  copy", "3  quit", "ERRORLEVEL", " 62 "})
    EXPECT_NE(usage.find(told), std::string::npos) << told;
  EXPECT_EQ(box.c.Read("BLANKS.TXT"), usage);

  SimMachine menu;
  menu.RedirectInput("3\r\n");
  menu.RedirectOutput();
  EXPECT_EQ(RunZnpatchOn(menu).status, 0);
  EXPECT_EQ(box.c.Read("OTHER.TXT"), menu.standardOutput()) << "another tail: the menu";
  EXPECT_EQ(box.c.Read("TWO.TXT"), menu.standardOutput()) << "/?? is another tail";
}

}  // namespace
}  // namespace zn::test
