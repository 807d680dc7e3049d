// Binary files and commands on the simulated PC: full paths, the open table
// with its retries, the write and its checks, the close, the critical-error
// table, and the hand-over of the machine around a command.
#include "runtime/files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/hosted/end_notes.h"
#include "scenario.h"

namespace zn::test {
namespace {

using sim::FileFaults;
using sim::SimMachine;
namespace key = pc::key;

// The result only points into s, so the string must outlive the use of it; a temporary lasts until
// the end of the full expression it stands in. The length is narrowed to 16 bits: 65536 characters
// would become 0, while the longest text here has 4000.
TextRef Ref(const std::string& s) { return TextRef{s.data(), static_cast<uint16_t>(s.size())}; }

// A machine whose drive C: is a fresh folder, with redirected output so that
// a report ends the run at once.
struct Disk {
  TempFolder folder;
  SimMachine m;
  Disk() {
    m.MountDrive('C', folder.path());
    m.RedirectOutput();
  }
  // Cuts the message out of the report by dropping the first two characters and everything from "
  // in Modul" on. With "Diskette/Festplatte voll", which has 24 characters, the marker stands at
  // index 26 and substr(2, 24) gives the message alone. Without a marker the whole output comes
  // back, so a failed comparison shows what was printed.
  std::string Report() const {
    const std::string& out = m.standardOutput();
    size_t in = out.find(" in Modul");
    return in == std::string::npos ? out : out.substr(2, in - 2);
  }
};

TEST(FullPath, IsMadeAsDosMakesIt) {
  TempFolder folder;
  // An expected error of 0 with an empty path means that only the error code is checked. The three
  // parts of 60 letters are such a case: the name has 182 characters and is still accepted, while
  // "abcdefghij" shows how a part is cut to 8.3 form.
  struct Case {
    std::string name, directory, path;
    uint8_t error;
  } cases[] = {
      {"local.mix", "", "C:\\LOCAL.MIX", 0},
      {"local.mix", "GAME\\ZN", "C:\\GAME\\ZN\\LOCAL.MIX", 0},
      {".\\local.mix", "GAME", "C:\\GAME\\LOCAL.MIX", 0},
      {"..\\x.txt", "GAME", "C:\\X.TXT", 0},
      {"d:\\a\\..\\b.txt", "", "D:\\B.TXT", 0},
      {"/a/./b", "", "C:\\A\\B", 0},
      {"abcdefghij", "", "C:\\ABCDEFGH.IJ", 0},
      {"name.longext", "", "C:\\NAME.LON", 0},
      {"a+b", "", "", 64},
      {"a;b", "", "", 64},
      {"*.mix", "", "", 64},
      {"dir?\\x", "", "C:\\DIR?\\X", 0},  // wild cards only in the last part
      {"..\\x", "", "", 64},
      {"...", "", "", 64},
      {".x", "", "", 64},
      {"a.b.c", "", "", 64},
      {"a\x1f", "", "", 64},
      {"LPT1:", "", "", 68},
      {"cons:", "", "", 68},
      {std::string(60, 'a') + "\\" + std::string(60, 'b') + "\\" + std::string(60, 'c'), "", "", 0},
      {"e:x", "", "", 68},  // drive E: has no current directory
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.name) + " in " + testing::PrintToString(c.directory));
    SimMachine m;
    m.MountDrive('C', folder.path());
    // D: can share the folder of C:, since the cases look at the path text and not at files. E:
    // stays unmounted for the last case, which expects 68.
    m.MountDrive('D', folder.path());
    m.SetCurrentDirectory('C', c.directory);
    FullPath path;
    uint8_t error = MakeFullPath(m, Ref(c.name), path);
    EXPECT_EQ(error, c.error);
    if (!error && !c.path.empty()) {
      EXPECT_EQ(std::string(path.text), c.path);
    }
  }
  SimMachine m;
  m.MountDrive('C', folder.path());
  FullPath path;
  std::string deep;
  // Fifteen parts of nine characters and the final "x" make 136, or 139 with "C:\" in front. Each
  // part is already a plain eight-letter name, so cutting to 8.3 form cannot shorten this path as
  // it can the parts of 60 letters above.
  for (int i = 0; i < 15; ++i) deep += "abcdefgh\\";  // 135 characters and more
  EXPECT_EQ(MakeFullPath(m, Ref(deep + "x"), path), 64);
  // Names longer than a text holds, which only a direct call can give.
  for (size_t length : {255u, 256u, 4000u})
    EXPECT_EQ(MakeFullPath(m, Ref(std::string(length, '\\')), path), length <= 255 ? 0 : 64)
        << length;
}

