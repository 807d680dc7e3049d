// The terminal's keys as PC keys: every key string that this machine's
// terminfo lists for the editing keys, the F-keys and the keypad of seven
// terminals, xterm's modifier forms, Esc as Alt, reports, mouse data,
// strings, pastes and malformed UTF-8. Every case is fed whole and byte by
// byte, and both must give the same keys. And what the terminal is sent
// besides the screen: the cursor's place, written whole through signals.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/pc/pc_model.h"
#include "platform/posix/key_decoder.h"
#include "platform/posix/terminal.h"
#include "runtime/key_codes.h"
// After the others: its capability names are macros.
#include <curses.h>
#include <term.h>

namespace zn::test {
namespace {

constexpr uint16_t kNoKey = 0xFFFF;

std::vector<uint16_t> WordsOf(const std::vector<pc::PcKey>& keys) {
  std::vector<uint16_t> words;
  for (const pc::PcKey& k : keys) words.push_back(k.word);
  return words;
}

// The words of the keys in `bytes`, fed whole; fed byte by byte they must
// be the same (checked here, with `what` naming the case).
std::vector<uint16_t> Decode(const std::string& bytes, const char* terminal,
                             const std::string& what, bool* same = nullptr) {
  std::vector<uint16_t> whole = WordsOf(posix::DecodeKeys(bytes, terminal));
  posix::KeyDecoder decoder(terminal);
  std::vector<pc::PcKey> keys;
  for (char c : bytes) {
    uint8_t b = static_cast<uint8_t>(c);
    decoder.Feed(&b, 1, keys);
  }
  decoder.Timeout(keys);
  EXPECT_FALSE(decoder.pending()) << what;
  EXPECT_EQ(WordsOf(keys), whole) << what << ": byte by byte";
  if (same) *same = WordsOf(keys) == whole && !decoder.pending();
  return whole;
}

std::vector<uint16_t> Expected(uint16_t word) {
  return word == kNoKey ? std::vector<uint16_t>{} : std::vector<uint16_t>{word};
}

// --- What the PC's enhanced keyboard gives, written out here on its own ---

enum Mod { kShift = 1, kAlt = 2, kCtrl = 4 };

struct PcWords {
  uint16_t plain, ctrl, alt;  // Shift changes nothing on these keys
};
const std::map<std::string, PcWords> kEditing = {
    {"Up", {0x48E0, 0x8DE0, 0x9800}},   {"Down", {0x50E0, 0x91E0, 0xA000}},
    {"Left", {0x4BE0, 0x73E0, 0x9B00}}, {"Right", {0x4DE0, 0x74E0, 0x9D00}},
    {"Home", {0x47E0, 0x77E0, 0x9700}}, {"End", {0x4FE0, 0x75E0, 0x9F00}},
    {"Ins", {0x52E0, 0x92E0, 0xA200}},  {"Del", {0x53E0, 0x93E0, 0xA300}},
    {"PgUp", {0x49E0, 0x84E0, 0x9900}}, {"PgDn", {0x51E0, 0x76E0, 0xA100}},
};

uint16_t EditingWord(const std::string& key, int mods) {
  const PcWords& w = kEditing.at(key);
  if (key == "Del" && (mods & kAlt) && (mods & kCtrl)) return kNoKey;  // the PC restarts
  if (mods & kAlt) return w.alt;
  if (mods & kCtrl) return w.ctrl;
  return w.plain;
}

uint16_t FunctionWord(int n, int mods) {
  static const uint8_t kLow[4] = {0x3B, 0x54, 0x5E, 0x68};  // plain, Shift, Ctrl, Alt
  static const uint8_t kHigh[4] = {0x85, 0x87, 0x89, 0x8B};
  int column = (mods & kAlt) ? 3 : (mods & kCtrl) ? 2 : (mods & kShift) ? 1 : 0;
  int code = n <= 10 ? kLow[column] + n - 1 : kHigh[column] + n - 11;
  return static_cast<uint16_t>(code << 8);
}

// A key a capability names: an editing key, F1-F12, Shift+Tab, Backspace
// or a keypad key, with modifier bits.
struct Named {
  std::string key;
  int function = 0;
  int mods = 0;
};

// How a terminal numbers F-keys beyond F12: xterm's twelve per modifier
// (kf13 Shift+F1, kf25 Ctrl+F1, kf37 Ctrl+Shift+F1, kf49 Alt+F1, kf61
// Alt+Shift+F1), or the VT220's F11 to F20 that rxvt, the Linux console and
// PuTTY send for F11, F12 and Shift+F3 to Shift+F10.
bool CountsTwelvePerModifier(const std::string& terminal) {
  return terminal == "xterm-256color" || terminal == "tmux-256color";
}

bool NameOf(const std::string& terminal, const std::string& cap, Named& named) {
  static const std::map<std::string, std::string> kPlain = {
      {"kcuu1", "Up"},   {"kcud1", "Down"}, {"kcub1", "Left"}, {"kcuf1", "Right"},
      {"khome", "Home"}, {"kend", "End"},   {"kich1", "Ins"},  {"kdch1", "Del"},
      {"kpp", "PgUp"},   {"knp", "PgDn"},   {"kfnd", "Home"},  {"kslt", "End"},
  };
  static const std::map<std::string, std::string> kShifted = {
      // and with xterm's parameter
      {"kUP", "Up"},    {"kDN", "Down"},  {"kLFT", "Left"}, {"kRIT", "Right"},
      {"kHOM", "Home"}, {"kEND", "End"},  {"kIC", "Ins"},   {"kDC", "Del"},
      {"kPRV", "PgUp"}, {"kNXT", "PgDn"}, {"kFND", "Home"}, {"kSLT", "End"},
  };
  static const std::map<std::string, std::string> kOthers = {
      {"kcbt", "ShiftTab"}, {"kbs", "Backspace"}, {"kent", "KeypadEnter"}, {"kpADD", "+"},
      {"kpSUB", "-"},       {"kpMUL", "*"},       {"kpDIV", "/"},          {"kpDOT", "."},
      {"kpZRO", "0"},       {"kpCMA", "none"},    {"kpNUM", "none"},
  };
  if (kPlain.count(cap)) {
    named.key = kPlain.at(cap);
    return true;
  }
  if (kOthers.count(cap)) {
    named.key = kOthers.at(cap);
    return true;
  }
  if (cap.size() == 3 && cap.compare(0, 2, "kp") == 0 && cap[2] >= '1' && cap[2] <= '9') {
    named.key = cap.substr(2);
    return true;
  }
  if (cap == "kel" && terminal == "rxvt-unicode") {  // rxvt's Ctrl+End
    named.key = "End";
    named.mods = kCtrl;
    return true;
  }
  for (const auto& [base, key] : kShifted) {
    if (cap.compare(0, base.size(), base) != 0) continue;
    std::string suffix = cap.substr(base.size());
    if (suffix.empty()) {
      named.mods = kShift;
    } else if (suffix.size() == 1 && suffix[0] >= '2' && suffix[0] <= '8') {
      named.mods = suffix[0] - '1';
    } else {
      continue;
    }
    named.key = key;
    return true;
  }
  int n = 0;
  if (std::sscanf(cap.c_str(), "kf%d", &n) == 1 && cap == "kf" + std::to_string(n) && n >= 1) {
    if (n > 12 && CountsTwelvePerModifier(terminal)) {
      static const int kLevels[] = {0, kShift, kCtrl, kCtrl | kShift, kAlt, kAlt | kShift};
      if (n > 72) return false;
      named.mods = kLevels[(n - 1) / 12];
      n = (n - 1) % 12 + 1;
    } else if (n > 12) {
      if (n > 20) return false;
      named.mods = kShift;
      n -= 10;
    }
    named.key = "F";
    named.function = n;
    return true;
  }
  return false;
}

uint16_t WordOf(const Named& named, int mods) {
  static const std::map<std::string, uint16_t> kKeypad = {
      {"+", 0x4E2B}, {"-", 0x4A2D}, {"*", 0x372A}, {"/", 0xE02F},
      {".", 0x532E}, {"0", 0x5230}, {"1", 0x4F31}, {"2", 0x5032},
      {"3", 0x5133}, {"4", 0x4B34}, {"5", 0x4C35}, {"6", 0x4D36},
      {"7", 0x4737}, {"8", 0x4838}, {"9", 0x4939}, {"KeypadEnter", 0xE00D},
  };
  if (named.key == "F") return FunctionWord(named.function, mods);
  if (kEditing.count(named.key)) return EditingWord(named.key, mods);
  if (named.key == "ShiftTab") return (mods & kAlt) ? 0xA500 : (mods & kCtrl) ? 0x9400 : 0x0F00;
  if (named.key == "Backspace") return (mods & kAlt) ? 0x0E00 : (mods & kCtrl) ? 0x0E7F : 0x0E08;
  if (kKeypad.count(named.key)) return (mods & (kAlt | kCtrl)) ? kNoKey : kKeypad.at(named.key);
  if (named.key == "Begin") return (mods & (kAlt | kCtrl)) ? kNoKey : 0x4C00;
  return kNoKey;
}

// --- This machine's terminfo, read with infocmp ---

std::string Unescape(const std::string& v) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    char c = v[i];
    if (c == '^' && i + 1 < v.size()) {
      char n = v[++i];
      out += n == '?' ? '\x7f' : static_cast<char>(n & 0x1F);
    } else if (c == '\\' && i + 1 < v.size()) {
      char n = v[++i];
      switch (n) {
        case 'E':
        case 'e': out += '\x1b'; break;
        case 'n': out += '\n'; break;
        case 'l': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 's': out += ' '; break;
        default:
          if (n >= '0' && n <= '7') {
            int value = 0, digits = 0;
            for (--i; digits < 3 && i + 1 < v.size() && v[i + 1] >= '0' && v[i + 1] <= '7';
                 ++digits) {
              value = value * 8 + (v[++i] - '0');
            }
            out += static_cast<char>(value == 0 ? 0x80 : value);
          } else {
            out += n;  // \^ \\ \, \:
          }
      }
    } else {
      out += c;
    }
  }
  return out;
}

