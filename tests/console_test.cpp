// The console on the simulated PC: colours, clearing, printing and its fit
// rule, scrolling, the redirected forms, the key poll and the pause.
#include <gtest/gtest.h>

#include "scenario.h"

namespace zn::test {
namespace {

using sim::SimMachine;
namespace key = pc::key;

// Row and column count from 1, as on the screen, while the string counts from 0: Cells(m, 1, 33,
// 48) takes characters 32 to 79 of row 1. An n reaching past the row's end is cut short by substr;
// a start beyond the end throws.
std::string Cells(const SimMachine& m, int row, int from, int n) {
  return m.Row(row).substr(static_cast<size_t>(from - 1), static_cast<size_t>(n));
}

// The attributes as a body left them: the end of the run gives the cells
// from the cursor on their grey again.
struct Seen {
  // Two bytes a cell, the character and then its attribute, row after row.
  std::string cells;
  int columns = 80;
  // Copies the screen, so it is called inside the body and Attr can be asked after the run. The
  // name is qualified because the four-argument Cells above hides the one-argument one from a
  // plain call.
  void Take(const SimMachine& m) {
    cells = test::Cells(m);
    columns = m.pc().columns();
  }
  // Takes the second byte of the cell: with 80 columns, row 2, column 1 is cell 80, so byte 161.
  // The cast keeps an attribute such as 0x9F from turning negative where char is signed. Without a
  // Take before it, at() throws.
  int Attr(int row, int column) const {
    return static_cast<uint8_t>(
        cells.at(static_cast<size_t>(((row - 1) * columns + column - 1) * 2 + 1)));
  }
};

TEST(Console, BlackOnBlackClearsEveryCellAndHomesTheCursor) {
  SimMachine m;
  Seen seen;
  Outcome o = RunBody(m, [&](Runtime& rt) {
    rt.console.PrintLine("some text"_t);
    rt.console.SetColours(Given(0), Given(0), kAbsent);
    rt.console.ClearScreen();
    seen.Take(m);
  });
  EXPECT_EQ(o.status, 0);
  EXPECT_ROWS("", Rows(m));
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) ASSERT_EQ(seen.Attr(row, column), 0x00);
  }
  // The BIOS word has the row in its high byte and the column in its low byte, both from 0. The
  // hardware cursor is a second record of the place and must agree with it.
  EXPECT_EQ(m.pc().BiosCursorWord(0), 0x0000);
  EXPECT_EQ(m.pc().hardwareRow(), 0);
  EXPECT_EQ(m.pc().hardwareColumn(), 0);
}

TEST(Console, NewColoursReachOnlyWhatIsWrittenLater) {
  SimMachine m;
  Seen seen;
  Outcome o = RunBody(m, [&](Runtime& rt) {
    rt.console.SetColours(Given(0), Given(0), kAbsent);
    rt.console.ClearScreen();
    rt.console.SetColours(Given(7), Given(0), kAbsent);
    rt.console.PrintLine("ab"_t);
    rt.console.SetColours(Given(31), Given(9), kAbsent);  // blink, background 9 acts as 1
    rt.console.PrintLine("c"_t);
    seen.Take(m);
  });
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(seen.Attr(1, 1), 0x07);
  EXPECT_EQ(seen.Attr(1, 3), 0x00);  // untouched since the clear
  // 31 is 16 + 15: the 16 becomes the blink bit 0x80 and the 15 stays the foreground. Background 9
  // loses its 8, and the 1 left gives 0x10; together 0x9F.
  EXPECT_EQ(seen.Attr(2, 1), 0x80 | 0x10 | 0x0F);
  EXPECT_EQ(seen.Attr(3, 1), 0x00);
}

