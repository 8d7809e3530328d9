/*
 * Runs a program on a pseudo-terminal and lets a test type to it and look at its screen. A reader
 * thread appends what the program writes to output_ and feeds it to a libvterm emulator; the
 * emulator's answers and the keys it encodes gather in to_program_, which FlushToProgram writes to
 * the master side. mutex_ guards the emulator, the buffers and the list of sizes, while
 * write_mutex_ keeps writes to the program in order and is taken first where both are held. The
 * waiting calls run on the caller's thread: WaitFor samples the live screen, and WaitForShown
 * replays the recorded output in a second emulator, so it also finds screens that were soon
 * overdrawn.
 */
#include "e2e/harness.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "e2e/process.h"

namespace e2e {

namespace {

// The longest sleep between two looks when no output comes: a condition may depend on something
// other than the output, and the deadline has to be noticed too.
constexpr milliseconds kPollInterval{50};
// One millisecond of silence ends a burst of output; kMaxBurst ends it for a program that draws
// without a pause.
constexpr std::chrono::microseconds kBurstGap{1000};
constexpr milliseconds kMaxBurst{20};
// How long End waits after SIGTERM before it sends SIGKILL.
constexpr milliseconds kEndGrace{5000};

// Appends `c` as one to four bytes, six bits in each byte after the first: U+2554 (╔) becomes E2
// 95 94.
void AppendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// One code point from `text` at `pos`, which moves past it; U+FFFD for a malformed sequence.
char32_t DecodeUtf8(std::string_view text, size_t& pos) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  // The count of leading one bits gives the length. A continuation byte (10xxxxxx) cannot start a
  // character and gets 0.
  const int length = lead < 0x80         ? 1
                     : (lead >> 5) == 6  ? 2
                     : (lead >> 4) == 14 ? 3
                     : (lead >> 3) == 30 ? 4
                                         : 0;
  // Only one byte is skipped, here and below, so decoding picks up again at the next byte that can
  // start a character.
  if (length == 0 || pos + length > text.size()) {
    ++pos;
    return U'\uFFFD';
  }
  // The mask drops the length bits of the lead byte: for length 3 it is 0x0F, so E2 leaves 2.
  char32_t c = length == 1 ? lead : lead & (0x7F >> length);
  for (int i = 1; i < length; ++i) {
    if ((byte(pos + i) >> 6) != 2) {
      ++pos;
      return U'\uFFFD';
    }
    c = (c << 6) | (byte(pos + i) & 0x3F);
  }
  pos += length;
  return c;
}

// The caller passes the default flag because foreground and background have separate ones. It is
// tested first, so a default colour is not reported as a palette entry; RGB colours and indexes
// from 16 up become kOtherColor.
int PaletteNumber(const VTermColor& color, bool default_flag) {
  if (default_flag) return kDefaultColor;
  if (VTERM_COLOR_IS_INDEXED(&color) && color.indexed.idx < 16) return color.indexed.idx;
  return kOtherColor;
}

// Turns an emulator cell into text, width, colours and attributes. An untouched cell becomes a
// blank, so that the text of a row keeps its columns.
CellView ToCellView(const VTermScreenCell& cell) {
  CellView view;
  // The emulator marks the second column of a wide character with -1. Its text stays empty so that
  // a row's text holds the character once.
  if (cell.chars[0] == static_cast<uint32_t>(-1)) {
    view.text.clear();  // right half of a wide character
    view.width = 0;
  } else if (cell.chars[0] == 0) {
    view.text = " ";
  } else {
    // A cell can hold a base character and combining marks; the list ends at a zero or when the
    // array is full.
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
      AppendUtf8(view.text, cell.chars[i]);
    }
    view.width = cell.width;
  }
  view.fg = PaletteNumber(cell.fg, VTERM_COLOR_IS_DEFAULT_FG(&cell.fg));
  view.bg = PaletteNumber(cell.bg, VTERM_COLOR_IS_DEFAULT_BG(&cell.bg));
  view.bold = cell.attrs.bold;
  view.reverse = cell.attrs.reverse;
  view.underline = cell.attrs.underline != 0;
  return view;
}