// The string capabilities of an entry, or none when infocmp does not know it.
std::map<std::string, std::string> StringsOf(const std::string& terminal) {
  std::map<std::string, std::string> caps;
  FILE* p = popen(("infocmp -x -1 " + terminal + " 2>/dev/null").c_str(), "r");
  if (!p) return caps;
  char line[4096];
  while (std::fgets(line, sizeof line, p)) {
    std::string s = line;
    size_t start = s.find_first_not_of('\t');
    size_t eq = s.find('=');
    size_t end = s.rfind(',');
    if (s[0] != '\t' || start == std::string::npos || eq == std::string::npos || end < eq) continue;
    caps[s.substr(start, eq - start)] = Unescape(s.substr(eq + 1, end - eq - 1));
  }
  pclose(p);
  return caps;
}

TEST(TerminalKeys, EveryKeyStringOfTheTerminfoEntries) {
  const char* terminals[] = {"xterm-256color", "screen-256color", "tmux-256color", "rxvt-unicode",
                             "linux",          "vt220",           "putty"};
  int strings = 0, cases = 0, passed = 0;
  for (const char* terminal : terminals) {
    std::map<std::string, std::string> caps = StringsOf(terminal);
    ASSERT_FALSE(caps.empty()) << "no terminfo entry " << terminal << " (Debian: ncurses-term)";
    for (const auto& [cap, bytes] : caps) {
      Named named;
      if (cap.size() < 2 || cap[0] != 'k' || !NameOf(terminal, cap, named)) continue;
      // xterm lists the middle key without NumLock also as the keypad's 5.
      if (caps.count("kbeg") && caps.at("kbeg") == bytes) named = Named{"Begin"};
      ++strings;
      // As the key arrives, and as Alt with it arrives: Esc before it.
      for (int alt = 0; alt < 2; ++alt) {
        int mods = named.mods | (alt ? kAlt : 0);
        std::string sent = (alt ? "\x1b" : "") + bytes;
        std::string what = std::string(terminal) + " " + (alt ? "Esc " : "") + cap + " " +
                           testing::PrintToString(sent);
        bool same = false;
        std::vector<uint16_t> got = Decode(sent, terminal, what, &same);
        ++cases;
        if (same && got == Expected(WordOf(named, mods))) {
          ++passed;
        } else {
          ADD_FAILURE() << what << ": " << testing::PrintToString(got) << ", expected "
                        << testing::PrintToString(Expected(WordOf(named, mods)));
        }
      }
    }
  }
  std::printf(
      "terminfo key strings: %d of 7 entries, %d cases with Esc before them, %d pass"
      " (whole and byte by byte)\n",
      strings, cases, passed);
  EXPECT_EQ(passed, cases);
}

