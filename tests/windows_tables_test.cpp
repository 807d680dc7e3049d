// The pure parts of the Windows machine, on the host: the console's key
// events as PC keys, Windows' error codes as DOS's classes, and what the
// console screen sends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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

std::string Show(const PcKey& k) {
  char s[64];
  snprintf(s, sizeof s, "prefix %02X make %02X word %04X shift %02X bios %d", k.prefix, k.make,
           k.word, k.shiftState, static_cast<int>(k.bios));
  return s;
}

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

constexpr uint32_t kShift = control::kShift, kCtrl = control::kLeftCtrl, kAlt = control::kLeftAlt,
                   kEnh = control::kEnhanced;

TEST(ConsoleKeys, EventsBecomeThePcKeysOfTheEnhancedKeyboard) {
  struct Case {
    const char* what;
    ConsoleKeyEvent event;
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
      {"Ctrl+grey Up (enhanced only)", Event(0x26, 0x48, 0, kCtrl | kEnh),
       Expect(0xE0, 0x48, 0, shift::kCtrl, PcKey::Bios::Nothing)},
      {"Alt+grey Home (enhanced only)", Event(0x24, 0x47, 0, kAlt | kEnh),
       Expect(0xE0, 0x47, 0, shift::kAlt, PcKey::Bios::Nothing)},
  };
  for (const Case& c : cases) {
    PcKey k;
    ASSERT_TRUE(windows::DecodeKeyEvent(c.event, k)) << c.what;
    EXPECT_EQ(Show(k), Show(c.expected)) << c.what;
  }
}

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
    EXPECT_FALSE(windows::DecodeKeyEvent(c.event, k)) << c.what << ": " << Show(k);
  }
}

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
    if (e.kind != Kind::Critical) continue;
    EXPECT_EQ(static_cast<uint32_t>(e.error), code);
    EXPECT_EQ(e.criticalCode, code - 19);
  }
}

TEST(ConsoleCells, CursorShapesAndGlyphs) {
  struct Case {
    uint8_t start, end;
    bool visible;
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
    EXPECT_EQ(cursor.visible, c.visible) << int(c.start) << "," << int(c.end);
    if (c.visible) {
      EXPECT_EQ(cursor.percent, c.percent) << int(c.start) << "," << int(c.end);
    }
  }
  EXPECT_EQ(windows::ConsoleCharacterOf(0xC4), u'─');
  EXPECT_EQ(windows::ConsoleCharacterOf(0x84), u'ä');
  EXPECT_EQ(windows::ConsoleCharacterOf(0xE1), u'ß');
  EXPECT_EQ(windows::ConsoleCharacterOf(0x01), u'☺');
  EXPECT_EQ(windows::ConsoleCharacterOf(0x00), u' ');
  EXPECT_EQ(windows::ConsoleCharacterOf('A'), u'A');
}

}  // namespace
}  // namespace zn::test
