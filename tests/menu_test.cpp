// The menu, the farewell and the ways the program ends, on the simulated PC.
#include <gtest/gtest.h>

#include <cstdio>

#include "scenario.h"

namespace zn::test {
namespace {

using sim::SimMachine;
namespace key = sim::key;

void ExpectMenuAt(const SimMachine& m, int top) {
  for (int i = 0; i < 9; ++i) EXPECT_EQ(Trimmed(m, top + i), kMenuRows[i]) << "row " << top + i;
}

TEST(Menu, DrawsBannerAndMenuInGreyOnBlackWithTheCursorBehindThePrompt) {
  SimMachine probe;
  probe.SetCursor(24, 0);                 // the start finds the cursor on the bottom row
  Outcome waiting = RunZnpatchOn(probe);  // no keys: the run stops at the prompt
  EXPECT_TRUE(waiting.starved);
  ExpectMenuAt(probe, 1);
  EXPECT_EQ(probe.Row(10).substr(0, 9), "Eingabe: ");
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      ASSERT_EQ(probe.Attr(row, column), 0x07) << row << "," << column;
    }
  }
  for (int row = 11; row <= 25; ++row) EXPECT_EQ(Trimmed(probe, row), "");
  // The cursor waits behind "Eingabe: " as an underline.
  EXPECT_EQ(probe.pc().hardwareRow(), 9);
  EXPECT_EQ(probe.pc().hardwareColumn(), 9);
  EXPECT_TRUE(probe.pc().CursorVisible());
  EXPECT_EQ(probe.pc().shapeStart(), 7);
}

TEST(Menu, AnswerThreeEndsWithTheFarewellBelowThePrompt) {
  SimMachine m;
  m.TypeText("3");
  m.Type(key::Enter());
  Outcome o = RunZnpatchOn(m);
  EXPECT_EQ(o.status, 0);
  ExpectMenuAt(m, 1);
  EXPECT_EQ(Trimmed(m, 10), "Eingabe: 3");
  EXPECT_EQ(Trimmed(m, 11), "");
  EXPECT_EQ(Trimmed(m, 12), kFarewellRows[0]);
  EXPECT_EQ(Trimmed(m, 13), kFarewellRows[1]);
  EXPECT_EQ(Trimmed(m, 14), kFarewellRows[2]);
  EXPECT_EQ(Trimmed(m, 15), "");
  EXPECT_EQ(m.pc().BiosCursorWord(0), 14 << 8);  // the row below the farewell
  EXPECT_EQ(m.bells(), 0);
  EXPECT_TRUE(m.scriptUsedUp());
  // The machine is given back: cursor shape, hooks, break check, vectors.
  EXPECT_EQ(m.pc().shapeStart(), 6);
  EXPECT_EQ(m.pc().shapeEnd(), 7);
  EXPECT_FALSE(m.pc().keyboardHooked());
  EXPECT_FALSE(m.pc().tickHooked());
  EXPECT_TRUE(m.breakCheck());
  EXPECT_FALSE(m.ownErrorHandlers());
}

TEST(Menu, AnyOtherAnswerRedrawsTheMenuFromTheTop) {
  for (const char* answer : {"", "0", "4", "12", "x", "\" 1\"", "1 1"}) {
    SimMachine m;
    m.TypeText(answer);
    m.Type(key::Enter());
    m.TypeText("5");  // typed at the redrawn menu, then the script ends
    Outcome o = RunZnpatchOn(m);
    EXPECT_TRUE(o.starved) << answer;
    ExpectMenuAt(m, 1);
    EXPECT_EQ(Trimmed(m, 10), "Eingabe: 5") << answer;
    EXPECT_EQ(Trimmed(m, 11), "") << answer;
  }
}

TEST(Menu, BlanksAndQuotesAroundTheAnswerStillChooseIt) {
  for (const char* answer : {" 3", "3 ", "  3  ", "\"3\"", "\"3", " \"3\" "}) {
    SimMachine m;
    m.TypeText(answer);
    m.Type(key::Enter());
    Outcome o = RunZnpatchOn(m);
    EXPECT_EQ(o.status, 0) << answer;
    EXPECT_EQ(Trimmed(m, 13), kFarewellRows[1]) << answer;
  }
}