TEST(TerminalKeys, XtermModifierParametersTwoToEight) {
  struct Form {
    std::string before, after;  // the parameter goes between them
    std::string key;
    int function;
  } forms[] = {
      {"\x1b[1;", "A", "Up", 0},    {"\x1b[1;", "B", "Down", 0}, {"\x1b[1;", "D", "Left", 0},
      {"\x1b[1;", "C", "Right", 0}, {"\x1b[1;", "H", "Home", 0}, {"\x1b[1;", "F", "End", 0},
      {"\x1b[2;", "~", "Ins", 0},   {"\x1b[3;", "~", "Del", 0},  {"\x1b[5;", "~", "PgUp", 0},
      {"\x1b[6;", "~", "PgDn", 0},  {"\x1b[1;", "P", "F", 1},    {"\x1b[1;", "Q", "F", 2},
      {"\x1b[1;", "R", "F", 3},     {"\x1b[1;", "S", "F", 4},    {"\x1b[15;", "~", "F", 5},
      {"\x1b[17;", "~", "F", 6},    {"\x1b[18;", "~", "F", 7},   {"\x1b[19;", "~", "F", 8},
      {"\x1b[20;", "~", "F", 9},    {"\x1b[21;", "~", "F", 10},  {"\x1b[23;", "~", "F", 11},
      {"\x1b[24;", "~", "F", 12},
  };
  // screen lists none of these: the decoder reads their form without terminfo.
  for (const char* terminal : {"xterm-256color", "screen-256color"}) {
    for (const Form& f : forms) {
      for (int parameter = 2; parameter <= 8; ++parameter) {
        std::string bytes = f.before + std::to_string(parameter) + f.after;
        Named named{f.key, f.function, parameter - 1};
        EXPECT_EQ(Decode(bytes, terminal, bytes), Expected(WordOf(named, named.mods)))
            << terminal << " " << testing::PrintToString(bytes);
      }
      // Meta (9 and beyond) has no PC key.
      std::string meta = f.before + "9" + f.after + "x";
      EXPECT_EQ(Decode(meta, terminal, meta), (std::vector<uint16_t>{0x2D78})) << meta;
    }
  }
}