// The cell at `x`, `y` of an emulator's screen as a test sees it (blank where the emulator has
// no cell, as while it resizes); `screen` holds the cells to its left as they are now.
CellView CellAt(VTermScreen* vscreen, int x, int y, const Screen& screen) {
  // Zeroed so that a cell the emulator does not fill in reads as a blank.
  VTermScreenCell cell{};
  vterm_screen_get_cell(vscreen, VTermPos{y, x}, &cell);
  CellView view = ToCellView(cell);
  if (view.width == 0 && x > 0) {
    // The right half of a wide character shows in that character's colours.
    const CellView& left = screen.Cell(x - 1, y);
    view.fg = left.fg;
    view.bg = left.bg;
    view.bold = left.bold;
    view.reverse = left.reverse;
    view.underline = left.underline;
  }
  return view;
}

std::string ColorName(int color) {
  if (color == kDefaultColor) return "d";
  if (color == kOtherColor) return "?";
  return std::to_string(color);
}

// A short name for Dump, such as "15/12b" for bold text in colour 15 on colour 12; "d" is a
// default colour and "?" one outside the palette of 16.
std::string StyleName(const CellView& cell) {
  std::string name = ColorName(cell.fg) + "/" + ColorName(cell.bg);
  if (cell.bold) name += "b";
  if (cell.reverse) name += "r";
  if (cell.underline) name += "u";
  return name;
}

// Backtab shares Tab's code, and Press adds the Shift that tells them apart. A key missing from
// the table makes at() throw.
VTermKey ToVTermKey(Key key) {
  static const std::map<Key, VTermKey> kKeys = {
      {Key::kEnter, VTERM_KEY_ENTER},
      {Key::kTab, VTERM_KEY_TAB},
      {Key::kBacktab, VTERM_KEY_TAB},
      {Key::kEscape, VTERM_KEY_ESCAPE},
      {Key::kBackspace, VTERM_KEY_BACKSPACE},
      {Key::kUp, VTERM_KEY_UP},
      {Key::kDown, VTERM_KEY_DOWN},
      {Key::kLeft, VTERM_KEY_LEFT},
      {Key::kRight, VTERM_KEY_RIGHT},
      {Key::kInsert, VTERM_KEY_INS},
      {Key::kDelete, VTERM_KEY_DEL},
      {Key::kHome, VTERM_KEY_HOME},
      {Key::kEnd, VTERM_KEY_END},
      {Key::kPageUp, VTERM_KEY_PAGEUP},
      {Key::kPageDown, VTERM_KEY_PAGEDOWN},
  };
  return kKeys.at(key);
}

VTermModifier ToVTermMods(unsigned mods) {
  int out = VTERM_MOD_NONE;
  if (mods & kShift) out |= VTERM_MOD_SHIFT;
  if (mods & kAlt) out |= VTERM_MOD_ALT;
  if (mods & kCtrl) out |= VTERM_MOD_CTRL;
  return static_cast<VTermModifier>(out);
}

// Repeats after a partial or interrupted write. Other failures are dropped silently, so a test
// notices a dead program by its screen or exit status, not here.
void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the program is gone
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

// --- Screen ---------------------------------------------------------------------------------

Screen::Screen(int columns, int rows)
    : columns_(columns), rows_(rows), cells_(static_cast<size_t>(columns * rows)) {}

std::string Screen::Row(int y) const { return Text(0, y, columns_); }

// `width` counts columns, not bytes or characters, and is cut at the right edge; the second half
// of a wide character adds nothing.
std::string Screen::Text(int x, int y, int width) const {
  std::string text;
  for (int i = x; i < x + width && i < columns_; ++i) text += Cell(i, y).text;
  return text;
}

// Looks at one row at a time, so text that wraps onto the next row is not found.
bool Screen::Contains(std::string_view text) const {
  for (int y = 0; y < rows_; ++y) {
    if (Row(y).find(text) != std::string::npos) return true;
  }
  return false;
}