TEST(BinaryFile, WritesAtOneBasedPositionsAndLeavesTheRestAlone) {
  Disk d;
  d.folder.Write("LOCAL.MIX", "0123456789");
  Outcome o = RunBody(d.m, [](Runtime& rt) {
    rt.files.OpenBinaryFile("local.mix"_t, 1);
    // Position 1 is offset 0. The "BC" at position 5 then covers offsets 4 and 5, which turns
    // "0123456789" into "A123BC6789".
    rt.files.WriteTextAt(1, 1, "A"_t);
    rt.files.WriteTextAt(1, 5, "BC"_t);
    rt.files.WriteTextAt(1, 10, ""_t);  // nothing, and no growth
    rt.files.CloseFile(1);
    rt.files.CloseFile(1);  // twice: nothing
    rt.files.CloseFile(9);  // never open: nothing
    rt.files.OpenBinaryFile(".\\LOCAL.MIX"_t, 2);
    // Position 12 is offset 11, so the file of 10 bytes grows to 12. Offset 10 lies in the gap
    // between; the checks below cover the ten bytes before it and the Z after it, but not its
    // value.
    rt.files.WriteTextAt(2, 12, "Z"_t);  // beyond the end: the file grows
    rt.files.CloseFile(2);
  });
  EXPECT_EQ(o.status, 0);
  std::string bytes = d.folder.Read("LOCAL.MIX");
  ASSERT_EQ(bytes.size(), 12u);
  EXPECT_EQ(bytes.substr(0, 10), "A123BC6789");
  EXPECT_EQ(bytes[11], 'Z');
  EXPECT_EQ(d.m.openHandles(), 0);
}

// The shipped file services keep lines for after the end (here: a name
// passed over beside its case twin); what a scenario left goes with its
// machine, and the next scenario starts with none.
TEST(BinaryFile, AScenarioLeavesNoLinesForTheNext) {
  {
    // The inner block ends the machine's life before the notes are taken, so the check after it
    // sees what remains once the scenario is gone and not what the run had collected.
    Disk d;
    d.folder.Write("LOCAL.MIX", "0123456789");
    d.folder.Write("local.mix", "the twin");
    // Another user's (as root; otherwise no line is kept, and none is left).
    if (chown(d.folder.File("local.mix").c_str(), 65534, 65534) != 0) GTEST_SKIP() << "not root";
    RunBody(d.m, [](Runtime& rt) {
      rt.files.OpenBinaryFile("local.mix"_t, 1);
      rt.files.CloseFile(1);
    });
  }
  EXPECT_EQ(hosted::TakeNotesAfterEnd(), std::vector<std::string>{});
}

TEST(BinaryFile, AMissingFileIsCreatedEmpty) {
  Disk d;
  Outcome o = RunBody(d.m, [](Runtime& rt) {
    // The name is given in lower case and the file is looked for as NEW.DAT, the spelling that
    // full paths are brought to.
    rt.files.OpenBinaryFile("new.dat"_t, 1);
    rt.files.WriteTextAt(1, 100, "xyz"_t);
  });
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(d.folder.Read("NEW.DAT").size(), 102u);  // 99 untouched bytes, then 3
  EXPECT_EQ(d.m.openHandles(), 0);                   // closed by the end
}

