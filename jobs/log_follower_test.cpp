#include "jobs/log_follower.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "jobs/job.h"
#include "process/shell.h"

namespace jobs {
namespace {

namespace fs = std::filesystem;

// Feeds a chunk and copies the lines it completes, while their views are still good.
void FeedCopying(LineSplitter& splitter, std::string_view chunk, std::vector<std::string>& lines) {
  std::vector<std::string_view> views;
  splitter.Feed(chunk, views);
  lines.insert(lines.end(), views.begin(), views.end());
}

void FinishCopying(LineSplitter& splitter, std::vector<std::string>& lines) {
  std::vector<std::string_view> views;
  splitter.Finish(views);
  lines.insert(lines.end(), views.begin(), views.end());
}

TEST(LineSplitterTest, CutsLines) {
  struct Case {
    std::string name;
    std::vector<std::string> chunks;
    std::vector<std::string> lines;  // after Finish
  };
  const std::string long_line(200000, 'x');
  const Case cases[] = {
      {"plain", {"a\nb\n"}, {"a", "b"}},
      {"split across chunks", {"ab", "c\nd", "e\n"}, {"abc", "de"}},
      {"last line without newline counts at the end", {"a\nb"}, {"a", "b"}},
      {"one CR before the newline is dropped", {"a\r\nb\r\r\n"}, {"a", "b\r"}},
      {"CR split from its newline", {"a\r", "\n"}, {"a"}},
      {"empty lines", {"\n\n"}, {"", ""}},
      {"longer than 64 KiB",
       {long_line.substr(0, 70000), long_line.substr(70000) + "\nz\n"},
       {long_line, "z"}},
  };
  for (const Case& c : cases) {
    LineSplitter splitter;
    std::vector<std::string> lines;
    for (const std::string& chunk : c.chunks) FeedCopying(splitter, chunk, lines);
    FinishCopying(splitter, lines);
    EXPECT_EQ(lines, c.lines) << c.name;
  }
}

TEST(LineSplitterTest, RunawayLineIsCutAndTheNextLineStillComes) {
  LineSplitter splitter;
  std::vector<std::string> lines;
  const std::string chunk(1 << 16, 'y');
  for (size_t fed = 0; fed < LineSplitter::kMaxLineBytes * 3; fed += chunk.size()) {
    FeedCopying(splitter, chunk, lines);
  }
  FeedCopying(splitter, "\nnext\n", lines);
  // The same line in a single feed.
  FeedCopying(splitter, std::string(LineSplitter::kMaxLineBytes + 10, 'z') + "\nlast\n", lines);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].size(), LineSplitter::kMaxLineBytes);
  EXPECT_EQ(lines[1], "next");
  EXPECT_EQ(lines[2], std::string(LineSplitter::kMaxLineBytes, 'z'));
  EXPECT_EQ(lines[3], "last");
}

TEST(ViewLineTest, OutsideTextShowsLiterallyAndSafely) {
  struct Case {
    std::string name;
    std::string raw;
    std::string shown;
  };
  const Case cases[] = {
      {"plain", "step 1/20", "step 1/20"},
      {"colour tag as written", "[red]alert", "[red]alert"},
      {"escape sequences removed", "\x1b[31mred\x1b[0m \x1b]0;title\x07ok", "red ok"},
      {"progress bar with carriage returns", "10%\r50%\r100%", "100%"},
  };
  for (const Case& c : cases) EXPECT_EQ(ViewLine(c.raw), c.shown) << c.name;
}

TEST(LogAppenderTest, LinesShowTheSameWhereverTheReadsEnd) {
  const std::string log =
      "one\r\n[red]two[-]\n\x1b[32m[kiv]\x1b[0m ok\r\n10%\r100%\n\n\xe6\x97\xa5 [a[]\nlast";
  const std::vector<std::string> shown = {"one", "[red]two[-]",      "[kiv] ok", "100%",
                                          "",    "\xe6\x97\xa5 [a[]", "last"};
  // The log in three reads, cut at every pair of places: inside tags, sequences, characters
  // and line endings.
  for (size_t first = 0; first <= log.size(); ++first) {
    for (size_t second = first; second <= log.size(); ++second) {
      tui::TextView view;
      LogAppender appender(view);
      appender.Feed(std::string_view(log).substr(0, first));
      appender.Feed(std::string_view(log).substr(first, second - first));
      appender.Feed(std::string_view(log).substr(second));
      appender.Finish();
      std::vector<std::string> lines;
      for (size_t i = 0; i < view.LineCount(); ++i) lines.push_back(view.GetLine(i));
      ASSERT_EQ(lines, shown) << "reads end at " << first << " and " << second;
    }
  }
}

