// The menu, the farewell and the ways the program ends, on the simulated PC.
#include <gtest/gtest.h>

#include <cstdio>

#include "scenario.h"

namespace zn::test {
namespace {

using sim::SimMachine;
namespace key = pc::key;

TEST(Menu, DrawsBannerAndMenuInGreyOnBlackWithTheCursorBehindThePrompt) {
  SimMachine probe;
  probe.SetCursor(24, 0);                 // the start finds the cursor on the bottom row
  Outcome waiting = RunZnpatchOn(probe);  // no keys: the run stops at the prompt
  EXPECT_TRUE(waiting.starved);
  EXPECT_ROWS(MenuLines() + Lines({"Eingabe:"}), Rows(probe));
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      ASSERT_EQ(probe.Attr(row, column), 0x07) << row << "," << column;
    }
  }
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
  EXPECT_ROWS(MenuLines() + Lines({"Eingabe: 3", ""}) + FarewellLines(), Rows(m));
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
    SCOPED_TRACE("answer " + testing::PrintToString(answer));
    SimMachine m;
    m.TypeText(answer);
    m.Type(key::Enter());
    m.TypeText("5");  // typed at the redrawn menu, then the script ends
    Outcome o = RunZnpatchOn(m);
    EXPECT_TRUE(o.starved);
    EXPECT_ROWS(MenuLines() + Lines({"Eingabe: 5"}), Rows(m));
  }
}

TEST(Menu, BlanksAndQuotesAroundTheAnswerStillChooseIt) {
  for (const char* answer : {" 3", "3 ", "  3  ", "\"3\"", "\"3", " \"3\" "}) {
    SCOPED_TRACE("answer " + testing::PrintToString(answer));
    SimMachine m;
    m.TypeText(answer);
    m.Type(key::Enter());
    Outcome o = RunZnpatchOn(m);
    EXPECT_EQ(o.status, 0);
    std::string typed = std::string("Eingabe: ") + answer;
    typed.erase(typed.find_last_not_of(' ') + 1);  // as the screen's row is compared
    EXPECT_ROWS(MenuLines() + Lines({typed, ""}) + FarewellLines(), Rows(m));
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
  // The menu is not redrawn.
  EXPECT_ROWS(MenuLines() +
                  Lines({"Eingabe: 1,2", "", "Korrigieren Sie die Eingabe", "Eingabe: 3", ""}) +
                  FarewellLines(),
              Rows(m));
}

TEST(Menu, RepeatedRefusalsScrollTheBannerOffTheTop) {
  SimMachine m;
  for (int i = 0; i < 6; ++i) {
    m.TypeText("1,2");
    m.Type(key::Enter());
  }
  Outcome o = RunZnpatchOn(m);
  EXPECT_TRUE(o.starved);
  // 10 rows of menu and 6 refusals of 3 rows each: 28 rows, 24 fit. The
  // bottom row is never scrolled into.
  std::string expected =
      Lines({kMenuRows[4], kMenuRows[5], kMenuRows[6], kMenuRows[7], kMenuRows[8], "Eingabe: 1,2"});
  for (int i = 0; i < 5; ++i)
    expected += Lines({"", "Korrigieren Sie die Eingabe", "Eingabe: 1,2"});
  expected += Lines({"", "Korrigieren Sie die Eingabe", "Eingabe:"});
  EXPECT_ROWS(expected, Rows(m));
}

TEST(Menu, CtrlCAfterTypingReportsTheBreakBehindTheTypedText) {
  SimMachine m;
  m.TypeText("1");
  m.Type(key::Ctrl('C'));
  m.Type(key::Char('q'));  // answers the key prompt
  Outcome o = RunZnpatchOn(m);
  EXPECT_EQ(o.status, 0);
  EXPECT_ROWS(MenuLines() + Lines({"Eingabe: 1*Unterbrochen*", kKeyPrompt}), Rows(m));
  EXPECT_EQ(m.pc().BiosCursorWord(0), 11 << 8);  // the line end after the key
  EXPECT_TRUE(m.scriptUsedUp());
}

TEST(Menu, CtrlBreakBeforeAnyKeyReportsTheBreakBehindThePrompt) {
  SimMachine m;
  m.Type(key::CtrlBreak());
  m.Type(key::Enter());  // answers the key prompt
  Outcome o = RunZnpatchOn(m);
  EXPECT_EQ(o.status, 0);
  EXPECT_ROWS(MenuLines() + Lines({"Eingabe: *Unterbrochen*", kKeyPrompt}), Rows(m));
}

TEST(Menu, CtrlBreakThrowsAwayTheKeysTypedBeforeIt) {
  SimMachine m;
  m.TypeAhead("12");
  m.Type(key::CtrlBreak(), 0, true);
  m.Type(key::Enter());
  Outcome o = RunZnpatchOn(m);
  EXPECT_EQ(o.status, 0);
  EXPECT_ROWS(MenuLines() + Lines({"Eingabe: *Unterbrochen*", kKeyPrompt}), Rows(m));
}

TEST(Menu, KeysTypedBeforeTheKeyPromptAreDiscarded) {
  SimMachine m;
  m.Type(key::Ctrl('C'));
  for (char c : std::string("abc")) m.Type(key::Char(static_cast<uint8_t>(c)), 0, true);
  // Typed ahead behind Ctrl+C: gone when the key prompt waits, so only a
  // later key could end it.
  Outcome o = RunZnpatchOn(m);
  EXPECT_TRUE(o.starved);
  EXPECT_ROWS(MenuLines() + Lines({"Eingabe: *Unterbrochen*", kKeyPrompt}), Rows(m));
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
    SCOPED_TRACE("input " + testing::PrintToString(input));
    SimMachine m;
    m.RedirectInput(input);
    m.RedirectOutput();
    Outcome o = RunZnpatchOn(m);
    EXPECT_EQ(o.status, 62);
    const std::string& out = m.standardOutput();
    const std::string report = "\r\nEingabe nach Dateiende in Modul D&IZODEV an Adresse ";
    size_t at = out.rfind(report);
    ASSERT_NE(at, std::string::npos);
    // The location names the menu's question: its source file (menu.cpp),
    // then a line, left unchecked.
    std::string location = out.substr(at + report.size());
    EXPECT_EQ(location.substr(0, 5), "81C1:");
    EXPECT_EQ(location.size(), 11u);  // nine characters and CR LF, no key prompt
    EXPECT_EQ(location.substr(9), "\r\n");
  }
}

