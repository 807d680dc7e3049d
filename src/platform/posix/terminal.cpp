#include "platform/posix/terminal.h"

#include <curses.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <term.h>
// term.h names its capabilities as macros; these two clash with ours.
#undef columns
#undef lines
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/posix/cp437.h"

namespace zn::posix {
namespace {

// What a signal handler needs to give the terminal back.
int g_signalFd = -1;
struct termios g_signalTermios;

// PC colour numbers (blue = 1, red = 4) to curses colour numbers.
constexpr short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

void WriteAll(int fd, const char* s, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, s, n);
    if (w <= 0) return;
    s += w;
    n -= static_cast<size_t>(w);
  }
}

// Curses enters the terminal's alternate screen on its first refresh (and
// again after a suspension); leaving it at once keeps the program's screen
// on the normal one, where it stays after the end.
void LeaveAlternateScreen(int fd) {
  const char* rmcup = tigetstr(const_cast<char*>("rmcup"));
  if (rmcup && rmcup != reinterpret_cast<char*>(-1)) WriteAll(fd, rmcup, strlen(rmcup));
}

}  // namespace

Terminal::~Terminal() {
  if (started_ && !suspended_) End(rows_ - 1);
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
  if (ioctl(fd_, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) return false;
  rowCount = ws.ws_row;
  columnCount = ws.ws_col;
  return true;
}

void Terminal::Start(int rowCount, int columnCount) {
  rows_ = rowCount;
  columns_ = columnCount;
  tcgetattr(fd_, &saved_);
  g_signalTermios = saved_;
  g_signalFd = fd_;

  SCREEN* screen = newterm(nullptr, tty_, tty_);
  set_term(screen);
  refresh();
  LeaveAlternateScreen(fd_);
  clearok(curscr, TRUE);
  raw();
  noecho();
  nonl();
  typeahead(-1);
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
  curs_set(0);
  cursorVisibility_ = 0;
  started_ = true;
  shownValid_ = false;
}

short Terminal::PairOf(uint8_t attribute) const {
  int fg = attribute & 0x0F, bg = (attribute >> 4) & 0x07;
  if (bg == 0 && fg == 7) return 0;
  return static_cast<short>(manyColours_ ? 1 + bg * 16 + fg : 1 + bg * 8 + (fg & 7));
}

void Terminal::Present(const sim::PcModel& pc) {
  if (!started_ || suspended_) return;
  if (shownValid_ && pc.generation() == presentedGeneration_ && !bell_) return;
  int height = rows_ < pc.rows() ? rows_ : pc.rows();
  int width = columns_ < pc.columns() ? columns_ : pc.columns();
  if (!shownValid_) {
    shown_.assign(static_cast<size_t>(height) * width, 0xFFFF);
    cursorVisibility_ = -1;
    shownValid_ = true;
  }
  for (int r = 0; r < height; ++r) {
    for (int c = 0; c < width; ++c) {
      uint16_t cell = pc.Cell(static_cast<uint8_t>(r), static_cast<uint8_t>(c));
      uint16_t& shown = shown_[static_cast<size_t>(r) * width + c];
      if (shown == cell) continue;
      shown = cell;
      uint8_t attribute = static_cast<uint8_t>(cell >> 8);
      attr_t attrs = A_NORMAL;
      if (!manyColours_ && (attribute & 0x08)) attrs |= A_BOLD;
      if (attribute & 0x80) attrs |= A_BLINK;
      if (!has_colors() && (attribute & 0x70)) attrs |= A_REVERSE;
      wchar_t text[2] = {static_cast<wchar_t>(GlyphOf(static_cast<uint8_t>(cell & 0xFF))), 0};
      cchar_t ch;
      setcchar(&ch, text, attrs, has_colors() ? PairOf(attribute) : 0, nullptr);
      mvadd_wch(r, c, &ch);
    }
  }
  int visibility = pc.CursorVisible() ? 1 : 0;
  if (visibility != cursorVisibility_) {
    curs_set(visibility);
    cursorVisibility_ = visibility;
  }
  int row = pc.hardwareRow() < height ? pc.hardwareRow() : height - 1;
  int column = pc.hardwareColumn() < width ? pc.hardwareColumn() : width - 1;
  move(row, column);
  if (bell_) beep();
  bell_ = false;
  refresh();
  presentedGeneration_ = pc.generation();
}

void Terminal::Suspend() {
  if (!started_ || suspended_) return;
  endwin();
  tcsetattr(fd_, TCSANOW, &saved_);
  suspended_ = true;
}

void Terminal::Resume() {
  if (!started_ || !suspended_) return;
  suspended_ = false;
  refresh();
  LeaveAlternateScreen(fd_);
  clearok(curscr, TRUE);
  shownValid_ = false;
}

void Terminal::End(int row) {
  if (!started_) return;
  if (!suspended_) endwin();
  tcsetattr(fd_, TCSANOW, &saved_);
  started_ = false;
  g_signalFd = -1;
  std::string position = "\033[" + std::to_string(row + 1) + ";1H";
  WriteAll(fd_, position.data(), position.size());
}

void Terminal::RestoreFromSignal() {
  if (g_signalFd < 0) return;
  tcsetattr(g_signalFd, TCSANOW, &g_signalTermios);
  static const char kReset[] = "\033[0m\033[?25h\r\n";
  WriteAll(g_signalFd, kReset, sizeof kReset - 1);
}

}  // namespace zn::posix
