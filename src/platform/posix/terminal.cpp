#include "platform/posix/terminal.h"

#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <term.h>
// term.h names its capabilities as macros; these two clash with ours.
#undef columns
#undef lines
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

#include "platform/hosted/cp437.h"
#include "platform/hosted/escaped_text.h"

namespace zn::posix {
namespace {

// What a signal handler needs to give the terminal back.
int g_signalFd = -1;
// Start fills this before it sets g_signalFd, since a descriptor of 0 or more is what tells the
// handler to use these modes.
struct termios g_signalTermios;

// PC colour numbers (blue = 1, red = 4) to curses colour numbers.
constexpr short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// Curses enters the terminal's alternate screen on its first refresh (and
// again after a suspension); leaving it at once keeps the program's screen
// on the normal one, where it stays after the end.
void LeaveAlternateScreen(int fd) {
  const char* rmcup = tigetstr(const_cast<char*>("rmcup"));
  if (rmcup && rmcup != reinterpret_cast<char*>(-1)) WriteAll(fd, rmcup, strlen(rmcup));
}

// Brings a position into 0 to length - 1: row 30 of 25 becomes 24. The length has to be at least
// 1, as 0 would give -1.
int Clamp(int value, int length) { return value < 0 ? 0 : value >= length ? length - 1 : value; }

// Where tputs puts the bytes of a capability, for the time of one call.
std::string* g_tputsBytes = nullptr;
int AppendByte(int c) {
  g_tputsBytes->push_back(static_cast<char>(c));
  return c;
}

// Whether the locale's character set has `c`, as one cell.
bool InLocale(char32_t c) {
  char bytes[MB_LEN_MAX];
  std::mbstate_t state{};
  // Both tests count: the character must have an encoding, and it must be one column wide, or it
  // would not fit the grid of cells.
  return std::wcrtomb(bytes, static_cast<wchar_t>(c), &state) != static_cast<size_t>(-1) &&
         wcwidth(static_cast<wchar_t>(c)) == 1;
}

}  // namespace

bool WriteAll(int fd, const char* bytes, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, bytes, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    bytes += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// Needs a loaded terminal description. endwin does not unload it, which is why PlaceCursor can
// still use this after curses has given the terminal back.
std::string CursorAddress(int row, int column) {
  const char* cup = tigetstr(const_cast<char*>("cup"));
  if (!cup || cup == reinterpret_cast<char*>(-1)) return std::string();
  const char* address =
      tparm(cup, static_cast<long>(row), static_cast<long>(column), 0L, 0L, 0L, 0L, 0L, 0L, 0L);
  std::string bytes;
  if (!address) return bytes;
  g_tputsBytes = &bytes;
  tputs(address, 1, AppendByte);  // which reads padding ($<5>) rather than sending it
  g_tputsBytes = nullptr;
  return bytes;
}

int CursorVisibility(uint8_t shapeStart, uint8_t shapeEnd) {
  if (shapeStart & 0x20) return 0;
  return shapeEnd > shapeStart + 1 ? 2 : 1;
}

char LineDrawingOf(char32_t glyph) {
  // The box-drawing block from U+2500 on: each corner, tee and line of code
  // page 437, single or double, by the VT100 character of its shape.
  struct Shape {
    char32_t glyph;
    char vt100;
  };
  static const Shape kShapes[] = {{0x2500, 'q'},
                                  {0x2502, 'x'},
                                  {0x250C, 'l'},
                                  {0x2510, 'k'},
                                  {0x2514, 'm'},
                                  {0x2518, 'j'},
                                  {0x251C, 't'},
                                  {0x2524, 'u'},
                                  {0x252C, 'w'},
                                  {0x2534, 'v'},
                                  {0x253C, 'n'},
                                  {0x2550, 'q'},
                                  {0x2551, 'x'},
                                  {0x2552, 'l'},
                                  {0x2553, 'l'},
                                  {0x2554, 'l'},
                                  {0x2555, 'k'},
                                  {0x2556, 'k'},
                                  {0x2557, 'k'},
                                  {0x2558, 'm'},
                                  {0x2559, 'm'},
                                  {0x255A, 'm'},
                                  {0x255B, 'j'},
                                  {0x255C, 'j'},
                                  {0x255D, 'j'},
                                  {0x255E, 't'},
                                  {0x255F, 't'},
                                  {0x2560, 't'},
                                  {0x2561, 'u'},
                                  {0x2562, 'u'},
                                  {0x2563, 'u'},
                                  {0x2564, 'w'},
                                  {0x2565, 'w'},
                                  {0x2566, 'w'},
                                  {0x2567, 'v'},
                                  {0x2568, 'v'},
                                  {0x2569, 'v'},
                                  {0x256A, 'n'},
                                  {0x256B, 'n'},
                                  {0x256C, 'n'},
                                  {0x2588, '0'},
                                  {0x2591, 'h'},
                                  {0x2592, 'a'},
                                  {0x2593, 'a'},
                                  // Symbols the set also has.
                                  {0x00B0, 'f'},
                                  {0x00B1, 'g'},
                                  {0x2264, 'y'},
                                  {0x2265, 'z'},
                                  {0x03C0, '{'},
                                  {0x00A3, '}'},
                                  {0x00B7, '~'},
                                  {0x2219, '~'},
                                  {0x2666, '`'},
                                  {0x2190, ','},
                                  {0x2192, '+'},
                                  {0x2191, '-'},
                                  {0x2193, '.'}};
  for (const Shape& s : kShapes) {
    if (s.glyph == glyph) return s.vt100;
  }
  return 0;
}

Terminal::~Terminal() {
  if (started_ && !suspended_) End(view_.top() + rows_ - top() - 1, 0);
  if (tty_) fclose(tty_);
}

bool Terminal::Open(const char* path) {
  int fd = ::open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  if (!isatty(fd)) {
    close(fd);
    return false;
  }
  tty_ = fdopen(fd, "r+");
  if (!tty_) {
    close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

bool Terminal::Size(int& rowCount, int& columnCount) const {
  struct winsize ws;
  // A terminal may report 0 rows or columns when its size is not known; that counts as failure and
  // leaves the arguments untouched.
  if (ioctl(fd_, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) return false;
  rowCount = ws.ws_row;
  columnCount = ws.ws_col;
  return true;
}

bool Terminal::Usable(std::string& problem) const {
  const char* term = std::getenv("TERM");
  if (!term || !*term) {
    problem = "TERM is not set";
    return false;
  }
  int error = 0;
  if (setupterm(const_cast<char*>(term), fd_, &error) != OK) {
    problem = "the terminal type \"" + hosted::EscapedText(term) + "\" is unknown";
    return false;
  }
  const char* address = tigetstr(const_cast<char*>("cup"));
  bool canAddress = address && address != reinterpret_cast<char*>(-1);
  del_curterm(cur_term);
  if (!canAddress)
    problem = "the terminal \"" + hosted::EscapedText(term) + "\" cannot place the cursor";
  return canAddress;
}

bool Terminal::Start(bool signalKeys, bool suspendKey) {
  if (!Size(rows_, columns_)) {
    rows_ = 25;
    columns_ = 80;
  }
  tcgetattr(fd_, &saved_);
  SCREEN* screen = newterm(nullptr, tty_, tty_);
  if (!screen) return false;
  set_term(screen);
  g_signalTermios = saved_;
  g_signalFd = fd_;
  refresh();
  LeaveAlternateScreen(fd_);
  clearok(curscr, TRUE);
  raw();
  noecho();
  nonl();
  typeahead(-1);
  if (signalKeys || suspendKey) {
    struct termios modes;
    tcgetattr(fd_, &modes);
    modes.c_lflag |= ISIG;
    if (!signalKeys) {
      // The other signal keys stay keys: Ctrl+C is the program's break.
      modes.c_cc[VINTR] = _POSIX_VDISABLE;
      modes.c_cc[VQUIT] = _POSIX_VDISABLE;
    }
    tcsetattr(fd_, TCSANOW, &modes);
    def_prog_mode();  // what curses sets again after a suspension
  }
  if (has_colors()) {
    start_color();
    // The PC's normal text, grey on black, is the terminal's own normal text:
    // its blanks then cost nothing to show, also without back-colour erase.
    use_default_colors();
    manyColours_ = COLORS >= 16 && COLOR_PAIRS > 128;
    for (short bg = 0; bg < 8; ++bg) {
      for (short fg = 0; fg < (manyColours_ ? 16 : 8); ++fg) {
        short colour = static_cast<short>(kCursesColour[fg & 7] + (fg >= 8 ? 8 : 0));
        short pair = PairOf(static_cast<uint8_t>(bg << 4 | fg));
        if (pair != 0) init_pair(pair, colour, kCursesColour[bg]);
      }
    }
  }
  ChooseGlyphs();
  curs_set(0);
  cursorVisibility_ = 0;
  started_ = true;
  shown_.Forget();
  return true;
}

void Terminal::ChooseGlyphs() {
  // nl_langinfo and the checks in InLocale read the locale in force now, so the program has to set
  // it before Start.
  bool unicode = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  for (int b = 0; b < 256; ++b) {
    char32_t glyph = hosted::GlyphOf(static_cast<uint8_t>(b));
    Glyph& g = glyphs_[b];
    g = Glyph{static_cast<wchar_t>(glyph), false};
    if (unicode || (glyph >= 0x20 && glyph < 0x7F)) continue;
    // Box lines always from the line-drawing set; other glyphs from the
    // locale's character set, else from the line-drawing set, else a '?'.
    char vt100 = LineDrawingOf(glyph);
    // The range also covers blocks and shades. U+2554 becomes 'l' even where the locale has it,
    // but a half block such as U+2584 has no line-drawing character and goes through the locale
    // test.
    bool boxLine = glyph >= 0x2500 && glyph <= 0x259F;
    if (vt100 && (boxLine || !InLocale(glyph))) {
      g = Glyph{static_cast<wchar_t>(vt100), true};
    } else if (!InLocale(glyph)) {
      g.character = L'?';
    }
  }
}

// Pair 0, the terminal's own colours, stands for grey on black. Attribute 0x1F gives 1 + 16 + 15 =
// 32 with 16 colours and 1 + 8 + 7 = 16 with 8, where Present adds A_BOLD for the bright bit
// dropped here. The blink bit plays no part.
short Terminal::PairOf(uint8_t attribute) const {
  int fg = attribute & 0x0F, bg = (attribute >> 4) & 0x07;
  if (bg == 0 && fg == 7) return 0;
  return static_cast<short>(manyColours_ ? 1 + bg * 16 + fg : 1 + bg * 8 + (fg & 7));
}

void Terminal::FollowSize() {
  int rowCount, columnCount;
  // A change during a suspension is not taken in here; the first call after Resume finds it,
  // because rows_ and columns_ still hold the old size.
  if (!started_ || suspended_ || !Size(rowCount, columnCount)) return;
  if (rowCount == rows_ && columnCount == columns_) return;
  rows_ = rowCount;
  columns_ = columnCount;
  resizeterm(rows_, columns_);
  erase();
  clearok(curscr, TRUE);
  shown_.Forget();
}

void Terminal::Present(const pc::PcModel& pc) {
  if (!started_ || suspended_) return;
  if (view_.Follow(pc, rows_ - top(), columns_)) shown_.Forget();
  if (shown_.known() && pc.generation() == presentedGeneration_ && !bell_) return;
  if (!shown_.known()) {
    cursorVisibility_ = -1;
    if (!heading_.empty()) {
      attrset(A_NORMAL);
      mvaddnstr(0, 0, heading_.c_str(), columns_);
      clrtoeol();
    }
  }
  hosted::CellView view = view_.Cells(pc);
  runs_.clear();
  shown_.Update(view, runs_);
  for (const hosted::CellRun& run : runs_) {
    for (int c = run.column; c < run.column + run.count; ++c) {
      uint16_t cell = view.At(run.row, c);
      uint8_t attribute = static_cast<uint8_t>(cell >> 8);
      const Glyph& glyph = glyphs_[cell & 0xFF];
      attr_t attrs = glyph.lineDrawing ? A_ALTCHARSET : A_NORMAL;
      if (!manyColours_ && (attribute & 0x08)) attrs |= A_BOLD;
      if (attribute & 0x80) attrs |= A_BLINK;
      if (!has_colors() && (attribute & 0x70)) attrs |= A_REVERSE;
      wchar_t text[2] = {glyph.character, 0};
      cchar_t ch;
      setcchar(&ch, text, attrs, has_colors() ? PairOf(attribute) : 0, nullptr);
      mvadd_wch(run.row + top(), c, &ch);
    }
  }
  int visibility = CursorVisibility(pc.shapeStart(), pc.shapeEnd());
  if (visibility != cursorVisibility_) {
    // A terminal without a very visible cursor shows its normal one.
    if (visibility != 2 || curs_set(2) == ERR) curs_set(visibility == 2 ? 1 : visibility);
    cursorVisibility_ = visibility;
  }
  cursorRow_ = Clamp(pc.hardwareRow() - view_.top(), view.rows);
  cursorColumn_ = Clamp(pc.hardwareColumn() - view_.left(), view.columns);
  move(cursorRow_ + top(), cursorColumn_);
  if (bell_) beep();
  bell_ = false;
  refresh();
  presentedGeneration_ = pc.generation();
}

void Terminal::PlaceCursor(int row, int column, bool newLine) const {
  std::string position = CursorAddress(Clamp(row, rows_), Clamp(column, columns_));
  if (newLine) position += "\r\n";
  WriteAll(fd_, position.data(), position.size());
}

void Terminal::Suspend(bool rowBelow) {
  if (!started_ || suspended_) return;
  endwin();
  tcsetattr(fd_, TCSANOW, &saved_);
  suspended_ = true;
  // Curses leaves the cursor where the alternate screen found it.
  if (rowBelow) {
    PlaceCursor(cursorRow_ + top(), 0, true);
  } else {
    PlaceCursor(cursorRow_ + top(), cursorColumn_, false);
  }
}

void Terminal::Resume() {
  if (!started_ || !suspended_) return;
  suspended_ = false;
  // The first refresh after endwin puts the terminal back into curses' modes and its alternate
  // screen, which is left at once as in Start.
  refresh();
  LeaveAlternateScreen(fd_);
  clearok(curscr, TRUE);
  shown_.Forget();
}

void Terminal::End(int row, int column) {
  if (!started_) return;
  if (!suspended_) endwin();
  tcsetattr(fd_, TCSANOW, &saved_);
  started_ = false;
  g_signalFd = -1;
  PlaceCursor(row - view_.top() + top(), 0, column != 0);
}

// Only while the program's process group holds the terminal: once the shell
// has taken it back, its modes are the shell's, and a background process
// that changed them would be stopped (SIGTTOU) on its way out, for good.
// SIGTTOU is held meanwhile, so that a shell taking the terminal between the
// check and the change cannot stop the run either.
void Terminal::RestoreFromSignal() {
  if (g_signalFd < 0) return;
  sigset_t held, before;
  sigemptyset(&held);
  sigaddset(&held, SIGTTOU);
  sigprocmask(SIG_BLOCK, &held, &before);
  bool foreground = tcgetpgrp(g_signalFd) == getpgrp();
  if (foreground) {
    tcsetattr(g_signalFd, TCSANOW, &g_signalTermios);
    static const char kReset[] = "\033[0m\033[?25h\r\n";
    WriteAll(g_signalFd, kReset, sizeof kReset - 1);
  }
  sigprocmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace zn::posix