TEST(TerminalKeys, EscAndAKeyIsAltWithIt) {
  struct Case {
    std::string bytes;
    std::vector<uint16_t> words;
  } cases[] = {
      {"\033a", {0x1E00}},
      {"\033A", {0x1E00}},
      {"\0331", {0x7800}},
      {"\0330", {0x8100}},
      {"\x1b-", {0x8200}},
      {"\x1b=", {0x8300}},
      {"\x1b!", {0x7800}},
      {"\x1b.", {0x3400}},
      {"\x1b[", {0x1A00}},
      {"\x1b\\", {0x2B00}},
      {"\x1b/", {0x3500}},
      {"\x1b ", {0x3920}},
      {"\x1b\r", {0x1C00}},
      {"\x1b\x7f", {0x0E00}},
      {"\x1b\x08", {0x2300}},  // Ctrl+H
      {"\x1b\t", {0xA500}},
      {"\x1b\x1b", {0x0100}},
      {"\x1b\x1b[C", {0x9D00}},
      {"\x1b\x1b[1;5D", {0x9B00}},
      {"\x1b\xc3\xa4", {}},  // no Alt code: nothing
      {"\x1b\x01", {0x1E00}},
      {"\x1b", {0x011B}},  // after the wait: Esc
      {"\033ab", {0x1E00, 0x3062}},
      {"\x1b[1;3Dx", {0x9B00, 0x2D78}},  // Alt+Left
      {"\x1b[3;5~x", {0x93E0, 0x2D78}},  // Ctrl+Del
      {"\x1b[2;5~x", {0x92E0, 0x2D78}},  // Ctrl+Ins
      {"\x1b[3;7~x", {0x2D78}},          // Ctrl+Alt+Del: none
      // An unfinished sequence after the wait, or one cut short by Esc: nothing.
      {"\x1b[1;5", {}},
      {"\x1b[M", {}},
      {"\x1bO", {0x1800}},
      {"\x1b[\x1b[A", {0x48E0}},
      {"\x1b[12\x1b"
       "b",
       {0x3000}},
      {"\x1bP1$r", {}},
      {"\x1b]0;title", {}},
      // A number longer than any key's: the sequence is dropped whole.
      {"\x1b[1;4294967298Cx", {0x2D78}},
      {"\x1b[" + std::string(100, '1') + "Ax", {0x2D78}},
      {"\x1b[1;" + std::string(40, '9') + ";", {}},
      {"\x1b[1;123456789C", {}},
      {"\x1b[<0;1234567890;1Mx", {0x2D78}},
      {"\x1b[" + std::string(30, '2') + "\x1b[A", {0x48E0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Decode(c.bytes, "xterm-256color", testing::PrintToString(c.bytes)), c.words)
        << testing::PrintToString(c.bytes);
  }
}

TEST(TerminalKeys, ReportsMouseStringsAndPasteMarkersChangeNothing) {
  const char* reports[] = {
      "\x1b[<0;30;30M",  // SGR mouse press and release
      "\x1b[<0;30;30m",
      "\x1b[<64;1;1M",       // the wheel
      "\x1b[M !!",           // X10 mouse
      "\x1b[M\x23\xff\xff",  // X10 beyond column 223
      "\x1b[32;30;30M",      // urxvt mouse
      "\x1b[I",
      "\x1b[O",  // focus in and out
      "\x1b[200~",
      "\x1b[201~",  // paste markers
      "\x1b[12;40R",
      "\x1b[?12;40R",  // cursor position
      "\x1b[?1;2c",
      "\x1b[>0;276;0c",  // device attributes
      "\x1b[0n",
      "\x1b[?2004;1$y",
      "\x1b[2004;2$y",  // status, modes
      "\x1bP1$r0m\x1b\\",
      "\x1bP>|xterm(390)\x1b\\",  // DCS answers
      "\x1b]11;rgb:0000/0000/0000\x1b\\",
      "\x1b]11;rgb:0000/0000/0000\x07",  // OSC, ST and BEL
      "\x1b]52;c;aGVsbG8=\x07",
  };
  for (const char* terminal : {"xterm-256color", "screen-256color", "rxvt-unicode"}) {
    for (const char* r : reports) {
      std::string bytes = std::string(r) + "x";
      EXPECT_EQ(Decode(bytes, terminal, bytes), (std::vector<uint16_t>{0x2D78}))
          << terminal << " " << testing::PrintToString(bytes);
    }
  }
  // Text between the paste markers is typed.
  std::string paste = "\x1b[200~a b\xc3\xa4\r\x1b[201~";
  EXPECT_EQ(Decode(paste, "xterm-256color", "paste"),
            (std::vector<uint16_t>{0x1E61, 0x3920, 0x3062, 0x0084, 0x1C0D}));
}

TEST(TerminalKeys, MalformedUtf8IsDroppedAlone) {
  struct Case {
    std::string bytes;
    std::vector<uint16_t> words;
  } cases[] = {
      {"\xc3\xa4", {0x0084}},
      {"\xe2\x94\x80", {0x00C4}},  // ä, ─
      {"\xe2\x82\xac", {}},
      {"\xf0\x9f\x98\x80x", {0x2D78}},  // no glyph
      {"\xc3x", {0x2D78}},
      {"\xe2\x82x", {0x2D78}},
      {"\xf0\x9f\x98x", {0x2D78}},
      {"\xffx\x80y", {0x2D78, 0x1579}},
      {"\xc0\xafx", {0x2D78}},
      {"\xed\xa0\x80x", {0x2D78}},  // overlong, surrogate
      {"\xc3\x1b[A", {0x48E0}},
      {"x\xc3", {0x2D78}},
      {"\x9b"
       "Ax",
       {0x1E41, 0x2D78}},
      {"\x90"
       "ab",
       {0x1E61, 0x3062}},  // C1 bytes
      {"\x9d"
       "0;t\x07x",
       {0x0B30, 0x273B, 0x1474, 0x2207, 0x2D78}},
      {"\xfe\xfex", {0x2D78}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Decode(c.bytes, "xterm-256color", testing::PrintToString(c.bytes)), c.words)
        << testing::PrintToString(c.bytes);
  }
}

TEST(TerminalKeys, TerminfoDecidesWhatASequenceIs) {
  struct Case {
    const char* terminal;
    std::string bytes;
    uint16_t word;
  } cases[] = {
      {"linux", "\x1b[[A", 0x3B00},
      {"linux", "\x1b[[E", 0x3F00},  // F1, F5
      {"linux", "\x1b\t", 0x0F00},
      {"linux", "\x1a", 0x2C1A},  // Ctrl+Z, not Suspend
      {"rxvt-unicode", "\x1bOd", 0x73E0},
      {"rxvt-unicode", "\x1bOc", 0x74E0},
      {"rxvt-unicode", "\x1b[8^", 0x75E0},
      {"rxvt-unicode", "\x1b[7$", 0x47E0},
      {"rxvt-unicode", "\x1b[11^", 0x5E00},
      {"rxvt-unicode", "\x1b[24@", 0x8A00},    // Ctrl F-keys
      {"rxvt-unicode", "\x1b\x1bOd", 0x9B00},  // Alt+Ctrl+Left
      {"vt220", "\x08", 0x0E08},
      {"xterm-256color", "\x08", 0x2308},
      {"putty", "\x1bOQ", 0xE02F},
      {"xterm-256color", "\x1bOQ", 0x3C00},
      {"xterm-256color", "\x1bOM", 0xE00D},
      {"xterm-256color", "\x1bOj", 0x372A},
      {"xterm-256color", "\x1bOp", 0x5230},
      {"xterm-256color", "\x1bOE", 0x4C00},
      {"no-such-terminal", "\x1b[1;5D", 0x73E0},  // the form's reading still
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Decode(c.bytes, c.terminal, testing::PrintToString(c.bytes)), Expected(c.word))
        << c.terminal << " " << testing::PrintToString(c.bytes);
  }
}

