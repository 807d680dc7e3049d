// The parts every hosted machine shares that need no machine: code page
// 437, the conversion of redirected streams, the screen's fit and the
// changed cells, the key queue, names from outside shown as text, the
// command line's answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "platform/hosted/cp437.h"
#include "platform/hosted/dos_copy.h"
#include "platform/hosted/escaped_text.h"
#include "platform/hosted/file_notes.h"
#include "platform/hosted/options.h"
#include "platform/hosted/screen_fit.h"
#include "platform/hosted/shown_cells.h"
#include "platform/hosted/streams.h"
#include "platform/pc/key_queue.h"
#include "platform/pc/keys.h"
#include "platform/pc/pc_model.h"

namespace zn::test {
namespace {

// What the program reads from a stream that arrives in these chunks,
// `count` bytes a read.
std::string ReadAll(const std::vector<std::string>& chunks, uint16_t count) {
  size_t next = 0;
  hosted::InputConversion input([&](uint8_t* buffer, size_t size) -> size_t {
    if (next == chunks.size()) return 0;
    const std::string& chunk = chunks[next++];
    EXPECT_LE(chunk.size(), size);
    chunk.copy(reinterpret_cast<char*>(buffer), chunk.size());
    return chunk.size();
  });
  std::string read;
  uint8_t buffer[64];
  for (;;) {
    uint16_t n = input.Read(buffer, count);
    read.append(reinterpret_cast<const char*>(buffer), n);
    if (n < count) break;
  }
  EXPECT_EQ(input.Read(buffer, count), 0);  // the end stays the end
  return read;
}

TEST(InputConversion, LineEndsAreEnterAndUtf8BecomesCodePage437) {
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
    std::string read;
  };
  const Case kCases[] = {
      {"CR", {"1\r2\r"}, "1\r2\r"},
      {"CR LF", {"1\r\n2\r\n"}, "1\r2\r"},
      {"LF", {"1\n2\n"}, "1\r2\r"},
      {"LF CR is two", {"\n\r"}, "\r\r"},
      {"CR LF split between reads", {"1\r", "\n2"}, "1\r2"},
      {"two CRs, one LF", {"\r\r\n"}, "\r\r"},
      {"umlauts", {"\xC3\xA4\xC3\x9F"}, "\x84\xE1"},
      {"a box line", {"\xE2\x94\x80"}, "\xC4"},
      {"a sequence split between reads", {"\xC3", "\xA4!"}, "\x84!"},
      {"a character code page 437 lacks", {"\xE2\x82\xAC"}, "\xE2\x82\xAC"},
      {"a lead that the next byte cuts short",
       {"\xC3"
        "A"},
       "\xC3"
       "A"},
      {"a lead cut short by a line end", {"\xE2\x94\n"}, "\xE2\x94\r"},
      {"a sequence cut short by the end", {"x\xE2\x94"}, "x\xE2\x94"},
      {"nothing", {}, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReadAll(c.chunks, 64), c.read);
    EXPECT_EQ(ReadAll(c.chunks, 1), c.read);  // byte by byte, the same
  }
}

TEST(OutputConversion, CodePage437BecomesUtf8AndControlCodesStay) {
  hosted::OutputConversion output;
  const uint8_t bytes[] = {'G', 0x81, 'r', 0xE1, 0xC4, '\r', '\n', 0x07};
  output.Write(bytes, sizeof bytes);
  EXPECT_EQ(output.text(), "G\xC3\xBCr\xC3\x9F\xE2\x94\x80\r\n\x07");
  EXPECT_FALSE(output.full());
  std::vector<uint8_t> many(hosted::OutputConversion::kFull, 'x');
  output.Write(many.data(), many.size());
  EXPECT_TRUE(output.full());
  output.Clear();
  EXPECT_TRUE(output.empty());
}

TEST(Cp437, GlyphsAndUtf8GoBothWays) {
  for (int b = 0x80; b <= 0xFF; ++b) {
    SCOPED_TRACE(testing::Message() << "byte 0x" << std::hex << b);
    EXPECT_EQ(hosted::Cp437Of(hosted::GlyphOf(static_cast<uint8_t>(b))), b);
  }
  EXPECT_EQ(hosted::GlyphOf(0xB3), U'\u2502');
  EXPECT_EQ(hosted::GlyphOf(0x01), U'\u263A');
  EXPECT_EQ(hosted::GlyphOf(0x7F), U'\u2302');
  std::string text;
  for (uint8_t b : {0x0D, 0x0A, 0x84, 0xE1, 0x41}) hosted::AppendText(text, b);
  EXPECT_EQ(text,
            "\r\n\xc3\xa4\xc3\x9f"
            "A");  // line ends stay themselves
}

TEST(Utf8, EveryCodePointIsWrittenInItsShortestFormAndReadBack) {
  struct Case {
    char32_t code;
    const char* bytes;
  } cases[] = {
      {0x41, "A"},
      {0x7F, "\x7f"},
      {0x80, "\xc2\x80"},
      {0x7FF, "\xdf\xbf"},
      {0x800, "\xe0\xa0\x80"},
      {0x2302, "\xe2\x8c\x82"},
      {0xFFFF, "\xef\xbf\xbf"},
      {0x10000, "\xf0\x90\x80\x80"},  // beyond the 16 bits of a Joliet unit
      {0x1F600, "\xf0\x9f\x98\x80"},  // a Joliet surrogate pair's character
      {0x10FFFF, "\xf4\x8f\xbf\xbf"},
      {0xD800, "\xef\xbf\xbd"},    // a surrogate: no UTF-8 holds it
      {0x110000, "\xef\xbf\xbd"},  // beyond Unicode
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "U+" << std::hex << static_cast<uint32_t>(c.code));
    std::string text;
    utf8::Append(text, c.code);
    EXPECT_EQ(text, c.bytes);
    const uint8_t* b = reinterpret_cast<const uint8_t*>(text.data());
    ASSERT_EQ(utf8::LengthOf(b[0]), static_cast<int>(text.size()));
    bool representable = c.code < 0xD800 || (c.code > 0xDFFF && c.code <= 0x10FFFF);
    EXPECT_EQ(utf8::Decode(b, static_cast<int>(text.size())),
              representable ? static_cast<long>(c.code) : 0xFFFD);
    // Read a byte at a time, the same character.
    utf8::Reader reader;
    char32_t read = 0;
    for (size_t i = 0; i + 1 < text.size(); ++i)
      EXPECT_EQ(reader.Take(b[i], read), utf8::Reader::Step::Partial);
    EXPECT_EQ(reader.Take(b[text.size() - 1], read), utf8::Reader::Step::Character);
    EXPECT_EQ(static_cast<long>(read), utf8::Decode(b, static_cast<int>(text.size())));
  }
  // What is no shortest form is not read: overlong forms, surrogates, beyond U+10FFFF.
  for (const char* bad : {"\xc0\x80", "\xe0\x80\x80", "\xed\xa0\x80", "\xf4\x90\x80\x80"}) {
    SCOPED_TRACE(testing::PrintToString(bad));
    const uint8_t* b = reinterpret_cast<const uint8_t*>(bad);
    int n = static_cast<int>(std::string(bad).size());
    EXPECT_EQ(utf8::Decode(b, n), -1);
    utf8::Reader reader;
    char32_t read = 0;
    utf8::Reader::Step step = reader.Take(b[0], read);
    if (step == utf8::Reader::Step::Partial) step = reader.Take(b[1], read);
    EXPECT_EQ(step, utf8::Reader::Step::Invalid);
  }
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
    SCOPED_TRACE(testing::Message() << "a terminal of " << c.terminalColumns << " columns and "
                                    << c.terminalRows << " rows");
    int rows = 0, columns = 0;
    EXPECT_EQ(hosted::ChooseScreen(c.terminalRows, c.terminalColumns, rows, columns), c.ok);
    if (c.ok) {
      EXPECT_EQ(rows, c.rows);
      EXPECT_EQ(columns, c.columns);
    }
  }
}