// In the monochrome EGA cases background 1 turns to 0 (0x07) while 7 is kept (0x70), and 24 on 15
// gives blink 0x80, background 0x70 and foreground 8, so 0xF8. On the CGA a border of 3 comes out
// as 16 + 3 = 19.
TEST(Console, AttributesFollowTheAdapter) {
  struct Case {
    Adapter adapter;
    bool monochrome;
    int16_t fg, bg, border;
    uint8_t attribute;
    int borderColour;  // -1: the border is left alone
  } cases[] = {
      {Adapter::Vga, false, 7, 0, 0, 0x07, -1},  {Adapter::Vga, false, 14, 9, 0, 0x1E, -1},
      {Adapter::Vga, false, 16, 0, 0, 0x80, -1}, {Adapter::Ega, true, 7, 1, 0, 0x07, -1},
      {Adapter::Ega, true, 0, 7, 0, 0x70, -1},   {Adapter::Ega, true, 24, 15, 0, 0xF8, -1},
      {Adapter::Cga, false, 7, 9, 3, 0x17, 19},  {Adapter::Mda, false, 7, 0, 2, 0x07, 2},
  };
  for (const Case& c : cases) {
    const char* const kAdapters[] = {"MDA", "CGA", "EGA", "VGA", "MCGA"};
    SCOPED_TRACE(testing::Message() << kAdapters[static_cast<int>(c.adapter)]
                                    << (c.monochrome ? " monochrome: " : ": ") << c.fg << " on "
                                    << c.bg << ", border " << c.border);
    pc::PcConfig config;
    config.adapter = c.adapter;
    config.monochrome = c.monochrome;
    SimMachine m(config);
    // A value that no case sets, so that a border left alone can be told from one set to 0.
    m.pc().SetBorder(0x2A);
    Outcome o = RunBody(m, [&](Runtime& rt) {
      rt.console.SetColours(Given(c.fg), Given(c.bg), Given(c.border));
      rt.console.PrintLine("x"_t);
    });
    EXPECT_EQ(o.status, 0);
    // The line end has moved the cursor to row 2, so this cell lies before it and still has its
    // own attribute after the run; no Seen is needed.
    EXPECT_EQ(m.Attr(1, 1), c.attribute);
    EXPECT_EQ(m.pc().border(), c.borderColour < 0 ? 0x2A : c.borderColour);
  }
}

// The foreground ends at 31 and the background at 15; a border of 16 is refused, and so is a call
// that gives no colour. In the last case foreground and background are valid, so an attribute
// still at 0x07 shows that nothing is stored before the border is checked.
TEST(Console, ColoursOutOfRangeRaiseError5AndChangeNothing) {
  struct Case {
    Optional16 fg, bg, border;
  } cases[] = {
      {Given(32), Given(0), kAbsent},  {Given(7), Given(16), kAbsent},
      {Given(-1), Given(0), kAbsent},  {kAbsent, kAbsent, kAbsent},
      {Given(1), Given(1), Given(16)},
  };
  auto shown = [](Optional16 v) { return v.given ? std::to_string(v.value) : std::string("-"); };
  for (const Case& c : cases) {
    SCOPED_TRACE(shown(c.fg) + " on " + shown(c.bg) + ", border " + shown(c.border));
    SimMachine m;
    m.RedirectOutput();
    // The end step takes a plain function and a void pointer, so its lambda cannot capture and
    // reaches the runtime through this struct. A value of 0xFF afterwards would mean that the step
    // never ran.
    struct Probe {
      Runtime* rt;
      uint8_t attributeAtEnd;
    } probe{nullptr, 0xFF};
    Outcome o = RunBody(m, [&](Runtime& rt) {
      probe.rt = &rt;
      // Registered before the failing call, so that it is in place when the error ends the run.
      rt.frame.AddEndStep(
          [](void* p) {
            auto* seen = static_cast<Probe*>(p);
            seen->attributeAtEnd = seen->rt->console.state().writeAttribute;
          },
          &probe);
      rt.console.SetColours(c.fg, c.bg, c.border);
    });
    EXPECT_EQ(o.status, 5);
    EXPECT_EQ(probe.attributeAtEnd, 0x07);
    EXPECT_NE(m.standardOutput().find("\r\nUnzul\x84ssiger Funktionsaufruf in Modul D&IZODEV"),
              std::string::npos);
  }
}

// Form 1 leaves the text and the cursor, so the second line lands on row 2, right below the first.
// Form 3 raises error 5 with both lines still there, so it is refused before anything is cleared.
TEST(Console, ClearScreenFormsOneAndTwoAndTheRest) {
  SimMachine m;
  m.Type(key::Enter());  // for the key prompt
  Outcome o = RunBody(m, [](Runtime& rt) {
    rt.console.PrintLine("stays"_t);
    rt.console.ClearScreen(1);  // the graphics viewport: nothing on a text screen
    rt.console.PrintLine("more"_t);
    rt.console.ClearScreen(3);
  });
  EXPECT_EQ(o.status, 5);
  EXPECT_EQ(Trimmed(m, 1), "stays");
  EXPECT_EQ(Trimmed(m, 2), "more");
}

