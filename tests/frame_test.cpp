// The frame on the simulated PC: the start, the error report and the key
// prompt, the start-up reports, and what every end gives back.
#include <gtest/gtest.h>

#include "scenario.h"

namespace zn::test {
namespace {

using sim::SimMachine;
namespace key = pc::key;

// The key is typed into the script before the body runs, because RaiseRuntimeError does not come
// back to the body: nothing after it could still supply a key for the prompt.
TEST(Frame, AnErrorReportNamesTheErrorModuleAndLocationThenPromptsForAKey) {
  SimMachine m;
  m.Type(key::Char('k'));
  Outcome o = RunBody(m, [](Runtime& rt) {
    rt.console.ClearScreen();
    rt.console.PrintText("Eingabe: 1"_t);
    // The two numbers come out as 1A2B:00C3, four upper-case hex digits each, with the leading
    // zeros of the offset kept.
    rt.frame.SetCallSite(CallSite{0x1A2B, 0x00C3});
    rt.frame.RaiseRuntimeError(61);
  });
  EXPECT_EQ(o.status, 61);
  EXPECT_ROWS(
      Lines({"Eingabe: 1", "Diskette/Festplatte voll in Modul D&IZODEV an Adresse 1A2B:00C3", "",
             kKeyPrompt}),
      Rows(m));
  // The BIOS cursor word holds the row in its high byte and the column in its low byte. The prompt
  // stands in row 3, counted from 0, so the line end after it leaves row 4, column 0: 0x0400.
  EXPECT_EQ(m.pc().BiosCursorWord(0), 4 << 8);  // the line end after the key
  EXPECT_TRUE(m.scriptUsedUp());
}

// No key is typed here, and the expected output holds no prompt. The whole output is compared, so
// the line ends before and after the report count too.
TEST(Frame, WithOutputRedirectedTheReportGoesThereAndNoKeyIsAwaited) {
  SimMachine m;
  m.RedirectOutput();
  Outcome o = RunBody(m, [](Runtime& rt) {
    rt.frame.SetCallSite(CallSite{0x0001, 0xFFFF});
    rt.frame.RaiseRuntimeError(61);
  });
  EXPECT_EQ(o.status, 61);
  EXPECT_EQ(m.standardOutput(),
            "\r\nDiskette/Festplatte voll in Modul D&IZODEV an Adresse 0001:FFFF\r\n");
}

TEST(Frame, CodesWithoutARowAndTheStringStoreCheckHaveTheirTexts) {
  struct Case {
    uint16_t code;
    // The texts are bytes of code page 437, where 84 hex is the a umlaut. The literal is broken
    // off behind it because a hex escape takes in every hex digit that follows, and the d of the
    // next syllable is one.
    std::string text;
    // Codes that fit in a byte come back unchanged as the exit status; 0x9000 does not fit and is
    // expected as 255.
    int status;
  } cases[] = {
      {200, "Fehler kann nicht ausgegeben werden in Modul D&IZODEV an Adresse 0000:0000", 200},
      {255, "Fehler kann nicht ausgegeben werden in Modul D&IZODEV an Adresse 0000:0000", 255},
      {0x9000,
       "Zeichenkettenbereich besch\x84"
       "digt in Modul D&IZODEV an Adresse 0000:0000",
       255},
      {76, "Pfad nicht gefunden in Modul D&IZODEV an Adresse 0000:0000", 76},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("code " + std::to_string(c.code));
    SimMachine m;
    m.Type(key::Enter());
    Outcome o = RunBody(m, [&](Runtime& rt) {
      rt.console.ClearScreen();
      // No call site was set in this run, hence the address 0000:0000 in each expected text.
      rt.frame.RaiseRuntimeError(c.code);
    });
    EXPECT_EQ(o.status, c.status);
    // The report opens with a line end. On a freshly cleared screen that leaves row 0 empty; in
    // the first test it only ended the row of the input line.
    EXPECT_ROWS(Lines({"", c.text, "", kKeyPrompt}), Rows(m));
  }
}

TEST(Frame, StartUpFailuresWriteTheirReportAlone) {
  struct Case {
    const char* what;
    std::function<void(SimMachine&)> setup;
    std::string output;
  } cases[] = {
      {"DOS 2.00", [](SimMachine& m) { m.SetDosVersion(2, 0); },
       "\r\nDOS 2.10 oder h\x94here Version erforderlich\r\n"},
      {"no room for the data area", [](SimMachine& m) { m.memory.dataAreaFits = false; },
       "\r\nSpeicherkapazit\x84t reicht nicht aus\r\n"},
      {"memory chain destroyed", [](SimMachine& m) { m.memory.arenaDestroyed = true; },
       "\r\nDOS-Speicherbereich Fehler\r\n"},
      {"resize refused", [](SimMachine& m) { m.memory.refuseResize = true; },
       "\r\nFar Heap besch\x84"
       "digt\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SimMachine m;
    m.RedirectOutput();
    // The fault has to be in place before RunBody, since the start-up is what must run into it.
    c.setup(m);
    bool ran = false;
    Outcome o = RunBody(m, [&](Runtime&) { ran = true; });
    // The body only sets a flag, so this shows that the start-up stopped before handing over
    // control.
    EXPECT_FALSE(ran);
    EXPECT_EQ(o.status, 255);
    EXPECT_EQ(m.standardOutput(), c.output);
    EXPECT_FALSE(m.pc().keyboardHooked());
    EXPECT_TRUE(m.pc().CursorVisible());  // the DOS prompt keeps its cursor
  }
}

TEST(Frame, AMemoryErrorAfterACommandGivesTheDosPromptItsCursorAndBreakCheck) {
  // DOS's memory chain goes bad, or DOS refuses the resize, while the
  // command runs: the block cannot be taken back afterwards.
  struct Case {
    const char* what;
    std::function<void(sim::MemoryModel&)> fault;
    std::string report;
  } cases[] = {
      {"memory chain destroyed", [](sim::MemoryModel& mm) { mm.arenaDestroyed = true; },
       "DOS-Speicherbereich Fehler"},
      {"resize refused", [](sim::MemoryModel& mm) { mm.refuseResize = true; },
       "Far Heap besch\x84"
       "digt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    folder.Write("COMMAND.COM", "stand-in");
    SimMachine m;
    m.MountDrive('C', folder.path());
    // The fault is planted while the command runs, when the start-up has already succeeded.
    // Planted before RunBody it would give the start-up failure of the test above instead.
    m.child.run = [&c](SimMachine& child, const std::string&) { c.fault(child.memory); };
    Outcome o = RunBody(m, [](Runtime& rt) {
      rt.console.ClearScreen();
      rt.console.PrintLine("Eingabe: 2"_t);
      rt.files.RunCommandLine("copy d:\\install\\local.mix /Y"_t);
      // If the command line came back to the body, this text would add a row and the comparison of
      // the rows would fail.
      rt.console.PrintLine("not reached"_t);
    });
    EXPECT_EQ(o.status, 255);
    // A start-up report: no location, no key prompt.
    EXPECT_ROWS(Lines({"Eingabe: 2", "", c.report}), Rows(m));
    EXPECT_TRUE(m.pc().CursorVisible());
    EXPECT_EQ(m.pc().shapeStart(), 6);  // the shape the program found
    EXPECT_EQ(m.pc().shapeEnd(), 7);
    EXPECT_TRUE(m.breakCheck());
    EXPECT_FALSE(m.pc().keyboardHooked());
    EXPECT_FALSE(m.ownErrorHandlers());
  }
}

TEST(Frame, DosOneEndsAtOnceAndPrintsNothing) {
  SimMachine m;
  m.SetDosVersion(1, 10);
  m.RedirectOutput();
  bool ran = false;
  Outcome o = RunBody(m, [&](Runtime&) { ran = true; });
  // Unlike DOS 2.00 above, which still gets a report, version 1.10 is told apart by this flag and
  // by output that stays empty.
  EXPECT_TRUE(o.oldDos);
  EXPECT_FALSE(ran);
  EXPECT_EQ(m.standardOutput(), "");
}

TEST(Frame, TheRunHasTheBreakCheckOffAndItsOwnHandlersAndGivesThemBack) {
  SimMachine m;
  // Both flags start at the opposite of what is expected, so a body that never ran would fail the
  // checks too.
  bool breakCheckDuringRun = true, ownHandlersDuringRun = false;
  Outcome o = RunBody(m, [&](Runtime&) {
    breakCheckDuringRun = m.breakCheck();
    ownHandlersDuringRun = m.ownErrorHandlers();
  });
  EXPECT_EQ(o.status, 0);
  EXPECT_FALSE(breakCheckDuringRun);
  EXPECT_TRUE(ownHandlersDuringRun);
  EXPECT_TRUE(m.breakCheck());
  EXPECT_FALSE(m.ownErrorHandlers());
  EXPECT_GE(m.soundResets(), 1);
}

// The end sequence runs the end steps twice before it gives the machine
// back (the second pass finds nothing left, after a failing close has raised
// anew), and once only for a code that ends before the run was set up.
TEST(Frame, TheEndStepsRunTwiceExceptForAnEarlyEnd) {
  const struct Case {
    const char* what;
    uint16_t error;  // 0: the normal end
    int passes;
  } cases[] = {
      {"normal end", 0, 2},
      {"run-time error", 61, 2},
      {"code 0x9803", 0x9803, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SimMachine m;
    m.RedirectOutput();
    int passes = 0;
    RunBody(m, [&](Runtime& rt) {
      // The step gets the address of the counter as its context. The counter lives outside the
      // body, so it can still be read after the run has ended.
      rt.frame.AddEndStep([](void* n) { ++*static_cast<int*>(n); }, &passes);
      if (c.error) rt.frame.RaiseRuntimeError(c.error);
      rt.frame.EndProgram();
    });
    EXPECT_EQ(passes, c.passes);
  }
}

TEST(Frame, TheRetryHookTakesAnErrorBackInsteadOfEndingTheProgram) {
  SimMachine m;
  m.RedirectOutput();
  // A type of the test's own, so that the catch below takes only what the hook throws.
  struct Retried {
    uint16_t code;
  };
  uint16_t taken = 0;
  // Starts at a value other than the expected 0, which shows that the body got past the catch.
  uint16_t pendingAfter = 0xFFFF;
  Outcome o = RunBody(m, [&](Runtime& rt) {
    // The hook leaves RaiseRuntimeError by an exception, so the report is never begun and control
    // lands in the catch of the body.
    rt.frame.SetErrorRetryHook([](void*, uint16_t code) { throw Retried{code}; }, nullptr);
    try {
      rt.frame.RaiseRuntimeError(14);
    } catch (const Retried& r) {
      taken = r.code;
    }
    pendingAfter = rt.frame.CurrentErrorCode();
    rt.frame.RaiseRuntimeError(14);  // the hook is empty again: a report
  });
  EXPECT_EQ(taken, 14);
  EXPECT_EQ(pendingAfter, 0);
  EXPECT_EQ(o.status, 14);
  // Only the start of the report is compared; the module and address behind it are not the subject
  // here. The r can follow the escape directly because it is no hex digit.
  const std::string report = "\r\nPlatz f\x81r Zeichenkette nicht ausreichend in Modul ";
  EXPECT_EQ(m.standardOutput().substr(0, report.size()), report);
}

}  // namespace
}  // namespace zn::test