TEST(KeyQueue, NoKeyOfAPasteIsLost) {
  pc::PcModel pc;
  pc::KeyQueue queue;
  std::vector<uint16_t> pasted, taken;
  for (int i = 0; i < 300; ++i) {
    pc::PcKey k = pc::key::Char(static_cast<uint8_t>('a' + i % 26));
    pasted.push_back(k.word);
    queue.Add(k);
  }
  int presses = 0;
  pc.SetKeyboardHook(
      [](void* context, uint8_t byte, uint8_t) {
        if (byte < 0x80) ++*static_cast<int*>(context);
        return true;
      },
      &presses);
  queue.FeedInto(pc);
  EXPECT_EQ(pc.BufferedKeys(), 15);
  EXPECT_EQ(presses, 15);  // the hook sees a key when it enters the buffer
  EXPECT_FALSE(queue.Ready(pc));
  while (pc.KeyWaiting(true)) {
    taken.push_back(pc.TakeKey(true));
    queue.FeedInto(pc);
  }
  EXPECT_EQ(taken, pasted);
  EXPECT_TRUE(queue.empty());
  EXPECT_EQ(presses, 300);
}

TEST(TerminalView, KeepsTheCursorInViewAndMovesAsLittleAsItMust) {
  struct Case {
    int length, view, cursor, start, expected;
  } cases[] = {
      {25, 25, 24, 0, 0},  {25, 30, 10, 7, 0},   // it all fits: from the top
      {25, 6, 3, 0, 0},    {25, 6, 9, 0, 4},     // the cursor's row is the last one shown
      {25, 6, 9, 4, 4},    {25, 6, 10, 4, 5},    // typing on: one row further
      {25, 6, 2, 4, 2},    {25, 6, 24, 0, 19},   // back up; down to the bottom
      {25, 6, 20, 22, 19}, {80, 50, 72, 0, 23},  // a start past the end; columns alike
      {25, 1, 9, 0, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "length " << c.length << ", view " << c.view << ", cursor "
                                    << c.cursor << ", start " << c.start);
    EXPECT_EQ(hosted::ViewStart(c.length, c.view, c.cursor, c.start), c.expected);
  }
}