// A text that does not fit behind what is on the line gets a line end first; one that starts in
// column 1 does not, however long it is. With 40 columns, 5 characters and a text of 48: 48 > 35,
// so it begins on row 2, puts 40 characters there and 8 on row 3, and its line end leaves the
// cursor on row 4.
TEST(Console, PrintLineKeepsToTheFitRule) {
  struct Case {
    int columns;
    int before;  // characters already on the line
    int length;
    int firstRow, firstColumn;  // where the text begins
    int cursorRow;              // after its line end
  } cases[] = {
      {80, 0, 0, 1, 1, 2},     // an empty text is an empty line
      {80, 0, 80, 1, 1, 2},    // fills the row; its line end makes no empty row
      {80, 39, 48, 2, 1, 3},   // 48 > 80 - 39: a line end first
      {80, 32, 48, 1, 33, 2},  // fits exactly
      {40, 0, 48, 1, 1, 3},    // 40, then 8, then the line end
      {40, 5, 48, 2, 1, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.columns << " columns, " << c.before
                                    << " characters on the line, " << c.length << " printed");
    pc::PcConfig config;
    config.columns = static_cast<uint8_t>(c.columns);
    SimMachine m(config);
    std::string text;
    for (int i = 0; i < c.length; ++i) text.push_back(static_cast<char>('A' + i % 26));
    Outcome o = RunBody(m, [&](Runtime& rt) {
      rt.console.ClearScreen();
      std::string before(static_cast<size_t>(c.before), '.');
      rt.console.PrintText(TextRef{before.data(), static_cast<uint16_t>(before.size())});
      rt.console.PrintLine(TextRef{text.data(), static_cast<uint16_t>(text.size())});
    });
    EXPECT_EQ(o.status, 0);
    // The room from the text's first column to the end of the row: 48 for column 33 of 80. What is
    // longer goes on at the start of the next row.
    int fit = c.columns - c.firstColumn + 1;
    int first = c.length < fit ? c.length : fit;
    EXPECT_EQ(Cells(m, c.firstRow, c.firstColumn, first),
              text.substr(0, static_cast<size_t>(first)));
    if (c.length > fit) {
      EXPECT_EQ(Trimmed(m, c.firstRow + 1), text.substr(static_cast<size_t>(fit)));
    }
    EXPECT_EQ(m.pc().BiosCursorWord(0), (c.cursorRow - 1) << 8);
  }
}

TEST(Console, ALineEndOnTheLastTextRowScrollsAboveTheBottomRow) {
  SimMachine m;
  Seen seen;
  Outcome o = RunBody(m, [&](Runtime& rt) {
    rt.console.state().functionKeyLine = true;
    rt.console.ClearScreen();  // draws the key line on row 25
    rt.console.SetColours(Given(0), Given(0), kAbsent);
    for (int i = 1; i <= 24; ++i) {
      char line[8];
      int n = std::snprintf(line, sizeof line, "line %d", i);
      rt.console.PrintLine(TextRef{line, static_cast<uint16_t>(n)});
    }
    seen.Take(m);
  });
  EXPECT_EQ(o.status, 0);
  std::string screen;
  for (int i = 2; i <= 24; ++i) screen += "line " + std::to_string(i) + "\n";
  screen +=
      Lines({"", "1       2       3       4       5       6       7       8       9       10"});
  EXPECT_ROWS(screen, Rows(m));
  EXPECT_EQ(seen.Attr(24, 1), 0x00);  // scrolled in with the fill attribute
  // The key line was drawn before the colours changed and keeps the earlier grey on black.
  EXPECT_EQ(seen.Attr(25, 1), 0x07);
  EXPECT_EQ(m.pc().BiosCursorWord(0), 23 << 8);
}