TEST(Menu, AnAnswerWithACommaIsRefusedBelowIt) {
  SimMachine m;
  m.TypeText("1,2");
  m.Type(key::Enter());
  m.TypeText("3");
  m.Type(key::Enter());
  Outcome o = RunZnpatchOn(m);
  EXPECT_EQ(o.status, 0);
  ExpectMenuAt(m, 1);  // not redrawn
  EXPECT_EQ(Trimmed(m, 10), "Eingabe: 1,2");
  EXPECT_EQ(Trimmed(m, 11), "");
  EXPECT_EQ(Trimmed(m, 12), "Korrigieren Sie die Eingabe");
  EXPECT_EQ(Trimmed(m, 13), "Eingabe: 3");
  EXPECT_EQ(Trimmed(m, 15), kFarewellRows[0]);
}

TEST(Menu, RepeatedRefusalsScrollTheBannerOffTheTop) {
  SimMachine m;
  for (int i = 0; i < 6; ++i) {
    m.TypeText("1,2");
    m.Type(key::Enter());
  }
  Outcome o = RunZnpatchOn(m);
  EXPECT_TRUE(o.starved);
  // 10 rows of menu and 6 refusals of 3 rows each: 28 rows, 24 fit.
  EXPECT_EQ(Trimmed(m, 1), kMenuRows[4]);
  EXPECT_EQ(Trimmed(m, 2), kMenuRows[5]);
  EXPECT_EQ(Trimmed(m, 24), "Eingabe:");
  EXPECT_EQ(Trimmed(m, 23), "Korrigieren Sie die Eingabe");
  EXPECT_EQ(Trimmed(m, 25), "");  // the bottom row is never scrolled into
}

TEST(Menu, CtrlCAfterTypingReportsTheBreakBehindTheTypedText) {
  SimMachine m;
  m.TypeText("1");
  m.Type(key::Ctrl('C'));
  m.Type(key::Char('q'));  // answers the key prompt
  Outcome o = RunZnpatchOn(m);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(Trimmed(m, 10), "Eingabe: 1*Unterbrochen*");
  EXPECT_EQ(Trimmed(m, 11),
            "Beliebige Taste zum Fortsetzen dr\x81"
            "cken");
  EXPECT_EQ(m.pc().BiosCursorWord(0), 11 << 8);  // the line end after the key
  EXPECT_TRUE(m.scriptUsedUp());
}

TEST(Menu, CtrlBreakBeforeAnyKeyReportsTheBreakBehindThePrompt) {
  SimMachine m;
  m.Type(key::CtrlBreak());
  m.Type(key::Enter());  // answers the key prompt
  Outcome o = RunZnpatchOn(m);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(Trimmed(m, 10), "Eingabe: *Unterbrochen*");
  EXPECT_EQ(Trimmed(m, 11),
            "Beliebige Taste zum Fortsetzen dr\x81"
            "cken");
}

TEST(Menu, CtrlBreakThrowsAwayTheKeysTypedBeforeIt) {
  SimMachine m;
  m.TypeAhead("12");
  m.Type(key::CtrlBreak(), 0, true);
  m.Type(key::Enter());
  Outcome o = RunZnpatchOn(m);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(Trimmed(m, 10), "Eingabe: *Unterbrochen*");
}

TEST(Menu, KeysTypedBeforeTheKeyPromptAreDiscarded) {
  SimMachine m;
  m.Type(key::Ctrl('C'));
  for (char c : std::string("abc")) m.Type(key::Char(static_cast<uint8_t>(c)), 0, true);
  // Typed ahead behind Ctrl+C: gone when the key prompt waits, so only a
  // later key could end it.
  Outcome o = RunZnpatchOn(m);
  EXPECT_TRUE(o.starved);
  EXPECT_EQ(Trimmed(m, 11),
            "Beliebige Taste zum Fortsetzen dr\x81"
            "cken");
}