TEST(ShownCells, OnlyTheChangedRunOfEachRowIsSent) {
  // A view into a grid wider than the window: 6 of 10 columns, 3 rows.
  std::vector<uint16_t> grid(10 * 3, 0x0720);
  hosted::CellView view{grid.data(), 3, 6, 10};
  hosted::ShownCells shown;
  std::vector<hosted::CellRun> runs;
  shown.Update(view, runs);
  ASSERT_EQ(runs.size(), 3u);  // everything, row by row
  for (int r = 0; r < 3; ++r) {
    EXPECT_EQ(runs[r].row, r);
    EXPECT_EQ(runs[r].column, 0);
    EXPECT_EQ(runs[r].count, 6);
  }
  runs.clear();
  shown.Update(view, runs);
  EXPECT_TRUE(runs.empty());

  grid[1 * 10 + 1] = 0x1E41;
  grid[1 * 10 + 4] = 0x0742;
  grid[2 * 10 + 8] = 0x0743;  // outside the view
  shown.Update(view, runs);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].row, 1);
  EXPECT_EQ(runs[0].column, 1);
  EXPECT_EQ(runs[0].count, 4);

  // A view of another size, or one after Forget, sends everything again.
  runs.clear();
  view.columns = 5;
  shown.Update(view, runs);
  EXPECT_EQ(runs.size(), 3u);
  runs.clear();
  shown.Forget();
  shown.Update(view, runs);
  EXPECT_EQ(runs.size(), 3u);
}