TEST(TerminalKeys, AKeyStringBrokenOffIsReadAsTheGrammarReadsIt) {
  // The Linux console's F1 goes on after the grammar's end (ESC [ [ is a
  // whole CSI sequence); rxvt's Shift+Home ends before it (at the $).
  struct Case {
    const char* terminal;
    std::string bytes;
    std::vector<uint16_t> words;
  } cases[] = {
      {"linux", "\x1b[[", {}},                  // the wait over: a sequence of no key
      {"linux", "\x1b[[x", {0x2D78}},           // and a key after it
      {"linux", "\x1b[[\x1b[A", {0x48E0}},      // cut short by Esc
      {"linux", "\x1b[[\x7f", {0x0E08}},        // by Backspace
      {"linux", "\x1b[[\xc3\xa4", {0x0084}},    // by a character
      {"linux", "\x1b[[\x1a", {0x2C1A}},        // cancelled by SUB, which is Ctrl+Z
      {"linux", "\x1b[[Ax", {0x3B00, 0x2D78}},  // F1 whole
      {"rxvt-unicode", "\x1b[7$x", {0x47E0, 0x2D78}},
      {"xterm-256color", "\x1b[7$~x", {0x2D78}},  // a CSI sequence with an intermediate byte
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Decode(c.bytes, c.terminal, testing::PrintToString(c.bytes)), c.words)
        << c.terminal << " " << testing::PrintToString(c.bytes);
  }
}