std::string Screen::Dump() const {
  std::ostringstream out;
  out << "screen " << columns_ << "x" << rows_ << " (fg/bg per run of columns):\n";
  for (int y = 0; y < rows_; ++y) {
    out << (y < 10 ? " " : "") << y << " |" << Row(y) << "|  ";
    int start = 0;
    // Runs one step past the last column, so that the row's final run is written as well.
    for (int x = 1; x <= columns_; ++x) {
      if (x < columns_ && StyleName(Cell(x, y)) == StyleName(Cell(start, y))) continue;
      out << start << (x - 1 > start ? "-" + std::to_string(x - 1) : "") << ":"
          << StyleName(Cell(start, y)) << " ";
      start = x;
    }
    out << "\n";
  }
  return out.str();
}

// --- the emulator ---------------------------------------------------------------------------

struct PtySession::Emulator {
  // `to_program` must outlive the emulator, which appends to it whenever it answers a query or
  // encodes a key. The session makes those calls with mutex_ held, which guards the string too.
  Emulator(int rows, int columns, std::string* to_program) {
    vt = vterm_new(rows, columns);
    vterm_set_utf8(vt, 1);
    vterm_output_set_callback(
        vt,
        [](const char* bytes, size_t len, void* user) {
          static_cast<std::string*>(user)->append(bytes, len);
        },
        to_program);
    screen = vterm_obtain_screen(vt);
    // Gives the emulator a second buffer, so that a full-screen program that leaves the alternate
    // screen uncovers what was there before.
    vterm_screen_enable_altscreen(screen, 1);
    vterm_screen_reset(screen, 1);
  }
  ~Emulator() { vterm_free(vt); }
  Emulator(const Emulator&) = delete;
  Emulator& operator=(const Emulator&) = delete;

  VTerm* vt;
  VTermScreen* screen;
};

// A terminal of its own that plays a session's output again, with a copy of its screen that is
// kept up to date cell by cell as the emulator reports the cells it changed, so that looking at
// it costs nothing like a snapshot.
class Replay {
 public:
  Replay(int columns, int rows) : screen_(columns, rows) {
    vt_ = vterm_new(rows, columns);
    vterm_set_utf8(vt_, 1);
    // Answers to the program's queries go nowhere: this terminal has no program.
    vterm_output_set_callback(
        vt_, [](const char*, size_t, void*) {}, nullptr);
    vscreen_ = vterm_obtain_screen(vt_);
    callbacks_.damage = [](VTermRect rect, void* user) {
      static_cast<Replay*>(user)->Copy(rect);
      return 1;
    };
    // The emulator keeps both pointers, so the callbacks are a member and a Replay cannot be
    // copied.
    vterm_screen_set_callbacks(vscreen_, &callbacks_, this);
    vterm_screen_enable_altscreen(vscreen_, 1);
    vterm_screen_reset(vscreen_, 1);
    CopyAll();
  }
  ~Replay() { vterm_free(vt_); }
  Replay(const Replay&) = delete;
  Replay& operator=(const Replay&) = delete;

  void Resize(int columns, int rows) {
    // As it resizes, the emulator reports changed cells of its old size as well as of the new
    // one: the copy takes the new size first, and all of it once the emulator has too.
    screen_ = Screen(columns, rows);
    vterm_set_size(vt_, rows, columns);
    CopyAll();
  }

  // Plays `bytes` until `holds` is true of the screen, looked at now and before each escape
  // sequence and at the end; how many bytes that took, or nothing when it never held.
  std::optional<size_t> PlayUntil(std::string_view bytes,
                                  const std::function<bool(const Screen&)>& holds) {
    // Looking before any byte is played lets one screen satisfy several conditions in a row, with
    // 0 bytes taken for the later ones.
    if (holds(screen_)) return 0;
    for (size_t at = 0; at < bytes.size();) {
      // The search starts after `at`, where an escape may stand already: "ab", ESC "[Hc" is played
      // as two pieces, with a look after each.
      const size_t next = std::min(bytes.find('\x1b', at + 1), bytes.size());
      vterm_input_write(vt_, bytes.data() + at, next - at);
      at = next;
      if (holds(screen_)) return at;
    }
    return std::nullopt;
  }

