/*
 * Runs real commands to check what callers of the shell helpers rely on: output returned byte for
 * byte, quoting that keeps a value one literal word, and failures reported without breaking the
 * caller. Each test gets its own scratch folder, removed afterwards.
 */
#include "lib/shell.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace lib {
namespace {

namespace fs = std::filesystem;

// A scratch folder that the command lines of a test run in.
class ShellTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/halvory-shell-test-XXXXXX";
    // mkdtemp writes the final name over the X characters, so the pattern must be a writable
    // array.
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
  // The binary row gives its length, 4, because the zero byte would otherwise end the string after
  // "a".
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
  // Far more than a Linux pipe holds by default, so the output must be read while the command
  // still runs.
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
    // If a value were split, printf would repeat its format and add another bar: "two words" would
    // give "two|words|". The final 0 shows that no word became an argument of the shell itself.
    const std::string out = RunCmd("printf '%s|' " + ShellQuote(value) + "; printf '%d' $#");
    EXPECT_EQ(out, value + "|0") << value;
    const std::string count = RunCmd("set -- " + ShellQuote(value) + "; printf %d $#");
    EXPECT_EQ(count, "1") << value;
  }
  // Four of the values would create this file if the shell ran any part of them.
  EXPECT_FALSE(fs::exists(marker));
}

TEST_F(ShellTest, ShellQuoteForm) {
  EXPECT_EQ(ShellQuote("abc"), "'abc'");
  EXPECT_EQ(ShellQuote("it's"), "'it'\\''s'");
  EXPECT_EQ(ShellQuote(""), "''");
}

TEST_F(ShellTest, WaitsForBackgroundProcessesHoldingTheOutput) {
  // The background subshell inherits the output, so end of file comes only when it exits too,
  // after the shell itself.
  EXPECT_EQ(RunCmd("echo early; (sleep 0.2; echo late) &"), "early\nlate\n");
}

TEST_F(ShellTest, ConcurrentCallsDoNotInterfere) {
  std::vector<std::thread> threads;
  std::vector<std::string> outputs(8);
  for (size_t i = 0; i < outputs.size(); ++i) {
    // The index is copied because the loop goes on changing it; each thread writes its own
    // element, so no lock is needed.
    threads.emplace_back([&, i] { outputs[i] = RunCmd("echo " + std::to_string(i)); });
  }
  for (auto& t : threads) t.join();
  for (size_t i = 0; i < outputs.size(); ++i) EXPECT_EQ(outputs[i], std::to_string(i) + "\n");
}

TEST_F(ShellTest, NoShellOnThePathGivesEmptyText) {
  const char* saved = getenv("PATH");
  // Copied before PATH changes, since setenv may invalidate the pointer from getenv.
  const std::string path = saved ? saved : "";
  setenv("PATH", dir_.c_str(), 1);
  const std::string out = RunCmd("echo hi");
  setenv("PATH", path.c_str(), 1);
  EXPECT_EQ(out, "");
}

TEST_F(ShellTest, RunProgramPassesArgumentsInputAndDirectory) {
  // The second "sh" becomes $0, so the last argument arrives as $1 with its blank and quote
  // intact.
  const ProcessResult r = RunProgram(
      {"sh", "-c", "pwd; cat; printf '%s' \"$1\"; exit 4", "sh", "a b'c"}, "from stdin\n", dir_);
  EXPECT_TRUE(r.started);
  EXPECT_EQ(r.exit_status, 4);
  EXPECT_EQ(r.output, dir_ + "\nfrom stdin\na b'c");
  const ProcessResult missing = RunProgram({"/no/such/program"});
  EXPECT_FALSE(missing.started);
  EXPECT_EQ(missing.output, "");
}

TEST_F(ShellTest, ProgramThatIgnoresItsInputDoesNotBreakTheCaller) {
  // true exits without reading 1 MiB, more than a pipe holds by default; a writer left with a
  // closed pipe gets SIGPIPE, which by default kills it.
  const ProcessResult r = RunProgram({"true"}, std::string(1 << 20, 'x'));
  EXPECT_EQ(r.exit_status, 0);
}

}  // namespace
}  // namespace lib
