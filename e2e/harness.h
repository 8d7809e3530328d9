#ifndef E2E_HARNESS_H_
#define E2E_HARNESS_H_

// Runs a program on a pseudo-terminal of its own and reads what it draws through libvterm, as a
// terminal emulator would show it. Keys are encoded by libvterm too, so the cursor and keypad
// modes that the program switched on are honoured.

#include <gtest/gtest.h>
#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace e2e {

using std::chrono::milliseconds;

// Long enough for a lab to come up on a busy two-core machine; waits end as soon as they hold.
constexpr milliseconds kDefaultTimeout{30000};

// Colour of a cell that uses the terminal's default colour instead of a palette number, and of
// a cell whose colour is neither (a direct RGB or a 256-colour entry beyond the first 16).
constexpr int kDefaultColor = -1;
constexpr int kOtherColor = -2;

struct CellView {
  std::string text;  // UTF-8; " " for an empty cell, "" for the right half of a wide character
  int width = 1;
  int fg = kDefaultColor;  // palette number 0-15, kDefaultColor or kOtherColor
  int bg = kDefaultColor;
  bool bold = false;
  bool reverse = false;
  bool underline = false;
};

// A copy of the terminal's screen at one moment.
class Screen {
 public:
  Screen(int columns, int rows);
  int Columns() const { return columns_; }
  int Rows() const { return rows_; }
  const CellView& Cell(int x, int y) const { return cells_[y * columns_ + x]; }
  CellView& MutableCell(int x, int y) { return cells_[y * columns_ + x]; }
  // Row y as UTF-8 text, trailing blanks kept (it is always Columns() cells wide).
  std::string Row(int y) const;
  // Columns [x, x + width) of row y.
  std::string Text(int x, int y, int width) const;
  bool Contains(std::string_view text) const;
  // The rows framed by "|", with the colours of each row, for failure messages.
  std::string Dump() const;

 private:
  int columns_;
  int rows_;
  std::vector<CellView> cells_;
};

enum class Key {
  kEnter,
  kTab,
  kBacktab,
  kEscape,
  kBackspace,
  kUp,
  kDown,
  kLeft,
  kRight,
  kInsert,
  kDelete,
  kHome,
  kEnd,
  kPageUp,
  kPageDown,
};

enum Mod : unsigned { kNoMod = 0, kShift = 1, kAlt = 2, kCtrl = 4 };

struct SessionOptions {
  std::vector<std::string> argv;
  // The child's whole environment is DefaultEnvironment(term) plus these KEY=VALUE entries.
  std::vector<std::string> env;
  int columns = 80;
  int rows = 24;
  std::string term = "xterm-256color";  // empty: TERM is not set at all
  // Standard error to a pipe read by Stderr() instead of the terminal.
  bool stderr_to_pipe = false;
};

// The sanitizers' settings, the only part of the caller's environment that reaches a session:
// a sanitizer build of the program then reports where the test run says.
inline constexpr const char* kSanitizerOptions[] = {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS",
                                                    "TSAN_OPTIONS"};

// PATH, HOME, LANG=C.UTF-8, TERM (unless empty) and the sanitizers' settings that the caller
// has; nothing else is inherited from the caller.
std::vector<std::string> DefaultEnvironment(const std::string& term);

// Exit status of a waited-for process: its exit code, or 128 + the signal that ended it.
int DecodeWaitStatus(int wait_status);

// A process on a new pseudo-terminal, session leader with the terminal as its controlling
// terminal. The destructor ends its process group (SIGTERM, then SIGKILL) and reaps it.
class PtySession {
 public:
  explicit PtySession(SessionOptions options);  // throws std::runtime_error when it can't start
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  pid_t Pid() const { return pid_; }

  // What is on screen now.
  Screen Snapshot() const;
  // Waits until `holds` is true of the screen; on timeout the failure names `what` and holds
  // the screen as it was. The screen is checked after every burst of output and every 50 ms.
  testing::AssertionResult WaitFor(const std::function<bool(const Screen&)>& holds,
                                   std::string_view what, milliseconds timeout = kDefaultTimeout);
  testing::AssertionResult WaitForText(std::string_view text,
                                       milliseconds timeout = kDefaultTimeout);
  // Waits until the output has shown each of `screens` in turn, each at the moment of the one
  // before or later, the first once `since` bytes of it had come (BytesWritten then; `what`
  // names them all). Unlike WaitFor it also finds a screen that stood only while the test was
  // held up: the output is played again from its first byte on a terminal of its own, whose
  // screen is looked at before each escape sequence (a program draws with text and escape
  // sequences, and begins every change with one) and at the end.
  testing::AssertionResult WaitForShown(
      const std::vector<std::function<bool(const Screen&)>>& screens, std::string_view what,
      milliseconds timeout = kDefaultTimeout, uint64_t since = 0);

  // Keys as the terminal emulator encodes them in its current modes.
  void Press(Key key, unsigned mods = kNoMod);
  void Type(char32_t ch, unsigned mods = kNoMod);
  // Types each character of the text (invalid UTF-8 goes as U+FFFD).
  void TypeText(std::string_view utf8);
  void SendBytes(std::string_view bytes);

  // New terminal size: the pty's window size (the program gets SIGWINCH) and the emulator's.
  void Resize(int columns, int rows);

  // Waits for the process to end; its exit status (see DecodeWaitStatus), nothing on timeout.
  std::optional<int> WaitExit(milliseconds timeout = kDefaultTimeout);
  // Whether the process is still there (a process that ended is reaped here).
  bool Running();

  // The terminal's modes as the program left them (those of the terminal side of the pty).
  termios Modes() const;
  // Bytes typed that the program has not read from the terminal yet.
  int UnreadInput() const;

  // Bytes the program wrote to the terminal so far, and all of them.
  uint64_t BytesWritten() const;
  std::string Output() const;
  // When the last chunk of output arrived (what a waiter saw on screen was complete by then).
  std::chrono::steady_clock::time_point LastOutputTime() const;
  // What it wrote to standard error (with stderr_to_pipe).
  std::string Stderr() const;

 private:
  void Start(const SessionOptions& options);
  void ReadLoop();
  bool ReadInto(int fd, bool terminal);
  // Sends what libvterm produced (keys, answers to queries) to the program.
  void FlushToProgram();
  void WaitForOutput();
  void End();
  std::string StderrNote() const;

  struct Emulator;
  std::unique_ptr<Emulator> vt_;

  pid_t pid_ = -1;
  int master_fd_ = -1;
  std::string slave_name_;
  int stderr_fd_ = -1;
  int wake_fd_[2] = {-1, -1};
  std::thread reader_;
  std::optional<int> exit_status_;

  mutable std::mutex mutex_;  // guards vt_, the output and stderr copies, the sizes
  std::condition_variable changed_;
  std::string output_;
  // The terminal's sizes: the first, and each later one with the length of the output then.
  struct Size {
    size_t from;
    int columns;
    int rows;
  };
  std::vector<Size> sizes_;
  std::chrono::steady_clock::time_point last_output_;
  std::string stderr_;
  std::string to_program_;
  bool reader_done_ = false;  // both streams ended (or the session is being torn down)
  std::mutex write_mutex_;    // keeps writes to the program in order
};

}  // namespace e2e

#endif  // E2E_HARNESS_H_