 private:
  // The cells of `rect` that the copy has.
  void Copy(VTermRect rect) {
    // Clipped to the copy, since a rectangle reported during a resize may belong to the larger old
    // size.
    for (int y = std::max(rect.start_row, 0); y < std::min(rect.end_row, screen_.Rows()); ++y) {
      for (int x = std::max(rect.start_col, 0); x < std::min(rect.end_col, screen_.Columns());
           ++x) {
        // Left to right, because CellAt gives the right half of a wide character the style of the
        // cell before it.
        screen_.MutableCell(x, y) = CellAt(vscreen_, x, y, screen_);
      }
    }
  }
  void CopyAll() { Copy(VTermRect{0, screen_.Rows(), 0, screen_.Columns()}); }

  VTerm* vt_;
  VTermScreen* vscreen_;
  VTermScreenCallbacks callbacks_{};
  Screen screen_;
};

// --- PtySession -----------------------------------------------------------------------------

std::vector<std::string> DefaultEnvironment(const std::string& term) {
  // Built from nothing rather than inherited, so the tester's own settings do not change results;
  // only the sanitizer options are passed on. An empty `term` leaves TERM unset.
  std::vector<std::string> env = {
      "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin",
      "HOME=/root",
      "LANG=C.UTF-8",
  };
  if (!term.empty()) env.push_back("TERM=" + term);
  for (const char* name : kSanitizerOptions) {
    if (const char* value = getenv(name)) env.push_back(std::string(name) + "=" + value);
  }
  return env;
}

// Uses the shell's convention for a death by signal: SIGTERM, 15, gives 143.
int DecodeWaitStatus(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
  return -1;
}

// The first entry of sizes_ stands at byte 0, which gives WaitForShown its starting size. The
// reader thread comes last because it uses the descriptors that Start opens.
PtySession::PtySession(SessionOptions options)
    : vt_(std::make_unique<Emulator>(options.rows, options.columns, &to_program_)),
      sizes_{{0, options.columns, options.rows}} {
  Start(options);
  reader_ = std::thread([this] { ReadLoop(); });
}

PtySession::~PtySession() { End(); }

void PtySession::Start(const SessionOptions& options) {
  // O_NOCTTY keeps the terminal from becoming the test process's own controlling terminal.
  master_fd_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_fd_ < 0 || grantpt(master_fd_) != 0 || unlockpt(master_fd_) != 0) {
    throw std::runtime_error(std::string("no pseudo-terminal: ") + std::strerror(errno));
  }
  char slave_name[128];
  if (ptsname_r(master_fd_, slave_name, sizeof slave_name) != 0) {
    throw std::runtime_error("ptsname failed");
  }
  slave_name_ = slave_name;
  const winsize size{static_cast<unsigned short>(options.rows),
                     static_cast<unsigned short>(options.columns), 0, 0};
  // Set before the program starts, so that its first question about the size gets the right
  // answer.
  ioctl(master_fd_, TIOCSWINSZ, &size);
  const int slave_fd = open(slave_name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  int err_pipe[2] = {-1, -1};
  if (slave_fd < 0 || pipe2(wake_fd_, O_CLOEXEC) != 0 ||
      (options.stderr_to_pipe && pipe2(err_pipe, O_CLOEXEC) != 0)) {
    throw std::runtime_error(std::string("cannot set up the terminal: ") + std::strerror(errno));
  }

  std::vector<std::string> env = DefaultEnvironment(options.term);
  // Appended, not merged: a variable that is also among the defaults is then in the list twice.
  env.insert(env.end(), options.env.begin(), options.env.end());
  ChildSetup child;
  child.argv = ResolveProgram(options.argv, env);
  child.env = env;
  child.stdin_fd = slave_fd;
  child.stdout_fd = slave_fd;
  child.stderr_fd = options.stderr_to_pipe ? err_pipe[1] : slave_fd;
  child.controlling_tty_fd = slave_fd;
  pid_ = SpawnChild(child);
  // Saved at once, because the close calls below may change errno.
  const int spawn_errno = errno;
  // The parent must not keep the terminal side open, or reading the master would not report the
  // end once the program has gone. The same holds for the write end of the error pipe.
  close(slave_fd);
  if (err_pipe[1] >= 0) close(err_pipe[1]);
  // Stays -1 when standard error goes to the terminal; ReadLoop then counts that stream as closed
  // from the start.
  stderr_fd_ = err_pipe[0];
  if (pid_ < 0) {
    throw std::runtime_error(std::string("fork failed: ") + std::strerror(spawn_errno));
  }
}

