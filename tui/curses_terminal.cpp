// The one file that speaks to ncurses: it turns a Canvas into terminal output and terminal
// input into key events.
#include <curses.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "text/utf8.h"
#include "tui/terminal.h"

namespace tui {

namespace {

sigset_t LoopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGWINCH);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  // Raw mode turns Ctrl-C into a key, but an interrupt sent from outside must end the run as
  // cleanly as a terminate does, not in ncurses' own handler on whichever thread it hits.
  sigaddset(&set, SIGINT);
  return set;
}

// Esc must act at once; the sequences of a real key arrive together well within this.
constexpr int kEscDelayMs = 25;
// Longest unknown escape sequence read to its end and dropped.
constexpr int kMaxSequence = 32;

class CursesTerminal : public Terminal {
 public:
  ~CursesTerminal() override {
    if (screen_) {
      // A terminal given back already is not restored a second time: that would be written
      // after whatever the program printed to the shell since.
      if (!isendwin()) endwin();
      delscreen(screen_);
    }
    if (file_) fclose(file_);
    if (signal_fd_ >= 0) close(signal_fd_);
  }

  bool Start(std::string* error) override {
    if (!screen_ && !Open(error)) return false;
    if (started_before_) {
      reset_prog_mode();
      // endwin put the cursor keys back in normal mode; switch them to the mode the key
      // table expects before the first key arrives, not at the first read.
      keypad(stdscr, TRUE);
      clearok(curscr, TRUE);
    }
    started_before_ = true;
    ReadSize();
    Clear();
    return true;
  }

  void Stop() override {
    if (!screen_) return;
    endwin();
    // Given back means given back now: what the program writes to the shell next comes after
    // the terminal's restored state, not before it.
    if (file_) fflush(file_);
  }

  std::vector<int> PollFds() const override { return {fd_, signal_fd_}; }

  bool ReadEvents(std::vector<TerminalEvent>& events, std::string* error) override {
    ReadSignals(events);
    wint_t ch;
    for (;;) {
      const int kind = wget_wch(stdscr, &ch);
      if (kind == ERR) break;
      if (kind == KEY_CODE_YES) {
        if (ch == KEY_RESIZE) continue;  // sizes come from the signal descriptor
        const auto key = Translate(static_cast<int>(ch));
        if (key) events.push_back({TerminalEvent::Kind::kKey, *key, 0});
      } else if (ch != 27) {
        events.push_back({TerminalEvent::Kind::kKey, TranslateChar(ch), 0});
      } else if (std::string sequence; !ReadUnknownSequence(sequence)) {
        events.push_back({TerminalEvent::Kind::kKey, Key::Named(KeyCode::kEsc), 0});
      } else if (const std::optional<Key> key = HomeOrEnd(sequence)) {
        events.push_back({TerminalEvent::Kind::kKey, *key, 0});
      }
    }
    if (Hungup()) {
      *error = "the terminal was hung up";
      return false;
    }
    return true;
  }

  int Width() const override { return width_; }
  int Height() const override { return height_; }

  void Clear() override {
    shown_.Resize(0, 0);
    clearok(curscr, TRUE);
  }

  void Present(const Canvas& canvas) override {
    const bool full = shown_.Width() != canvas.Width() || shown_.Height() != canvas.Height();
    for (int y = 0; y < canvas.Height() && y < height_; ++y) {
      for (int x = 0; x < canvas.Width() && x < width_; ++x) {
        const Cell& cell = canvas.At(x, y);
        if (cell.width == 0) continue;
        if (!full && cell == shown_.At(x, y) &&
            (cell.width == 1 || canvas.At(x + 1, y) == shown_.At(x + 1, y))) {
          continue;
        }
        PutCell(x, y, cell);
      }
    }
    shown_ = canvas;
    if (canvas.CursorVisible()) {
      leaveok(stdscr, FALSE);
      wmove(stdscr, canvas.CursorY(), canvas.CursorX());
      curs_set(1);
    } else {
      leaveok(stdscr, TRUE);
      curs_set(0);
    }
    wnoutrefresh(stdscr);
    doupdate();
  }