TEST(BinaryFile, ArgumentErrorsComeInTheirOrder) {
  // Where two arguments are wrong, the status tells which check comes first. "a+b" with number 0
  // gives 64, the error of the name, and not 52; position 0 with the unopened number 7 gives 63,
  // the error of the position, and not 52.
  struct Case {
    const char* what;
    std::function<void(Runtime&)> body;
    int status;
  } cases[] = {
      {"empty name", [](Runtime& rt) { rt.files.OpenBinaryFile(""_t, 1); }, 52},
      {"bad name before bad number", [](Runtime& rt) { rt.files.OpenBinaryFile("a+b"_t, 0); }, 64},
      {"number 0", [](Runtime& rt) { rt.files.OpenBinaryFile("a"_t, 0); }, 52},
      {"number 256", [](Runtime& rt) { rt.files.OpenBinaryFile("a"_t, 256); }, 52},
      {"open twice",
       [](Runtime& rt) {
         rt.files.OpenBinaryFile("a"_t, 1);
         // The second name differs from the first, so the 55 comes from number 1 being taken and
         // not from one file being opened twice.
         rt.files.OpenBinaryFile("b"_t, 1);
       },
       55},
      {"missing folder", [](Runtime& rt) { rt.files.OpenBinaryFile("nodir\\a"_t, 1); }, 76},
      {"a device", [](Runtime& rt) { rt.files.OpenBinaryFile("LPT2:"_t, 1); }, 68},
      {"position 0, number not open", [](Runtime& rt) { rt.files.WriteTextAt(7, 0, "x"_t); }, 63},
      {"negative position", [](Runtime& rt) { rt.files.WriteTextAt(1, -5, "x"_t); }, 63},
      {"number not open", [](Runtime& rt) { rt.files.WriteTextAt(7, 1, "x"_t); }, 52},
      {"past 2^31 - 1",
       [](Runtime& rt) {
         rt.files.OpenBinaryFile("a"_t, 1);
         // 0x7FFFFFFF is 2147483647. The "x" would still fit at that position, but the "y" would
         // land on 2147483648, so it is the end of the text that is out of range and not its
         // start.
         rt.files.WriteTextAt(1, 0x7FFFFFFF, "xy"_t);
       },
       63},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Disk d;
    Outcome o = RunBody(d.m, c.body);
    EXPECT_EQ(o.status, c.status);
    // This also holds for the cases that opened number 1 before their error: the end of the run
    // has to close what the body left open.
    EXPECT_EQ(d.m.openHandles(), 0);
  }
}