// Runs on the reader thread until both streams have ended, End wakes it or poll fails.
void PtySession::ReadLoop() {
  bool terminal_open = true;
  bool stderr_open = stderr_fd_ >= 0;
  for (;;) {
    // poll ignores an entry whose descriptor is -1, so a stream that has ended does not keep
    // waking the loop.
    pollfd fds[3] = {{terminal_open ? master_fd_ : -1, POLLIN, 0},
                     {stderr_open ? stderr_fd_ : -1, POLLIN, 0},
                     {wake_fd_[0], POLLIN, 0}};
    if (poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[2].revents) break;
    // A hang-up counts as an event too; the read that follows delivers any data left and then
    // reports the end.
    if (fds[0].revents && !ReadInto(master_fd_, true)) terminal_open = false;
    if (fds[1].revents && !ReadInto(stderr_fd_, false)) stderr_open = false;
    if (!terminal_open && !stderr_open) break;
  }
  std::lock_guard lock(mutex_);
  // Set on every way out of the loop, since WaitExit waits for it.
  reader_done_ = true;
  changed_.notify_all();
}

// Reads one chunk; false at the end (EIO on the master once every holder of the terminal has
// closed it).
bool PtySession::ReadInto(int fd, bool terminal) {
  char buffer[65536];
  const ssize_t n = read(fd, buffer, sizeof buffer);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  if (n <= 0) return false;
  {
    // Locked only after the read, which may block. The bytes are recorded and drawn under one
    // lock, so the length of output_ matches what the emulator has been fed.
    std::lock_guard lock(mutex_);
    if (terminal) {
      output_.append(buffer, static_cast<size_t>(n));
      last_output_ = std::chrono::steady_clock::now();
      vterm_input_write(vt_->vt, buffer, static_cast<size_t>(n));
    } else {
      stderr_.append(buffer, static_cast<size_t>(n));
    }
    changed_.notify_all();
  }
  // The program may have sent a query that the emulator has just answered. This waits until mutex_
  // is free, because FlushToProgram takes write_mutex_ before it.
  if (terminal) FlushToProgram();
  return true;
}

void PtySession::FlushToProgram() {
  // Held from taking the bytes to writing them, so that the reader and the test's thread cannot
  // send their pieces in the wrong order. mutex_ is released before the write, which may block.
  std::lock_guard write_lock(write_mutex_);
  std::string bytes;
  {
    std::lock_guard lock(mutex_);
    bytes.swap(to_program_);
  }
  WriteAll(master_fd_, bytes);
}

Screen PtySession::Snapshot() const {
  // One lock for the whole copy, so that a snapshot does not mix two states of the screen.
  std::lock_guard lock(mutex_);
  int rows = 0;
  int columns = 0;
  vterm_get_size(vt_->vt, &rows, &columns);
  Screen screen(columns, rows);
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < columns; ++x) screen.MutableCell(x, y) = CellAt(vt_->screen, x, y, screen);
  }
  return screen;
}

// Looks at least once, even with a zero timeout. `holds` runs without the lock, so it may call
// other methods of the session, such as Output. A screen that comes and goes between two looks is
// missed; WaitForShown finds those.
testing::AssertionResult PtySession::WaitFor(const std::function<bool(const Screen&)>& holds,
                                             std::string_view what, milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const Screen screen = Snapshot();
    if (holds(screen)) return testing::AssertionSuccess();
    if (std::chrono::steady_clock::now() >= deadline) {
      return testing::AssertionFailure()
             << "timed out after " << timeout.count() << " ms waiting for " << what << "\n"
             << screen.Dump() << StderrNote();
    }
    WaitForOutput();
  }
}

// Waits for more output (or kPollInterval), then for the burst it starts to end: a program
// draws in many small writes, and looking at the screen after each would cost the machine
// more than the program's own drawing.
void PtySession::WaitForOutput() {
  std::unique_lock lock(mutex_);
  // Output that came after the caller's look but before this line does not end the wait by itself;
  // the next look is then at most kPollInterval away.
  size_t seen = output_.size();
  if (!changed_.wait_for(lock, kPollInterval, [&] { return output_.size() != seen; })) return;
  const auto burst_end = std::chrono::steady_clock::now() + kMaxBurst;
  // Writes half a millisecond apart keep this going until the 20 ms are used up; a gap of a full
  // millisecond ends it sooner.
  do {
    seen = output_.size();
  } while (std::chrono::steady_clock::now() < burst_end &&
           changed_.wait_for(lock, kBurstGap, [&] { return output_.size() != seen; }));
}