// The restore's command as the hosted machines take it: one source with its
// drive, /Y in any case; anything else goes to the system's interpreter.
TEST(CopyCommand, OnlyTheCopyOfOneFileFromADriveIsTaken) {
  const struct Case {
    const char* text;
    const char* source;  // nullptr: not the built-in copy
    bool overwrite;
  } cases[] = {
      {"copy d:\\install\\local.mix /Y", "d:\\install\\local.mix", true},
      {"COPY F:\\INSTALL\\LOCAL.MIX /y", "F:\\INSTALL\\LOCAL.MIX", true},
      {"copy  c:\\install\\local.mix", "c:\\install\\local.mix", false},
      {"copy d:\\install\\local.mix c:\\game /Y", nullptr, false},  // a destination
      {"copy d:\\install\\local.mix /V", nullptr, false},           // a switch it has not
      {"copy install\\local.mix /Y", nullptr, false},               // no drive
      {"copy /Y", nullptr, false},
      {"xcopy d:\\install\\local.mix /Y", nullptr, false},
      {"dir d:\\", nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::optional<hosted::CopyCommand> command = hosted::ParseCopyCommand(c.text);
    ASSERT_EQ(command.has_value(), c.source != nullptr);
    if (!command) continue;
    EXPECT_EQ(command->source, c.source);
    EXPECT_EQ(command->overwrite, c.overwrite);
  }
}

TEST(CopyCommand, TheReportCountsTheFileAndNamesTheReason) {
  const std::string source = "d:\\install\\local.mix";
  EXPECT_EQ(hosted::CopyReport(hosted::CopyFailure::None, source),
            "        1 Datei(en) kopiert\r\n");
  EXPECT_EQ(hosted::CopyReport(hosted::CopyFailure::NotFound, source),
            "Datei nicht gefunden - d:\\install\\local.mix\r\n        0 Datei(en) kopiert\r\n");
  EXPECT_EQ(hosted::CopyReport(hosted::CopyFailure::DiskFull, source),
            "Zu wenig Speicherplatz - local.mix\r\n        0 Datei(en) kopiert\r\n");
}

TEST(EscapedText, ControlBytesAndWhatIsNoUtf8BecomeHexAndTheRestStands) {
  struct Case {
    std::string text, shown;
  };
  const Case cases[] = {
      {"zn.cue", "zn.cue"},
      {"Spiele/Zn S\xC3\xBC"
       "d.cue",
       "Spiele/Zn S\xC3\xBC"
       "d.cue"},  // UTF-8 stands
      // A backslash is a character of a name here: the four characters
      // \x1b read apart from an ESC byte.
      {"lit\\x1b.iso", "lit\\\\x1b.iso"},
      {"lit\x1b.iso", "lit\\x1b.iso"},
      {"my\\zn.iso", "my\\\\zn.iso"},
      {"zn\x1B]0;PWNED\x07\x1B[2J.bin", "zn\\x1b]0;PWNED\\x07\\x1b[2J.bin"},
      {std::string("a\0b\nc\x7F", 6), "a\\x00b\\x0ac\\x7f"},
      {"\xC2\x9B"
       "2J \xC2\xA0",
       "\\xc2\\x9b"
       "2J \xC2\xA0"},  // a C1 control; NBSP stands
      {"S\xFC"
       "d",
       "S\\xfc"
       "d"},                                                    // Windows-1252
      {"\xC0\xAF \xE0\x80\xAF", "\\xc0\\xaf \\xe0\\x80\\xaf"},  // overlong forms
      {"\xED\xA0\x80", "\\xed\\xa0\\x80"},                      // a surrogate
      {"\xF4\x90\x80\x80 \xF0\x9F\x98\x80", "\\xf4\\x90\\x80\\x80 \xF0\x9F\x98\x80"},
      {"\xE2\x82", "\\xe2\\x82"},  // cut short
      {"\x80", "\\x80"},           // a lone continuation byte
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(hosted::EscapedText(c.text), c.shown);
  }
  const std::string_view western =
                             "Zn S\xFC"
                             "d",
                         utf8 =
                             "Zn S\xC3\xBC"
                             "d";
  EXPECT_TRUE(utf8::IsWellFormed(utf8.data(), utf8.size()));
  EXPECT_FALSE(utf8::IsWellFormed(western.data(), western.size()));
}


// The reasons beside the commonest run-time errors, as plain English lines.
TEST(FileNotes, TheCommonestErrorsHaveTheirReasons) {
  struct Case {
    FileNote note;
    std::string shown, systemText, line;
  } cases[] = {
      {FileNote::NotFound, "local.mix", "/home/ann/games",
       "znpatch: there is no local.mix in /home/ann/games: start znpatch in the game's folder, "
       "the one that holds local.mix"},
      {FileNote::TooShort, "local.mix", "1234",
       "znpatch: local.mix has 1,234 bytes, shorter than the game's local.mix, which has at "
       "least 66,832 bytes: it is not the game's file"},
      {FileNote::TooShort, "LOCAL.MIX", "0",
       "znpatch: LOCAL.MIX has 0 bytes, shorter than the game's local.mix, which has at least "
       "66,832 bytes: it is not the game's file"},
      {FileNote::MayNotWrite, "local.mix", "it lies on a read-only file system",
       "znpatch: local.mix may not be written: it lies on a read-only file system"},
      {FileNote::UnlistedDrive, "C", "",
       "znpatch: \"C\" is none of the drive letters c, d, e and f, each answered alone and in "
       "lower case"},
      {FileNote::UnlistedDrive, "", "",
       "znpatch: an empty answer is none of the drive letters c, d, e and f, each answered alone "
       "and in lower case"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(hosted::FileNoteLine(c.note, c.shown, 0, c.systemText), c.line);
  }
}

TEST(FileNotes, TheStatusIsTwoLines) {
  PatchState state;
  state.data = DataState::Read;
  state.rowsHeld = 2;
  state.backup = BackupState::Matches;
  EXPECT_EQ(hosted::StatusText(state, 6),
            "local.mix: partly patched: 2 of 6 texts\nlocal.bak: the file before the patch\n");
  state.backupRowsHeld = 1;  // kept from a file patched in part
  EXPECT_EQ(hosted::StatusText(state, 6),
            "local.mix: partly patched: 2 of 6 texts\nlocal.bak: the file before the patch, "
            "which holds 1 of 6 texts itself\n");
  state.backupRowsHeld = 0;
  state.rowsHeld = 6;
  state.backup = BackupState::Other;
  EXPECT_EQ(hosted::StatusText(state, 6), "local.mix: patched\nlocal.bak: not this file's\n");
  state.data = DataState::Missing;
  state.backup = BackupState::None;
  EXPECT_EQ(hosted::StatusText(state, 6), "local.mix: none\nlocal.bak: none\n");
}

// The command line's answers as each system has them: on Windows "/?" asks
// for the help too, and every line of an answer ends in CR LF; on POSIX "/?"
// is an argument like any other, and lines end in LF.
TEST(Options, EachSystemAnswersInItsOwnWays) {
  using hosted::HostSystem;
  // Lines that end in LF alone, and the lines of a text.
  auto loneLineFeeds = [](const std::string& text) {
    int n = 0;
    for (size_t i = 0; i < text.size(); ++i)
      n += text[i] == '\n' && (i == 0 || text[i - 1] != '\r');
    return n;
  };
  auto lines = [](const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  };
  struct Case {
    HostSystem system;
    std::vector<std::string> args;
    int status;
    bool help;  // standard output has the usage text
  } cases[] = {
      {HostSystem::Windows, {"/?"}, 0, true},       {HostSystem::Windows, {"--help"}, 0, true},
      {HostSystem::Windows, {"-h"}, 0, true},       {HostSystem::Windows, {"--version"}, 0, false},
      {HostSystem::Windows, {"/x"}, 2, false},      {HostSystem::Windows, {"--cd"}, 2, false},
      {HostSystem::Posix, {"/?"}, 2, false},        {HostSystem::Posix, {"--help"}, 0, true},
      {HostSystem::Posix, {"--version"}, 0, false}, {HostSystem::Posix, {"--cd"}, 2, false},
  };
  for (const Case& c : cases) {
    bool windows = c.system == HostSystem::Windows;
    SCOPED_TRACE((windows ? "Windows " : "POSIX ") + c.args[0]);
    hosted::ParsedOptions parsed = hosted::ParseOptions(c.args, c.system, "1.2.3");
    EXPECT_FALSE(parsed.run);
    EXPECT_EQ(parsed.status, c.status);
    EXPECT_EQ(parsed.out == hosted::UsageText(c.system), c.help);
    EXPECT_EQ(parsed.out.empty(), c.status != 0);
    for (const std::string* text : {&parsed.out, &parsed.err}) {
      EXPECT_EQ(loneLineFeeds(*text), windows ? 0 : lines(*text)) << *text;
    }
  }
  EXPECT_GT(lines(hosted::UsageText(HostSystem::Windows)), 20);
  // The usage fits a console of 80 columns and 25 rows with the prompt
  // below it: at most 24 lines of at most 79 characters.
  for (HostSystem system : {HostSystem::Posix, HostSystem::Windows}) {
    SCOPED_TRACE(system == HostSystem::Windows ? "Windows" : "POSIX");
    const std::string text = hosted::UsageText(system);
    EXPECT_LE(lines(text), 24) << text;
    size_t widest = 0;
    for (size_t start = 0, end; start < text.size(); start = end + 1) {
      end = text.find('\n', start);
      size_t width = end - start - (end > start && text[end - 1] == '\r' ? 1 : 0);
      widest = std::max(widest, width);
    }
    EXPECT_LE(widest, 79u) << text;
  }
  // The help names the way Windows users ask for it, and only there.
  EXPECT_NE(hosted::UsageText(HostSystem::Windows).find(" /?"), std::string::npos);
  EXPECT_EQ(hosted::UsageText(HostSystem::Posix).find("/?"), std::string::npos);
  EXPECT_EQ(hosted::ParseOptions({"/?"}, HostSystem::Posix, "1").err.substr(0, 33),
            "znpatch: unexpected argument '/?'");
  hosted::ParsedOptions unknown = hosted::ParseOptions({"/x"}, HostSystem::Windows, "1");
  EXPECT_EQ(unknown.err,
            "znpatch: unexpected argument '/x'\r\n" + hosted::UsageText(HostSystem::Windows));
  EXPECT_EQ(hosted::ParseOptions({"--version"}, HostSystem::Windows, "1.2.3").out,
            "znpatch 1.2.3\r\n");
  EXPECT_TRUE(hosted::ParseOptions({"--cd", "/?"}, HostSystem::Windows, "1").run);
}

}  // namespace
}  // namespace zn::test