TEST(Menu, RedirectedInputOnTheScreenShowsTheBytesAsTyped) {
  SimMachine m;
  m.RedirectInput("\t3\r");
  Outcome o = RunZnpatchOn(m);
  EXPECT_EQ(o.status, 0);
  // The tab typed 8 blanks.
  EXPECT_ROWS(MenuLines() + Lines({"Eingabe:         3", ""}) + FarewellLines(), Rows(m));
}

TEST(Menu, FortyColumnsWrapTheFortyEightCharacterBanner) {
  pc::PcConfig config;
  config.columns = 40;
  SimMachine m(config);
  m.TypeText("3");
  m.Type(key::Enter());
  Outcome o = RunZnpatchOn(m);
  EXPECT_EQ(o.status, 0);
  // The rows of the banner and of the farewell, 48 and 56 characters, go on
  // on the next row; the menu's items fit.
  auto wrapped = [](const std::string& row) {
    std::string first = row.substr(0, 40);
    first.erase(first.find_last_not_of(' ') + 1);
    return Lines({first, row.substr(40)});
  };
  std::string screen = wrapped(kMenuRows[0]) + wrapped(kMenuRows[1]) + wrapped(kMenuRows[2]) +
                       wrapped(kMenuRows[3]) +
                       Lines({"", kMenuRows[5], kMenuRows[6], kMenuRows[7], "", "Eingabe: 3", ""});
  for (const std::string& row : kFarewellRows) screen += wrapped(row);
  EXPECT_ROWS(screen, Rows(m));
  EXPECT_EQ(m.Row(1), std::string(kMenuRows[0]).substr(0, 40));
}

TEST(Menu, FiftyRowsKeepTheFunctionKeyLineOnRowFifty) {
  pc::PcConfig config;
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
  EXPECT_ROWS(MenuLines() + Lines({"Eingabe:"}), Rows(m));
}

}  // namespace
}  // namespace zn::test
