#include "process/shell.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>
#include <vector>

namespace process {
namespace {

namespace fs = std::filesystem;

// A scratch folder that the command lines of a test run in.
class ShellTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/halvory-shell-test-XXXXXX";
    dir_ = mkdtemp(pattern);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string dir_;
};

TEST_F(ShellTest, ReturnsStandardOutputUnchanged) {
  struct Case {
    std::string name;
    std::string command;
    std::string output;
  };
  const Case cases[] = {
      {"trailing newline kept", "echo hello", "hello\n"},
      {"no newline", "printf OK", "OK"},
      {"nothing", "true", ""},
      {"standard error dropped", "echo out; echo err >&2", "out\n"},
      {"failure gives what was written", "echo partial; exit 3", "partial\n"},
      {"missing program", "/no/such/program", ""},
      {"term is C for the first command", "printenv TERM", "C\n"},
      {"standard input is empty", "cat", ""},
      {"binary output", "printf 'a\\000b\\377'", std::string("a\0b\xff", 4)},
  };
  for (const Case& c : cases) EXPECT_EQ(RunCmd(c.command), c.output) << c.name;
}

TEST_F(ShellTest, LargeOutputIsReadWhole) {
  EXPECT_EQ(RunCmd("head -c 1000000 /dev/zero | tr '\\0' x").size(), 1000000u);
}

TEST_F(ShellTest, QuotedValuesReachTheCommandAsOneLiteralWord) {
  const std::string marker = dir_ + "/ran";
  const std::string hostile[] = {
      "it's",
      "two words",
      "a;touch " + marker,
      "$(touch " + marker + ")",
      "`touch " + marker + "`",
      "line\nbreak",
      "'",
      "",
      "-n",
      "\\'$HOME\"",
      "|| touch " + marker + " &",
  };
  for (const std::string& value : hostile) {
    const std::string out = RunCmd("printf '%s|' " + ShellQuote(value) + "; printf '%d' $#");
    EXPECT_EQ(out, value + "|0") << value;
    const std::string count = RunCmd("set -- " + ShellQuote(value) + "; printf %d $#");
    EXPECT_EQ(count, "1") << value;
  }
  EXPECT_FALSE(fs::exists(marker));
}

TEST_F(ShellTest, ShellQuoteForm) {
  EXPECT_EQ(ShellQuote("abc"), "'abc'");
  EXPECT_EQ(ShellQuote("it's"), "'it'\\''s'");
  EXPECT_EQ(ShellQuote(""), "''");
}

TEST_F(ShellTest, WaitsForBackgroundProcessesHoldingTheOutput) {
  EXPECT_EQ(RunCmd("echo early; (sleep 0.2; echo late) &"), "early\nlate\n");
}

TEST_F(ShellTest, ConcurrentCallsDoNotInterfere) {
  std::vector<std::thread> threads;
  std::vector<std::string> outputs(8);
  for (size_t i = 0; i < outputs.size(); ++i) {
    threads.emplace_back([&, i] { outputs[i] = RunCmd("echo " + std::to_string(i)); });
  }
  for (auto& t : threads) t.join();
  for (size_t i = 0; i < outputs.size(); ++i) EXPECT_EQ(outputs[i], std::to_string(i) + "\n");
}

// The shell is the system's, found on the fixed search path: a caller's PATH without one (or
// with a look-alike first) changes nothing.
TEST_F(ShellTest, TheCallersPathDoesNotDecideWhichShellRuns) {
  const char* saved = getenv("PATH");
  const std::string path = saved ? saved : "";
  setenv("PATH", dir_.c_str(), 1);
  const std::string out = RunCmd("echo hi");
  setenv("PATH", path.c_str(), 1);
  EXPECT_EQ(out, "hi\n");
}

TEST_F(ShellTest, RunProgramPassesArgumentsInputAndDirectory) {
  const ProcessResult r = RunProgram(
      {"sh", "-c", "pwd; cat; printf '%s' \"$1\"; exit 4", "sh", "a b'c"}, "from stdin\n", dir_);
  EXPECT_TRUE(r.started);
  EXPECT_EQ(r.exit_status, 4);
  EXPECT_EQ(r.output, dir_ + "\nfrom stdin\na b'c");
  const ProcessResult missing = RunProgram({"/no/such/program"});
  EXPECT_FALSE(missing.started);
  EXPECT_EQ(missing.output, "");
}

// A launch that fails says why on its standard error: kept when asked for, up to 64 KiB (what
// passes it is read and dropped, so the program never blocks on a full pipe).
TEST_F(ShellTest, RunProgramKeepsStandardErrorWhenAsked) {
  std::string error = "left from before";
  const ProcessResult r =
      RunProgram({"sh", "-c", "echo out; echo 'not the owner' >&2; exit 1"}, "", "", &error);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.output, "out\n");
  EXPECT_EQ(error, "not the owner\n");
  const ProcessResult a_lot =
      RunProgram({"sh", "-c", "head -c 200000 /dev/zero >&2; echo done"}, "", "", &error);
  EXPECT_EQ(a_lot.output, "done\n");
  EXPECT_EQ(error, std::string(64 * 1024, '\0'));
}

