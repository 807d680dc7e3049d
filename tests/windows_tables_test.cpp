// The pure parts of the Windows machine, on the host: the console's key
// events as PC keys (and the PC's one table of named keys, against the
// console's keys and the terminal's), Windows' error codes as DOS's
// classes, and what the console screen sends.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/posix/key_decoder.h"
#include "platform/windows/console_cells.h"
#include "platform/windows/console_keys.h"
#include "platform/windows/win_errors.h"
#include "runtime/key_codes.h"

namespace zn::test {
namespace {

using pc::PcKey;
using windows::ConsoleKeyEvent;
namespace control = windows::control;
namespace key = pc::key;

// Builds by hand the press a case expects when no helper in pc::key is used for it. The BIOS part
// defaults to Store, so a key that is seen but not stored must pass Nothing itself, as Ctrl+1 and
// a lone Shift do.
PcKey Expect(uint8_t prefix, uint8_t make, uint16_t word, uint8_t shiftState,
             PcKey::Bios bios = PcKey::Bios::Store) {
  PcKey k;
  k.prefix = prefix;
  k.make = make;
  k.word = word;
  k.shiftState = shiftState;
  k.bios = bios;
  return k;
}

// Puts the compared fields of a press into one line, so a single EXPECT_EQ on two strings checks
// them together and a failure prints both presses in readable hex. A field left out here would go
// unchecked wherever presses are compared through this text.
std::string Show(const PcKey& k) {
  char s[64];
  // With two-digit bytes, a four-digit word and a one-digit enum value the line takes 43
  // characters and its terminator, well within the 64. A longer one would be cut by snprintf, and
  // two presses differing only past the cut would compare equal.
  snprintf(s, sizeof s, "prefix %02X make %02X word %04X shift %02X bios %d", k.prefix, k.make,
           k.word, k.shiftState, static_cast<int>(k.bios));
  return s;
}

// Makes a console event from its raw parts. The defaults describe a press with no modifiers, so
// the release cases have to pass a state as well to reach the last argument.
ConsoleKeyEvent Event(uint16_t virtualKey, uint16_t virtualScan, char16_t unicode,
                      uint32_t state = 0, bool down = true) {
  ConsoleKeyEvent e;
  e.keyDown = down;
  e.virtualKey = virtualKey;
  e.virtualScan = virtualScan;
  e.unicode = unicode;
  e.controlState = state;
  return e;
}

// These are the console's control-state bits, which go into an event. The bits in an expected
// press come from the shift namespace and must not be mixed with them: an event carrying kShift is
// expected to give shift::kLeftShift. Ctrl and Alt stand for the left keys, so cases about the
// right ones name their control bit in full.
constexpr uint32_t kShift = control::kShift, kCtrl = control::kLeftCtrl, kAlt = control::kLeftAlt,
                   kEnh = control::kEnhanced;

// Each event must decode to exactly one press. The enhanced mark tells twins apart: virtual key
// 0x26 with scan 0x48 and Ctrl gives prefix E0 and word 0x8DE0 when marked, while the unmarked
// 0x26 is the keypad's Up with prefix 0. The character can outweigh the modifiers too: AltGr+Q
// arrives as right Alt plus Ctrl with '@', and must store 0x1040, scan 0x10 over character 0x40,
// not an Alt or Ctrl word.
TEST(ConsoleKeys, EventsBecomeThePcKeysOfTheEnhancedKeyboard) {
  struct Case {
    const char* what;
    ConsoleKeyEvent event;
    // The whole press is expected, not just its word. A character goes through code page 437 on
    // the way, so ä on scan 0x28 becomes word 0x2884, and with no key behind it is the same as
    // key::Char(0x84).
    PcKey expected;
  } cases[] = {
      // As the console reports them on Windows, and as wine reported them
      // from tmux (no ENHANCED_KEY, no character for Esc).
      {"a", Event(0x41, 0x1E, 'a'), key::Char('a')},
      {"Shift+A", Event(0x41, 0x1E, 'A', kShift), key::Char('A')},
      {"1", Event(0x31, 0x02, '1'), key::Char('1')},
      {"Enter", Event(0x0D, 0x1C, '\r'), key::Enter()},
      {"Backspace", Event(0x08, 0x0E, 8), key::Backspace()},
      {"Tab", Event(0x09, 0x0F, 9), key::Tab()},
      {"Shift+Tab", Event(0x09, 0x0F, 9, kShift), key::ShiftTab()},
      {"Esc, with its character", Event(0x1B, 0x01, 0x1B), key::Esc()},
      {"Esc, as wine sends it", Event(0x1B, 0x01, 0), key::Esc()},
      {"grey Up", Event(0x26, 0x48, 0, kEnh), key::Up()},
      {"grey Home", Event(0x24, 0x47, 0, kEnh), key::Home()},
      {"grey End", Event(0x23, 0x4F, 0, kEnh), key::End()},
      {"grey Ins", Event(0x2D, 0x52, 0, kEnh), key::Ins()},
      {"grey Del", Event(0x2E, 0x53, 0, kEnh), key::Del()},
      {"grey PgDn", Event(0x22, 0x51, 0, kEnh), key::PgDn()},
      {"Ctrl+grey Left", Event(0x25, 0x4B, 0, kCtrl | kEnh), key::CtrlLeft()},
      {"Ctrl+grey Right", Event(0x27, 0x4D, 0, control::kRightCtrl | kEnh), key::CtrlRight()},
      {"Ctrl+grey Home", Event(0x24, 0x47, 0, kCtrl | kEnh), key::CtrlHome()},
      {"Ctrl+grey End", Event(0x23, 0x4F, 0, kCtrl | kEnh), key::CtrlEnd()},
      {"Ctrl+grey PgUp", Event(0x21, 0x49, 0, kCtrl | kEnh), key::CtrlPgUp()},
      {"Ctrl+grey Up, as the enhanced keyboard stores it", Event(0x26, 0x48, 0, kCtrl | kEnh),
       Expect(0xE0, 0x48, 0x8DE0, shift::kCtrl)},
      {"Alt+grey Home, as the enhanced keyboard stores it", Event(0x24, 0x47, 0, kAlt | kEnh),
       Expect(0xE0, 0x47, 0x9700, shift::kAlt)},
      {"keypad Home, NumLock off", Event(0x24, 0x47, 0), key::KeypadHome()},
      {"Up as wine sends it: the keypad's", Event(0x26, 0x48, 0),
       Expect(0, 0x48, KeyWord(scan::kUp, 0), 0)},
      {"Shift+keypad End stays End", Event(0x23, 0x4F, 0, kShift),
       Expect(0, 0x4F, KeyWord(scan::kEnd, 0), shift::kLeftShift)},
      {"keypad 7, NumLock on", Event(0x67, 0x47, '7'), Expect(0, 0x47, 0x4737, 0)},
      {"keypad Enter", Event(0x0D, 0x1C, '\r', kEnh), Expect(0xE0, 0x1C, 0xE00D, 0)},
      {"keypad /", Event(0x6F, 0x35, '/', kEnh), Expect(0xE0, 0x35, 0xE02F, 0)},
      {"keypad / without the mark", Event(0x6F, 0x35, '/'), Expect(0xE0, 0x35, 0xE02F, 0)},
      {"F1", Event(0x70, 0x3B, 0), key::F(1)},
      {"F10", Event(0x79, 0x44, 0), key::F(10)},
      {"F11", Event(0x7A, 0x57, 0), key::F(11)},
      {"F12", Event(0x7B, 0x58, 0), key::F(12)},
      {"Shift+F1", Event(0x70, 0x3B, 0, kShift), key::ShiftF(1)},
      {"Shift+F12", Event(0x7B, 0x58, 0, kShift), key::ShiftF(12)},
      {"Ctrl+F1", Event(0x70, 0x3B, 0, kCtrl), Expect(0, 0x3B, 0x5E00, shift::kCtrl)},
      {"Alt+F10", Event(0x79, 0x44, 0, kAlt),
       Expect(0, 0x44, KeyWord(scan::kAltF10, 0), shift::kAlt)},
      {"Alt+F12", Event(0x7B, 0x58, 0, kAlt),
       Expect(0, 0x58, KeyWord(scan::kAltF12, 0), shift::kAlt)},
      {"Ctrl+A", Event(0x41, 0x1E, 1, kCtrl), key::Ctrl('A')},
      {"Ctrl+H", Event(0x48, 0x23, 8, kCtrl), key::Ctrl('H')},
      {"Ctrl+[", Event(0xDB, 0x1A, 0x1B, kCtrl), key::Ctrl('[')},
      {"Ctrl+2", Event(0x32, 0x03, 0, kCtrl), key::Ctrl2()},
      {"Ctrl+6", Event(0x36, 0x07, 0, kCtrl), key::Ctrl('6')},
      {"Ctrl+-", Event(0xBD, 0x0C, 0x1F, kCtrl), key::Ctrl('-')},
      {"Ctrl+Enter", Event(0x0D, 0x1C, '\n', kCtrl), key::CtrlEnter()},
      {"Ctrl+Backspace", Event(0x08, 0x0E, 0x7F, kCtrl), Expect(0, 0x0E, 0x0E7F, shift::kCtrl)},
      {"Ctrl+Space", Event(0x20, 0x39, ' ', kCtrl), Expect(0, 0x39, 0x3920, shift::kCtrl)},
      {"Ctrl+1: the PC stores nothing", Event(0x31, 0x02, 0, kCtrl),
       Expect(0, 0x02, 0, shift::kCtrl, PcKey::Bios::Nothing)},
      {"Alt+a", Event(0x41, 0x1E, 'a', kAlt), key::Alt('a')},
      {"Alt+X, as wine sends it", Event(0x58, 0x2D, 'x', kAlt), key::Alt('x')},
      {"Alt+1", Event(0x31, 0x02, '1', kAlt),
       Expect(0, 0x02, KeyWord(scan::kAlt1, 0), shift::kAlt)},
      {"Alt+=", Event(0xBB, 0x0D, '=', kAlt),
       Expect(0, 0x0D, KeyWord(scan::kAltEquals, 0), shift::kAlt)},
      {"Alt+Esc", Event(0x1B, 0x01, 0, kAlt), Expect(0, 0x01, 0x0100, shift::kAlt)},
      {"Alt+Enter", Event(0x0D, 0x1C, '\r', kAlt), Expect(0, 0x1C, 0x1C00, shift::kAlt)},
      // The layout's characters: a German keyboard, and wine's paste.
      {"German ä key", Event(0xDE, 0x28, u'ä'), Expect(0, 0x28, 0x2884, 0)},
      {"ä without a key (wine)", Event(0, 0, u'ä'), key::Char(0x84)},
      {"AltGr+Q gives @", Event(0x51, 0x10, '@', control::kRightAlt | kCtrl),
       Expect(0, 0x10, 0x1040, shift::kCtrl | shift::kAlt)},
      {"Alt and the keypad composed é", Event(0x12, 0x38, u'é', 0, false),
       Expect(0, 0x38, 0x0082, 0)},
      // The break, the pause, the print screen.
      {"Ctrl+C control event", windows::CtrlCEvent(), key::Ctrl('C')},
      {"Ctrl+Break control event", windows::CtrlBreakEvent(), key::CtrlBreak()},
      {"Pause", Event(0x13, 0x45, 0), key::CtrlNumLock()},
      {"Ctrl+PrtSc", Event(0x2C, 0x37, 0, kCtrl | kEnh), key::CtrlPrtSc()},
      // Seen by the keyboard hook, stored by nobody.
      {"Shift alone", Event(0x10, 0x2A, 0, kShift),
       Expect(0, 0x2A, 0, shift::kLeftShift, PcKey::Bios::Nothing)},
      {"right Ctrl alone", Event(0x11, 0x1D, 0, control::kRightCtrl | kEnh),
       Expect(0xE0, 0x1D, 0, shift::kCtrl, PcKey::Bios::Nothing)},
  };
  for (const Case& c : cases) {
    PcKey k;
    // An ASSERT, because a press that was not decoded has nothing worth comparing. It ends the
    // whole test at that case, while a mismatch in the next check lets the remaining cases run.
    ASSERT_TRUE(windows::DecodeKeyEvent(c.event, k)) << c.what;
    EXPECT_EQ(Show(k), Show(c.expected)) << c.what;
  }
}

// Events for which the decoder returns false, meaning no press at all. That differs from a press
// marked Nothing, such as Shift alone, which does decode. Several cases sit one value away from
// one that decodes: Alt released with character 0 is no key, but released with é it delivers the
// composed character; Alt with scan 0x47 is a key only when it has the enhanced mark.
TEST(ConsoleKeys, EventsThatReachNoKey) {
  struct Case {
    const char* what;
    ConsoleKeyEvent event;
  } cases[] = {
      {"a released", Event(0x41, 0x1E, 'a', 0, false)},
      {"Alt released alone", Event(0x12, 0x38, 0, 0, false)},
      {"the euro sign: not in code page 437", Event(0x45, 0x12, u'€', control::kRightAlt | kCtrl)},
      {"a dead key", Event(0xDC, 0x29, 0)},
      {"Home as wine sends tmux's \\e[1~", Event(0, 0, 0)},
      {"the Windows key", Event(0x5B, 0x5B, 0, kEnh)},
      {"Alt+keypad 7 composes", Event(0x24, 0x47, 0, kAlt)},
  };
  for (const Case& c : cases) {
    PcKey k;
    // The press is shown only on failure, to tell which key the event was wrongly taken for.
    EXPECT_FALSE(windows::DecodeKeyEvent(c.event, k)) << c.what << ": " << Show(k);
  }
}

// Every named key of the PC keyboard with every combination of Shift, Ctrl
// and Alt: the word its BIOS stores, written out here, is what the PC's
// table gives, and the console's key event for it and the bytes xterm sends
// for it both give the table's press.
TEST(PcKeyboard, OneTableForTheConsoleAndTheTerminal) {
  using pc::Key;
  // One key with what the PC, the console and xterm each make of it. There is no scan code column:
  // the console event built below takes its scan from the press that the PC's table returns.
  struct Row {
    Key key;
    // Combinations of modifiers have no column of their own; the loop below picks one by priority.
    uint16_t words[4];  // plain, Shift, Ctrl, Alt; 0: the BIOS stores nothing
    uint16_t virtualKey;
    bool enhanced;         // the console reports it with ENHANCED_KEY
    const char* bytes;     // what xterm sends for it alone (Esc before it: Alt), or none
    // A printf format that must hold exactly one %d, which is filled with the modifier parameter.
    const char* modified;  // xterm's form with the modifier parameter, or none
  } rows[] = {
      {Key::Up, {0x48E0, 0x48E0, 0x8DE0, 0x9800}, 0x26, true, "\x1bOA", "\x1b[1;%dA"},
      {Key::Down, {0x50E0, 0x50E0, 0x91E0, 0xA000}, 0x28, true, "\x1bOB", "\x1b[1;%dB"},
      {Key::Left, {0x4BE0, 0x4BE0, 0x73E0, 0x9B00}, 0x25, true, "\x1bOD", "\x1b[1;%dD"},
      {Key::Right, {0x4DE0, 0x4DE0, 0x74E0, 0x9D00}, 0x27, true, "\x1bOC", "\x1b[1;%dC"},
      {Key::Home, {0x47E0, 0x47E0, 0x77E0, 0x9700}, 0x24, true, "\x1bOH", "\x1b[1;%dH"},
      {Key::End, {0x4FE0, 0x4FE0, 0x75E0, 0x9F00}, 0x23, true, "\x1bOF", "\x1b[1;%dF"},
      {Key::Ins, {0x52E0, 0x52E0, 0x92E0, 0xA200}, 0x2D, true, "\x1b[2~", "\x1b[2;%d~"},
      {Key::Del, {0x53E0, 0x53E0, 0x93E0, 0xA300}, 0x2E, true, "\x1b[3~", "\x1b[3;%d~"},
      {Key::PgUp, {0x49E0, 0x49E0, 0x84E0, 0x9900}, 0x21, true, "\x1b[5~", "\x1b[5;%d~"},
      {Key::PgDn, {0x51E0, 0x51E0, 0x76E0, 0xA100}, 0x22, true, "\x1b[6~", "\x1b[6;%d~"},
      {Key::KeypadHome, {0x4700, 0x4700, 0x7700, 0}, 0x24, false, nullptr, nullptr},
      {Key::KeypadUp, {0x4800, 0x4800, 0x8D00, 0}, 0x26, false, nullptr, nullptr},
      {Key::KeypadPgUp, {0x4900, 0x4900, 0x8400, 0}, 0x21, false, nullptr, nullptr},
      {Key::KeypadLeft, {0x4B00, 0x4B00, 0x7300, 0}, 0x25, false, nullptr, nullptr},
      {Key::KeypadBegin, {0x4C00, 0x4C00, 0, 0}, 0x0C, false, "\x1bOE", "\x1b[1;%dE"},
      {Key::KeypadRight, {0x4D00, 0x4D00, 0x7400, 0}, 0x27, false, nullptr, nullptr},
      {Key::KeypadEnd, {0x4F00, 0x4F00, 0x7500, 0}, 0x23, false, nullptr, nullptr},
      {Key::KeypadDown, {0x5000, 0x5000, 0x9100, 0}, 0x28, false, nullptr, nullptr},
      {Key::KeypadPgDn, {0x5100, 0x5100, 0x7600, 0}, 0x22, false, nullptr, nullptr},
      {Key::KeypadIns, {0x5200, 0x5200, 0x9200, 0}, 0x2D, false, nullptr, nullptr},
      {Key::KeypadDel, {0x5300, 0x5300, 0x9300, 0}, 0x2E, false, nullptr, nullptr},
      {Key::F1, {0x3B00, 0x5400, 0x5E00, 0x6800}, 0x70, false, "\x1bOP", "\x1b[1;%dP"},
      {Key::F2, {0x3C00, 0x5500, 0x5F00, 0x6900}, 0x71, false, "\x1bOQ", "\x1b[1;%dQ"},
      {Key::F3, {0x3D00, 0x5600, 0x6000, 0x6A00}, 0x72, false, "\x1bOR", "\x1b[1;%dR"},
      {Key::F4, {0x3E00, 0x5700, 0x6100, 0x6B00}, 0x73, false, "\x1bOS", "\x1b[1;%dS"},
      {Key::F5, {0x3F00, 0x5800, 0x6200, 0x6C00}, 0x74, false, "\x1b[15~", "\x1b[15;%d~"},
      {Key::F6, {0x4000, 0x5900, 0x6300, 0x6D00}, 0x75, false, "\x1b[17~", "\x1b[17;%d~"},
      {Key::F7, {0x4100, 0x5A00, 0x6400, 0x6E00}, 0x76, false, "\x1b[18~", "\x1b[18;%d~"},
      {Key::F8, {0x4200, 0x5B00, 0x6500, 0x6F00}, 0x77, false, "\x1b[19~", "\x1b[19;%d~"},
      {Key::F9, {0x4300, 0x5C00, 0x6600, 0x7000}, 0x78, false, "\x1b[20~", "\x1b[20;%d~"},
      {Key::F10, {0x4400, 0x5D00, 0x6700, 0x7100}, 0x79, false, "\x1b[21~", "\x1b[21;%d~"},
      {Key::F11, {0x8500, 0x8700, 0x8900, 0x8B00}, 0x7A, false, "\x1b[23~", "\x1b[23;%d~"},
      {Key::F12, {0x8600, 0x8800, 0x8A00, 0x8C00}, 0x7B, false, "\x1b[24~", "\x1b[24;%d~"},
      {Key::Keypad0, {0x5230, 0x5230, 0, 0}, 0x60, false, "\x1bOp", nullptr},
      {Key::Keypad1, {0x4F31, 0x4F31, 0, 0}, 0x61, false, "\x1bOq", nullptr},
      {Key::Keypad2, {0x5032, 0x5032, 0, 0}, 0x62, false, "\x1bOr", nullptr},
      {Key::Keypad3, {0x5133, 0x5133, 0, 0}, 0x63, false, "\x1bOs", nullptr},
      {Key::Keypad4, {0x4B34, 0x4B34, 0, 0}, 0x64, false, "\x1bOt", nullptr},
      {Key::Keypad5, {0x4C35, 0x4C35, 0, 0}, 0x65, false, "\x1bOu", nullptr},
      {Key::Keypad6, {0x4D36, 0x4D36, 0, 0}, 0x66, false, "\x1bOv", nullptr},
      {Key::Keypad7, {0x4737, 0x4737, 0, 0}, 0x67, false, "\x1bOw", nullptr},
      {Key::Keypad8, {0x4838, 0x4838, 0, 0}, 0x68, false, "\x1bOx", nullptr},
      {Key::Keypad9, {0x4939, 0x4939, 0, 0}, 0x69, false, "\x1bOy", nullptr},
      {Key::KeypadPoint, {0x532E, 0x532E, 0, 0}, 0x6E, false, "\x1bOn", nullptr},
      {Key::KeypadStar, {0x372A, 0x372A, 0, 0}, 0x6A, false, "\x1bOj", nullptr},
      {Key::KeypadMinus, {0x4A2D, 0x4A2D, 0, 0}, 0x6D, false, "\x1bOm", nullptr},
      {Key::KeypadPlus, {0x4E2B, 0x4E2B, 0, 0}, 0x6B, false, "\x1bOk", nullptr},
      {Key::KeypadSlash, {0xE02F, 0xE02F, 0, 0}, 0x6F, true, "\x1bOo", nullptr},
      {Key::KeypadEnter, {0xE00D, 0xE00D, 0xE00A, 0}, 0x0D, true, "\x1bOM", nullptr},
      {Key::Esc, {0x011B, 0x011B, 0x011B, 0x0100}, 0x1B, false, "\x1b", nullptr},
      {Key::Backspace, {0x0E08, 0x0E08, 0x0E7F, 0x0E00}, 0x08, false, "\x7f", nullptr},
      {Key::Tab, {0x0F09, 0x0F00, 0x9400, 0xA500}, 0x09, false, "\t", nullptr},
      {Key::Enter, {0x1C0D, 0x1C0D, 0x1C0A, 0x1C00}, 0x0D, false, "\r", nullptr},
  };
  for (const Row& r : rows) {
    // Counting in xterm's bit order lets the same number serve as the modifier parameter, which is
    // the bits plus one. All eight combinations are tried for each key.
    for (int bits = 0; bits < 8; ++bits) {  // xterm's: Shift 1, Alt 2, Ctrl 4
      bool withShift = bits & 1, withAlt = bits & 2, withCtrl = bits & 4;
      uint8_t state =
          static_cast<uint8_t>((withShift ? shift::kLeftShift : 0) | (withCtrl ? shift::kCtrl : 0) |
                               (withAlt ? shift::kAlt : 0));
      // Alt wins over Ctrl, and Ctrl over Shift. For F1 with bits 5, Shift and Ctrl, this takes
      // column 2 and expects 0x5E00; with bits 7 it takes column 3 and expects 0x6800.
      uint16_t word = r.words[withAlt ? 3 : withCtrl ? 2 : withShift ? 1 : 0];
      // Applies to bits 6 and 7, where the Alt column would otherwise give 0xA300. The keypad's
      // Del needs no such exception, since its Alt column is already 0.
      if (r.key == Key::Del && withAlt && withCtrl) word = 0;  // the PC restarts
      // Adds the key and modifiers to every failure in the rest of this pass, as the checks below
      // do not name them.
      SCOPED_TRACE(testing::Message()
                   << "key " << static_cast<int>(r.key) << ", modifiers " << bits);
      // The PC table's own press is first checked against the words written out above, then serves
      // as the expected value for both the console and the terminal.
      PcKey press = pc::PressOf(pc::NamedKey{r.key, state});
      EXPECT_EQ(press.word, word);
      // A word of 0 has to come with Nothing, so that a key without a word is never taken for one
      // that stores a zero.
      EXPECT_EQ(press.bios, word ? PcKey::Bios::Store : PcKey::Bios::Nothing);
      EXPECT_EQ(press.shiftState, state);

      // The console reports Alt with a key of the keypad only as the
      // character that Alt and the keypad compose.
      uint32_t control = (withShift ? kShift : 0) | (withCtrl ? kCtrl : 0) | (withAlt ? kAlt : 0) |
                         (r.enhanced ? kEnh : 0);
      // Compares enumerator values, so it relies on the order of pc::Key: the keys that compose
      // with Alt must lie between KeypadIns and KeypadPoint, and no others. Reordering the enum
      // can change what is expected here. Keys outside the range must still decode with Alt, even
      // where their word is 0.
      bool composes = withAlt && r.key >= Key::KeypadIns && r.key <= Key::KeypadPoint;
      PcKey k;
      // The event carries character 0, so the decoder has to find the word from the virtual key,
      // the scan and the modifiers alone.
      bool decoded = windows::DecodeKeyEvent(Event(r.virtualKey, press.make, 0, control), k);
      EXPECT_EQ(decoded, !composes) << "the console";
      // When the decoder refuses an event, k holds no press to compare. The check above has
      // already reported a refusal that was not expected.
      if (decoded && !composes) {
        EXPECT_EQ(Show(k), Show(press)) << "the console";
      }

      // The terminal: a key the BIOS stores nothing for is no key there.
      std::string bytes;
      // The form with a parameter is preferred whenever there is a modifier. Up with Shift and
      // Ctrl is bits 5, so the parameter is 6 and the bytes are Esc, then "[1;6A".
      if (r.modified && bits != 0) {
        char form[32];
        std::snprintf(form, sizeof form, r.modified, bits + 1);
        bytes = form;
      } else if (r.bytes && (bits == 0 || bits == 2)) {
        // Only Alt alone can be sent this way, as an Esc in front: Alt+Enter is Esc and a carriage
        // return, and must give 0x1C00. The std::string is needed because two plain character
        // pointers cannot be added.
        bytes = std::string(bits == 2 ? "\x1b" : "") + r.bytes;
      } else {
        // No bytes are listed for this combination, such as Ctrl+Tab or the keypad's Home, so the
        // terminal part is passed over. The PC table and the console have been checked by then.
        continue;
      }
      // Lists rather than single presses, so the number of keys counts as well: a sequence split
      // into several keys fails even if one of them is right.
      std::vector<std::string> got, expected;
      for (const PcKey& t : posix::DecodeKeys(bytes, "xterm-256color")) got.push_back(Show(t));
      // Otherwise the expected list stays empty. Ctrl+Alt+Del is sent as Esc and "[3;7~", and
      // those bytes must be consumed without yielding a key or stray characters.
      if (press.bios == PcKey::Bios::Store) expected.push_back(Show(press));
      EXPECT_EQ(got, expected) << "xterm " << testing::PrintToString(bytes);
    }
  }
}

// The codes are plain numbers here, so the mapping can be checked without the Windows headers. A
// full disk has its own kind and carries DosError::None, so a caller has to look at the kind
// before the error. The last case shows the fallback: a code with no mapping of its own becomes a
// general failure of kind Class.
TEST(WindowsErrors, OneTableGivesClassesCriticalErrorsAndFullDisks) {
  using Kind = windows::WindowsError::Kind;
  struct Case {
    uint32_t code;
    Kind kind;
    DosError error;
  } cases[] = {
      {2, Kind::Class, DosError::FileNotFound},        // ERROR_FILE_NOT_FOUND
      {3, Kind::Class, DosError::PathNotFound},        // ERROR_PATH_NOT_FOUND
      {5, Kind::Class, DosError::AccessDenied},        // ERROR_ACCESS_DENIED
      {32, Kind::Class, DosError::SharingViolation},   // ERROR_SHARING_VIOLATION
      {33, Kind::Class, DosError::LockViolation},      // ERROR_LOCK_VIOLATION
      {123, Kind::Class, DosError::PathNotFound},      // ERROR_INVALID_NAME
      {19, Kind::Critical, DosError::WriteProtected},  // ERROR_WRITE_PROTECT
      {21, Kind::Critical, DosError::NotReady},        // ERROR_NOT_READY
      {1112, Kind::Critical, DosError::NotReady},      // ERROR_NO_MEDIA_IN_DRIVE
      {23, Kind::Critical, DosError::DataError},       // ERROR_CRC
      {112, Kind::DiskFull, DosError::None},           // ERROR_DISK_FULL
      {39, Kind::DiskFull, DosError::None},            // ERROR_HANDLE_DISK_FULL
      {0xDEAD, Kind::Class, DosError::GeneralFailure},
  };
  for (const Case& c : cases) {
    windows::WindowsError e = windows::MapWindowsError(c.code);
    EXPECT_EQ(e.kind, c.kind) << c.code;
    EXPECT_EQ(e.error, c.error) << c.code;
  }
  // Windows kept DOS's device errors: each is a critical error whose driver
  // code is its distance from 19.
  for (uint32_t code = 19; code <= 31; ++code) {
    windows::WindowsError e = windows::MapWindowsError(code);
    // The rule binds only codes mapped as critical; others in the range are passed over, not
    // reported. ERROR_NO_MEDIA_IN_DRIVE is critical too, but at 1112 it lies outside the range and
    // borrows NotReady.
    if (e.kind != Kind::Critical) continue;
    // Depends on the numeric values of DosError: for these errors the enumerator equals the
    // Windows code, so NotReady must be 21.
    EXPECT_EQ(static_cast<uint32_t>(e.error), code);
    // Code 19 gives driver code 0, 21 gives 2 and 23 gives 4.
    EXPECT_EQ(e.criticalCode, code - 19);
  }
}

TEST(ConsoleCells, CursorShapesAndGlyphs) {
  struct Case {
    uint8_t start, end;
    bool visible;
    // Compared for visible cursors only; the 1 in the hidden rows is not checked.
    uint8_t percent;
  } cases[] = {
      {7, 7, true, 13},     // the normal cursor: one line of eight
      {6, 7, true, 25},     // the BIOS's own
      {4, 7, true, 50},     // the insert mode's block
      {0, 7, true, 100},    // a full cell
      {12, 13, true, 15},   // monochrome: two lines of fourteen
      {0x27, 7, false, 1},  // the off bit
      {6, 5, false, 1},     // a start after the end
  };
  for (const Case& c : cases) {
    windows::ConsoleCursor cursor = windows::ConsoleCursorOf(c.start, c.end);
    // The casts make the stream print numbers, since a uint8_t would come out as a raw character.
    EXPECT_EQ(cursor.visible, c.visible) << int(c.start) << "," << int(c.end);
    if (c.visible) {
      EXPECT_EQ(cursor.percent, c.percent) << int(c.start) << "," << int(c.end);
    }
  }
  // Code page 437 to UTF-16, the opposite direction to the key tests: there ä becomes 0x84, here
  // 0x84 becomes ä.
  EXPECT_EQ(windows::ConsoleCharacterOf(0xC4), u'─');
  EXPECT_EQ(windows::ConsoleCharacterOf(0x84), u'ä');
  EXPECT_EQ(windows::ConsoleCharacterOf(0xE1), u'ß');
  // Codes below 0x20 are pictures on a PC screen, so they must reach the console as glyphs and not
  // as control characters. Code 0 is the exception and shows as a blank.
  EXPECT_EQ(windows::ConsoleCharacterOf(0x01), u'☺');
  EXPECT_EQ(windows::ConsoleCharacterOf(0x00), u' ');
  EXPECT_EQ(windows::ConsoleCharacterOf('A'), u'A');
}

}  // namespace
}  // namespace zn::test
