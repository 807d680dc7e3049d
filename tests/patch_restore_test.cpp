// The patch and the restore, run from the menu on the simulated PC.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "scenario.h"

namespace zn::test {
namespace {

using sim::SimMachine;
namespace key = pc::key;

// Runs the whole program on a simulated PC whose drives are temporary folders, and checks exit
// status, screen rows and files afterwards. A test queues every key first and then calls
// RunZnpatchOn once, so the order of the Type calls is the order in which the prompts consume
// them. The patch tests compare the data file with a freshly generated one plus the expected rows.
// The restore tests build on the same fixture, adding a CD drive and a replaceable command
// interpreter. A run that uses up its keys comes back as starved, which several restore tests take
// as proof that the program is asking for input again.
struct Patched {
  // Counted from zero, so it can index the file's string directly.
  size_t offset;
  // Its length is also the number of bytes overwritten; padding blanks count, because they erase
  // old characters.
  std::string text;
};
// The lengths are 7 + 9 + 8 + 8 + 3 + 13 = 48 bytes, the total the first test expects. The last
// row ends at 66819 + 13 = 66832, which is therefore the shortest file that can take the whole
// patch.
const Patched kRows[] = {{65221, "Farmer "},  {65720, " Infantry"}, {66003, "Infantry"},
                         {66021, "Infantry"}, {66089, "   "},       {66819, "Kaserne      "}};
// The untouched data file on the CD: as long as the game's, and unlike it.
const std::string kCdFile(70000, 'U');

// The folder is declared before the machine that mounts it, so it is created first and destroyed
// last. Tests may go on writing into the folder after the mount.
struct Game {
  TempFolder folder;
  SimMachine m;
  // An empty name leaves the data file out altogether, which differs from a size of 0, where the
  // file exists but is empty.
  explicit Game(const std::string& name = "LOCAL.MIX", size_t size = 70000) {
    m.MountDrive('C', folder.path());
    if (!name.empty()) folder.Write(name, GameFile(size));
    folder.Write("COMMAND.COM", "stand-in");
  }
  // Suits runs that need nothing beyond the menu answer. Tests that expect a further prompt queue
  // their keys themselves, since this starts the program at once.
  Outcome Answer(const std::string& answer) {
    m.TypeText(answer);
    m.Type(key::Enter());
    return RunZnpatchOn(m);
  }
};

TEST(Patch, ChangesExactlyTheFortyEightBytesAndEndsWithTheFarewell) {
  Game g;
  Outcome o = g.Answer("1");
  EXPECT_EQ(o.status, 0);
  std::string before = GameFile(70000), after = g.folder.Read("LOCAL.MIX");
  ASSERT_EQ(after.size(), before.size());
  std::string expected = before;
  // Each replacement has the length of what it replaces, so later offsets stay valid and the size
  // does not change.
  for (const Patched& row : kRows) expected.replace(row.offset, row.text.size(), row.text);
  EXPECT_EQ(after, expected);
  size_t changed = 0;
  // Counting the differences as well proves that each patched byte really had another value
  // before; a row that already matched would pass the comparison above unnoticed.
  for (size_t i = 0; i < after.size(); ++i) changed += after[i] != before[i];
  EXPECT_EQ(changed, 48u);
  EXPECT_EQ(after[65221], 'F');  // 1-based position 65222
  EXPECT_ROWS(MenuLines() + Lines({"Eingabe: 1", ""}) + FarewellLines(), Rows(g.m));
  EXPECT_EQ(g.m.openHandles(), 0);
}

TEST(Patch, PatchingTwiceChangesNothingMore) {
  Game g;
  g.Answer("1");
  std::string once = g.folder.Read("LOCAL.MIX");
  Game again;
  // The second fixture starts with an unpatched file, which is overwritten here with the result of
  // the first run.
  again.folder.Write("LOCAL.MIX", once);
  EXPECT_EQ(again.Answer("1").status, 0);
  EXPECT_EQ(again.folder.Read("LOCAL.MIX"), once);
}

TEST(Patch, AFileOfTheLeastLengthIsPatchedToItsEnd) {
  // 66832 is 66819 + 13, so the last row ends exactly at the end of the file. The next test takes
  // one byte less and expects a refusal.
  Game g("local.mix", 66832);
  EXPECT_EQ(g.Answer("1").status, 0);
  std::string after = g.folder.Read("local.mix");
  EXPECT_EQ(after.size(), 66832u);
  EXPECT_EQ(after.substr(66819), "Kaserne      ");
}

TEST(Patch, AMissingOrShortFileIsRefusedAndLeftAlone) {
  struct Case {
    std::string name;
    size_t size;
    int status;
    std::string message;
  } cases[] = {{"", 0, 53, "Datei nicht gefunden"},
               {"LOCAL.MIX", 66831, 63, "Falsche Datensatznummer"},
               {"LOCAL.MIX", 0, 63, "Falsche Datensatznummer"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.empty() ? std::string("no file")
                                : c.name + " of " + std::to_string(c.size) + " bytes");
    // For the first case the name is empty, so no data file is written and the size is not used.
    Game g(c.name, c.size);
    g.m.Type(key::Char('1'));
    g.m.Type(key::Enter());
    g.m.Type(key::Char(' '));  // for the key prompt
    Outcome o = RunZnpatchOn(g.m);
    EXPECT_EQ(o.status, c.status);
    // Only the start of the row is compared, because the report goes on after the message.
    EXPECT_EQ(Trimmed(g.m, 12).substr(0, c.message.size()), c.message);
    EXPECT_EQ(Trimmed(g.m, 14), kKeyPrompt);
    if (c.name.empty()) {
      // The refusal must not create the file either.
      EXPECT_FALSE(g.folder.Exists("LOCAL.MIX"));
    } else {
      EXPECT_EQ(g.folder.Read(c.name), GameFile(c.size));
    }
  }
}

TEST(Patch, AFullDiskStopsItWithTheRowsBeforeWrittenAndAReport) {
  Game g;
  g.m.faults.diskFreeBytes = 7 + 9 + 4;  // rows 1 and 2, and half of row 3
  g.m.Type(key::Char('1'));
  g.m.Type(key::Enter());
  g.m.Type(key::Char('x'));
  // No room for a backup either: the patch as the user chose it without one.
  RunOptions withoutBackup;
  withoutBackup.patchWithoutBackup = true;
  Outcome o = RunZnpatchOn(g.m, withoutBackup);
  EXPECT_EQ(o.status, 61);
  EXPECT_EQ(Trimmed(g.m, 10), "Eingabe: 1");
  EXPECT_EQ(Trimmed(g.m, 11), "");
  std::string report = Trimmed(g.m, 12);
  EXPECT_EQ(report.substr(0, report.size() - 9),
            "Diskette/Festplatte voll in Modul D&IZODEV an Adresse ");
  // The segment names patch.cpp; the line behind it is left unchecked.
  EXPECT_EQ(report.substr(report.size() - 9, 5), "210E:");
  EXPECT_EQ(Trimmed(g.m, 13), "");
  EXPECT_EQ(Trimmed(g.m, 14), kKeyPrompt);
  EXPECT_NE(Trimmed(g.m, 16), kFarewellRows[0]);
  std::string after = g.folder.Read("LOCAL.MIX");
  EXPECT_EQ(after.substr(65221, 7), "Farmer ");
  EXPECT_EQ(after.substr(65720, 9), " Infantry");
  EXPECT_EQ(after.substr(66003, 8), "Infa" + GameFile(70000).substr(66007, 4));
  EXPECT_EQ(after.substr(66021, 8), GameFile(70000).substr(66021, 8));
  EXPECT_EQ(g.m.openHandles(), 0);
}

TEST(Patch, AReadOnlyFileIsReportedAndUnchanged) {
  Game g;
  g.m.faults.readOnly.insert("LOCAL.MIX");
  // The report is then looked for in the redirected output instead of on screen rows. No key for a
  // prompt is queued, unlike in the disk-full test.
  g.m.RedirectOutput();
  g.m.Type(key::Char('1'));
  g.m.Type(key::Enter());
  Outcome o = RunZnpatchOn(g.m);
  EXPECT_EQ(o.status, 75);
  EXPECT_NE(
      g.m.standardOutput().find("\r\nPfad-/Datei-Zugriffsfehler in Modul D&IZODEV an Adresse "),
      std::string::npos);
  EXPECT_EQ(g.folder.Read("LOCAL.MIX"), GameFile(70000));
}

// The reason beside the report, for a machine that tells its user after
// the end: the note on the file comes before the run-time error.
TEST(Patch, TheCommonestErrorsLeaveANoteOnTheirFile) {
  struct Case {
    const char* what;
    std::function<void(Game&)> arrange;
    int status;
    FileNote note;
    bool withoutBackup = false;
  } cases[] = {
      {"no local.mix", [](Game& g) { std::remove(g.folder.File("LOCAL.MIX").c_str()); }, 53,
       FileNote::NotFound},
      {"a file too short", [](Game& g) { g.folder.Write("LOCAL.MIX", GameFile(66831)); }, 63,
       FileNote::TooShort},
      {"a read-only file", [](Game& g) { g.m.faults.readOnly.insert("LOCAL.MIX"); }, 75,
       FileNote::MayNotWrite},
      {"a file held by another program", [](Game& g) { g.m.faults.sharingViolation = true; }, 70,
       FileNote::MayNotWrite, true},
      {"a write-protected disk", [](Game& g) { g.m.faults.writeProtected = true; }, 70,
       FileNote::MayNotWrite, true},
      {"a region locked by another program",
       [](Game& g) { g.m.faults.lockViolationOnWrite = true; }, 70, FileNote::MayNotWrite, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Game g;
    c.arrange(g);
    g.m.RedirectOutput();
    g.m.TypeText("1");
    g.m.Type(key::Enter());
    RunOptions options;
    options.patchWithoutBackup = c.withoutBackup;
    EXPECT_EQ(RunZnpatchOn(g.m, options).status, c.status);
    ASSERT_FALSE(g.m.notes().empty());
    const sim::SimNote& last = g.m.notes().back();
    EXPECT_EQ(last.note, c.note);
    EXPECT_EQ(last.path, "C:\\LOCAL.MIX");
  }
}

// local.mix and LOCAL.MIX side by side: the patch and the restore take the
// same one, the first in byte order, as on the terminal.
TEST(PatchAndRestore, TwinNamesFollowOneRule) {
  // Both names must exist as separate files, so the host's file system has to distinguish case.
  // Upper-case L (0x4C) sorts before lower-case l (0x6C), so LOCAL.MIX is the one taken.
  Game g("local.mix");
  g.folder.Write("LOCAL.MIX", GameFile(70000));
  EXPECT_EQ(g.Answer("1").status, 0);
  EXPECT_EQ(g.folder.Read("local.mix"), GameFile(70000));
  EXPECT_EQ(g.folder.Read("LOCAL.MIX").substr(65221, 7), "Farmer ");

  // A second machine on the same folder, because a new fixture would bring a new folder without
  // the twins.
  SimMachine again;
  again.MountDrive('C', g.folder.path());
  again.MountDrive('D', g.folder.path() + "/cd");
  g.folder.Write("cd/INSTALL/LOCAL.MIX", kCdFile);
  again.child = SimMachine::CopyingInterpreter();
  again.TypeText("2");
  again.Type(key::Enter());
  again.TypeText("d");
  again.Type(key::Enter());
  again.Type(key::Char('k'));
  EXPECT_TRUE(RunZnpatchOn(again).starved);  // back at the menu: the restore worked
  EXPECT_EQ(g.folder.Read("LOCAL.MIX"), kCdFile);
  EXPECT_EQ(g.folder.Read("local.mix"), GameFile(70000));
}

// --- the restore ---

struct Restore : Game {
  // The base has already mounted C: and written a 70000-byte data file. The CD file has the same
  // length but different content, so a finished copy is recognisable. Tests that need another
  // interpreter replace it after this has run.
  Restore() {
    m.MountDrive('D', folder.path() + "/cd");
    folder.Write("cd/INSTALL/LOCAL.MIX", kCdFile);
    m.child = SimMachine::CopyingInterpreter();
  }
  // Answers 2 at the menu and `drive` at the drive prompt (no key yet).
  void AskFor(const std::string& drive) {
    m.TypeText("2");
    m.Type(key::Enter());
    m.TypeText(drive);
    m.Type(key::Enter());
  }
};

TEST(Restore, ACopyBehindABlackScreenThenThePauseThenTheMenu) {
  Restore r;
  bool blackDuringCopy = false;
  // The copying interpreter is kept so that the wrapper below can still do the real copy after
  // looking at the screen.
  auto copy = r.m.child.run;
  r.m.child.run = [&](SimMachine& m, const std::string& text) {
    // Set only when the command really runs, then narrowed by each check; if no interpreter is
    // started it stays false and the test fails.
    blackDuringCopy = true;
    for (int row = 1; row <= 25; ++row) {
      for (int column = 1; column <= 80; ++column)
        blackDuringCopy =
            blackDuringCopy && m.Attr(row, column) == 0 && m.Row(row)[column - 1] == ' ';
    }
    blackDuringCopy = blackDuringCopy && m.pc().BiosCursorWord(0) == 0;
    copy(m, text);
  };
  r.AskFor("d");
  r.m.Type(key::F(5));  // any key that polls as a key
  Outcome o = RunZnpatchOn(r.m);
  EXPECT_TRUE(o.starved);  // back at the menu
  EXPECT_TRUE(blackDuringCopy);
  ASSERT_EQ(r.m.childRuns().size(), 1u);
  // The first byte is the length: 3 for "/C " and 28 for the command make 31, or 0x1F. The closing
  // carriage return is not counted.
  EXPECT_EQ(r.m.childRuns()[0].tail, std::string("\x1F/C copy d:\\install\\local.mix /Y\r"));
  EXPECT_EQ(r.folder.Read("LOCAL.MIX"), kCdFile);
  // The menu is drawn again, in grey on black, after the 36 ticks of the pause.
  EXPECT_ROWS(MenuLines() + Lines({"Eingabe:"}), Rows(r.m));
  EXPECT_EQ(r.m.Attr(1, 1), 0x07);
  EXPECT_EQ(r.m.Attr(25, 80), 0x07);
  EXPECT_GE(r.m.ticks(), 36);
}

TEST(Restore, TheQuestionsComeBeforeTheAnswerIsLookedAt) {
  Restore r;
  // An unlisted letter on purpose: the request for the CD must appear all the same, and no key is
  // queued to answer it.
  r.AskFor("g");
  Outcome o = RunZnpatchOn(r.m);  // waits for the key before anything else
  EXPECT_TRUE(o.starved);
  EXPECT_ROWS(MenuLines() +
                  Lines({"Eingabe: 2", "", "Welchem Laufwerksbuchstaben ist Ihr CD-ROM zugeordnet?",
                         "Eingabe: g", "",
                         "Legen Sie bitte Ihre Z&N-CD in das CD-ROM und druecken Sie eine Taste"}),
              Rows(r.m));
}

TEST(Restore, EachListedLetterRunsItsCommand) {
  for (char drive : {'c', 'd', 'e', 'f'}) {
    SCOPED_TRACE(std::string("drive ") + drive);
    Restore r;
    r.folder.Write("INSTALL/LOCAL.MIX", kCdFile);  // c: is the game's drive
    r.m.MountDrive('E', r.folder.path() + "/cd");
    r.m.MountDrive('F', r.folder.path() + "/cd");
    // Blanks around the letter are ignored. Both answers are queued for one run, the second being
    // read at the menu that returns after the first restore.
    for (std::string answer : {std::string(1, drive), " " + std::string(1, drive) + " "}) {
      r.AskFor(answer);
      r.m.Type(key::Char('k'));
    }
    RunZnpatchOn(r.m);
    ASSERT_EQ(r.m.childRuns().size(), 2u);
    std::string command = std::string("copy ") + drive + ":\\install\\local.mix /Y";
    // Skips the length byte and "/C ", and stops before the carriage return.
    EXPECT_EQ(r.m.childRuns()[0].tail.substr(4, 28), command);
    EXPECT_EQ(r.m.childRuns()[1].tail.substr(4, 28), command);
  }
}

TEST(Restore, AnUnlistedAnswerExplainsAndSaysFarewell) {
  for (const char* answer : {"C", "c:", "g", "", "dd"}) {
    SCOPED_TRACE("answer " + testing::PrintToString(answer));
    Restore r;
    r.AskFor(answer);
    r.m.Type(key::Char('k'));
    Outcome o = RunZnpatchOn(r.m);
    EXPECT_EQ(o.status, 1);  // the restore did not happen
    EXPECT_TRUE(r.m.childRuns().empty());
    EXPECT_ROWS(NoDriveLines() + FarewellLines(), Rows(r.m));
    EXPECT_EQ(r.m.Attr(1, 1), 0x07);
    // For after the end: the answer as typed, as no drive letter.
    ASSERT_EQ(r.m.notes().size(), 1u);
    EXPECT_EQ(r.m.notes()[0].note, FileNote::UnlistedDrive);
    EXPECT_EQ(r.m.notes()[0].path, answer);
  }
}

// The end gives the cells from the cursor to the screen's end their grey on
// black again, characters unchanged, so that what comes after the program
// (the command interpreter's prompt and what is typed there, a key prompt)
// can be read; the cells above the cursor keep what the run gave them.
TEST(Restore, TheEndGivesTheCellsFromTheCursorOnTheirGreyAgain) {
  struct Case {
    const char* what;
    const char* answer;
    bool keyLine;   // the function-key line shown (Ctrl+T at the menu)
    bool noCdFile;  // the CD lacks install\local.mix
    int status;
  } cases[] = {
      {"an unlisted letter", "g", false, false, 1},
      {"a CD without the file", "d", false, true, 1},
      {"an unlisted letter, the key line shown on the bottom row", "g", true, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Restore r;
    if (c.noCdFile) std::remove(r.folder.File("cd/INSTALL/LOCAL.MIX").c_str());
    if (c.keyLine) r.m.Type(key::Ctrl('T'));
    r.AskFor(c.answer);
    r.m.Type(key::Char('k'));
    EXPECT_EQ(RunZnpatchOn(r.m).status, c.status);
    if (!c.keyLine) {
      EXPECT_ROWS(NoDriveLines() + FarewellLines(), Rows(r.m));
    }
    EXPECT_EQ(Trimmed(r.m, 1), "Laufwerk konnte nicht gefunden werden!");
    uint16_t cursor = r.m.pc().BiosCursorWord(0);
    int row = (cursor >> 8) + 1, column = (cursor & 0xFF) + 1;
    EXPECT_EQ(row, 7);  // below the farewell
    EXPECT_EQ(column, 1);
    std::string cells = Cells(r.m);
    for (int at = (row - 1) * 80 + column - 1; at < 25 * 80; ++at) {
      ASSERT_EQ(static_cast<uint8_t>(cells[at * 2 + 1]), 0x07) << "row " << at / 80 + 1;
    }
    std::string keys;
    for (int k = 1; k <= 10; ++k) keys += (std::to_string(k) + "       ").substr(0, 8);
    EXPECT_EQ(r.m.Row(25), c.keyLine ? keys : std::string(80, ' '));
    EXPECT_EQ(r.m.Attr(1, 1), 0x07);   // the lines, as printed
    EXPECT_EQ(r.m.Attr(1, 60), 0x00);  // above the cursor: as the blank screen left it
  }
}

TEST(Restore, AKeyDuringThePauseEndsItAndBecomesTheFirstKeyOfTheAnswer) {
  Restore r;
  r.AskFor("d");
  r.m.Type(key::Char('k'));
  // The second argument delays the key. It arrives well before the 36 ticks are over, so the total
  // below stays under 36.
  r.m.Type(key::Char('3'), 10);  // ten ticks into the pause
  r.m.Type(key::Enter());
  Outcome o = RunZnpatchOn(r.m);
  EXPECT_EQ(o.status, 0);
  EXPECT_LT(r.m.ticks(), 36);
  EXPECT_ROWS(MenuLines() + Lines({"Eingabe: 3", ""}) + FarewellLines(), Rows(r.m));
}

TEST(Restore, CtrlBreakDuringThePauseBreaksAtTheRedrawnMenu) {
  Restore r;
  r.AskFor("d");
  r.m.Type(key::Char('k'));
  // The break arrives during the pause but shows only at the input line of the redrawn menu, and
  // the run still ends with status 0.
  r.m.Type(key::CtrlBreak(), 5);
  r.m.Type(key::Char('k'));  // for the key prompt
  Outcome o = RunZnpatchOn(r.m);
  EXPECT_EQ(o.status, 0);
  EXPECT_ROWS(MenuLines() + Lines({"Eingabe: *Unterbrochen*", kKeyPrompt}), Rows(r.m));
}

TEST(Restore, CtrlBreakWhileTheKeyIsAwaitedDoesNothing) {
  Restore r;
  r.AskFor("g");
  // Neither this nor Shift may end the wait. The unlisted letter makes its end visible without a
  // copy, through status 1 and the explanation.
  r.m.Type(key::CtrlBreak());
  r.m.Type(key::Shift());
  r.m.Type(key::Up());  // a key with two characters ends the wait
  Outcome o = RunZnpatchOn(r.m);
  EXPECT_EQ(o.status, 1);
  EXPECT_ROWS(NoDriveLines() + FarewellLines(), Rows(r.m));
}

// A restore that did not happen says so, as an unlisted letter does, and
// ends with status 1; the data file is as the copy left it.
TEST(Restore, ARestoreThatDidNotHappenSaysSoAndEndsWithStatusOne) {
  const std::string kOld = GameFile(70000);
  struct Case {
    const char* what;
    std::function<void(Restore&)> arrange;
    size_t commands;       // interpreters started
    std::string dataFile;  // LOCAL.MIX afterwards
  } cases[] = {
      {"no install\\local.mix on the CD",
       [](Restore& r) { std::remove(r.folder.File("cd/INSTALL/LOCAL.MIX").c_str()); }, 0, kOld},
      {"a CD drive that is not ready",
       [](Restore& r) {
         r.m.faults.driveNotReady = true;
         r.m.faults.criticalDrive = 'D';
       },
       0, kOld},
      {"a CD file shorter than the game's data file must be (another CD's, or cut)",
       [](Restore& r) { r.folder.Write("cd/INSTALL/LOCAL.MIX", kCdFile.substr(0, 66831)); }, 0,
       kOld},
      {"a CD that fails to read inside the file (a scratch): no copy is begun",
       [](Restore& r) { r.m.faults.readableBytes = 40000; }, 0, kOld},
      {"a CD file whose reads end before its size, with no error: no copy is begun",
       [](Restore& r) { r.m.faults.shortReadAt = 69999; }, 0, kOld},
      {"a copy that reports a failure",
       [](Restore& r) {
         r.m.child.run = [](SimMachine&, const std::string&) {};
         r.m.child.returnCode = 1;
       },
       1, kOld},
      {"a copy cut short, reported as success",
       [](Restore& r) {
         r.m.child.run = [&r](SimMachine&, const std::string&) {
           r.folder.Write("LOCAL.MIX", kCdFile.substr(0, 70000 - 1));
         };
       },
       1, kCdFile.substr(0, 70000 - 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Restore r;
    c.arrange(r);
    r.AskFor("d");
    r.m.Type(key::Char('k'));
    Outcome o = RunZnpatchOn(r.m);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(r.m.childRuns().size(), c.commands);
    EXPECT_ROWS(NoDriveLines() + FarewellLines(), Rows(r.m));
    EXPECT_EQ(r.m.Attr(1, 1), 0x07);
    EXPECT_EQ(r.m.Attr(4, 13), 0x07);
    EXPECT_EQ(r.folder.Read("LOCAL.MIX"), c.dataFile);
    EXPECT_EQ(r.m.openHandles(), 0);
  }
}

TEST(Restore, TheLinesFollowWhatTheInterpreterLeftOnTheBlackScreen) {
  Restore r;
  r.m.child = SimMachine::CopyingInterpreter();
  // The copy itself still takes place and prints its line; the return code alone makes the restore
  // count as failed.
  r.m.child.returnCode = 1;  // e.g. a copy that says it failed
  r.AskFor("d");
  r.m.Type(key::Char('k'));
  EXPECT_EQ(RunZnpatchOn(r.m).status, 1);
  EXPECT_ROWS(Lines({"        1 Datei(en) kopiert"}) + NoDriveLines() + FarewellLines(), Rows(r.m));
  // Eight blanks precede the text, so column 9 holds its first visible character. The explanation
  // follows in grey from row 2.
  EXPECT_EQ(r.m.Attr(1, 9), 0x00);  // written on black, unseen
  EXPECT_EQ(r.m.Attr(2, 1), 0x07);
}

TEST(Restore, AnInterpreterThatCannotStartIsReportedReadably) {
  // The null pointer selects the second case, a start that fails for lack of memory.
  for (const char* comspec :
       {static_cast<const char*>("COMSPEC=C:\\NOWHERE.COM"), static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(comspec ? comspec : "no memory for the interpreter");
    Restore r;
    if (comspec) {
      r.m.environment = {comspec};
    } else {
      r.m.child.startError = DosError::InsufficientMemory;
    }
    r.AskFor("d");
    // This key answers the request for the CD; the next one is for the prompt after the report.
    r.m.Type(key::Char('k'));
    r.m.Type(key::Char('k'));  // for the key prompt
    Outcome o = RunZnpatchOn(r.m);
    // A start that fails ends with the status of its report, not with the 1 of a restore that did
    // not happen.
    EXPECT_EQ(o.status, comspec ? 5 : 7);
    // Grey on black again, so the report can be read.
    std::string expected = comspec ? "Unzul\x84ssiger Funktionsaufruf in Modul D&IZODEV"
                                   : "Speicherkapazit\x84t reicht nicht aus in Modul D&IZODEV";
    EXPECT_EQ(Trimmed(r.m, 2).substr(0, expected.size()), expected);
    EXPECT_EQ(r.m.Attr(2, 1), 0x07);
    EXPECT_EQ(Trimmed(r.m, 4), kKeyPrompt);
    EXPECT_EQ(r.m.Attr(4, 1), 0x07);
  }
}

}  // namespace
}  // namespace zn::test