TEST(TerminalKeys, PressesCarryTheKeyAndItsModifiers) {
  std::vector<pc::PcKey> keys = posix::DecodeKeys(
      "\x1b[1;5D\x1b[1;3A\x1b"
      "1",
      "xterm-256color");
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_EQ(keys[0].prefix, make::kPrefix);  // the grey Left, Ctrl held
  EXPECT_EQ(keys[0].make, scan::kLeft);
  EXPECT_EQ(keys[0].shiftState, shift::kCtrl);
  EXPECT_EQ(keys[1].prefix, make::kPrefix);
  EXPECT_EQ(keys[1].make, scan::kUp);
  EXPECT_EQ(keys[1].shiftState, shift::kAlt);
  EXPECT_EQ(keys[2].prefix, 0);  // the top row's 1, Alt held
  EXPECT_EQ(keys[2].make, make::kDigit1);
  EXPECT_EQ(keys[2].shiftState, shift::kAlt);
}

TEST(TerminalKeys, AnEscWaitsAndALongStringOverflowsNothing) {
  posix::KeyDecoder decoder("xterm-256color");
  std::vector<pc::PcKey> keys;
  const uint8_t esc = 0x1B;
  decoder.Feed(&esc, 1, keys);
  EXPECT_TRUE(keys.empty());
  EXPECT_TRUE(decoder.pending());
  decoder.Feed(reinterpret_cast<const uint8_t*>("x"), 1, keys);
  EXPECT_EQ(WordsOf(keys), (std::vector<uint16_t>{0x2D00}));
  EXPECT_FALSE(decoder.pending());
  // A string longer than any buffer gives nothing and ends.
  std::string osc = "\x1b]0;" + std::string(10000, 'a');
  keys.clear();
  decoder.Feed(reinterpret_cast<const uint8_t*>(osc.data()), osc.size(), keys);
  decoder.Timeout(keys);
  EXPECT_FALSE(decoder.pending());
  decoder.Feed(reinterpret_cast<const uint8_t*>("1"), 1, keys);
  EXPECT_EQ(WordsOf(keys).back(), 0x0231);
}