TEST(Menu, BreakWithRedirectedOutputWritesTheWordAndNoKeyPrompt) {
  SimMachine m;
  m.RedirectOutput();
  m.Type(key::Ctrl('C'));
  Outcome o = RunZnpatchOn(m);
  EXPECT_EQ(o.status, 0);
  const std::string& out = m.standardOutput();
  const std::string tail = "Eingabe: *Unterbrochen*";
  ASSERT_GE(out.size(), tail.size());
  EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
}

TEST(Menu, RedirectedInputAndOutputGiveTheScreenTextsAsBytes) {
  SimMachine m;
  m.RedirectInput("3\r");
  m.RedirectOutput();
  Outcome o = RunZnpatchOn(m);
  EXPECT_EQ(o.status, 0);
  std::string expected;
  for (int i = 0; i < 9; ++i) expected += kMenuRows[i] + "\r\n";
  expected += "Eingabe: 3\r\n\r\n";
  for (const std::string& row : kFarewellRows) expected += row + "\r\n";
  EXPECT_EQ(m.standardOutput(), expected);
}

TEST(Menu, RedirectedInputThatEndsInsideALineIsError62) {
  for (const char* input : {"", "3", "4\r3"}) {
    SimMachine m;
    m.RedirectInput(input);
    m.RedirectOutput();
    Outcome o = RunZnpatchOn(m);
    EXPECT_EQ(o.status, 62) << input;
    const std::string& out = m.standardOutput();
    const std::string report = "\r\nEingabe nach Dateiende in Modul D&IZODEV an Adresse ";
    size_t at = out.rfind(report);
    ASSERT_NE(at, std::string::npos) << input;
    // The location names the menu's question: its source file, then a line.
    char segment[8];
    std::snprintf(segment, sizeof segment, "%04X:", CallSite::HashBaseName("menu.cpp"));
    std::string location = out.substr(at + report.size());
    EXPECT_EQ(location.substr(0, 5), segment) << input;
    EXPECT_EQ(location.size(), 11u);  // nine characters and CR LF, no key prompt
    EXPECT_EQ(location.substr(9), "\r\n");
  }
}

TEST(Menu, RedirectedInputOnTheScreenShowsTheBytesAsTyped) {
  SimMachine m;
  m.RedirectInput("\t3\r");
  Outcome o = RunZnpatchOn(m);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(Trimmed(m, 10), "Eingabe:         3");  // the tab typed 8 blanks
  EXPECT_EQ(Trimmed(m, 13), kFarewellRows[1]);
}

TEST(Menu, FortyColumnsWrapTheFortyEightCharacterBanner) {
  sim::PcConfig config;
  config.columns = 40;
  SimMachine m(config);
  m.TypeText("3");
  m.Type(key::Enter());
  Outcome o = RunZnpatchOn(m);
  EXPECT_EQ(o.status, 0);
  std::string top = kMenuRows[0];
  EXPECT_EQ(m.Row(1), top.substr(0, 40));
  EXPECT_EQ(Trimmed(m, 2), top.substr(40));
  EXPECT_EQ(m.Row(3), std::string(kMenuRows[1]).substr(0, 40));
}

TEST(Menu, FiftyRowsKeepTheFunctionKeyLineOnRowFifty) {
  sim::PcConfig config;
  config.rows = 50;
  SimMachine m(config);
  m.Type(key::Ctrl('T'));
  m.TypeText("x");
  m.Type(key::Enter());
  m.Type(key::Ctrl('T'));
  Outcome o = RunZnpatchOn(m);
  EXPECT_TRUE(o.starved);
  // Ctrl+T at the first prompt showed the line; the redraw kept it; the
  // second Ctrl+T cleared it again.
  EXPECT_EQ(Trimmed(m, 50), "");
  ExpectMenuAt(m, 1);
}

}  // namespace
}  // namespace zn::test
