// The patch's backup on the simulated PC: LOCAL.BAK kept before the first
// write, a file that holds the texts left alone, the undo from the backup
// when the restore finds no CD file to copy, and the CD that the restore
// takes of several found, by LOCAL.MIX and LOCAL.BAK.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <map>
#include <set>

#include "patcher/znpatch.h"
#include "scenario.h"

namespace zn::test {
namespace {

using sim::SimMachine;
namespace key = pc::key;

// Offsets in LOCAL.MIX, counted from 0, and the bytes the patch puts there. "Farmer " fills 65221
// to 65227. The last text is 13 bytes long and ends just before 66832, so that is the shortest
// file that holds all six.
const std::pair<size_t, std::string> kRows[] = {{65221, "Farmer "},  {65720, " Infantry"},
                                                {66003, "Infantry"}, {66021, "Infantry"},
                                                {66089, "   "},      {66819, "Kaserne      "}};
// Long enough for the six texts, with 3168 bytes after the last one. It has to stay above
// `kPatched`, which is built from it when the program starts.
const std::string kOriginal = GameFile(70000);

// `file` with the first `rows` of the patch's texts in it.
std::string WithTexts(std::string file, size_t rows = 6) {
  // Each text replaces as many bytes as it has itself, so the length and the later offsets stay
  // right. With `rows` = 2 just the places at 65221 and 65720 change, which gives a partly patched
  // file. `rows` must not exceed six, the size of the table, and a file that ends before a row's
  // offset makes `replace` throw.
  for (size_t r = 0; r < rows; ++r)
    file.replace(kRows[r].first, kRows[r].second.size(), kRows[r].second);
  return file;
}
const std::string kPatched = WithTexts(kOriginal);

// Lists the folder's own entries, files and subfolders alike, without descending into them. The
// set puts them in order, since `readdir` promises none. A folder that cannot be opened gives an
// empty set.
std::set<std::string> Names(const TempFolder& folder) {
  std::set<std::string> names;
  DIR* dir = opendir(folder.path().c_str());
  while (dirent* e = dir ? readdir(dir) : nullptr) {
    // Copied at once, because the next `readdir` may overwrite the entry that `e` points to.
    std::string name = e->d_name;
    if (name != "." && name != "..") names.insert(name);
  }
  if (dir) closedir(dir);
  return names;
}

// What the tests compare of a note the run left. The meaning of `detail` depends on the kind: for
// `NotPatched` it is a `NoBackup`, for `UndoRefused` an `Unusable`, and for `Undone` the number of
// patch texts the backup itself held.
struct Note {
  FileNote note;
  std::string path;
  uint8_t detail;
  bool operator==(const Note& o) const {
    return note == o.note && path == o.path && detail == o.detail;
  }
};
// GoogleTest prints notes through this when an expectation fails. The detail is streamed as an
// int, because a `uint8_t` would come out as a character: 2 would be an unreadable control
// character.
std::ostream& operator<<(std::ostream& out, const Note& n) {
  return out << "{" << static_cast<int>(n.note) << ", " << n.path << ", " << int(n.detail) << "}";
}
// Keeps the order of `m.notes()`, so comparing two of these vectors checks the sequence of the
// notes as well as their contents.
std::vector<Note> NotesOf(const SimMachine& m) {
  std::vector<Note> notes;
  for (const sim::SimNote& n : m.notes()) notes.push_back(Note{n.note, n.path, n.detail});
  return notes;
}

// These two overloads turn a reason into the byte that a note carries, so that a case can name the
// reason instead of a number.
constexpr uint8_t Detail(NoBackup why) { return static_cast<uint8_t>(why); }
constexpr uint8_t Detail(Unusable why) { return static_cast<uint8_t>(why); }

// The game in C:\, COMMAND.COM beside it; drive D: a CD folder without the
// game's file unless a test puts it there.
struct Game {
  // Declared before the machine, so it is made first and destroyed last: the machine's drives are
  // mounted on its path.
  TempFolder folder;
  SimMachine m;
  // D: is the subfolder `cd` of C:, which is why "cd" turns up among the names expected on C:.
  // LOCAL.MIX is written even when `data` is empty, so a test that wants the file missing has to
  // delete it afterwards.
  explicit Game(const std::string& data = kOriginal) {
    m.MountDrive('C', folder.path());
    m.MountDrive('D', folder.path() + "/cd");
    folder.Write("LOCAL.MIX", data);
    folder.Write("COMMAND.COM", "stand-in");
    folder.Write("cd/README.TXT", "a CD without the game");
    m.child = SimMachine::CopyingInterpreter();
  }
  // Puts the answer and Enter in the keyboard queue. The program reads them later, so a scenario
  // types all its answers before the run starts.
  void Answer(const std::string& answer) {
    m.TypeText(answer);
    m.Type(key::Enter());
  }
};

// Each case is one whole run with the answer 1, judged by the files, the screen and the notes it
// leaves. The notes are expected in order, so the backup has to be reported before the patch.
TEST(Backup, ThePatchKeepsTheFileBeforeItsFirstWrite) {
  struct Case {
    const char* what;
    std::string data;                    // LOCAL.MIX before
    std::function<void(Game&)> arrange;  // a backup there, a fault
    std::string dataAfter;               // LOCAL.MIX after
    std::string backupAfter;             // LOCAL.BAK after ("" none)
    std::vector<Note> notes;
    std::set<std::string> extra = {};  // other names left in the folder
    std::string line = "";             // the screen's line above the farewell
  } cases[] = {
      {"the first patch: a backup, then the six texts",
       kOriginal,
       [](Game&) {},
       kPatched,
       kOriginal,
       {{FileNote::BackupKept, "C:\\LOCAL.BAK", 0}, {FileNote::Patched, "C:\\LOCAL.MIX", 0}}},
      {"a second patch: nothing written, no backup",
       kPatched,
       [](Game&) {},
       kPatched,
       "",
       {{FileNote::AlreadyPatched, "C:\\LOCAL.MIX", 0}},
       {},
       "Nichts geschrieben: LOCAL.MIX ist schon gepatcht."},
      {"a file with some of the texts: patched, its backup as it was",
       WithTexts(kOriginal, 2),
       [](Game&) {},
       kPatched,
       WithTexts(kOriginal, 2),
       {{FileNote::BackupKept, "C:\\LOCAL.BAK", 0}, {FileNote::Patched, "C:\\LOCAL.MIX", 0}}},
      {"a backup of this file there: kept as it is",
       kOriginal,
       [](Game& g) { g.folder.Write("LOCAL.BAK", kOriginal); },
       kPatched,
       kOriginal,
       {{FileNote::BackupThere, "C:\\LOCAL.BAK", 1}, {FileNote::Patched, "C:\\LOCAL.MIX", 0}}},
      {"what runs cut off left of their backups: gone, as on DOS, one program at a time",
       kOriginal,
       [](Game& g) {
         // Names of the form LOCAL.$nn are the temporary ones of a backup being written. Neither
         // file is listed in the case's `extra`, so the check of the folder's names fails if one
         // of them is still there after the run.
         g.folder.Write("LOCAL.$00", "left by a run that was killed");
         g.folder.Write("LOCAL.$07", "another");
       },
       kPatched,
       kOriginal,
       {{FileNote::BackupKept, "C:\\LOCAL.BAK", 0}, {FileNote::Patched, "C:\\LOCAL.MIX", 0}}},
      {"a name taken by what is no file: the next one, the folder left alone",
       kOriginal,
       [](Game& g) { mkdir(g.folder.File("LOCAL.$00").c_str(), 0755); },
       kPatched,
       kOriginal,
       {{FileNote::BackupKept, "C:\\LOCAL.BAK", 0}, {FileNote::Patched, "C:\\LOCAL.MIX", 0}},
       {"LOCAL.$00"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new folder and machine for each case, so no file, fault or note carries over to the next.
    Game g(c.data);
    // Runs after `Game` has written its files and before the program starts, so a case can add to
    // the folder or set a fault.
    c.arrange(g);
    g.Answer("1");
    EXPECT_EQ(RunZnpatchOn(g.m).status, 0);
    // The screens are the patch's as ever: the menu, then the farewell;
    // above it the line of a patch that wrote nothing.
    EXPECT_ROWS(MenuLines() + Lines({"Eingabe: 1"}) + (c.line.empty() ? "" : Lines({c.line})) +
                    Lines({""}) + FarewellLines(),
                Rows(g.m));
    // The comparison is made outside the macro: `EXPECT_EQ` would print both files of 70000 bytes
    // when it fails.
    EXPECT_TRUE(g.folder.Read("LOCAL.MIX") == c.dataAfter) << "LOCAL.MIX afterwards";
    // A backup that was there keeps its name; one the patch made has it in
    // lower case, as a new file's name is written on the host.
    std::string backup = g.folder.Exists("LOCAL.BAK") ? "LOCAL.BAK" : "local.bak";
    // When no backup is expected, `backup` is the lower-case name unless the upper-case one
    // exists, so this check covers both spellings.
    if (c.backupAfter.empty()) {
      EXPECT_FALSE(g.folder.Exists(backup));
    } else {
      EXPECT_TRUE(g.folder.Read(backup) == c.backupAfter) << "LOCAL.BAK afterwards";
    }
    // The complete list of what may be in the folder: what `Game` wrote, the backup if one is
    // expected, and the case's extras. An unfinished backup such as LOCAL.$01 would make the
    // comparison fail.
    std::set<std::string> names = {"LOCAL.MIX", "COMMAND.COM", "cd"};
    if (!c.backupAfter.empty()) names.insert(backup);
    names.insert(c.extra.begin(), c.extra.end());
    EXPECT_EQ(Names(g.folder), names) << "no temporary file left";
    EXPECT_EQ(NotesOf(g.m), c.notes);
    EXPECT_EQ(g.m.openHandles(), 0);
  }
}

// No backup of this file, none to be had: nothing is written, one line says
// why and the way out, and the run ends with status 1; unless the user
// chose to patch without one.
TEST(Backup, NoPatchWithoutABackup) {
  // Taken by what no run cut off can have left (folders): they stay.
  auto allNamesTaken = [](Game& g) {
    // The two digits come from `n / 10` and `n % 10`: 7 gives LOCAL.$07 and 42 gives LOCAL.$42.
    // Plain files would not do, since the test above shows that the patch removes files of these
    // names, which would make the names free again.
    for (int n = 0; n < 100; ++n) {
      std::string name = std::string("LOCAL.$") + char('0' + n / 10) + char('0' + n % 10);
      mkdir(g.folder.File(name).c_str(), 0755);
    }
  };
  // Each case describes two runs from the same start. `line` and `refusal` belong to the run that
  // refuses, `withoutBackup` to the run that patches all the same.
  struct Case {
    const char* what;
    std::function<void(Game&)> arrange;
    std::string line;                 // above the farewell
    Note refusal;                     // the note of the refusal
    // Without the closing `Patched` note, which the loop appends. The detail of `BackupThere` is 0
    // here for the backup of another file, 2 for a foreign one and 3 for one that cannot be read;
    // 1, this file's own backup, occurs in the test above.
    std::vector<Note> withoutBackup;  // the notes of the same run with --no-backup
    // Also left empty for the empty backup and for the folder of that name. In those cases the
    // comparison of the folder's names shows that the entry is still there.
    std::string backup = "";          // LOCAL.BAK there before and after ("" none)
    // Expected in both runs: the backup is passed over before the option makes any difference.
    std::vector<Note> first = {};     // the notes before either
  } cases[] = {
      {"a backup the user cannot have put there: passed over unread, never overwritten",
       [](Game& g) {
         // The contents are this file's own and would match, so the refusal can come from nothing
         // but the standing set on the next line.
         g.folder.Write("LOCAL.BAK", kOriginal);
         g.m.faults.standings["LOCAL.BAK"] = FileStanding::Foreign;
       },
       "Nicht gepatcht: LOCAL.BAK ist nicht vertrauenswuerdig. Bitte umbenennen.",
       {FileNote::NotPatched, "C:\\LOCAL.BAK", Detail(NoBackup::BackupForeign)},
       {{FileNote::BackupThere, "C:\\LOCAL.BAK", 2}},
       kOriginal,
       {{FileNote::PassedOver, "C:\\LOCAL.BAK", 0}}},
      {"a backup of another file: 3 bytes differ",
       [](Game& g) {
         // Bytes 10 to 12 lie far below the first text at 65221, so the patch cannot account for
         // the difference. The length stays the same, so the contents have to be compared to find
         // it.
         std::string other = kOriginal;
         other.replace(10, 3, "abc");
         g.folder.Write("LOCAL.BAK", other);
       },
       "Nicht gepatcht: LOCAL.BAK gehoert zu einer anderen Datei. Bitte umbenennen.",
       {FileNote::NotPatched, "C:\\LOCAL.BAK", Detail(NoBackup::BackupOther)},
       {{FileNote::BackupThere, "C:\\LOCAL.BAK", 0}},
       kOriginal.substr(0, 10) + "abc" + kOriginal.substr(13)},
      {"an empty backup",
       [](Game& g) { g.folder.Write("LOCAL.BAK", ""); },
       "Nicht gepatcht: LOCAL.BAK gehoert zu einer anderen Datei. Bitte umbenennen.",
       {FileNote::NotPatched, "C:\\LOCAL.BAK", Detail(NoBackup::BackupOther)},
       {{FileNote::BackupThere, "C:\\LOCAL.BAK", 0}}},
      {"a folder as the backup",
       [](Game& g) { g.folder.Write("LOCAL.BAK/README.TXT", "a folder"); },
       "Nicht gepatcht: LOCAL.BAK ist nicht lesbar. Bitte umbenennen.",
       {FileNote::NotPatched, "C:\\LOCAL.BAK", Detail(NoBackup::BackupUnreadable)},
       {{FileNote::BackupThere, "C:\\LOCAL.BAK", 3}}},  // it cannot be read
      {"a folder that refuses a new file",
       [](Game& g) { g.m.faults.createRefusal = DosError::CannotMakeEntry; },
       "Nicht gepatcht: LOCAL.BAK kann nicht angelegt werden. Rechte und Platz pruefen.",
       {FileNote::NotPatched, "C:\\LOCAL.BAK", Detail(NoBackup::CannotCreate)},
       {{FileNote::BackupNotKept, "C:\\LOCAL.BAK", Detail(NoBackup::CannotCreate)}}},
      {"a full disk",
       [](Game& g) { g.m.faults.diskFreeBytes = 1000; },
       "Nicht gepatcht: Kein Platz fuer LOCAL.BAK. Bitte Platz schaffen.",
       {FileNote::NotPatched, "C:\\LOCAL.BAK", Detail(NoBackup::DiskFull)},
       {{FileNote::BackupNotKept, "C:\\LOCAL.BAK", Detail(NoBackup::DiskFull)}}},
      {"a rename refused",
       [](Game& g) { g.m.faults.renameFails = true; },
       "Nicht gepatcht: LOCAL.BAK liess sich nicht schreiben. Bitte Platz schaffen.",
       {FileNote::NotPatched, "C:\\LOCAL.BAK", Detail(NoBackup::Failed)},
       {{FileNote::BackupNotKept, "C:\\LOCAL.BAK", Detail(NoBackup::Failed)}}},
      {"every temporary name taken",
       allNamesTaken,
       "Nicht gepatcht: LOCAL.$00 bis LOCAL.$99 sind belegt. Bitte loeschen.",
       {FileNote::NotPatched, "C:\\LOCAL.$00", Detail(NoBackup::NoName)},
       {{FileNote::BackupNotKept, "C:\\LOCAL.BAK", Detail(NoBackup::NoName)}}},
      {"a data file that cannot be read",
       [](Game& g) { g.m.faults.readableBytes = 0; },
       "Nicht gepatcht: LOCAL.MIX ist nicht lesbar, keine Sicherung moeglich.",
       {FileNote::NotPatched, "C:\\LOCAL.MIX", Detail(NoBackup::DataUnreadable)},
       {{FileNote::BackupNotKept, "C:\\LOCAL.BAK", Detail(NoBackup::DataUnreadable)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The case is set up afresh for both runs, so the option is the one thing that differs between
    // them.
    for (bool withoutBackup : {false, true}) {
      SCOPED_TRACE(withoutBackup ? "with --no-backup" : "as it is");
      Game g;
      c.arrange(g);
      // Taken after `arrange` and before the run, so the files and folders of the case count as
      // belonging there.
      const std::set<std::string> names = Names(g.folder);
      g.Answer("1");
      RunOptions options;
      options.patchWithoutBackup = withoutBackup;
      Outcome o = RunZnpatchOn(g.m, options);
      if (withoutBackup) {
        EXPECT_EQ(o.status, 0);
        // No reason is given on the screen in this run: an empty row follows the answer, where the
        // other run has its line.
        EXPECT_ROWS(MenuLines() + Lines({"Eingabe: 1", ""}) + FarewellLines(), Rows(g.m));
        // This holds for the full disk too: 1000 free bytes are too few for a backup of 70000, but
        // enough for the six texts, which take 7 + 9 + 8 + 8 + 3 + 13 = 48.
        EXPECT_TRUE(g.folder.Read("LOCAL.MIX") == kPatched) << "patched without a backup";
        // Joined in the order of the run: what was passed over, why there is no backup, then the
        // patch itself.
        std::vector<Note> notes = c.first;
        notes.insert(notes.end(), c.withoutBackup.begin(), c.withoutBackup.end());
        notes.push_back({FileNote::Patched, "C:\\LOCAL.MIX", 0});
        EXPECT_EQ(NotesOf(g.m), notes);
      } else {
        // The refusal ends the run through the usual farewell, so the status is what tells a
        // script that nothing was patched.
        EXPECT_EQ(o.status, 1);
        EXPECT_ROWS(MenuLines() + Lines({"Eingabe: 1", c.line, ""}) + FarewellLines(), Rows(g.m));
        EXPECT_TRUE(g.folder.Read("LOCAL.MIX") == kOriginal) << "nothing written";
        std::vector<Note> notes = c.first;
        notes.push_back(c.refusal);
        EXPECT_EQ(NotesOf(g.m), notes);
      }
      // Compared just where the case puts a backup with contents there; an empty `backup` has
      // nothing to compare.
      if (!c.backup.empty()) {
        EXPECT_TRUE(g.folder.Read("LOCAL.BAK") == c.backup) << "the backup is never changed";
      }
      // Covers both directions: a backup that failed halfway must have taken its temporary file
      // away, and the folders that occupy such names must still be there.
      EXPECT_EQ(Names(g.folder), names) << "nothing left behind, nothing removed";
      // Matters most after the faults, where the backup is given up at different points and has to
      // close its files on each of those paths.
      EXPECT_EQ(g.m.openHandles(), 0);
    }
  }
}

TEST(Backup, ADiskThatFillsDuringThePatchLeavesTheWholeBackup) {
  // Room for the backup and the first row: the backup is complete, on the
  // disk and named before the patch's first write.
  Game g;
  // The simulated disk also charges for bytes written over old ones. The backup uses 70000 and
  // "Farmer " the other 7, so nothing is left for the 9 bytes of " Infantry".
  g.m.faults.diskFreeBytes = 70000 + 7;
  g.Answer("1");
  g.m.Type(key::Char('x'));                 // for the key prompt
  EXPECT_EQ(RunZnpatchOn(g.m).status, 61);  // the second row finds the disk full
  EXPECT_EQ(g.folder.Read("local.bak"), kOriginal);
  // The one text written stays in the file: the patch does not take back its finished rows when a
  // later one fails, so the way back is the backup.
  EXPECT_EQ(g.folder.Read("LOCAL.MIX"), WithTexts(kOriginal, 1));
  EXPECT_GE(g.m.commits(), 1);
  EXPECT_EQ(g.m.openHandles(), 0);
}

// The restore with no CD file to copy: the undo from the backup, or the two
// lines as ever, and a line of why when a backup there was not used.
TEST(Backup, TheRestoreWithoutTheCdUndoesThePatchFromTheBackup) {
  // The lines that several cases share. A case with a line of its own spells it out.
  const std::string kUndone = "Die Originaltexte wurden aus LOCAL.BAK zurueckgeschrieben.";
  const std::string kOther = "LOCAL.BAK gehoert zu einer anderen Datei.";
  // `undone` decides which half of the checks applies: either LOCAL.MIX equals `backup` afterwards
  // and the program goes on, or LOCAL.MIX keeps `data` and the run ends with status 1.
  struct Case {
    const char* what;
    std::string data;    // LOCAL.MIX before
    std::string backup;  // LOCAL.BAK ("" none)
    // The letter typed for the CD's drive. C: and D: are mounted but have no game file in their
    // install folder, e and f are not mounted, and g is a letter the program does not accept.
    std::string drive;   // the answer
    bool undone;
    std::vector<Note> notes;
    // Does nothing by default, so a case without a screen line can end after its notes. A case
    // that gives a line has to pass an empty function here, because the fields are filled in their
    // order.
    std::function<void(Game&)> arrange = [](Game&) {};
    // The line of the undo, or of why the backup there was not used ("" none).
    std::string line = "";
  } cases[] = {
      {"the patched file and its backup",
       kPatched,
       kOriginal,
       "d",
       true,
       {{FileNote::Undone, "C:\\LOCAL.BAK", 0}},
       [](Game&) {},
       kUndone},
      {"drive c, whose install folder holds no game file",
       kPatched,
       kOriginal,
       "c",
       true,
       {{FileNote::Undone, "C:\\LOCAL.BAK", 0}},
       [](Game&) {},
       kUndone},
      {"a drive that is not there at all",
       kPatched,
       kOriginal,
       "f",
       true,
       {{FileNote::Undone, "C:\\LOCAL.BAK", 0}},
       [](Game&) {},
       kUndone},
      {"a file with some of the texts",
       WithTexts(kOriginal, 3),
       kOriginal,
       "e",
       true,
       {{FileNote::Undone, "C:\\LOCAL.BAK", 0}},
       [](Game&) {},
       kUndone},
      {"no backup",
       kPatched,
       "",
       "d",
       false,
       {{FileNote::UndoRefused, "C:\\LOCAL.BAK", Detail(Unusable::None)}}},
      {"a backup of another file: a byte outside the texts differs",
       kPatched,
       kOriginal.substr(0, 100) + "X" + kOriginal.substr(101),
       "d",
       false,
       {{FileNote::UndoRefused, "C:\\LOCAL.BAK", Detail(Unusable::NotThisFile)}},
       [](Game&) {},
       kOther},
      {"a backup of another length",
       kPatched,
       kOriginal + "X",
       "d",
       false,
       {{FileNote::UndoRefused, "C:\\LOCAL.BAK", Detail(Unusable::NotThisFile)}},
       [](Game&) {},
       kOther},
      {"a backup that is a patched file itself",
       kPatched,
       kPatched,
       "d",
       false,
       {{FileNote::UndoRefused, "C:\\LOCAL.BAK", Detail(Unusable::NotThisFile)}},
       [](Game&) {},
       kOther},
      {"a text place that holds neither text nor backup",
       WithTexts(kOriginal).replace(66089, 3, "abc"),
       kOriginal,
       "d",
       false,
       {{FileNote::UndoRefused, "C:\\LOCAL.BAK", Detail(Unusable::NotThisFile)}},
       [](Game&) {},
       kOther},
      {"a file that is not patched",
       kOriginal,
       kOriginal,
       "d",
       false,
       {{FileNote::UndoRefused, "C:\\LOCAL.BAK", Detail(Unusable::NotPatched)}},
       [](Game&) {},
       "LOCAL.MIX ist nicht gepatcht: sie gleicht LOCAL.BAK schon."},
      {"a backup that cannot be opened (a folder of its name)",
       kPatched,
       "",
       "d",
       false,
       {{FileNote::UndoRefused, "C:\\LOCAL.BAK", Detail(Unusable::Unreadable)}},
       [](Game& g) { g.folder.Write("LOCAL.BAK/README.TXT", "a folder"); },
       "LOCAL.BAK ist nicht lesbar."},
      {"a backup the user cannot have put there, this file's all the same: passed over",
       kPatched,
       kOriginal,
       "d",
       false,
       {{FileNote::PassedOver, "C:\\LOCAL.BAK", 0},
        {FileNote::UndoRefused, "C:\\LOCAL.BAK", Detail(Unusable::Foreign)}},
       [](Game& g) { g.m.faults.standings["LOCAL.BAK"] = FileStanding::Foreign; },
       "LOCAL.BAK ist nicht vertrauenswuerdig."},
      {"a backup whose name another user may have made: passed over",
       kPatched,
       kOriginal,
       "d",
       false,
       {{FileNote::PassedOver, "C:\\LOCAL.BAK", 0},
        {FileNote::UndoRefused, "C:\\LOCAL.BAK", Detail(Unusable::Foreign)}},
       [](Game& g) { g.m.faults.standings["LOCAL.BAK"] = FileStanding::Refused; },
       "LOCAL.BAK ist nicht vertrauenswuerdig."},
      {"a data file the user cannot have put there: undone as ever",
       kPatched,
       kOriginal,
       "d",
       true,
       {{FileNote::Undone, "C:\\LOCAL.BAK", 0}},
       [](Game& g) { g.m.faults.standings["LOCAL.MIX"] = FileStanding::Foreign; },
       kUndone},
      {"a backup kept from a file patched in part: its bytes written back, and said so",
       kPatched,
       WithTexts(kOriginal, 2),
       "d",
       true,
       {{FileNote::Undone, "C:\\LOCAL.BAK", 2}},
       [](Game&) {},
       "Die Texte aus LOCAL.BAK (teils schon englisch) wurden zurueckgeschrieben."},
      {"a data file too short to compare",
       "patched",
       kOriginal,
       "d",
       false,
       {{FileNote::UndoRefused, "C:\\LOCAL.BAK", Detail(Unusable::DataMissing)}},
       [](Game&) {},
       "LOCAL.MIX fehlt, ist nicht lesbar oder zu kurz fuer LOCAL.BAK."},
      {"an unlisted letter: no undo, as ever",
       kPatched,
       kOriginal,
       "g",
       false,
       {{FileNote::UnlistedDrive, "g", 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The run up to the CD's key; `afterwards` keys typed after it.
    auto run = [&](Game& g, const std::function<void(Game&)>& afterwards) {
      // The backup goes in before `arrange`. An empty string means that no file is written, which
      // leaves the name free for the case that puts a folder there.
      if (!c.backup.empty()) g.folder.Write("LOCAL.BAK", c.backup);
      c.arrange(g);
      // The menu's answer 2 is the restore; the drive letter answers its question, and the key
      // after that is for the prompt about the CD.
      g.Answer("2");
      g.Answer(c.drive);
      g.m.Type(key::Char('k'));
      afterwards(g);
      return RunZnpatchOn(g.m);
    };
    Game g(c.data);
    // Stopped ten ticks into a pause, should one come.
    g.m.idleLimit = 10;
    // No further keys are queued. A run that undid the patch therefore stops in its pause with its
    // line still on the screen, while a run that refused comes to its end by itself.
    Outcome o = run(g, [](Game&) {});
    EXPECT_TRUE(g.m.childRuns().empty()) << "no CD file: no copy is begun";
    EXPECT_EQ(NotesOf(g.m), c.notes);
    if (!c.backup.empty()) {
      EXPECT_TRUE(g.folder.Read("LOCAL.BAK") == c.backup) << "the backup is never changed";
    }
    EXPECT_EQ(g.m.openHandles(), 0);
    if (c.undone) {
      // Its own line where the two would stand, in grey; then the pause.
      EXPECT_TRUE(o.starved);
      // Can be seen because the run was stopped in the pause; the screen checked further down,
      // after the pause, holds the menu without this line.
      EXPECT_ROWS(Lines({c.line}), Rows(g.m));
      // In the PC's text mode the attribute 0x07 is light grey on black; it is read at the first
      // character of the line.
      EXPECT_EQ(g.m.Attr(1, 1), 0x07);
      // Compared with the case's backup and not with `kOriginal`: a backup kept from a partly
      // patched file brings its two patch texts back with it.
      EXPECT_TRUE(g.folder.Read("LOCAL.MIX") == c.backup) << "LOCAL.MIX is the backup again";
      // After the pause, the menu as after a copy.
      Game whole(c.data);
      // A second machine takes the same case beyond the pause. The answer 3 ends the program from
      // the menu, so this run finishes with status 0, which the first one, stopped in the pause,
      // cannot show.
      Outcome end = run(whole, [](Game& w) {
        w.m.Type(key::Char('3'), 40);
        w.m.Type(key::Enter());
      });
      EXPECT_EQ(end.status, 0);
      // A lower bound on the pause: the first machine was stopped after ten idle ticks and says
      // nothing about its length.
      EXPECT_GE(whole.m.ticks(), 36);
      EXPECT_ROWS(MenuLines() + Lines({"Eingabe: 3", ""}) + FarewellLines(), Rows(whole.m));
    } else {
      // The refusal ends the program with status 1 instead of going back to the menu.
      EXPECT_EQ(o.status, 1);
      // The two lines as ever; below them why the backup there was not used.
      EXPECT_ROWS(NoDriveLines().substr(0, NoDriveLines().size() - 1) +
                      (c.line.empty() ? "" : Lines({c.line})) + Lines({""}) + FarewellLines(),
                  Rows(g.m));
      // The refusal must come before the first byte is written back, as a file changed in part
      // would match neither its old contents nor the backup.
      EXPECT_TRUE(g.folder.Read("LOCAL.MIX") == c.data) << "LOCAL.MIX untouched";
    }
  }
}

// ... and removes what a patch cut off while it wrote the backup left.
TEST(Backup, ARestoreFromTheCdLeavesTheBackupAndSaysWhereItCameFrom) {
  // The backup is this file's own and an undo would succeed, but a file on the CD goes first: the
  // checks below find the CD's contents in LOCAL.MIX and no `Undone` note.
  Game g(kPatched);
  g.folder.Write("LOCAL.BAK", kOriginal);
  g.folder.Write("LOCAL.$04", "left by a patch that was cut off");
  // One repeated letter, unlike the patched file with its texts, so the contents of LOCAL.MIX show
  // afterwards whether the copy took place.
  g.folder.Write("cd/INSTALL/LOCAL.MIX", std::string(70000, 'U'));
  g.Answer("2");
  g.Answer("d");
  g.m.Type(key::Char('k'));
  // The restore does not end the program. It waits for an answer that was never typed, and the
  // machine stops it there.
  EXPECT_TRUE(RunZnpatchOn(g.m).starved);  // back at the menu
  EXPECT_EQ(g.folder.Read("LOCAL.MIX"), std::string(70000, 'U'));
  EXPECT_EQ(g.folder.Read("LOCAL.BAK"), kOriginal);
  // The restore clears away unfinished backups as the patch does, though it writes no backup of
  // its own.
  EXPECT_FALSE(g.folder.Exists("LOCAL.$04"));
  EXPECT_EQ(NotesOf(g.m),
            (std::vector<Note>{{FileNote::RestoredFromCd, "D:\\INSTALL\\LOCAL.MIX", 0}}));
}

// The undo is accepted and then fails at its first write. That is reported as a run-time error on
// the screen, not as one of the refusals with a line of their own.
TEST(Backup, AWriteBackThatFailsIsItsRunTimeError) {
  Game g(kPatched);
  g.folder.Write("LOCAL.BAK", kOriginal);
  // The file can still be read, so the comparison with the backup succeeds and the fault shows
  // when LOCAL.MIX is to be written.
  g.m.faults.readOnly.insert("LOCAL.MIX");
  g.Answer("2");
  g.Answer("d");
  g.m.Type(key::Char('k'));
  g.m.Type(key::Char('k'));  // for the key prompt
  EXPECT_EQ(RunZnpatchOn(g.m).status, 75);
  // The message is 26 characters long, so the rest of the row is left out of the comparison.
  EXPECT_EQ(Trimmed(g.m, 2).substr(0, 26), "Pfad-/Datei-Zugriffsfehler");
  // Status 75 alone would not show this: a write that got through in part would leave some of the
  // original texts in the file.
  EXPECT_EQ(g.folder.Read("LOCAL.MIX"), kPatched);
  EXPECT_EQ(g.m.openHandles(), 0);
}

// A data file whose name another user may have made is refused by the
// machine: neither the patch nor the undo writes it or reads its backup.
TEST(Backup, ADataFileNamedByAnotherIsNeitherPatchedNorUndone) {
  // The same refusal by both ways into the file: the answer 1 starts the patch, the answers 2 and
  // d the restore, which would fall back on the undo.
  for (const std::vector<std::string>& answers :
       {std::vector<std::string>{"1"}, std::vector<std::string>{"2", "d"}}) {
    SCOPED_TRACE(answers.size() == 1 ? "the patch" : "the undo");
    Game g(kPatched);
    // This file's own backup, with which the undo would otherwise succeed, so the failure is due
    // to the standing of LOCAL.MIX.
    g.folder.Write("LOCAL.BAK", kOriginal);
    g.m.faults.standings["LOCAL.MIX"] = FileStanding::Refused;
    for (const std::string& answer : answers) g.Answer(answer);
    g.m.Type(key::Char('k'));
    g.m.Type(key::Char('k'));  // for the key prompt
    EXPECT_EQ(RunZnpatchOn(g.m).status, 75);
    EXPECT_EQ(g.folder.Read("LOCAL.MIX"), kPatched);
    // The names are exactly those from before the run: no new backup and no temporary file.
    EXPECT_EQ(Names(g.folder),
              (std::set<std::string>{"LOCAL.MIX", "LOCAL.BAK", "COMMAND.COM", "cd"}));
    // The run stops with the error before it records anything, so not even a note about the backup
    // appears.
    EXPECT_EQ(NotesOf(g.m), std::vector<Note>{});
    EXPECT_EQ(g.m.openHandles(), 0);
  }
}

// Of the CDs the machine found for D:, the restore copies the first whose
// file is LOCAL.BAK or LOCAL.MIX outside the texts' places; none over a
// LOCAL.MIX or LOCAL.BAK it could be compared with, patched or not; the
// first with nothing to compare; a named CD as named.
TEST(CdChoice, TheRestoreTakesTheGameCdOfThoseFound) {
  // As long as the game's file, so the length does not give it away: the bytes have to be
  // compared, and the note says `CdDiffers::Bytes`.
  const std::string kOther(70000, 'A');    // another game's file, of the same length
  // 150001 bytes against 70000: the length settles it, and the note says `CdDiffers::Length`.
  const std::string kLonger(150001, 'B');  // and one of another length
  const std::string kDamaged = [] {        // LOCAL.MIX with a byte outside the texts lost
    std::string file = kPatched;
    // Offset 100 lies outside the texts' places, so it counts in the comparison. LOCAL.MIX then
    // agrees with none of the CDs, and the game's CD can be recognised by LOCAL.BAK alone.
    file[100] = 'X';
    return file;
  }();
  // Flags for the files that a CD's file was compared with. `kBoth` is expected where LOCAL.MIX
  // and LOCAL.BAK could both be used; a foreign backup is left out, which leaves `kData`.
  const uint8_t kData = cd_compared::kData, kBackup = cd_compared::kBackup,
                kBoth = cd_compared::kData | cd_compared::kBackup;
  // Builds the detail byte of `CdPassedOver` and `NamedCdDiffers`, in which the kind of difference
  // and the flags share one byte: `how(CdDiffers::Length, kBoth)` is the value of `Length` with
  // the flags of `kBoth` added. The outer cast is there because `|` on two `uint8_t` values gives
  // an int.
  auto how = [](CdDiffers d, uint8_t compared) {
    return static_cast<uint8_t>(static_cast<uint8_t>(d) | compared);
  };
  // Each CD found is seen as D:, so the notes give the same path for the ones passed over and the
  // one copied. Their order and their details tell them apart.
  const char* kCdFile = "D:\\INSTALL\\LOCAL.MIX";
  // `Copied` and `Undone` both leave the program running until the machine stops it; what
  // separates them is whether a command was run for the copy.
  enum class End { Copied, Undone, NotRestored };
  struct Case {
    const char* what;
    std::string data, backup;      // LOCAL.MIX and LOCAL.BAK before ("" none)
    std::vector<std::string> cds;  // each CD's INSTALL\LOCAL.MIX, in the order found
    // True when the CD was named for the drive instead of searched for. Such a CD is copied even
    // if it differs, and the note is `NamedCdDiffers` instead of `CdPassedOver`.
    bool named;
    End end;
    std::string dataAfter;
    // In these cases the detail of `NoCdTaken` is 1 where LOCAL.MIX holds the patch's texts and 0
    // where it holds none or is missing. Its path is the file that the CDs were compared with.
    std::vector<Note> notes;
    // The case with the foreign backup expects `PassedOver` twice: once before the CDs are
    // compared, and again when the undo turns to the same backup.
    std::function<void(Game&)> arrange = [](Game&) {};
    std::string line = "";  // below the two lines: why the backup there was not used
  } cases[] = {
      {"another game's CD first, of the same length: the game's own after it",
       kPatched,
       "",
       {kOther, kOriginal},
       false,
       End::Copied,
       kOriginal,
       {{FileNote::CdPassedOver, kCdFile, how(CdDiffers::Bytes, kData)},
        {FileNote::RestoredFromCd, kCdFile, 0}}},
      {"another length: passed over by it",
       kPatched,
       "",
       {kLonger, kOriginal},
       false,
       End::Copied,
       kOriginal,
       {{FileNote::CdPassedOver, kCdFile, how(CdDiffers::Length, kData)},
        {FileNote::RestoredFromCd, kCdFile, 0}}},
      {"a partly patched file",
       WithTexts(kOriginal, 2),
       "",
       {kOther, kOriginal},
       false,
       End::Copied,
       kOriginal,
       {{FileNote::CdPassedOver, kCdFile, how(CdDiffers::Bytes, kData)},
        {FileNote::RestoredFromCd, kCdFile, 0}}},
      {"the game's CD first: nothing passed over",
       kPatched,
       kOriginal,
       {kOriginal, kOther},
       false,
       End::Copied,
       kOriginal,
       {{FileNote::RestoredFromCd, kCdFile, 0}}},
      {"a damaged LOCAL.MIX: the CD of its backup",
       kDamaged,
       kOriginal,
       {kOther, kLonger, kOriginal},
       false,
       End::Copied,
       kOriginal,
       {{FileNote::CdPassedOver, kCdFile, how(CdDiffers::Bytes, kBoth)},
        {FileNote::CdPassedOver, kCdFile, how(CdDiffers::Length, kBoth)},
        {FileNote::RestoredFromCd, kCdFile, 0}}},
      {"no game CD, a patched file and its backup: nothing copied, the undo",
       kPatched,
       kOriginal,
       {kOther, kLonger},
       false,
       End::Undone,
       kOriginal,
       {{FileNote::CdPassedOver, kCdFile, how(CdDiffers::Bytes, kBoth)},
        {FileNote::CdPassedOver, kCdFile, how(CdDiffers::Length, kBoth)},
        {FileNote::NoCdTaken, "C:\\LOCAL.MIX", 1},
        {FileNote::Undone, "C:\\LOCAL.BAK", 0}}},
      {"no game CD, a patched file and no backup: nothing copied, the two lines",
       kPatched,
       "",
       {kOther},
       false,
       End::NotRestored,
       kPatched,
       {{FileNote::CdPassedOver, kCdFile, how(CdDiffers::Bytes, kData)},
        {FileNote::NoCdTaken, "C:\\LOCAL.MIX", 1},
        {FileNote::UndoRefused, "C:\\LOCAL.BAK", Detail(Unusable::None)}}},
      {"no game CD and a file with none of the texts: nothing copied over it either",
       GameFile(70001),
       "",
       {kOther, kLonger},
       false,
       End::NotRestored,
       GameFile(70001),
       {{FileNote::CdPassedOver, kCdFile, how(CdDiffers::Length, kData)},
        {FileNote::CdPassedOver, kCdFile, how(CdDiffers::Length, kData)},
        {FileNote::NoCdTaken, "C:\\LOCAL.MIX", 0},
        {FileNote::UndoRefused, "C:\\LOCAL.BAK", Detail(Unusable::None)}}},
      {"no game CD, no LOCAL.MIX but its backup: nothing copied",
       "",
       kOriginal,
       {kOther},
       false,
       End::NotRestored,
       "",
       {{FileNote::CdPassedOver, kCdFile, how(CdDiffers::Bytes, kBackup)},
        {FileNote::NoCdTaken, "C:\\LOCAL.BAK", 0},
        {FileNote::UndoRefused, "C:\\LOCAL.BAK", Detail(Unusable::DataMissing)}},
       [](Game&) {},
       "LOCAL.MIX fehlt, ist nicht lesbar oder zu kurz fuer LOCAL.BAK."},
      {"no LOCAL.MIX to compare with: the first found",
       "",
       "",
       {kOther, kOriginal},
       false,
       End::Copied,
       kOther,
       {{FileNote::RestoredFromCd, kCdFile, 0}}},
      {"a named CD of another game: copied as named, with a note",
       kPatched,
       "",
       {kOther},
       true,
       End::Copied,
       kOther,
       {{FileNote::NamedCdDiffers, kCdFile, how(CdDiffers::Bytes, kData)},
        {FileNote::RestoredFromCd, kCdFile, 0}}},
      {"a named CD of another length, likewise",
       kPatched,
       kOriginal,
       {kLonger},
       true,
       End::Copied,
       kLonger,
       {{FileNote::NamedCdDiffers, kCdFile, how(CdDiffers::Length, kBoth)},
        {FileNote::RestoredFromCd, kCdFile, 0}}},
      {"a backup of another user's: not compared, nothing copied over the patched file",
       kDamaged,
       kOriginal,
       {kOriginal},
       false,
       End::NotRestored,
       kDamaged,
       {{FileNote::PassedOver, "C:\\LOCAL.BAK", 0},
        {FileNote::CdPassedOver, kCdFile, how(CdDiffers::Bytes, kData)},
        {FileNote::NoCdTaken, "C:\\LOCAL.MIX", 1},
        {FileNote::PassedOver, "C:\\LOCAL.BAK", 0},
        {FileNote::UndoRefused, "C:\\LOCAL.BAK", Detail(Unusable::Foreign)}},
       [](Game& g) { g.m.faults.standings["LOCAL.BAK"] = FileStanding::Foreign; },
       "LOCAL.BAK ist nicht vertrauenswuerdig."},
      {"a named CD of the game: no note",
       kPatched,
       "",
       {kOriginal},
       true,
       End::Copied,
       kOriginal,
       {{FileNote::RestoredFromCd, kCdFile, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Game g(c.data);
    // `Game` has written an empty LOCAL.MIX by now. It is deleted because an empty `data` stands
    // for no file at all, which is a different case from a file of length 0.
    if (c.data.empty()) std::remove(g.folder.File("LOCAL.MIX").c_str());
    if (!c.backup.empty()) g.folder.Write("LOCAL.BAK", c.backup);
    std::vector<std::string> cds;
    // The folders are called cd1, cd2 and so on, beside the folder `cd` that `Game` made. The list
    // keeps the order of the case, which is the order in which the CDs count as found.
    for (size_t i = 0; i < c.cds.size(); ++i) {
      std::string cd = "cd" + std::to_string(i + 1);
      g.folder.Write(cd + "/INSTALL/LOCAL.MIX", c.cds[i]);
      cds.push_back(g.folder.File(cd));
    }
    g.m.FindCds('D', cds, c.named);
    // The standing is set once the files are in place and before the first key is read.
    c.arrange(g);
    g.m.idleLimit = 10;  // stopped ten ticks into the pause, should one come
    g.Answer("2");
    g.Answer("d");
    g.m.Type(key::Char('k'));
    Outcome o = RunZnpatchOn(g.m);
    EXPECT_TRUE(g.folder.Read("LOCAL.MIX") == c.dataAfter) << "LOCAL.MIX afterwards";
    EXPECT_EQ(NotesOf(g.m), c.notes);
    // The copy is the one command a restore runs, so the count tells a copy from an undo that
    // leaves the same contents in LOCAL.MIX.
    EXPECT_EQ(g.m.childRuns().size(), c.end == End::Copied ? 1u : 0u);
    // A run that the machine stopped for want of keys has no exit status and reports -1. That is
    // the case after a copy and after an undo; a restore that found nothing to use ends with 1.
    EXPECT_EQ(o.status, c.end == End::NotRestored ? 1 : -1);
    if (c.end == End::NotRestored) {
      // The last character of `NoDriveLines()` is cut off and an empty row added after the
      // optional line, so the reason stands directly below the two lines and the gap before the
      // farewell stays.
      EXPECT_ROWS(NoDriveLines().substr(0, NoDriveLines().size() - 1) +
                      (c.line.empty() ? "" : Lines({c.line})) + Lines({""}) + FarewellLines(),
                  Rows(g.m));
    }
    // The restore may read the CDs but must leave each of them as it was, whether it was copied,
    // passed over or not reached.
    for (size_t i = 0; i < c.cds.size(); ++i)
      EXPECT_TRUE(g.folder.Read("cd" + std::to_string(i + 1) + "/INSTALL/LOCAL.MIX") == c.cds[i]);
    EXPECT_EQ(g.m.openHandles(), 0);
  }
}

// Asks for the state directly, without menu, keys or command, and expects the answer in the
// returned `PatchState` alone.
TEST(Backup, TheStateOfTheFilesForAScript) {
  struct Case {
    const char* what;
    std::string data, backup;  // "" for none
    // `Short` begins one byte below the end of the last text: the case cuts the file to 66831
    // bytes, while 66819 + 13 = 66832 are needed.
    DataState state;
    // How many of the six texts LOCAL.MIX holds. It is 0 when the file is missing, too short or
    // refused, so it means "not patched" only together with `DataState::Read`.
    uint8_t rows;
    // `Other` is also expected when a backup is there but LOCAL.MIX is missing or refused, since
    // nothing can then confirm that the two belong together.
    BackupState backupState;
    // Passed to the machine as they are; the names are in upper case even though the backup is
    // written below as local.bak.
    std::map<std::string, FileStanding> standings = {};
    // Counted apart from `rows`: a backup kept from a file with two of the texts still matches,
    // and undoing with it would leave those two in place.
    uint8_t backupRows = 0;  // texts the backup holds itself
  } cases[] = {
      {"patched, with a backup kept from a file patched in part",
       kPatched,
       WithTexts(kOriginal, 2),
       DataState::Read,
       6,
       BackupState::Matches,
       {},
       2},
      {"not patched, no backup", kOriginal, "", DataState::Read, 0, BackupState::None},
      {"patched, with its backup", kPatched, kOriginal, DataState::Read, 6, BackupState::Matches},
      {"partly patched", WithTexts(kOriginal, 4), kOriginal, DataState::Read, 4,
       BackupState::Matches},
      {"not patched, the same as its backup", kOriginal, kOriginal, DataState::Read, 0,
       BackupState::Matches},
      {"a backup of another file", kPatched, "other", DataState::Read, 6, BackupState::Other},
      {"too short", kOriginal.substr(0, 66831), "", DataState::Short, 0, BackupState::None},
      {"no data file", "", kOriginal, DataState::Missing, 0, BackupState::Other},
      {"a backup the user cannot have put there: not counted",
       kPatched,
       kOriginal,
       DataState::Read,
       6,
       BackupState::Foreign,
       {{"LOCAL.BAK", FileStanding::Foreign}}},
      {"a data file whose name another user may have made",
       kPatched,
       kOriginal,
       DataState::Refused,
       0,
       BackupState::Other,
       {{"LOCAL.MIX", FileStanding::Refused}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    SimMachine m;
    m.MountDrive('C', folder.path());
    // Replaces the whole map, so a case without standings runs with none set.
    m.faults.standings = c.standings;
    if (!c.data.empty()) folder.Write("LOCAL.MIX", c.data);
    // In lower case, as a backup made by the patch is named on the host; the states expected show
    // that it is found as LOCAL.BAK.
    if (!c.backup.empty()) folder.Write("local.bak", c.backup);
    uint8_t rows = 0;
    // `rows` comes back as the number of texts the patch has in all, so a caller can tell 4 of 6
    // from a complete patch. It is 6 even when LOCAL.MIX is missing.
    PatchState state = CheckGameFiles(m, rows);
    EXPECT_EQ(rows, 6);
    EXPECT_EQ(state.data, c.state);
    EXPECT_EQ(state.rowsHeld, c.rows);
    EXPECT_EQ(state.backup, c.backupState);
    EXPECT_EQ(state.backupRowsHeld, c.backupRows);
    EXPECT_EQ(m.openHandles(), 0);
    // A script reads the result, so the query must leave the screen empty, also when a file is
    // missing or foreign.
    EXPECT_EQ(Rows(m), "") << "nothing drawn";
  }
}

}  // namespace
}  // namespace zn::test