 private:
  bool Open(std::string* error) {
    const int fd = open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
      *error = std::string("cannot open the terminal /dev/tty: ") + std::strerror(errno);
      return false;
    }
    file_ = fdopen(fd, "r+");
    const char* term = getenv("TERM");
    if (!term || !*term) {
      *error = "the terminal type is not set (TERM)";
      return false;
    }
    set_escdelay(kEscDelayMs);
    screen_ = newterm(term, file_, file_);
    if (!screen_) {
      *error = std::string("no description for the terminal type '") + term + "'";
      return false;
    }
    if (!CanAddressCursor()) {
      // A full-screen UI cannot be drawn on it: the administrator would face a blank or
      // garbled screen that still takes keys. Nothing has been written yet; newterm has
      // changed the terminal's modes, which go back as they were.
      reset_shell_mode();
      delscreen(screen_);
      screen_ = nullptr;
      *error = std::string("the terminal type '") + term + "' cannot move the cursor";
      return false;
    }
    LeaveStartUpState(fd);
    fd_ = fd;
    sigset_t signals = LoopSignals();
    signal_fd_ = signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
    // A resize comes from the signal descriptor, like the loop's other signals. The handler
    // newterm installed for it would only mark a resize for ncurses' own reads, and does not
    // keep errno: without it, a resize that reaches a thread it is not blocked on changes
    // nothing. (Blocked, it still waits for the descriptor under the default action.)
    signal(SIGWINCH, SIG_DFL);
    raw();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    nodelay(stdscr, TRUE);
    meta(stdscr, TRUE);
    curs_set(0);
    leaveok(stdscr, TRUE);
    if (has_colors()) {
      start_color();
      colors_ = PaletteSize(COLORS);
    }
    return true;
  }

  // ncurses stays in its start-up state until it has given the terminal back once and taken it
  // again, and in that state it writes after every cursor move: a frame would reach the
  // terminal in dozens of writes instead of one. The state is left here, on a screen newterm
  // has just set up, by such a round trip, written to /dev/null in place of the terminal: the
  // terminal sees neither the switch back from the alternate screen nor the return, and keeps
  // the modes the round trip would change there (nothing of the program's has been set yet).
  // What newterm wrote goes out first, and leaves the screen as ncurses then takes it to be:
  // the alternate one, blank, with the cursor at its top left.
  static void LeaveStartUpState(int fd) {
    doupdate();
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    const int terminal = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (null < 0 || terminal < 0 || dup3(null, fd, O_CLOEXEC) < 0) {
      if (null >= 0) close(null);
      if (terminal >= 0) close(terminal);
      return;
    }
    endwin();
    doupdate();
    dup3(terminal, fd, O_CLOEXEC);
    close(terminal);
    close(null);
  }

  static bool CanAddressCursor() {
    const char* cup = tigetstr("cup");
    return cup != nullptr && cup != reinterpret_cast<char*>(-1);
  }

  // How many palette entries the theme may use. A direct-colour terminal (more colours than
  // any indexed palette has) takes colour numbers from 8 up as RGB values, where white (15)
  // would be a near-black blue: only its first eight are palette entries.
  static int PaletteSize(int colors) {
    if (colors > 256) return 8;
    if (colors >= 16) return 16;
    return colors >= 8 ? 8 : 0;
  }

  void ReadSize() {
    winsize ws{};
    if (ioctl(fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
      if (ws.ws_col != COLS || ws.ws_row != LINES) resizeterm(ws.ws_row, ws.ws_col);
    }
    width_ = COLS;
    height_ = LINES;
  }

  void ReadSignals(std::vector<TerminalEvent>& events) {
    signalfd_siginfo info;
    while (read(signal_fd_, &info, sizeof info) == sizeof info) {
      if (info.ssi_signo == SIGWINCH) {
        ReadSize();
        events.push_back({TerminalEvent::Kind::kResize, {}, 0});
      } else {
        events.push_back({TerminalEvent::Kind::kSignal, {}, static_cast<int>(info.ssi_signo)});
      }
    }
  }

  bool Hungup() const {
    pollfd p{fd_, POLLIN, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
  }

  // After an Esc that ncurses could not match to a key: when a CSI or SS3 sequence came with it
  // (a Home or End that the terminal description names otherwise, a key with modifiers that it
  // does not know), reads the sequence to its end into `sequence`, from its "[" or "O" to its
  // final byte, so that its bytes never arrive as typed characters. A human typing Esc and then
  // "[" is far slower than the bytes of one sequence.
  bool ReadUnknownSequence(std::string& sequence) {
    wint_t ch;
    const int kind = wget_wch(stdscr, &ch);
    if (kind == ERR) return false;
    if (kind == KEY_CODE_YES || (ch != '[' && ch != 'O')) {
      kind == KEY_CODE_YES ? ungetch(static_cast<int>(ch)) : unget_wch(ch);
      return false;
    }
    sequence += static_cast<char>(ch);
    // Parameter and intermediate bytes up to the final byte (SS3 may carry a modifier too).
    for (int i = 0; i < kMaxSequence && wget_wch(stdscr, &ch) == OK; ++i) {
      sequence += text::EncodeUtf8(static_cast<char32_t>(ch));
      if (ch < 0x20 || ch > 0x3F) break;
    }
    return true;
  }

  static Key TranslateChar(wint_t ch) {
    switch (ch) {
      case 27:
        return Key::Named(KeyCode::kEsc);
      case '\r':
      case '\n':
        return Key::Named(KeyCode::kEnter);
      case '\t':
        return Key::Named(KeyCode::kTab);
      case 127:
      case 8:
        return Key::Named(KeyCode::kBackspace);
      default:
        break;
    }
    if (ch == 0) return Key::Ctrl('@' + 32);
    if (ch < 27) return Key::Ctrl(static_cast<char>('a' + ch - 1));
    if (ch < 32) return Key{KeyCode::kCtrl, static_cast<char32_t>(ch + 64), kModCtrl};
    return Key::Rune(static_cast<char32_t>(ch));
  }

  static std::optional<Key> Translate(int code) {
    static const std::map<int, KeyCode> kNamed = {
        {KEY_UP, KeyCode::kUp},
        {KEY_DOWN, KeyCode::kDown},
        {KEY_LEFT, KeyCode::kLeft},
        {KEY_RIGHT, KeyCode::kRight},
        {KEY_HOME, KeyCode::kHome},
        {KEY_END, KeyCode::kEnd},
        {KEY_PPAGE, KeyCode::kPageUp},
        {KEY_NPAGE, KeyCode::kPageDown},
        {KEY_BTAB, KeyCode::kBacktab},
        {KEY_ENTER, KeyCode::kEnter},
        {KEY_BACKSPACE, KeyCode::kBackspace},
        {KEY_DC, KeyCode::kDelete},
        {KEY_IC, KeyCode::kInsert},
        {KEY_FIND, KeyCode::kHome},
        {KEY_SELECT, KeyCode::kEnd},
        {KEY_A1, KeyCode::kHome},
        {KEY_C1, KeyCode::kEnd},
    };
    const auto it = kNamed.find(code);
    if (it != kNamed.end()) return Key::Named(it->second);
    if (code >= KEY_F(1) && code <= KEY_F(12)) {
      return Key{KeyCode::kFunction, static_cast<char32_t>(code - KEY_F0), kModNone};
    }
    return std::nullopt;
  }

  short Pair(Style style) {
    uint8_t fg = style.fg;
    uint8_t bg = style.bg;
    if (colors_ == 8) {
      fg &= 7;
      bg &= 7;
    }
    const auto key = std::make_pair(fg, bg);
    const auto it = pairs_.find(key);
    if (it != pairs_.end()) return it->second;
    const short pair = static_cast<short>(pairs_.size() + 1);
    if (pair >= COLOR_PAIRS) return 0;
    init_pair(pair, fg, bg);
    pairs_.emplace(key, pair);
    return pair;
  }

  void PutCell(int x, int y, const Cell& cell) {
    wchar_t text[CCHARW_MAX + 1] = {};
    size_t count = 0;
    for (size_t pos = 0; pos < cell.text.size() && count < CCHARW_MAX;) {
      text[count++] = static_cast<wchar_t>(text::DecodeUtf8(cell.text, pos));
    }
    if (count == 0) text[count++] = L' ';
    attr_t attrs = A_NORMAL;
    if (cell.style.attrs & kAttrBold) attrs |= A_BOLD;
    if (cell.style.attrs & kAttrUnderline) attrs |= A_UNDERLINE;
    if (cell.style.attrs & kAttrReverse) attrs |= A_REVERSE;
    short pair = 0;
    if (colors_ > 0) {
      pair = Pair(cell.style);
      if (colors_ == 8 && cell.style.fg >= 8) attrs |= A_BOLD;
    } else {
      attrs |= MonochromeAttrs(cell.style.bg);
    }
    cchar_t out;
    setcchar(&out, text, attrs, pair, nullptr);
    mvadd_wch(y, x, &out);
  }

  // Without colours, what the theme sets on a background must still stand out, and a focused
  // field must still look unlike the others: the light background of highlights and focus
  // shows reversed, the other backgrounds (fields, buttons, lists) underlined.
  static attr_t MonochromeAttrs(uint8_t bg) {
    constexpr uint8_t kSilver = 7;
    constexpr uint8_t kWhite = 15;
    if (bg == kSilver || bg == kWhite) return A_REVERSE;
    return bg == 0 ? A_NORMAL : A_UNDERLINE;
  }

  SCREEN* screen_ = nullptr;
  FILE* file_ = nullptr;
  int fd_ = -1;
  int signal_fd_ = -1;
  bool started_before_ = false;
  int width_ = 0;
  int height_ = 0;
  int colors_ = 0;
  std::map<std::pair<uint8_t, uint8_t>, short> pairs_;
  Canvas shown_{0, 0};
};

}  // namespace

std::unique_ptr<Terminal> MakeCursesTerminal() { return std::make_unique<CursesTerminal>(); }

void BlockLoopSignals() {
  sigset_t signals = LoopSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

}  // namespace tui