TEST(BinaryFile, DosFailuresBecomeTheirRunTimeErrors) {
  struct Case {
    const char* what;
    std::function<void(SimMachine&)> fault;
    int status;
    // The umlauts are bytes of the PC code page, \x84 for ä and \x81 for ü. A hex escape takes in
    // every hex digit that follows it; the next letters here are t and g, which are none. Before a
    // letter from a to f the literal would have to be split.
    std::string message;
  } cases[] = {
      {"read-only attribute: the open succeeds, the write fails",
       [](SimMachine& m) { m.faults.readOnly.insert("LOCAL.MIX"); }, 75,
       "Pfad-/Datei-Zugriffsfehler"},
      {"sharing violation", [](SimMachine& m) { m.faults.sharingViolation = true; }, 70,
       "Zugriff nicht gestattet"},
      {"locked region", [](SimMachine& m) { m.faults.lockViolationOnWrite = true; }, 70,
       "Zugriff nicht gestattet"},
      {"write-protected disk", [](SimMachine& m) { m.faults.writeProtected = true; }, 70,
       "Zugriff nicht gestattet"},
      {"drive not ready", [](SimMachine& m) { m.faults.driveNotReady = true; }, 71,
       "Diskette nicht bereit"},
      {"unknown unit", [](SimMachine& m) { m.faults.unknownUnit = true; }, 68,
       "Ger\x84t nicht verf\x81gbar"},
      {"unknown medium", [](SimMachine& m) { m.faults.unknownMedium = true; }, 72,
       "Datentr\x84gerfehler"},
      {"write fault", [](SimMachine& m) { m.faults.writeFault = true; }, 25, "Ger\x84tefehler"},
      {"failing close", [](SimMachine& m) { m.faults.closeFails = true; }, 75,
       "Pfad-/Datei-Zugriffsfehler"},
      {"critical error in a close", [](SimMachine& m) { m.faults.closeCritical = true; }, 71,
       "Diskette nicht bereit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Disk d;
    d.folder.Write("LOCAL.MIX", "0123456789");
    // The fault is set before the run, so it is in force from the open on. The body makes all
    // three calls in each case, and the fault decides which of them ends the run.
    c.fault(d.m);
    Outcome o = RunBody(d.m, [](Runtime& rt) {
      rt.files.OpenBinaryFile("local.mix"_t, 1);
      rt.files.WriteTextAt(1, 3, "ab"_t);
      rt.files.CloseFile(1);
    });
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(d.Report(), c.message);
    EXPECT_EQ(d.m.openHandles(), 0);
  }
  // The table above checks only the status and the message. This run repeats the read-only case to
  // show that the refused write has left the bytes of the file as they were.
  Disk ro;
  ro.folder.Write("LOCAL.MIX", "0123456789");
  ro.m.faults.readOnly.insert("LOCAL.MIX");
  RunBody(ro.m, [](Runtime& rt) {
    rt.files.OpenBinaryFile("local.mix"_t, 1);
    rt.files.WriteTextAt(1, 3, "ab"_t);
  });
  EXPECT_EQ(ro.folder.Read("LOCAL.MIX"), "0123456789");
}

TEST(BinaryFile, OnlyAWriteProtectedDiskIsReset) {
  // The critical error of a write-protected disk resets the disk before the
  // run-time error; no other critical error does.
  struct Case {
    const char* what;
    // A pointer to a member, so that one loop can set a different flag in each case; it is applied
    // to the machine's faults with .* below.
    bool FileFaults::*fault;
    int resets;
  } cases[] = {{"write-protected", &FileFaults::writeProtected, 1},
               {"not ready", &FileFaults::driveNotReady, 0},
               {"write fault", &FileFaults::writeFault, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Disk d;
    d.folder.Write("LOCAL.MIX", "0123456789");
    d.m.faults.*c.fault = true;
    RunBody(d.m, [](Runtime& rt) {
      rt.files.OpenBinaryFile("local.mix"_t, 1);
      rt.files.WriteTextAt(1, 3, "ab"_t);
    });
    EXPECT_EQ(d.m.diskResets(), c.resets);
  }
}

TEST(BinaryFile, TheCreateCanBeRefused) {
  struct Case {
    uint8_t major;
    // The refusal alone does not settle the status: AccessDenied gives 75 under DOS 6 but 67 under
    // DOS 2, the same status that CannotMakeEntry gives under DOS 6.
    DosError extended;
    int status;
  } cases[] = {{6, DosError::CannotMakeEntry, 67},
               {2, DosError::AccessDenied, 67},  // DOS 2 has no extended error
               {6, DosError::AccessDenied, 75}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "DOS " << int(c.major) << ", extended error " << int(c.extended));
    Disk d;
    d.m.SetDosVersion(c.major, 30);
    d.m.faults.createRefusal = c.extended;
    // The folder is empty, so the open has to create the file and so meets the refusal.
    Outcome o = RunBody(d.m, [](Runtime& rt) { rt.files.OpenBinaryFile("new.dat"_t, 1); });
    EXPECT_EQ(o.status, c.status);
    EXPECT_FALSE(d.folder.Exists("NEW.DAT"));
  }
}

TEST(BinaryFile, AFullDiskKeepsWhatFittedAndFreesTheNumber) {
  Disk d;
  // Two bytes are free and the body writes six: "ab" reaches the file, and the short write still
  // ends the run with 61.
  d.m.faults.diskFreeBytes = 2;
  Outcome o = RunBody(d.m, [](Runtime& rt) {
    rt.files.OpenBinaryFile("out.dat"_t, 1);
    rt.files.WriteTextAt(1, 1, "abcdef"_t);
  });
  EXPECT_EQ(o.status, 61);
  EXPECT_EQ(d.Report(), "Diskette/Festplatte voll");
  EXPECT_EQ(d.folder.Read("OUT.DAT"), "ab");
  EXPECT_EQ(d.m.openHandles(), 0);
}

TEST(BinaryFile, FailingClosesAtTheEndReportEachAndPromptOnce) {
  TempFolder folder;
  SimMachine m;
  m.MountDrive('C', folder.path());
  // One key is queued for the one prompt expected. That scriptUsedUp() is true at the end shows
  // that the key was really read.
  m.Type(key::Enter());
  Outcome o = RunBody(m, [](Runtime& rt) {
    rt.console.ClearScreen();
    rt.files.OpenBinaryFile("a"_t, 1);
    rt.files.OpenBinaryFile("b"_t, 2);
    // The fault is set after both opens, and the body closes nothing itself. Both closes are thus
    // left to the end of the run, where a failure of the first must not keep the second from being
    // tried.
    static_cast<SimMachine&>(rt.pc).faults.closeFails = true;
  });
  EXPECT_EQ(o.status, 75);
  // The message has 26 characters, so the cut leaves out whatever the report adds behind it. The
  // reports stand on rows 2 and 4 with an empty row between them, and the prompt follows on row 6;
  // an empty row 7 shows that it came only once.
  EXPECT_EQ(Trimmed(m, 2).substr(0, 26), "Pfad-/Datei-Zugriffsfehler");
  EXPECT_EQ(Trimmed(m, 3), "");
  EXPECT_EQ(Trimmed(m, 4).substr(0, 26), "Pfad-/Datei-Zugriffsfehler");
  EXPECT_EQ(Trimmed(m, 6), kKeyPrompt);
  EXPECT_EQ(Trimmed(m, 7), "");
  EXPECT_TRUE(m.scriptUsedUp());
  EXPECT_EQ(m.openHandles(), 0);
}

// --- commands ---

struct Shell {
  TempFolder folder;
  SimMachine m;
  Shell() {
    m.MountDrive('C', folder.path());
    // The content does not matter, but the file has to be there: a COMSPEC that names a missing
    // file ends in error 5, as a case below shows.
    folder.Write("COMMAND.COM", "stand-in");
  }
};

TEST(Command, TheTailAndInterpreterAreThoseOfDos) {
  Shell s;
  Outcome o = RunBody(s.m, [](Runtime& rt) { rt.files.RunCommandLine("copy a b /Y"_t); });
  EXPECT_EQ(o.status, 0);
  ASSERT_EQ(s.m.childRuns().size(), 1u);
  const sim::ChildRun& run = s.m.childRuns()[0];
  EXPECT_EQ(run.path, "C:\\COMMAND.COM");
  // The first byte is the length of the text without the closing carriage return: "/C " has 3
  // characters and "copy a b /Y" has 11, together 14, or 0x0E.
  EXPECT_EQ(run.tail, std::string("\x0E/C copy a b /Y\r"));
}

TEST(Command, TheInterpreterComesFromTheFirstUpperCaseComspec) {
  struct Case {
    std::vector<std::string> environment;
    std::string path;
    int status;
  } cases[] = {
      {{"PATH=C:\\", "COMSPEC=C:\\COMMAND.COM"}, "C:\\COMMAND.COM", 0},
      {{"PATH=C:\\"}, "\\COMMAND.COM", 0},                  // the root of the current drive
      {{"comspec=C:\\OTHER.COM"}, "\\COMMAND.COM", 0},      // lower case is not found
      {{"COMSPEC=C:\\MISSING.COM"}, "C:\\MISSING.COM", 5},  // no such file
      {{"COMSPEC=C:\\COMMAND.COM", "COMSPEC=X"}, "C:\\COMMAND.COM", 0},
  };
  for (const Case& c : cases) {
    std::string environment;
    for (const std::string& entry : c.environment) environment += " " + entry;
    SCOPED_TRACE("environment" + environment);
    Shell s;
    s.m.environment = c.environment;
    s.m.RedirectOutput();
    Outcome o = RunBody(s.m, [](Runtime& rt) { rt.files.RunCommandLine("dir"_t); });
    EXPECT_EQ(o.status, c.status);
    // A start that fails is recorded too. The case with MISSING.COM ends in 5 and still has one
    // entry, which is how its path can be checked.
    ASSERT_EQ(s.m.childRuns().size(), 1u);
    EXPECT_EQ(s.m.childRuns()[0].path, c.path);
  }
}

TEST(Command, StartFailuresAreErrorsAfterTheMachineIsTakenBack) {
  struct Case {
    DosError startError;
    int status;
  } cases[] = {
      {DosError::FileNotFound, 5}, {DosError::BadFormat, 5}, {DosError::InsufficientMemory, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "DOS error " << int(c.startError));
    Shell s;
    s.m.RedirectOutput();
    s.m.child.startError = c.startError;
    // When the error is raised, the hooks are back in place already.
    struct Probe {
      // Passed to the end step as a plain pointer, because that step is a lambda without captures.
      // It must outlive RunBody, and it starts as false, so a step that never ran would fail the
      // test as well.
      SimMachine* m;
      bool hooked;
    } probe{&s.m, false};
    Outcome o = RunBody(s.m, [&](Runtime& rt) {
      rt.frame.AddEndStep(
          [](void* p) {
            auto* seen = static_cast<Probe*>(p);
            // Once true, the value stays true: a later call, made when the hooks are gone, could
            // not clear it.
            seen->hooked = seen->hooked || seen->m->pc().keyboardHooked();
          },
          &probe);
      rt.files.RunCommandLine("dir"_t);
    });
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(s.m.childRuns().size(), 1u);
    EXPECT_TRUE(probe.hooked);  // taken back before the error
  }
}

TEST(Command, ATextOver124BytesIsRefusedBeforeAnythingIsHandedOver) {
  Shell s;
  s.m.RedirectOutput();
  // The "/C " in front counts towards the length byte, so 125 characters would make 128. The
  // longest text accepted, 124, makes 127, which the last check reads back from the tail.
  std::string text(125, 'x');
  Outcome o = RunBody(s.m, [&](Runtime& rt) { rt.files.RunCommandLine(Ref(text)); });
  EXPECT_EQ(o.status, 5);
  EXPECT_TRUE(s.m.childRuns().empty());

  Shell fits;
  std::string longest(124, 'x');
  o = RunBody(fits.m, [&](Runtime& rt) { rt.files.RunCommandLine(Ref(longest)); });
  EXPECT_EQ(o.status, 0);
  ASSERT_EQ(fits.m.childRuns().size(), 1u);
  EXPECT_EQ(static_cast<uint8_t>(fits.m.childRuns()[0].tail[0]), 127);
}

TEST(Command, TheChildGetsTheMachineAsTheProgramFoundIt) {
  Shell s;
  // These are filled inside the body, right after the command returns, because they describe the
  // machine while the program is still running. The state during the command comes from the
  // recorded ChildRun instead.
  bool hooksBack = false, handlersBack = false, breakOffAgain = false;
  uint16_t blockBack = 0;
  Outcome o = RunBody(s.m, [&](Runtime& rt) {
    rt.console.Pause(1);  // installs the tick hook too
    rt.files.RunCommandLine("dir"_t);
    hooksBack = s.m.pc().keyboardHooked() && s.m.pc().tickHooked();
    handlersBack = s.m.ownErrorHandlers();
    breakOffAgain = !s.m.breakCheck();
    blockBack = s.m.memory.block;
  });
  EXPECT_EQ(o.status, 0);
  ASSERT_EQ(s.m.childRuns().size(), 1u);
  const sim::ChildRun& run = s.m.childRuns()[0];
  EXPECT_FALSE(run.keyboardHooked);
  EXPECT_FALSE(run.tickHooked);
  EXPECT_TRUE(run.cursorVisible);
  EXPECT_FALSE(run.ownErrorHandlers);
  EXPECT_TRUE(run.breakCheck);  // as at the start
  // While the child runs, the program's memory block is cut down to its image, which leaves the
  // rest to the child. Afterwards it is back at the total, as blockBack shows.
  EXPECT_EQ(run.block, s.m.memory.image);
  EXPECT_TRUE(hooksBack);
  EXPECT_TRUE(handlersBack);
  EXPECT_TRUE(breakOffAgain);
  EXPECT_EQ(blockBack, s.m.memory.total);
}

TEST(Command, TheNextOutputStartsWhereTheChildLeftTheCursor) {
  // The first case leaves the cursor on row 25, column 11, and expects the text on row 24. The
  // second leaves it on row 3, column 1, and expects the text on that same row.
  struct Case {
    uint8_t row, column;  // where the child leaves the cursor (0-based)
    int printedRow;       // where the next text lands (1-based)
  } cases[] = {{24, 10, 24}, {2, 0, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "cursor left on row " << int(c.row) + 1 << ", column " << int(c.column) + 1);
    Shell s;
    // Takes the place of the child's work. It holds c by reference, which is sound since the run
    // ends within the same turn of the loop.
    s.m.child.run = [&c](SimMachine& m, const std::string&) {
      m.pc().SetCursorPosition(0, c.row, c.column);
    };
    Outcome o = RunBody(s.m, [](Runtime& rt) {
      rt.console.ClearScreen();
      rt.files.RunCommandLine("dir"_t);
      rt.console.PrintText("after"_t);
    });
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(Trimmed(s.m, c.printedRow), "after");
  }
}

TEST(Command, MemoryThatCannotBeTakenBackIsError7) {
  Shell s;
  s.m.RedirectOutput();
  // Here the start succeeds and the failure comes on the way back, yet the status is the same 7 as
  // for a start without enough memory.
  s.m.memory.failGrowBack = true;
  Outcome o = RunBody(s.m, [](Runtime& rt) { rt.files.RunCommandLine("dir"_t); });
  EXPECT_EQ(o.status, 7);
}

}  // namespace
}  // namespace zn::test
