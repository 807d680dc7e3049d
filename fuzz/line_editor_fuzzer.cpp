// The line editor on the simulated PC, fed any keys on any screen: no
// sanitizer report; no answer is longer than 255 bytes; the editor writes
// cells only into the text area (and the key line into the bottom row, when
// Ctrl+T asks for it), and its cursor stays in the text area.
//
// The input: the screen (columns, rows, adapter, keyboard), the options of
// the prompted input, where the cursor starts, how keys are typed ahead, the
// prompt, then the keys (see fuzz_input.h), or the bytes of a redirected
// standard input.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "fuzz_input.h"
#include "runtime/runtime.h"
#include "scenario.h"

namespace {

using zn::ConsoleState;
using zn::Runtime;
using zn::Text;
using zn::TextRef;
using zn::pc::PcModel;
using zn::sim::SimMachine;

// Lets the test look at the screen as the editor left it, before the first
// report through DOS (a break, error 62) writes anywhere on it.
class WatchedMachine : public SimMachine {
 public:
  using SimMachine::SimMachine;
  std::function<void()> beforeReport;

  void DirectConsoleOutput(uint8_t c) override {
    if (c != 0x07 && beforeReport) {  // the bell leaves the cells alone
      std::function<void()> check = beforeReport;
      beforeReport = nullptr;
      check();
    }
    SimMachine::DirectConsoleOutput(c);
  }
};

constexpr uint16_t kBlank = 0x0720;  // the screen as DOS left it, and the console's colours

// The text area and the bottom row as text, for the report of a failure.
void DumpScreen(PcModel& pc, const ConsoleState& st) {
  for (uint8_t r = 0; r < st.rows; ++r) {
    std::string row;
    for (uint8_t c = 0; c < st.columns; ++c) {
      uint8_t ch = pc.CharAt(r, c);
      row.push_back(ch >= 0x20 && ch < 0x7F ? static_cast<char>(ch) : '.');
    }
    std::fprintf(stderr, "%2d |%s|\n", r + 1, row.c_str());
  }
  std::fprintf(stderr, "cursor %d,%d; BIOS word %04X\n", pc.hardwareRow(), pc.hardwareColumn(),
               pc.BiosCursorWord(0));
}

// Outside the text area: the bottom row blank or the key line, and the rest
// of video memory as it was. The cursor in the text area.
void CheckScreen(PcModel& pc, const ConsoleState& st) {
  uint16_t pageSize = pc.Get(zn::bda::kPageSize);
  uint8_t active = pc.activePage();
  bool beyondUntouched = true;
  uint16_t bottom[80];
  for (uint8_t page = 0; page * static_cast<uint32_t>(pageSize) < PcModel::kVideoBytes; ++page) {
    pc.SelectPage(page);
    for (uint32_t i = 0; i < pageSize / 2u; ++i) {
      uint8_t row = static_cast<uint8_t>(i / st.columns);
      uint8_t column = static_cast<uint8_t>(i % st.columns);
      uint16_t cell = pc.Cell(row, column);
      if (page == 0 && row < st.rows - 1) continue;  // the text area
      if (page == 0 && row == st.rows - 1) {
        bottom[column] = cell;
      } else {
        beyondUntouched = beyondUntouched && cell == kBlank;
      }
    }
  }
  pc.SelectPage(active);
  bool blank = true, keyLine = true;
  for (uint8_t c = 0; c < st.columns; ++c) {
    blank = blank && bottom[c] == kBlank;
    // The key line: "1", "2", ... "10" at the start of fields of 8.
    int number = c / 8 + 1, at = c % 8;
    char ch = ' ';
    if (number >= 10 && at < 2) ch = static_cast<char>('0' + (at == 0 ? number / 10 : number % 10));
    if (number < 10 && at == 0) ch = static_cast<char>('0' + number);
    keyLine = keyLine && bottom[c] == ((kBlank & 0xFF00) | static_cast<uint8_t>(ch));
  }
  uint16_t word = pc.BiosCursorWord(0);
  bool cursorInside = pc.hardwareRow() <= st.rows - 2 && pc.hardwareColumn() < st.columns &&
                      (word >> 8) <= st.rows - 2 &&
                      (word & 0xFF) <= st.columns;  // the column behind a full line
  if (beyondUntouched && (blank || keyLine) && cursorInside) return;
  DumpScreen(pc, st);
  FUZZ_CHECK(beyondUntouched);
  FUZZ_CHECK(blank || keyLine);
  FUZZ_CHECK(cursorInside);
}

zn::pc::PcConfig ScreenOf(uint8_t b, uint8_t more) {
  static const uint8_t kRows[8] = {25, 43, 50, 12, 24, 30, 25, 25};
  static const zn::Adapter kAdapters[8] = {zn::Adapter::Mda, zn::Adapter::Cga,  zn::Adapter::Ega,
                                           zn::Adapter::Vga, zn::Adapter::Mcga, zn::Adapter::Vga,
                                           zn::Adapter::Vga, zn::Adapter::Ega};
  zn::pc::PcConfig config;
  config.adapter = kAdapters[(b >> 4) & 7];
  bool egaOrVga = config.adapter == zn::Adapter::Ega || config.adapter == zn::Adapter::Vga;
  config.columns = (b & 1) && config.adapter != zn::Adapter::Mda ? 40 : 80;
  config.rows = egaOrVga ? kRows[(b >> 1) & 7] : 25;
  config.enhancedKeyboard = (b & 0x80) != 0;
  config.monochrome = egaOrVga && (more & 1);
  return config;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zn::fuzz::Input in(data, size);
  uint8_t screen = in.Byte(), options = in.Byte();
  uint8_t startRow = in.Byte(), startColumn = in.Byte(), group = in.Byte() & 15;
  std::string prompt = in.Bytes(in.Byte() & 63);
  std::string keys = in.Rest();

  zn::pc::PcConfig config = ScreenOf(screen, options);
  WatchedMachine m(config);
  m.idleLimit = 20;
  m.SetCursor(static_cast<uint8_t>(startRow % config.rows),
              static_cast<uint8_t>(startColumn % config.columns));
  bool questionMark = options & 2, stayOnLine = options & 4;
  uint8_t count = static_cast<uint8_t>(((options >> 3) & 3) + 1);
  if (options & 0x20) {
    m.RedirectInput(keys);
  } else {
    zn::fuzz::TypeKeys(m, keys, group);
  }
  if (options & 0x40) m.RedirectOutput();
  bool keyLine = options & 0x80;

  zn::test::RunBody(m, [&](Runtime& rt) {
    const ConsoleState& st = rt.console.state();
    m.beforeReport = [&] { CheckScreen(m.pc(), st); };
    if (keyLine) {
      rt.console.state().functionKeyLine = true;
      rt.console.DrawKeyLine();
    }
    Text answers[4];
    Text* targets[4] = {&answers[0], &answers[1], &answers[2], &answers[3]};
    TextRef promptText{prompt.data(), static_cast<uint16_t>(prompt.size())};
    try {
      for (int round = 0; round < 3; ++round) {
        rt.input.PromptedInput(promptText, questionMark, stayOnLine, targets, count);
        for (const Text& a : answers) FUZZ_CHECK(a.size() <= Text::kCapacity);
      }
    } catch (const zn::sim::SimStarved&) {
      // Out of keys: in the editor, or at the key prompt after a report.
      if (m.beforeReport) CheckScreen(m.pc(), st);
      throw;
    }
    CheckScreen(m.pc(), st);
    m.beforeReport = nullptr;
  });
  return 0;
}