std::vector<std::string> ViewLines(const tui::TextView& view) {
  std::vector<std::string> lines;
  for (size_t i = 0; i < view.LineCount(); ++i) lines.push_back(view.GetLine(i));
  return lines;
}

// Lines that take the plain path and those that need the sanitiser, mixed in one
// read, in the places where the two paths meet: the line limit, CRs and batch boundaries.
TEST(LogAppenderTest, EveryLineInOrderWhicheverPathItTakes) {
  struct Case {
    std::string name;
    std::string log;
    std::vector<std::string> shown;
  };
  constexpr size_t kMax = LineSplitter::kMaxLineBytes;
  std::string many_log;
  std::vector<std::string> many_shown;
  for (size_t i = 0; i < 3 * LogAppender::kBatchLines + 5; ++i) {
    const std::string n = std::to_string(i);
    const std::string raws[] = {"[k" + n + "]", "\x1b[1mb" + n, "p" + n};
    const std::string shown[] = {"[k" + n + "]", "b" + n, "p" + n};
    many_log += raws[i % 3] + (i % 2 ? "\r\n" : "\n");
    many_shown.push_back(shown[i % 3]);
  }
  const Case cases[] = {
      // The line after the first, which completes whatever an earlier read began.
      {"a runaway plain line is cut",
       "a\n" + std::string(kMax + 10, 'z') + "\r\nnext\n",
       {"a", std::string(kMax, 'z'), "next"}},
      {"a plain line of the limit",
       "a\n" + std::string(kMax, 'y') + "\r\nnext",
       {"a", std::string(kMax, 'y'), "next"}},
      {"a CR inside a line overwrites", "abc\rX\n", {"Xbc"}},
      {"only one CR of the ending is dropped", "a\r\r\nb\n", {"a", "b"}},
      {"a lone CR at the end of the read", "a\r", {"a"}},
      {"empty lines", "\n\r\n\n", {"", "", ""}},
      {"more lines than a batch", many_log, many_shown},
  };
  for (const Case& c : cases) {
    tui::TextView view;
    LogAppender appender(view);
    appender.Feed(c.log);
    appender.Finish();
    EXPECT_EQ(ViewLines(view), c.shown) << c.name;
  }
}