testing::AssertionResult PtySession::WaitForText(std::string_view text, milliseconds timeout) {
  return WaitFor([text](const Screen& screen) { return screen.Contains(text); },
                 "\"" + std::string(text) + "\" on screen", timeout);
}

// Succeeds once the output from byte `since` on has shown the screens in the given order, each
// searched for from the point where the one before was found. The replay starts at byte 0 all the
// same, because the screen at `since` depends on everything before it.
testing::AssertionResult PtySession::WaitForShown(
    const std::vector<std::function<bool(const Screen&)>>& screens, std::string_view what,
    milliseconds timeout, uint64_t since) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  const std::function<bool(const Screen&)> unseen = [](const Screen&) { return false; };
  std::optional<Replay> replay;
  size_t played = 0;  // bytes of the output
  size_t sized = 0;   // sizes taken
  size_t found = 0;   // screens shown
  for (;;) {
    std::string output;
    std::vector<Size> sizes;
    {
      // Output and sizes are copied under one lock, so no size stands beyond the copied bytes.
      std::lock_guard lock(mutex_);
      // Only the part not yet played is copied; the replay keeps its state from one pass to the
      // next.
      output = output_.substr(played);
      sizes = sizes_;
    }
    std::string_view rest = output;
    while (found < screens.size()) {
      // The next size is taken where the output had come to when the terminal got it.
      if (sized < sizes.size() && sizes[sized].from <= played) {
        // The first size stands at byte 0, so the replay exists before anything is played.
        if (!replay) {
          replay.emplace(sizes[sized].columns, sizes[sized].rows);
        } else {
          replay->Resize(sizes[sized].columns, sizes[sized].rows);
        }
        ++sized;
        continue;
      }
      // Up to the next size, and up to `since` before anything is looked for.
      size_t until = sized < sizes.size() ? sizes[sized].from - played : rest.size();
      const bool looking = played >= since;
      // With `since` 500 and a resize at byte 800, the first piece is bytes 0 to 500, played
      // without looking, and the next runs from 500 to 800.
      if (!looking) until = std::min<size_t>(until, since - played);
      const std::optional<size_t> used =
          replay->PlayUntil(rest.substr(0, until), looking ? screens[found] : unseen);
      // A match stops the piece early, and the search for the next screen goes on from that byte.
      const size_t taken = used.value_or(until);
      played += taken;
      rest.remove_prefix(taken);
      if (used) {
        ++found;
      } else if (rest.empty()) {
        break;
      }
    }
    if (found == screens.size()) return testing::AssertionSuccess();
    if (std::chrono::steady_clock::now() >= deadline) {
      return testing::AssertionFailure()
             << "timed out after " << timeout.count() << " ms waiting for " << what << " (screen "
             << found + 1 << " of " << screens.size() << " never shown)\n"
             << Snapshot().Dump() << StderrNote();
    }
    WaitForOutput();
  }
}

// The emulator encodes the key, since the bytes depend on modes the program has set, such as the
// one for cursor keys. They arrive in to_program_ through its output callback and are sent once
// mutex_ is released.
void PtySession::Press(Key key, unsigned mods) {
  if (key == Key::kBacktab) mods |= kShift;
  {
    std::lock_guard lock(mutex_);
    vterm_keyboard_key(vt_->vt, ToVTermKey(key), ToVTermMods(mods));
  }
  FlushToProgram();
}

void PtySession::Type(char32_t ch, unsigned mods) {
  {
    std::lock_guard lock(mutex_);
    vterm_keyboard_unichar(vt_->vt, ch, ToVTermMods(mods));
  }
  FlushToProgram();
}

// Sends the characters one by one, each with its own write; a malformed byte is typed as U+FFFD.
void PtySession::TypeText(std::string_view utf8) {
  for (size_t pos = 0; pos < utf8.size();) Type(DecodeUtf8(utf8, pos));
}

