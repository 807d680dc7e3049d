// The line input on the simulated PC: the editing keys, typing in units,
// the field split, the re-prompt, the key line and the redirected forms.
#include "runtime/line_input.h"

#include <gtest/gtest.h>

#include <memory>

#include "scenario.h"

namespace zn::test {
namespace {

using pc::PcKey;
using sim::SimMachine;
namespace key = pc::key;

// One answer typed at "Eingabe: " on row 1 of a cleared screen.
struct Edit {
  // Held by pointer, so the Edit reaches the machine through one stable address whatever moves.
  std::unique_ptr<SimMachine> m = std::make_unique<SimMachine>();
  // The marker shows that no line was accepted. An empty string could not do that, because Enter
  // alone is a valid answer of "".
  std::string answer = "<not stored>";
  Outcome outcome;

  // Only queues keys. The script has to be complete before Run, and the order of the Keys and
  // Typed calls is the order in which the program sees them.
  Edit& Keys(std::initializer_list<PcKey> keys) {
    for (const PcKey& k : keys) m->Type(k);
    return *this;
  }
  // The characters arrive as separate keys, so each is accepted or refused by itself. TypeAhead on
  // the machine delivers its text together instead.
  Edit& Typed(const std::string& text) {
    m->TypeText(text);
    return *this;
  }
  // Asks the same question the given number of times in one session, so that state kept between
  // questions can be tested. The answer is overwritten each time and ends as that of the last
  // question completed. A script without a final Enter starves the run, which leaves the
  // half-edited screen for the test to inspect.
  Edit& Run(int questions = 1) {
    outcome = RunBody(*m, [this, questions](Runtime& rt) {
      rt.console.ClearScreen();
      for (int q = 0; q < questions; ++q) {
        // The target starts with the same marker as the answer, so a question that returns without
        // storing is also seen.
        Text target("<not stored>"_t);
        Text* targets[] = {&target};
        rt.input.PromptedInput("Eingabe: "_t, false, false, targets, 1);
        // Copied by length, so control bytes and bytes above 0x7F reach the comparison unchanged.
        answer.assign(reinterpret_cast<const char*>(target.data()), target.size());
      }
    });
    return *this;
  }
  // Rows count from 1 here, while SetCursor and the hardware cursor count from 0.
  std::string Row(int row) const { return Trimmed(*m, row); }
};

TEST(LineEditor, EditingKeysChangeTheTextAsTheyShould) {
  struct Case {
    const char* what;
    std::vector<PcKey> keys;
    std::string answer;
  };
  // The cast keeps a byte such as 0x84 from turning negative where char is signed.
  auto chars = [](const std::string& s) {
    std::vector<PcKey> keys;
    for (char c : s) keys.push_back(key::Char(static_cast<uint8_t>(c)));
    return keys;
  };
  auto join = [](std::initializer_list<std::vector<PcKey>> parts) {
    std::vector<PcKey> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  // The typed letter after the editing keys reveals the cursor position and the mode. In "insert
  // after backspace", two Lefts go to index 1 and Backspace leaves "bc" with the cursor at 0; x
  // then gives "xbc", where overwriting would give "xc", so Backspace keeps insert mode. Home, in
  // contrast, ends it: x replaces the a. Byte 0x84 counts as a word separator, so Ctrl+B in that
  // case stops at the c, index 3. Its literal is split because c and d are hex digits and would be
  // read as part of the escape.
  const Case cases[] = {
      {"plain", chars("abc"), "abc"},
      {"backspace", join({chars("abc"), {key::Backspace()}}), "ab"},
      {"ctrl+h", join({chars("abc"), {key::Ctrl('H')}}), "ab"},
      {"backspace at the start", join({chars("abc"), {key::Home(), key::Backspace()}}), "bc"},
      {"backspace on empty", {key::Backspace()}, ""},
      {"left at the start", join({{key::Left()}, chars("x")}), "x"},
      {"right at the end types a blank", join({chars("ab"), {key::Right()}, chars("c")}), "ab c"},
      {"ctrl+backslash is right", join({chars("ab"), {key::Ctrl('\\')}, chars("c")}), "ab c"},
      {"tab at index 5", join({chars("abcde"), {key::Tab()}, chars("x")}), "abcde   x"},
      {"home switches insert off", join({chars("abc"), {key::Ins(), key::Home()}, chars("x")}),
       "xbc"},
      {"insert after backspace",
       join({chars("abc"), {key::Left(), key::Left(), key::Ins(), key::Backspace()}, chars("x")}),
       "xbc"},
      {"insert after delete",
       join({chars("abc"), {key::Home(), key::Ins(), key::Del()}, chars("x")}), "xbc"},
      {"ctrl+r inserts", join({chars("abc"), {key::Ctrl('K'), key::Ctrl('R')}, chars("x")}),
       "xabc"},
      {"overwrite inside", join({chars("abc"), {key::Ctrl('K')}, chars("x")}), "xbc"},
      {"enter inside takes all", join({chars("abc"), {key::Left()}}), "abc"},
      {"esc erases", join({chars("abc"), {key::Esc()}, chars("d")}), "d"},
      {"ctrl+u erases", join({chars("abc"), {key::Ctrl('U')}, chars("d")}), "d"},
      {"ctrl+end cuts", join({chars("abcd"), {key::Left(), key::Left(), key::CtrlEnd()}}), "ab"},
      {"ctrl+e cuts", join({chars("abcd"), {key::Ctrl(']'), key::Ctrl('E')}}), "abc"},
      {"delete at the end", join({chars("ab"), {key::Del()}}), "ab"},
      {"delete inside", join({chars("abc"), {key::Home(), key::Del()}}), "bc"},
      {"end", join({chars("abc"), {key::Home(), key::End()}, chars("d")}), "abcd"},
      {"ctrl+n is end", join({chars("abc"), {key::Home(), key::Ctrl('N')}, chars("d")}), "abcd"},
      {"word left", join({chars("foo bar baz"), {key::CtrlLeft()}, chars("X")}), "foo bar Xaz"},
      {"two words left",
       join({chars("foo bar baz"), {key::CtrlLeft(), key::Ctrl('B')}, chars("X")}), "foo Xar baz"},
      {"word right", join({chars("foo bar"), {key::Home(), key::CtrlRight()}, chars("X")}),
       "foo Xar"},
      {"word right to the end", join({chars("foo; "), {key::Home(), key::Ctrl('F')}, chars("x")}),
       "foo; x"},
      {"umlauts separate words",
       join({chars("ab\x84"
                   "cd"),
             {key::Ctrl('B')},
             chars("X")}),
       "ab\x84Xd"},
      {"keypad home", join({chars("abc"), {key::KeypadHome()}, chars("x")}), "xbc"},
      {"ctrl+j leaves insert mode",
       join({chars("abc"), {key::Left(), key::Ins(), key::Ctrl('J')}, chars("x")}), "abx"},
      {"function keys are taken", join({chars("a"), {key::F(1), key::F(11), key::F(12)}}), "a"},
      {"control letters are typed", join({chars("a"), {key::Ctrl('A'), key::Ctrl('Z')}}),
       "a\x01\x1A"},
      {"the glyph of two is typed", join({{key::Char(0xFD)}}), "\xFD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Edit e;
    for (const PcKey& k : c.keys) e.m->Type(k);
    // Enter is added here for every case, so the tables list only the keys before it.
    e.Keys({key::Enter()}).Run();
    EXPECT_EQ(e.outcome.status, 0);
    EXPECT_EQ(e.answer, c.answer);
    // Even keys with nothing to do, such as Left at the start or Delete at the end, stay silent.
    EXPECT_EQ(e.m->bells(), 0);
  }
}

TEST(LineEditor, TheScreenShowsTheTextAndBlanksWhatItNoLongerCovers) {
  Edit e;
  // There is no Enter, so the run stops with the edited line still on the screen. "bye" covers
  // only three of the eleven old characters; the other eight must have been blanked by the erase.
  e.Typed("hello world").Keys({key::Home(), key::CtrlEnd()}).Typed("bye").Run();
  EXPECT_TRUE(e.outcome.starved);
  EXPECT_ROWS(Lines({"Eingabe: bye"}), Rows(*e.m));
  // The cursor stands behind the text, shown as the overwrite underline.
  EXPECT_EQ(e.m->pc().hardwareColumn(), 12);
  // The start line tells the modes apart: 7 for overwriting, 4 for inserting.
  EXPECT_EQ(e.m->pc().shapeStart(), 7);
  EXPECT_TRUE(e.m->pc().CursorVisible());
}

TEST(LineEditor, InsertModeShowsABlockCursor) {
  Edit e;
  e.Typed("ab").Keys({key::Left(), key::Ins()}).Run();
  EXPECT_TRUE(e.outcome.starved);
  EXPECT_EQ(e.m->pc().shapeStart(), 4);
  EXPECT_EQ(e.m->pc().shapeEnd(), 7);
  // The prompt takes columns 0 to 8 and Left puts the cursor on index 1 of "ab", hence 9 + 1 = 10.
  EXPECT_EQ(e.m->pc().hardwareColumn(), 10);
}

// Thirteen keys come before Enter and each rings once. The empty answer shows that none of them
// left a character in the line.
TEST(LineEditor, KeysWithoutAFunctionSoundTheBell) {
  Edit e;
  e.Keys({key::Up(), key::Down(), key::PgUp(), key::CtrlPgDn(), key::CtrlHome(), key::ShiftTab(),
          key::Alt('a'), key::ShiftF(3), key::Ctrl('G'), key::Ctrl('L'), key::Ctrl2(),
          key::Ctrl('6'), key::Ctrl('-'), key::Enter()})
      .Run();
  EXPECT_EQ(e.outcome.status, 0);
  EXPECT_EQ(e.answer, "");
  EXPECT_EQ(e.m->bells(), 13);
}

TEST(LineEditor, TheLineHoldsAtMost255Characters) {
  Edit e;
  e.Typed(Repeat('a', 255)).Typed("b").Keys({key::Enter()}).Run();
  EXPECT_EQ(e.answer, Repeat('a', 255));
  EXPECT_EQ(e.m->bells(), 1);

  // In insert mode b and c are both refused, one bell each. Ctrl+K goes to the start and leaves
  // insert mode, so x and y replace the first two of the 255 letters and 253 remain.
  Edit insert;
  insert.Typed(Repeat('a', 255)).Keys({key::Home(), key::Ins()}).Typed("bc");
  insert.Keys({key::Ctrl('K')}).Typed("xy").Keys({key::Enter()}).Run();
  EXPECT_EQ(insert.m->bells(), 2);  // full in insert mode; overwrite still replaces
  EXPECT_EQ(insert.answer, "xy" + Repeat('a', 253));
}

// A unit is taken whole or not at all. 250 + 10 exceeds 255, so all ten digits are lost with a
// single bell. Typed one by one, five digits fit and the other five ring once each.
TEST(LineEditor, TypedAheadCharactersAreAppliedAsOneUnit) {
  Edit e;
  e.Typed(Repeat('a', 250));
  e.m->TypeAhead("0123456789");  // ten keys at once: one unit, too long as a whole
  e.Keys({key::Enter()}).Run();
  EXPECT_EQ(e.answer, Repeat('a', 250));
  EXPECT_EQ(e.m->bells(), 1);

  Edit one;
  one.Typed(Repeat('a', 250)).Typed("0123456789").Keys({key::Enter()}).Run();
  EXPECT_EQ(one.answer, Repeat('a', 250) + "01234");
  EXPECT_EQ(one.m->bells(), 5);

  Edit full;
  // Fourteen letters and the Enter fill the buffer exactly. The Enter must not be swallowed by the
  // unit of letters before it.
  full.m->TypeAhead(Repeat('x', 14) + "\r");  // the BIOS buffer holds 15 keys
  full.Run();
  EXPECT_EQ(full.answer, Repeat('x', 14));
}

TEST(LineEditor, TabStopsCountFromTheStartOfTheAnswer) {
  Edit e;
  // The quote makes the blanks measurable, since trailing blanks do not count when rows are
  // compared. Stops counted from the screen edge would give 7 blanks here, from column index 9 to
  // 16.
  e.Keys({key::Tab()}).Typed("\"").Run();
  EXPECT_ROWS(Lines({"Eingabe:         \""}), Rows(*e.m));  // 8 blanks from column 10
  Edit quoted;
  // The opening quote takes index 0, so the tab fills indexes 1 to 7 with seven blanks. The quotes
  // also keep the field split from dropping these leading blanks.
  quoted.Typed("\"").Keys({key::Tab()}).Typed("x\"").Keys({key::Enter()}).Run();
  EXPECT_EQ(quoted.answer, "       x");
}

TEST(LineEditor, AnAnswerRunsOntoTheNextRowAndEnterEndsItWhereTheCursorIs) {
  Edit e;
  // The prompt's 9 characters and 71 letters fill the 80 columns, which puts "bcde" on row 2. Home
  // then takes the cursor back to row 1 before Enter.
  e.Typed(Repeat('a', 71) + "bcde").Keys({key::Home(), key::Enter()});
  // Run is not used because the text printed after the question must belong to the same session.
  e.outcome = RunBody(*e.m, [&e](Runtime& rt) {
    rt.console.ClearScreen();
    Text target;
    Text* targets[] = {&target};
    rt.input.PromptedInput("Eingabe: "_t, false, false, targets, 1);
    e.answer.assign(reinterpret_cast<const char*>(target.data()), target.size());
    // Four letters, just enough to cover "bcde" completely.
    rt.console.PrintLine("next"_t);
  });
  EXPECT_EQ(e.answer, Repeat('a', 71) + "bcde");
  // The line end went out from row 1, so "next" lands on the answer's row 2.
  EXPECT_ROWS(Lines({"Eingabe: " + Repeat('a', 71), "next"}), Rows(*e.m));
}

TEST(LineEditor, AnAnswerOnTheLastRowScrollsTheTextArea) {
  Edit e;
  // Index 23 is row 24, the last row of the text area. The body below leaves out ClearScreen, so
  // the question starts from this position.
  e.m->SetCursor(23, 0);
  e.Typed(Repeat('z', 75));
  e.outcome = RunBody(*e.m, [](Runtime& rt) {
    Text target;
    Text* targets[] = {&target};
    rt.input.PromptedInput("Eingabe: "_t, false, false, targets, 1);
  });
  EXPECT_TRUE(e.outcome.starved);
  // 71 of the 75 letters fit beside the prompt. The wrap scrolls once, moving the prompt to row 23
  // and leaving "zzzz" on row 24; row 25 takes no part.
  EXPECT_ROWS(std::string(22, '\n') + Lines({"Eingabe: " + Repeat('z', 71), "zzzz"}), Rows(*e.m));
  EXPECT_EQ(e.m->pc().hardwareRow(), 23);
  EXPECT_EQ(e.m->pc().hardwareColumn(), 4);
}

TEST(LineEditor, CtrlTShowsTheKeyLineThroughLaterQuestionsUntilTheNext) {
  Edit e;
  // The first question ends with the key line on, and the second must leave it there. Two text
  // rows, 22 empty ones and the key line make up the 25 rows.
  e.Keys({key::Ctrl('T'), key::Enter()}).Typed("x").Run(2);
  EXPECT_TRUE(e.outcome.starved);
  EXPECT_ROWS(
      Lines({"Eingabe:", "Eingabe: x"}) + std::string(22, '\n') +
          Lines({"1       2       3       4       5       6       7       8       9       10"}),
      Rows(*e.m));

  Edit twice;
  // The second Ctrl+T falls in the second question, so the switch is remembered from one question
  // to the next.
  twice.Keys({key::Ctrl('T'), key::Enter(), key::Ctrl('T')}).Run(2);
  EXPECT_EQ(twice.Row(25), "");
}

TEST(LineEditor, CtrlNumLockPausesUntilAKeyThatIsDropped) {
  Edit e;
  // Shift and Ins do not end the pause. The b does and is thrown away, so only a and c reach the
  // line.
  e.Typed("a").Keys({key::CtrlNumLock(), key::Shift(), key::Ins()}).Typed("bc");
  e.Keys({key::Enter()}).Run();
  EXPECT_EQ(e.outcome.status, 0);
  EXPECT_EQ(e.answer, "ac");
}

TEST(LineEditor, CtrlPrtScSwitchesPrinterEchoOfTheAcceptedLine) {
  Edit e;
  e.Keys({key::CtrlPrtSc()}).Typed("x").Keys({key::Enter()}).Run();
  EXPECT_EQ(e.answer, "x");
  // The printer gets the finished line with its line end, and not the prompt.
  EXPECT_EQ(e.m->printerOutput(), "x\r\n");
  EXPECT_EQ(e.m->bells(), 1);
}

TEST(LineEditor, RefusedLinesAreAskedForAgainAndNothingIsStored) {
  // None of these lines gives exactly one field: a comma outside quotes starts another field, even
  // an empty one, and text behind a closing quote is an error.
  for (const char* line : {"1,2", "1,", "\"1\" x", ",", "\"a\"b"}) {
    SCOPED_TRACE(line);
    Edit e;
    // Run asks once, so the repeated prompt comes from within the same PromptedInput call, which
    // returns only after "ok".
    e.Typed(line).Keys({key::Enter()}).Typed("ok").Keys({key::Enter()}).Run();
    EXPECT_EQ(e.answer, "ok");
    EXPECT_ROWS(
        Lines({std::string("Eingabe: ") + line, "", "Korrigieren Sie die Eingabe", "Eingabe: ok"}),
        Rows(*e.m));
  }
}

TEST(LineEditor, CtrlCTakesTheCursorToTheEndAndStoresNothing) {
  Edit e;
  // Home puts the cursor on the a, so a report written at that point would overwrite "abc". The
  // last Enter answers the key prompt, not the question.
  e.Typed("abc").Keys({key::Home(), key::Ctrl('C'), key::Enter()}).Run();
  EXPECT_EQ(e.outcome.status, 0);
  EXPECT_EQ(e.answer, "<not stored>");
  EXPECT_ROWS(Lines({"Eingabe: abc*Unterbrochen*", kKeyPrompt}), Rows(*e.m));
}

// Blanks, tabs and line feeds around a field are dropped, but those inside quotes are kept. The
// closing quote may be missing at the end of the line. A quote that does not open the field is
// ordinary text, so x"y" stays as it is.
TEST(SplitFields, TakesQuotesBlanksAndCommas) {
  struct Case {
    std::string line;
    bool ok;
    std::string field;
  } cases[] = {
      {"1", true, "1"},     {" 1", true, "1"},      {"1 ", true, "1"},
      {"  1  ", true, "1"}, {"\"1\"", true, "1"},   {"\" 1\"", true, " 1"},
      {"\"1", true, "1"},   {"", true, ""},         {"   ", true, ""},
      {"a b", true, "a b"}, {"1;2", true, "1;2"},   {"\"1,2\"", true, "1,2"},
      {"\t1\n", true, "1"}, {"\"1\"  ", true, "1"}, {"1,2", false, ""},
      {"1,", false, ""},    {"\"1\" x", false, ""}, {"x\"y\"", true, "x\"y\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.line));
    Text field;
    bool ok = SplitFields(TextRef{c.line.data(), static_cast<uint16_t>(c.line.size())}, &field, 1);
    EXPECT_EQ(ok, c.ok);
    // After a refusal the content of the field is left open, so it is not compared.
    if (ok) {
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(field.data()), field.size()), c.field);
    }
  }
}

// The edits on their own: the text and cursor they leave, and the first
// index that the screen must redraw (the text's size when only the cursor
// moved).
TEST(LineEditor, EachEditReturnsTheFirstIndexToRedraw) {
  struct Case {
    const char* what;
    std::string text;
    uint16_t index;
    // A member pointer lets one loop run every edit that takes no arguments; Type needs arguments
    // and has its own test.
    uint16_t (LineEditor::*edit)();
    std::string after;
    uint16_t indexAfter;
    uint16_t redrawFrom;
  };
  const std::string full(255, 'x');
  // kUnchanged means there was nothing to do and kFull means there was no room. A plain cursor
  // move returns the size instead: "word left" goes from 6 to 4 and returns 7. Backspace at index
  // 0 deletes the character under the cursor, so "abc" becomes "bc". Right at the end appends a
  // blank, which must be drawn, so it returns the old size 2.
  const Case cases[] = {
      {"backspace", "abc", 3, &LineEditor::Backspace, "ab", 2, 2},
      {"backspace at 0", "abc", 0, &LineEditor::Backspace, "bc", 0, 0},
      {"backspace on nothing", "", 0, &LineEditor::Backspace, "", 0, LineEditor::kUnchanged},
      {"delete inside", "abc", 1, &LineEditor::DeleteUnderCursor, "ac", 1, 1},
      {"delete at the end", "abc", 3, &LineEditor::DeleteUnderCursor, "abc", 3,
       LineEditor::kUnchanged},
      {"erase to the end", "abcd", 1, &LineEditor::EraseToEnd, "a", 1, 1},
      {"erase the line", "abcd", 2, &LineEditor::EraseLine, "", 0, 0},
      {"word left", "foo bar", 6, &LineEditor::WordLeft, "foo bar", 4, 7},
      {"right inside", "ab", 0, &LineEditor::Right, "ab", 1, 2},
      {"right at the end", "ab", 2, &LineEditor::Right, "ab ", 3, 2},
      {"right at the end of a full line", full, 255, &LineEditor::Right, full, 255,
       LineEditor::kFull},
      {"tab", "abcde", 5, &LineEditor::Tab, "abcde   ", 8, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LineEditor ed;
    ed.text.Assign(TextRef{c.text.data(), static_cast<uint16_t>(c.text.size())});
    ed.index = c.index;
    // The edit runs inside this check, so the text and index compared below are those it leaves
    // behind.
    EXPECT_EQ((ed.*c.edit)(), c.redrawFrom);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ed.text.data()), ed.text.size()), c.after);
    EXPECT_EQ(ed.index, c.indexAfter);
  }
}

TEST(LineEditor, AUnitThatDoesNotFitChangesNothing) {
  LineEditor ed;
  // The temporary string lives until the end of this statement, so its pointer is valid while
  // Assign runs.
  ed.text.Assign(TextRef{std::string(250, 'x').data(), 250});
  ed.index = 3;
  const uint8_t six[] = {'1', '2', '3', '4', '5', '6'};
  // Inserting would need 250 + 6 = 256 characters, one too many, and not even the first five are
  // taken.
  EXPECT_EQ(ed.Type(six, 6, true), LineEditor::kFull);
  EXPECT_EQ(ed.text.size(), 250);
  EXPECT_EQ(ed.index, 3);
  // Overwriting replaces indexes 3 to 8 without growing the text. The result 3 is where the redraw
  // starts, and the cursor ends at 3 + 6 = 9.
  EXPECT_EQ(ed.Type(six, 6, false), 3);  // over the text it fits
  EXPECT_EQ(ed.text.size(), 250);
  EXPECT_EQ(ed.text[3], '1');
  EXPECT_EQ(ed.index, 9);
}

TEST(SplitFields, FillsOneFieldPerTarget) {
  Text fields[2];
  // An assertion, because the comparisons below make sense only if both fields were filled.
  ASSERT_TRUE(SplitFields(" a , \"b,c\" "_t, fields, 2));
  EXPECT_EQ(CompareText(fields[0], "a"_t), Order::Equal);
  EXPECT_EQ(CompareText(fields[1], "b,c"_t), Order::Equal);
  // The number of fields must match exactly: one is too few for two targets, and three are too
  // many.
  EXPECT_FALSE(SplitFields("a"_t, fields, 2));
  EXPECT_FALSE(SplitFields("a,b,c"_t, fields, 2));
}

// The same bytes can mean different things depending on the third member of Key, which marks a
// byte read from a file, and on the second argument. Character and scan code both 0 is a break
// from the keyboard but is ignored from a file. 0xE0 with scan code 0 is ignored or typed
// according to the second argument alone.
TEST(TranslateKey, EnhancedCursorBlockKeysActLikeTheirTwins) {
  EXPECT_EQ(TranslateKey(Key{0xE0, 0x47, false}, true), EditCommand::Home);
  EXPECT_EQ(TranslateKey(Key{0x00, 0x47, false}, true), EditCommand::Home);
  EXPECT_EQ(TranslateKey(Key{0xE0, 0x00, false}, true), EditCommand::Ignore);
  EXPECT_EQ(TranslateKey(Key{0xE0, 0x00, false}, false), EditCommand::Type);  // alpha, typed
  EXPECT_EQ(TranslateKey(Key{0x00, 0x00, false}, true), EditCommand::Interrupt);
  EXPECT_EQ(TranslateKey(Key{0x00, 0x00, true}, true),
            EditCommand::Ignore);  // a NUL byte in a file
  EXPECT_EQ(TranslateKey(Key{0x0A, 0x00, true}, true), EditCommand::NoAction);
  EXPECT_EQ(TranslateKey(Key{0x00, 0x01, false}, true), EditCommand::Ignore);
}

}  // namespace
}  // namespace zn::test