TEST(CountLinesTest, CountsNewlinesAndALastLineWithout) {
  struct Case {
    std::string name;
    std::string text;
    size_t bytes;
    std::optional<size_t> lines;
  };
  const std::string big = [] {
    std::string text;
    for (int i = 0; i < 300000; ++i) text += "line " + std::to_string(i) + "\n";
    return text;
  }();
  const Case cases[] = {
      {"nothing", "", 0, 0},
      {"one line", "a\n", 2, 1},
      {"a last line without a newline", "a\nb", 3, 2},
      {"empty lines", "\n\n\n", 3, 3},
      {"cut in a line", "a\nbc\n", 3, 2},
      {"cut after a newline", "a\nbc\n", 2, 1},
      {"over many reads", big, big.size(), 300000},
      {"shorter than asked", "a\n", 3, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FILE* file = tmpfile();
    ASSERT_NE(file, nullptr);
    fwrite(c.text.data(), 1, c.text.size(), file);
    fflush(file);
    rewind(file);
    EXPECT_EQ(CountLines(fileno(file), c.bytes, {}), c.lines);
    fclose(file);
  }
  // A stop ends the count with nothing.
  std::stop_source stop;
  stop.request_stop();
  FILE* file = tmpfile();
  ASSERT_NE(file, nullptr);
  fputs("a\n", file);
  rewind(file);
  EXPECT_EQ(CountLines(fileno(file), 2, stop.get_token()), std::nullopt);
  fclose(file);
}

// A pipe whose read end is the follower's, and whose write end the job's.
class ReadCoalescedTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(pipe2(fds_, O_CLOEXEC), 0); }
  void TearDown() override {
    close(fds_[0]);
    CloseWriter();
  }
  void Write(std::string_view bytes) {
    ASSERT_EQ(write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void CloseWriter() {
    if (fds_[1] >= 0) close(fds_[1]);
    fds_[1] = -1;
  }
  // Bytes in the pipe that no read has taken yet.
  int Unread() const {
    int unread = 0;
    return ioctl(fds_[0], FIONREAD, &unread) == 0 ? unread : -1;
  }
  // ReadCoalesced on another thread, as the follower calls it; the bytes it returned.
  std::future<std::string> ReadAsync(size_t buffer_size, std::chrono::nanoseconds window) {
    return std::async(std::launch::async, [this, buffer_size, window] {
      std::string buffer(buffer_size, '\0');
      buffer.resize(ReadCoalesced(fds_[0], buffer, window));
      return buffer;
    });
  }
  // The read's bytes, unless it is still waiting after 20 seconds: the writer is then closed,
  // which ends it.
  std::optional<std::string> Within20Seconds(std::future<std::string>& read) {
    if (read.wait_for(std::chrono::seconds(20)) == std::future_status::ready) return read.get();
    CloseWriter();
    read.wait();
    return std::nullopt;
  }

  int fds_[2] = {-1, -1};
};

constexpr std::chrono::hours kForever{1};

TEST_F(ReadCoalescedTest, ASmallReadWaitsForMoreWithinItsWindow) {
  Write("one\n");
  std::future<std::string> read = ReadAsync(1 << 20, kForever);
  // The first write has been read before the second is written.
  while (Unread() > 0) std::this_thread::yield();
  Write("two\n");
  CloseWriter();
  EXPECT_EQ(read.get(), "one\ntwo\n");
  // The end comes with the next read.
  EXPECT_EQ(ReadCoalesced(fds_[0], std::span<char>(), kForever), 0u);
}

TEST_F(ReadCoalescedTest, AReadThatIsNotSmallComesAtOnce) {
  struct Case {
    std::string name;
    size_t buffer_size;
    std::string written;
    std::string read;
  };
  const std::string big(kSmallRead, 'x');
  const Case cases[] = {
      {"a read of kSmallRead bytes", 1 << 20, big, big},
      {"a buffer filled", 4, "abcdefgh", "abcd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    Write(c.written);
    std::future<std::string> read = ReadAsync(c.buffer_size, kForever);
    EXPECT_EQ(Within20Seconds(read), c.read);
  }
}


// A log file in a scratch folder and a follower on it, with a marker of the test's own.
class FollowLogTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/halvory-follow-test-XXXXXX";
    dir_ = mkdtemp(pattern);
    log_ = dir_ + "/log";
    marker_ = "TAG=" + std::to_string(900000000 + getpid());
    view_ = std::make_shared<tui::TextView>();
  }
  void TearDown() override {
    Stop();
    fs::remove_all(dir_);
  }
  void Start() {
    follower_ = std::thread([this] { FollowLog(marker_, log_, view_, stop_.get_token()); });
  }
  void Stop() {
    if (!follower_.joinable()) return;
    stop_.request_stop();
    follower_.join();
  }
  void Write(const std::string& text, std::ios::openmode mode = std::ios::app) {
    std::ofstream(log_, mode | std::ios::binary) << text;
  }
  // Waits, up to 20 seconds, until `done`.
  static bool WaitUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }
  // Waits until the view holds `count` lines.
  bool WaitForLines(size_t count) {
    return WaitUntil([&] { return view_->LineCount() >= count; });
  }
  std::string TailPattern() const { return process::ShellQuote("^tail " + marker_ + " "); }
  // Waits until the follower's tail runs.
  bool WaitForTail() {
    return WaitUntil([&] { return !process::RunCmd("pgrep -f " + TailPattern()).empty(); });
  }
  // Where the follower's tail reads the log next; none while it has not opened the log.
  std::optional<std::string> TailOffset() {
    const std::string pid = process::RunCmd("pgrep -f " + TailPattern());
    if (pid.empty()) return std::nullopt;
    const fs::path process = "/proc/" + pid.substr(0, pid.find('\n'));
    std::error_code error;
    for (const auto& fd : fs::directory_iterator(process / "fd", error)) {
      if (fs::read_symlink(fd.path(), error) != log_) continue;
      std::ifstream info(process / "fdinfo" / fd.path().filename());
      for (std::string line; std::getline(info, line);) {
        if (line.starts_with("pos:")) return line.substr(line.find_first_not_of(" \t", 4));
      }
    }
    return std::nullopt;
  }
  std::vector<std::string> Lines() {
    std::vector<std::string> lines;
    for (size_t i = 0; i < view_->LineCount(); ++i) lines.push_back(view_->GetLine(i));
    return lines;
  }

  std::string dir_;
  std::string log_;
  std::string marker_;
  std::shared_ptr<tui::TextView> view_;
  std::stop_source stop_;
  std::thread follower_;
};