// Bypasses the emulator, so the bytes arrive exactly as given; the lock keeps them from landing
// inside an answer of the emulator's.
void PtySession::SendBytes(std::string_view bytes) {
  std::lock_guard write_lock(write_mutex_);
  WriteAll(master_fd_, bytes);
}

// The emulator changes size before the program is told, so that what the program redraws for the
// new size meets a screen of that size.
void PtySession::Resize(int columns, int rows) {
  {
    std::lock_guard lock(mutex_);
    vterm_set_size(vt_->vt, rows, columns);
    // Records how much output came before the change, which is where WaitForShown resizes its
    // replay.
    sizes_.push_back({output_.size(), columns, rows});
  }
  const winsize size{static_cast<unsigned short>(rows), static_cast<unsigned short>(columns), 0, 0};
  // Changing the size makes the kernel send SIGWINCH to the terminal's foreground process group.
  ioctl(master_fd_, TIOCSWINSZ, &size);
}

// On Linux the master side reports the modes of the terminal itself, so changes the program made,
// such as raw mode, show here.
termios PtySession::Modes() const {
  termios modes{};
  tcgetattr(master_fd_, &modes);
  return modes;
}

// The count is the terminal side's; it is opened only for the question, so that the harness
// never holds the terminal open past the program's end.
int PtySession::UnreadInput() const {
  const int fd = open(slave_name_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  // 0 also stands for a terminal that could not be opened.
  if (fd < 0) return 0;
  int pending = 0;
  ioctl(fd, FIONREAD, &pending);
  close(fd);
  return pending;
}

bool PtySession::Running() {
  if (exit_status_) return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
  // waitpid hands out the status only once, so it is kept for WaitExit and for End, which must not
  // signal a pid that has been reaped.
  exit_status_ = DecodeWaitStatus(status);
  return false;
}

// Gives the exit status, or nothing when the time runs out or waitpid fails. It polls every 10 ms
// because waitpid has no timeout of its own.
std::optional<int> PtySession::WaitExit(milliseconds timeout) {
  if (exit_status_) return exit_status_;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      exit_status_ = DecodeWaitStatus(status);
      break;
    }
    if (done < 0 || std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(milliseconds(10));
  }
  // Everything it wrote is read once the reader has seen the end of both streams.
  std::unique_lock lock(mutex_);
  // Uses what is left of the same deadline. The status is returned even if the reader is not done
  // by then, as when another process still holds the terminal open.
  changed_.wait_until(lock, deadline, [this] { return reader_done_; });
  return exit_status_;
}

uint64_t PtySession::BytesWritten() const {
  std::lock_guard lock(mutex_);
  return output_.size();
}

std::chrono::steady_clock::time_point PtySession::LastOutputTime() const {
  std::lock_guard lock(mutex_);
  return last_output_;
}

std::string PtySession::Output() const {
  std::lock_guard lock(mutex_);
  return output_;
}

std::string PtySession::Stderr() const {
  std::lock_guard lock(mutex_);
  return stderr_;
}

std::string PtySession::StderrNote() const {
  const std::string text = Stderr();
  return text.empty() ? "" : "standard error:\n" + text;
}

void PtySession::End() {
  // The test for a positive pid matters: negating the -1 of a failed start would address process
  // 1.
  if (pid_ > 0 && !exit_status_) {
    // A negative number addresses the whole process group, so that children the program left in it
    // get the signal too.
    kill(-pid_, SIGTERM);
    if (!WaitExit(kEndGrace)) {
      kill(-pid_, SIGKILL);
      int status = 0;
      // Waits without a limit, since SIGKILL cannot be caught, and reaps the child so that no
      // zombie remains.
      waitpid(pid_, &status, 0);
    }
  }
  if (reader_.joinable()) {
    // The reader sleeps in poll without a timeout, and the terminal may still be open elsewhere;
    // this byte is what surely wakes it.
    WriteAll(wake_fd_[1], "x");
    reader_.join();
  }
  // Closed only after the join, because the reader uses these descriptors until it returns.
  for (int fd : {master_fd_, stderr_fd_, wake_fd_[0], wake_fd_[1]}) {
    if (fd >= 0) close(fd);
  }
}

}  // namespace e2e