// Five fields of eight fill the 40 columns, so the line ends at key 5. Column 40 is a blank of the
// fifth field; its 0x1F (15 on 1) shows that the padding is coloured too.
TEST(Console, TheKeyLineHasAFieldOfEightColumnsPerKey) {
  pc::PcConfig config;
  config.columns = 40;
  SimMachine m(config);
  Seen seen;
  Outcome o = RunBody(m, [&](Runtime& rt) {
    rt.console.state().functionKeyLine = true;
    rt.console.SetColours(Given(15), Given(1), kAbsent);
    rt.console.ClearScreen();
    seen.Take(m);
  });
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(m.Row(25), "1       2       3       4       5       ");
  EXPECT_EQ(seen.Attr(25, 40), 0x1F);           // in the current colours
  EXPECT_EQ(m.pc().BiosCursorWord(0), 0x0000);  // the cursor put back, top left
}

TEST(Console, TheStartScrollsOnceWhenItFoundTheCursorOnTheBottomRow) {
  SimMachine m;
  const uint16_t x = 0x0758;  // 'X' in grey on black
  // Cell 1920, counted from 0, is row 25, column 1. The X would move to row 24 if the scroll took
  // the bottom row along.
  m.pc().WriteCells(0, 24 * 80, &x, 1);
  m.SetCursor(24, 5);
  Outcome o = RunBody(m, [](Runtime& rt) { rt.console.PrintLine("here"_t); });
  EXPECT_EQ(o.status, 0);
  // Printed on row 24 (its line end scrolled it up); the bottom row is
  // never scrolled.
  EXPECT_ROWS(std::string(22, '\n') + Lines({"     here", "", "X"}), Rows(m));
}

TEST(Console, WriteCharActsOnControlCodes) {
  SimMachine m;
  Outcome o = RunBody(m, [](Runtime& rt) {
    Console& c = rt.console;
    c.ClearScreen();
    // The string is split because a hex escape takes in every hex digit behind it: \x1D followed
    // directly by c would be one character. After b the cursor is in column 10, so Down and Left
    // lead to row 2, column 9, where c goes.
    for (uint8_t b : std::string("a\tb\x1F\x1D"
                                 "c\a\v"
                                 "d\x1C\x1E"
                                 "e"))
      c.WriteChar(b);
    c.WriteChar(0x01);  // a glyph like any other
  });
  EXPECT_EQ(o.status, 0);
  // Tab to column 9, Down, Left, the bell, Home over the a, Right, Up on
  // row 1 (nothing), and a glyph.
  EXPECT_ROWS(Lines({"d e\x01    b", "        c"}), Rows(m));
  EXPECT_EQ(m.bells(), 1);
}

TEST(Console, RedirectedOutputGetsTheBytesAndTheScreenNothing) {
  SimMachine m;
  m.RedirectOutput();
  Seen seen;
  Outcome o = RunBody(m, [&](Runtime& rt) {
    rt.console.SetColours(Given(0), Given(0), kAbsent);
    rt.console.ClearScreen();
    rt.console.PrintLine("abc"_t);
    rt.console.WriteChar(0x09);
    rt.console.PrintLine(""_t);
    seen.Take(m);
  });
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(m.standardOutput(), "abc\r\n\t\r\n");
  EXPECT_ROWS("", Rows(m));
  EXPECT_EQ(seen.Attr(1, 1), 0x00);  // clearing and colours still act on the screen
}

TEST(Console, ThePrinterEchoesWithALineFeedBehindEachReturn) {
  SimMachine m;
  Outcome o = RunBody(m, [](Runtime& rt) {
    rt.console.state().printerEcho = true;
    rt.console.PrintLine("ok"_t);
  });
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(m.printerOutput(), "ok\r\n");
  EXPECT_ROWS(Lines({"ok"}), Rows(m));

  // Each fault gets a machine and an error number of its own. Only the beginning of the message is
  // compared, since more text follows it on the row.
  for (bool outOfPaper : {false, true}) {
    SCOPED_TRACE(outOfPaper ? "out of paper" : "a printer that fails");
    SimMachine failing;
    (outOfPaper ? failing.faults.printerOutOfPaper : failing.faults.printerFails) = true;
    failing.Type(key::Enter());  // for the key prompt
    o = RunBody(failing, [](Runtime& rt) {
      rt.console.state().printerEcho = true;
      rt.console.WriteChar('x');
    });
    EXPECT_EQ(o.status, outOfPaper ? 27 : 57);
    std::string message = outOfPaper ? "Papier zu Ende in Modul" : "Ger\x84te-E/A-Fehler in Modul";
    EXPECT_EQ(Trimmed(failing, 2).substr(0, message.size()), message);
  }
}