TEST_F(FollowLogTest, ReplaysTheLogThenFollowsIt) {
  Write("one\r\n[red]two\n");
  Start();
  ASSERT_TRUE(WaitForLines(2));
  Write("three\n");
  ASSERT_TRUE(WaitForLines(3));
  EXPECT_EQ(Lines(), (std::vector<std::string>{"one", "[red]two", "three"}));
  // The follower's command line, marked as this program's.
  const std::string listed = process::RunCmd("pgrep -af " + TailPattern());
  EXPECT_NE(listed.find(" tail " + marker_ + " --retry -n 9999999 -s 0.1 -f " + log_ + "\n"),
            std::string::npos)
      << listed;
  EXPECT_TRUE(view_->GetScrollPosition().follows_end);
}

// The lines the view held each time the follower asked for them to be shown at once.
class ShownAtOnce {
 public:
  explicit ShownAtOnce(tui::TextView& view) : view_(view) {
    view.SetChangedFunc([this](tui::Redraw redraw) {
      if (redraw != tui::Redraw::kNow) return;
      std::lock_guard lock(mutex_);
      counts_.push_back(view_.LineCount());
    });
  }
  ~ShownAtOnce() { view_.SetChangedFunc({}); }
  ShownAtOnce(const ShownAtOnce&) = delete;
  ShownAtOnce& operator=(const ShownAtOnce&) = delete;

  std::vector<size_t> Counts() {
    std::lock_guard lock(mutex_);
    return counts_;
  }

 private:
  tui::TextView& view_;
  std::mutex mutex_;
  std::vector<size_t> counts_;
};

