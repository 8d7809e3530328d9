// The harness itself: what it reads off the emulator's screen, how it encodes keys, what it
// tells of a process, and the lab fixture.
#include "e2e/harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "e2e/cases.h"
#include "e2e/lab.h"

namespace e2e {
namespace {

using e2e::operator<<;

// The script runs under /bin/sh -c with every other option at its default: 80x24, xterm-256color,
// standard error on the terminal. A test that needs something else changes the returned options
// before it builds the session.
SessionOptions Shell(const std::string& script) {
  SessionOptions options;
  options.argv = {"/bin/sh", "-c", script};
  return options;
}

TEST(ScreenTest, ReadsTextColoursAndAttributes) {
  // The shell's printf, not C++, turns the escapes into bytes. 93 is a bright foreground, 8 + 3 =
  // palette 11, and 107 a bright background, 8 + 7 = 15. Entry 100 of the 256 colours lies beyond
  // the first 16, so it reads as kOtherColor.
  PtySession term(Shell(
      R"(printf '\033[93;40mA\033[0mB\033[38;5;100mC\033[30;107mD\033[0;1;7mE\346\227\245F')"));
  // The snapshot below is taken once, without waiting for any text, so the test relies on all
  // output being on the screen when WaitExit returns.
  ASSERT_EQ(term.WaitExit(), 0);
  const Screen screen = term.Snapshot();
  struct Case {
    int x;
    const char* text;
    int fg, bg;
    bool bold, reverse;
  };
  // Reverse is reported as a flag and the colours are not swapped: E keeps both defaults. Column 8
  // was never written, so it is plain although the program ended with bold and reverse still on.
  const Case cases[] = {
      {0, "A", 11, 0, false, false},
      {1, "B", kDefaultColor, kDefaultColor, false, false},
      {2, "C", kOtherColor, kDefaultColor, false, false},
      {3, "D", 0, 15, false, false},
      {4, "E", kDefaultColor, kDefaultColor, true, true},
      {5, "日", kDefaultColor, kDefaultColor, true, true},
      {6, "", kDefaultColor, kDefaultColor, true, true},  // right half of the wide character
      {7, "F", kDefaultColor, kDefaultColor, true, true},
      {8, " ", kDefaultColor, kDefaultColor, false, false},
  };
  for (const Case& c : cases) {
    const CellView& cell = screen.Cell(c.x, 0);
    EXPECT_EQ(cell.text, c.text) << "column " << c.x;
    EXPECT_EQ(cell.fg, c.fg) << "column " << c.x;
    EXPECT_EQ(cell.bg, c.bg) << "column " << c.x;
    EXPECT_EQ(cell.bold, c.bold) << "column " << c.x;
    EXPECT_EQ(cell.reverse, c.reverse) << "column " << c.x;
  }
  EXPECT_EQ(screen.Cell(5, 0).width, 2);
  // Seven characters take eight cells, since the wide one covers columns 5 and 6 and its right
  // half adds no text. That leaves 80 - 8 blanks.
  EXPECT_EQ(screen.Row(0), "ABCDE日F" + std::string(80 - 8, ' '));
}

// The bytes a key sends depend on the modes the program set: the shell switches the cursor
// keys' mode, then prints what arrives on its input in hex.
struct KeyCase {
  std::string name;
  std::string mode;  // escape sequence the program prints first
  std::function<void(PtySession&)> type;
  // Must equal the number of hex pairs in `want`: od prints its line only after reading this many
  // bytes, so a larger number leaves the test waiting until its timeout.
  int bytes;
  std::string want;
};

class KeyEncodingTest : public testing::TestWithParam<KeyCase> {};

TEST_P(KeyEncodingTest, SendsWhatTheTerminalWould) {
  const KeyCase& c = GetParam();
  // Raw mode hands over each byte without waiting for Enter and lets Ctrl-C arrive as 03 instead
  // of raising a signal. With echo off, only od's hex appears. The mode sequence goes out before
  // "ready", so once that word shows, the emulator has already switched modes and the key can be
  // sent.
  PtySession term(Shell("stty raw -echo; printf '" + c.mode + "ready'; od -An -tx1 -N" +
                        std::to_string(c.bytes)));
  ASSERT_TRUE(term.WaitForText("ready"));
  c.type(term);
  EXPECT_TRUE(term.WaitForText(c.want));
}

// Raw strings keep the backslash for the shell's printf. The two sequences reset and set the
// cursor key mode, which turns Up from 1b 5b 41 into 1b 4f 41.
const char kNormalKeys[] = R"(\033[?1l)";
const char kApplicationKeys[] = R"(\033[?1h)";

INSTANTIATE_TEST_SUITE_P(
    Keys, KeyEncodingTest,
    testing::Values(KeyCase{"UpNormal", kNormalKeys,
                            [](PtySession& session) { session.Press(Key::kUp); }, 3, "1b 5b 41"},
                    KeyCase{"UpApplication", kApplicationKeys,
                            [](PtySession& session) { session.Press(Key::kUp); }, 3, "1b 4f 41"},
                    KeyCase{"HomeApplication", kApplicationKeys,
                            [](PtySession& session) { session.Press(Key::kHome); }, 3, "1b 4f 48"},
                    KeyCase{"PageDown", kNormalKeys,
                            [](PtySession& session) { session.Press(Key::kPageDown); }, 4,
                            "1b 5b 36 7e"},
                    KeyCase{"Backtab", kNormalKeys,
                            [](PtySession& session) { session.Press(Key::kBacktab); }, 3,
                            "1b 5b 5a"},
                    KeyCase{"CtrlC", kNormalKeys,
                            [](PtySession& session) { session.Type(U'c', kCtrl); }, 1, "03"},
                    KeyCase{"Utf8Text", kNormalKeys,
                            [](PtySession& session) { session.TypeText("é"); }, 2, "c3 a9"}),
    CaseName());

TEST(PtySessionTest, ExitStatusStandardErrorAndBytesWritten) {
  SessionOptions options = Shell("echo oops >&2; exit 3");
  // With the pipe, "oops" bypasses the terminal, which is why BytesWritten stays 0 below.
  options.stderr_to_pipe = true;
  PtySession term(options);
  EXPECT_EQ(term.WaitExit(), 3);
  EXPECT_FALSE(term.Running());
  EXPECT_EQ(term.Stderr(), "oops\n");
  EXPECT_EQ(term.BytesWritten(), 0u);

  // $$ is the shell itself, so the session's own process dies by the signal: SIGTERM is 15 and the
  // status 143.
  PtySession killed(Shell("printf 12345; kill -TERM $$"));
  EXPECT_EQ(killed.WaitExit(), 128 + SIGTERM);
  EXPECT_EQ(killed.BytesWritten(), 5u);
}

TEST(PtySessionTest, ResizeReachesTheProgramAndTheScreen) {
  // The trap is set before "ready" is printed; a SIGWINCH that came earlier would be ignored and
  // lost. The shell runs a trap only between commands, so the short sleep bounds the delay. stty
  // prints rows first, hence "30 100" for 100 columns by 30 rows.
  PtySession term(Shell("trap 'stty size' WINCH; printf ready; while :; do sleep 0.05; done"));
  ASSERT_TRUE(term.WaitForText("ready"));
  EXPECT_TRUE(term.Running());
  term.Resize(100, 30);
  EXPECT_TRUE(term.WaitForText("30 100"));
  EXPECT_EQ(term.Snapshot().Columns(), 100);
  EXPECT_EQ(term.Snapshot().Rows(), 30);
}

// Screens that stood only for a moment are found in all that was shown, or in what was shown
// from a given byte on, in their order and at the size the terminal had when they were drawn:
// 45 digits fill a 40-column row and wrap.
TEST(PtySessionTest, WaitForShownFindsScreensGoneSince) {
  // Each read holds the program until Enter, so a drawn screen stands still while the test looks
  // at it. "first" has no such pause and is wiped at once.
  PtySession term(Shell(
      "printf first; printf '\\033[2J\\033[Hsecond'; read a; printf '\\033[2J\\033[H%045d' 0; "
      "read b"));
  ASSERT_TRUE(term.WaitForText("second"));
  const uint64_t after_second = term.BytesWritten();
  const auto showing = [](const std::string& text) {
    // The text is captured by value because the predicate outlives this call's argument. rfind
    // from position 0 tests only whether the row starts with it.
    return [text](const Screen& s) { return s.Row(0).rfind(text, 0) == 0; };
  };
  EXPECT_FALSE(showing("first")(term.Snapshot()));
  EXPECT_TRUE(term.WaitForShown({showing("first"), showing("second")}, "first, then second"));
  // The program is blocked in read, so no more output can make this true; the short timeout keeps
  // the expected failure from taking the default 30 seconds.
  EXPECT_FALSE(term.WaitForShown({showing("second"), showing("first")}, "second, then first",
                                 milliseconds(200)));
  EXPECT_FALSE(term.WaitForShown({showing("first")}, "first, after second", milliseconds(200),
                                 after_second));

  // The resize has to precede Enter, so that the digits are drawn at 40 columns: 40 zeros on row 0
  // and the other 5 on row 1.
  term.Resize(40, 10);
  term.Press(Key::kEnter);
  ASSERT_TRUE(term.WaitForText("00000"));
  term.Press(Key::kEnter);
  ASSERT_EQ(term.WaitExit(), 0);
  const auto wrapped = [](const Screen& s) {
    return s.Columns() == 40 && s.Row(0) == std::string(40, '0') &&
           s.Row(1) == "00000" + std::string(35, ' ');
  };
  EXPECT_TRUE(term.WaitForShown({showing("second"), wrapped}, "second, then the wrapped row",
                                kDefaultTimeout, after_second));
}

// The replay follows the terminal through sizes down to one cell and up again, with every cell
// written at each: the last screen shows at the last size.
TEST(PtySessionTest, WaitForShownFollowsShrinkingAndGrowing) {
  PtySession term(
      Shell("while read size; do yes x | head -c 12000 | tr -d '\\n'; printf \"$size\"; done"));
  const std::vector<std::pair<int, int>> sizes = {{200, 60}, {3, 2}, {1, 1}, {120, 40}, {80, 24}};
  // Nothing is waited for between sizes, so a resize may arrive while the shell is still drawing
  // for an earlier one.
  for (const auto& [columns, rows] : sizes) {
    const std::string mark = "<" + std::to_string(columns) + ">";
    term.Resize(columns, rows);
    term.TypeText(mark);
    term.Press(Key::kEnter);
  }
  // Dropping the newlines from 12000 bytes leaves 6000 x's, more than the 1920 cells of 80x24, so
  // the text scrolls and the mark printed after it lands on the bottom row.
  const auto last = [](const Screen& s) {
    return s.Columns() == 80 && s.Rows() == 24 && s.Row(23).find("<80>") != std::string::npos;
  };
  EXPECT_TRUE(term.WaitForShown({last}, "the last mark at 80x24"));
}

// A program that switches the terminal to raw mode and reads nothing: typed bytes stay unread,
// and the modes read back are the ones it set.
TEST(PtySessionTest, ModesAndUnreadInput) {
  PtySession term(Shell("stty raw -echo; printf ready; sleep 30"));
  ASSERT_TRUE(term.WaitForText("ready"));
  EXPECT_EQ(term.Modes().c_lflag & (ICANON | ECHO), 0u);
  EXPECT_EQ(term.UnreadInput(), 0);
  term.TypeText("abc");
  // The predicate ignores the screen and uses WaitFor to poll. Unread bytes cause no output here,
  // so the regular 50 ms check is what notices them.
  EXPECT_TRUE(term.WaitFor([&](const Screen&) { return term.UnreadInput() == 3; }, "3 unread"));

  // The counterpart on a terminal left alone: both flags must be set, which shows that the zero
  // above came from stty.
  PtySession cooked(Shell("printf ready; sleep 30"));
  ASSERT_TRUE(cooked.WaitForText("ready"));
  EXPECT_EQ(cooked.Modes().c_lflag & (ICANON | ECHO), static_cast<tcflag_t>(ICANON | ECHO));
}

TEST(PtySessionTest, EnvironmentIsExplicit) {
  SessionOptions options = Shell("env | sort | tr '\\n' ' '");
  options.env = {"EXTRA=1"};
  PtySession term(options);
  ASSERT_EQ(term.WaitExit(), 0);
  const Screen screen = term.Snapshot();
  std::string text;
  // Rows are joined without a separator because each is full width, so an entry that wrapped at
  // column 80 becomes whole again.
  for (int y = 0; y < screen.Rows(); ++y) text += screen.Row(y);
  text.erase(text.find_last_not_of(' ') + 1);

  // PWD is added by the shell, not by DefaultEnvironment.
  std::vector<std::string> want = {
      "EXTRA=1",
      "HOME=/root",
      "LANG=C.UTF-8",
      "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin",
      "PWD=" + std::filesystem::current_path().string(),
      "TERM=xterm-256color"};
  for (const char* name : kSanitizerOptions) {
    if (const char* value = getenv(name)) want.push_back(std::string(name) + "=" + value);
  }
  // Sorted after the sanitizer entries are added, since ASAN_OPTIONS comes before EXTRA, to match
  // the order sort gives under C.UTF-8.
  std::sort(want.begin(), want.end());
  std::string joined;
  for (const std::string& entry : want) joined += (joined.empty() ? "" : " ") + entry;
  EXPECT_EQ(text, joined);
}

TEST(LabTest, RunsTheProgramInAPrivateLabAndCleansUp) {
  // Kept outside the block so that the path can still be checked after the Lab is destroyed.
  std::filesystem::path state;
  {
    Lab lab;
    state = lab.StateDir();
    ASSERT_TRUE(lab.Term().WaitForText("(q) Quit"));
    EXPECT_NE(lab.ProgramPid(), 0);

    const CommandResult cfg = lab.Enter({"cat", "/opt/vestrol/backup.cfg"});
    EXPECT_EQ(cfg.exit_status, 0);
    EXPECT_NE(cfg.out.find("type = ftp"), std::string::npos) << cfg.out;
    EXPECT_EQ(cfg.out, ReadFile(lab.HostPath("/opt/vestrol/backup.cfg")));

    // One path is looked at from both sides: the file must exist through HostPath and be absent at
    // the same path on the host.
    const std::string probe = "/tmp/halvory-harness-probe";
    EXPECT_EQ(lab.Enter({"sh", "-c", "echo lab > " + probe}).exit_status, 0);
    EXPECT_EQ(ReadFile(lab.HostPath(probe)), "lab\n");
    EXPECT_FALSE(std::filesystem::exists(probe)) << "the lab wrote to the host's /tmp";
  }
  EXPECT_FALSE(std::filesystem::exists(state));
}

}  // namespace
}  // namespace e2e