TEST_F(ShellTest, ProgramThatIgnoresItsInputDoesNotBreakTheCaller) {
  const ProcessResult r = RunProgram({"true"}, std::string(1 << 20, 'x'));
  EXPECT_EQ(r.exit_status, 0);
}

std::string ReadStat(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  std::getline(in, stat);
  return stat;
}

// Whether the process `pid` has ended within a few seconds: gone, or dead and waiting for its
// new parent to reap it.
bool Gone(pid_t pid) {
  for (int i = 0; i < 100; ++i) {
    if (kill(pid, 0) != 0) return true;
    const std::string stat = ReadStat(pid);
    if (const size_t paren = stat.rfind(')');
        paren != std::string::npos && stat.compare(paren, 3, ") Z") == 0) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

TEST_F(ShellTest, RunCmdLimitedKeepsTheStreamsApartWithTheStatus) {
  const CommandOutcome r =
      RunCmdLimited("echo out; echo err >&2; exit 3", std::stop_token(), std::chrono::seconds(30));
  EXPECT_EQ(r.output, "out\n");
  EXPECT_EQ(r.error, "err\n");
  EXPECT_EQ(r.exit_status, 3);
  EXPECT_FALSE(r.timed_out);
}

// Each stream kept as far as its limit says, standard output's lines counted whole: a listing
// of 200,000 names that is only counted, and a mebibyte of errors of which 64 KiB are kept.
TEST_F(ShellTest, RunCmdLimitedKeepsStreamsUpToTheirLimits) {
  struct Case {
    std::string name;
    std::string command;
    OutputLimits kept;
    std::string output;
    size_t lines;
    std::string error;
  };
  const Case cases[] = {
      {"everything by default", "printf 'a\\nb\\nc'; printf err >&2", {}, "a\nb\nc", 2, "err"},
      {"output cut inside a line, counted whole", "seq 10", {.output_bytes = 5}, "1\n2\n3", 10, ""},
      {"a listing counted, its errors cut",
       "seq 200000; head -c 1048576 /dev/zero | tr '\\0' e >&2",
       {.output_bytes = 0, .error_bytes = 64 * 1024},
       "",
       200000,
       std::string(64 * 1024, 'e')},
  };
  for (const Case& c : cases) {
    const CommandOutcome r =
        RunCmdLimited(c.command, std::stop_token(), std::chrono::seconds(60), c.kept);
    EXPECT_EQ(r.exit_status, 0) << c.name;
    EXPECT_FALSE(r.timed_out) << c.name;
    EXPECT_EQ(r.output, c.output) << c.name;
    EXPECT_EQ(r.output_lines, c.lines) << c.name;
    EXPECT_EQ(r.error, c.error) << c.name;
  }
}

// The pid that a command wrote into `file` as a line of its own; none while the line is not
// whole.
std::optional<pid_t> RecordedPid(const std::string& file) {
  std::ifstream in(file);
  std::string line;
  if (!std::getline(in, line) || in.eof() || line.empty() ||
      line.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  return std::stoi(line);
}

// Past its limit, or once stopped, the command's whole group is ended: the shell and what it
// left running in the background. The command says it waits, records the pid of the child it
// leaves in the background, and then it and the child wait on a FIFO that nobody opens for
// writing: neither ends on its own.
TEST_F(ShellTest, RunCmdLimitedEndsTheGroupAtItsLimitOrOnStop) {
  const std::string fifo = dir_ + "/never-written";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string pid_file = dir_ + "/child";
  const std::string command = "echo waiting >&2; cat " + ShellQuote(fifo) + " & echo $! >" +
                              ShellQuote(pid_file) + "; cat " + ShellQuote(fifo);

  // The limit is what ends the command; it must have come as far as its child first, so a limit
  // that came sooner (a busy machine starts the shell late) is tried again twice as long.
  for (std::chrono::milliseconds limit(300);; limit *= 2) {
    SCOPED_TRACE("limit " + std::to_string(limit.count()) + " ms");
    fs::remove(pid_file);
    const CommandOutcome limited = RunCmdLimited(command, std::stop_token(), limit);
    EXPECT_TRUE(limited.timed_out);
    EXPECT_EQ(limited.exit_status, -1);
    const std::optional<pid_t> child = RecordedPid(pid_file);
    if (!child) {
      ASSERT_LT(limit, std::chrono::minutes(1)) << "the command never started its child";
      continue;
    }
    EXPECT_EQ(limited.error, "waiting\n");
    EXPECT_TRUE(Gone(*child));
    break;
  }

  // The stop is what ends it, once the child runs.
  fs::remove(pid_file);
  std::stop_source stop;
  std::thread stopper([&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!RecordedPid(pid_file) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    stop.request_stop();
  });
  const CommandOutcome stopped = RunCmdLimited(command, stop.get_token(), std::chrono::hours(1));
  stopper.join();
  EXPECT_FALSE(stopped.timed_out);
  EXPECT_EQ(stopped.exit_status, -1);
  EXPECT_EQ(stopped.error, "waiting\n");
  const std::optional<pid_t> child = RecordedPid(pid_file);
  ASSERT_TRUE(child);
  EXPECT_TRUE(Gone(*child));
}

}  // namespace
}  // namespace process