// The key word has the character in its low byte and the scan code in its high byte. A low byte of
// 0, or the 0xE0 of 0x48E0, marks an extended key, returned as a zero byte and the scan code. Such
// results are built and copied by length, since a C string would end at the zero.
TEST(Console, PollKeyReturnsCharactersAndExtendedKeys) {
  struct Case {
    uint16_t stored;
    std::string expected;
  } cases[] = {
      {0x1E61, "a"},
      {0x1C0D, "\r"},
      {0x011B, "\x1B"},
      {0x3B00, std::string("\0\x3B", 2)},
      {0x48E0, std::string("\0\x48", 2)},
      {0x8600, std::string("\0\x86", 2)},
      {0x1E00, std::string("\0\x1E", 2)},
      {0x0000, ""},      // Ctrl+Break's empty code is dropped
      {0x00FD, "\xFD"},  // the glyph of 2 is returned, not lost
      {0x0100, ""},      // an extended key outside the list
      {0x2E03, "\x03"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "key word 0x" << std::hex << c.stored);
    SimMachine m;
    m.Stuff(c.stored);
    std::string got = "unset";
    Outcome o = RunBody(m, [&](Runtime& rt) {
      Text k = rt.console.PollKey();
      got.assign(reinterpret_cast<const char*>(k.data()), k.size());
    });
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(got, c.expected);
  }
}

TEST(Console, PollKeyOnAnEmptyBufferReturnsAtOnce) {
  SimMachine m;
  m.Type(key::Shift());
  std::string got = "unset";
  Outcome o = RunBody(m, [&](Runtime& rt) {
    Text k = rt.console.PollKey();
    got.assign(reinterpret_cast<const char*>(k.data()), k.size());
  });
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(got, "");
  EXPECT_EQ(m.ticks(), 0);
}

// The PC's clock ticks about 18.2 times a second, and the pause is rounded to the nearest tick: 2
// seconds are 36.4, so 36; 3 are 54.6, so 55; 4 are 72.8, so 73.
TEST(Console, PausesLastTheirTicksUnlessAKeyEndsThem) {
  struct Case {
    int seconds;
    long long ticks;
  } cases[] = {{1, 18}, {2, 36}, {3, 55}, {4, 73}, {5, 91}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.seconds << " seconds");
    SimMachine m;
    Outcome o = RunBody(m, [&](Runtime& rt) { rt.console.Pause(c.seconds); });
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(m.ticks(), c.ticks);
  }
}

// The key comes at tick 10 of the 36 that two seconds last. The pause ends there without taking
// the key, so the next poll returns it.
TEST(Console, AKeyEndsThePauseAndStaysInTheBuffer) {
  SimMachine m;
  m.Type(key::Char('7'), 10);
  std::string after;
  Outcome o = RunBody(m, [&](Runtime& rt) {
    rt.console.Pause(2);
    Text k = rt.console.PollKey();
    after.assign(reinterpret_cast<const char*>(k.data()), k.size());
  });
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(m.ticks(), 10);
  EXPECT_EQ(after, "7");
}

TEST(Console, ShiftAloneEndsThePauseAndLeavesTheBufferEmpty) {
  SimMachine m;
  m.Type(key::Shift(), 5);
  int buffered = -1;
  Outcome o = RunBody(m, [&](Runtime& rt) {
    rt.console.Pause(2);
    buffered = m.pc().BufferedKeys();
  });
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(m.ticks(), 5);
  EXPECT_EQ(buffered, 0);
}

// Zero and negative seconds do not mean no pause: they wait for a key, here until tick 500.
TEST(Console, UntimedPausesEndOnlyAtAKey) {
  for (int seconds : {0, -3, 131072}) {
    SCOPED_TRACE(testing::Message() << seconds << " seconds");
    SimMachine m;
    m.Type(key::Char('x'), 500);
    Outcome o = RunBody(m, [&](Runtime& rt) { rt.console.Pause(seconds); });
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(m.ticks(), 500);
  }
}

}  // namespace
}  // namespace zn::test