TEST_F(FollowLogTest, TheReplayIsShownAtOnceWhenItHasAllCome) {
  std::string many;
  for (int i = 0; i < 50000; ++i) many += "progress line " + std::to_string(i) + " of the job\r\n";
  struct Case {
    const char* name;
    std::optional<std::string> log;  // none: no log yet
    std::vector<size_t> shown_at_once;
  };
  const Case cases[] = {
      {"a log of many reads", many, {50000}},
      {"a log of one line", std::string("one\n"), {1}},
      {"an empty log", std::string(), {}},
      {"no log yet", std::nullopt, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(log_);
    view_ = std::make_shared<tui::TextView>();
    ShownAtOnce shown(*view_);
    if (c.log) Write(*c.log, std::ios::trunc);
    stop_ = std::stop_source();
    Start();
    const size_t replayed = c.shown_at_once.empty() ? 0 : c.shown_at_once.front();
    ASSERT_TRUE(WaitForLines(replayed));
    // The follower has looked at the log once its tail runs.
    ASSERT_TRUE(WaitForTail());
    // Lines that follow come as a stream: they wait for the next frame.
    Write("after\n");
    ASSERT_TRUE(WaitForLines(replayed + 1));
    Stop();
    EXPECT_EQ(shown.Counts(), c.shown_at_once);
  }
}

// The log comes after the follower's tail runs, and is emptied and written again. Tail finds
// the log emptied when it is shorter than what it has read: a log written shorter than before
// is read again from its start at once; one written as long as before, once tail has seen it
// empty (until then its size is all tail can go by).
TEST_F(FollowLogTest, WaitsForAMissingLogAndFollowsItAfterItIsEmptied) {
  struct Case {
    std::string name;
    std::string first;  // the log before it is emptied
    std::string after;  // what is written into the emptied log
    bool seen_empty;    // written once tail has gone back to the log's start
  };
  const Case cases[] = {
      {"written shorter", "the first line\n", "after\n", false},
      {"written as long as before", "first\n", "after\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(log_);
    view_ = std::make_shared<tui::TextView>();
    stop_ = std::stop_source();
    Start();
    ASSERT_TRUE(WaitForTail());
    Write(c.first);
    ASSERT_TRUE(WaitForLines(1));
    Write("", std::ios::trunc);
    if (c.seen_empty) {
      ASSERT_TRUE(WaitUntil([&] { return TailOffset() == "0"; }));
    }
    Write(c.after);
    ASSERT_TRUE(WaitForLines(2));
    Stop();
    EXPECT_EQ(Lines(), (std::vector<std::string>{c.first.substr(0, c.first.size() - 1),
                                                 c.after.substr(0, c.after.size() - 1)}));
  }
}

TEST_F(FollowLogTest, LongLinesDoNotEndTheFollower) {
  const std::string long_line(200000, 'x');
  Write("before\n" + long_line + "\nafter\n");
  Start();
  ASSERT_TRUE(WaitForLines(3));
  Write("later\n");
  ASSERT_TRUE(WaitForLines(4));
  const auto lines = Lines();
  EXPECT_EQ(lines[1], long_line);
  EXPECT_EQ(lines[3], "later");
}

// A log of more lines than tail replays: the view's first line says so, above the last lines.
TEST_F(FollowLogTest, ALogLongerThanTheReplaySaysSoAtTheTop) {
  constexpr size_t kLines = kReplayLines + 3;
  Write(std::string(kLines - 1, '\n') + "last\n");
  Start();
  ASSERT_TRUE(WaitForLines(kReplayLines + 1));
  EXPECT_EQ(view_->GetLine(0), "Earlier lines not shown: the log has 10,000,002 lines");
  EXPECT_EQ(view_->GetLine(1), "");
  EXPECT_EQ(view_->GetLine(kReplayLines), "last");
  EXPECT_EQ(view_->LineCount(), kReplayLines + 1);
  // One line fewer is replayed whole, with nothing said.
  Stop();
  stop_ = std::stop_source();
  view_ = std::make_shared<tui::TextView>();
  Write(std::string(kReplayLines - 1, '\n') + "last\n", std::ios::trunc);
  Start();
  ASSERT_TRUE(WaitForLines(kReplayLines));
  EXPECT_EQ(view_->GetLine(0), "");
  EXPECT_EQ(view_->GetLine(kReplayLines - 1), "last");
}

TEST_F(FollowLogTest, StopEndsOnlyItsOwnTail) {
  // Every follower of one run of the program carries the same marker; stopping one of them
  // leaves the other following.
  auto other_view = std::make_shared<tui::TextView>();
  std::stop_source other_stop;
  std::thread other([&] { FollowLog(marker_, log_, other_view, other_stop.get_token()); });
  Write("line\n");
  Start();
  ASSERT_TRUE(WaitForLines(1));
  // Both tails run: each has replayed the line.
  ASSERT_TRUE(WaitUntil([&] { return other_view->LineCount() >= 1; }));
  Stop();
  EXPECT_EQ(process::RunCmd("pgrep -cf " + TailPattern()), "1\n");
  Write("more\n");
  EXPECT_TRUE(WaitUntil([&] { return other_view->LineCount() >= 2; }));
  EXPECT_EQ(other_view->LineCount(), 2u);
  EXPECT_EQ(view_->LineCount(), 1u);
  other_stop.request_stop();
  other.join();
  EXPECT_TRUE(process::RunCmd("pgrep -f " + TailPattern()).empty());
}

}  // namespace
}  // namespace jobs