// The job-control handlers are installed without SA_RESTART: a signal that
// comes while a write waits for the terminal cuts the write short, and the
// rest of the bytes must follow.
TEST(Terminal, AWriteCutShortByASignalGoesOn) {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  // A full pipe, so that the next write waits.
  ASSERT_EQ(fcntl(pipeFds[1], F_SETFL, O_NONBLOCK), 0);
  size_t filled = 0;
  while (write(pipeFds[1], "f", 1) == 1) ++filled;
  ASSERT_EQ(fcntl(pipeFds[1], F_SETFL, 0), 0);
  struct sigaction noted {
  }, old{};
  noted.sa_handler = [](int) {};
  sigemptyset(&noted.sa_mask);
  ASSERT_EQ(sigaction(SIGUSR1, &noted, &old), 0);

  pthread_t writer = pthread_self();
  size_t received = 0;
  std::thread terminal([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    pthread_kill(writer, SIGUSR1);  // while the write waits
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    char buffer[4096];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
      received += static_cast<size_t>(n);
  });
  const char kScreen[] = "\033[5;1Hthe screen's last bytes";
  bool written = posix::WriteAll(pipeFds[1], kScreen, sizeof kScreen - 1);
  close(pipeFds[1]);
  terminal.join();
  close(pipeFds[0]);
  sigaction(SIGUSR1, &old, nullptr);
  EXPECT_TRUE(written);
  EXPECT_EQ(received, filled + sizeof kScreen - 1);
}

TEST(Terminal, TheCursorIsPlacedAsTheDescriptionSays) {
  struct Case {
    const char* terminal;
    int row, column;
    std::string bytes;
  } cases[] = {
      {"xterm-256color", 4, 0, "\033[5;1H"},
      {"vt100", 24, 79, "\033[25;80H"},  // without its padding ($<5>)
      {"adm3a", 4, 2, "\033=$\""},       // row and column as characters, from the blank on
  };
  for (const Case& c : cases) {
    TERMINAL* before = cur_term;
    int error = 0;
    ASSERT_EQ(setupterm(c.terminal, -1, &error), OK) << c.terminal << " (Debian: ncurses-term)";
    EXPECT_EQ(posix::CursorAddress(c.row, c.column), c.bytes) << c.terminal;
    del_curterm(set_curterm(before));
  }
}

TEST(PcModel, TheStandardReadGivesTheKeypadsEnterAndSlashAsTheMainKeys) {
  pc::PcModel pc;
  ASSERT_TRUE(pc.StoreKey(KeyWord(scan::kGreyKeypad, ascii::kReturn)));
  ASSERT_TRUE(pc.StoreKey(KeyWord(scan::kGreyKeypad, '/')));
  ASSERT_TRUE(pc.StoreKey(KeyWord(scan::kGreyKeypad, ascii::kReturn)));
  EXPECT_EQ(pc.TakeKey(false), 0x1C0D);
  EXPECT_EQ(pc.TakeKey(false), 0x352F);
  EXPECT_EQ(pc.TakeKey(true), 0xE00D);  // the enhanced read tells them apart
}

}  // namespace
}  // namespace zn::test
