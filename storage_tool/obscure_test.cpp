/*
 * Checks how a password reaches the storage tool and how its answer comes back. Most tests run a
 * small shell script in place of the tool; it records its arguments and input in the scratch
 * folder, where the test reads them afterwards. The last test uses an installed rclone and undoes
 * the obscuring to compare passwords.
 */
#include "storage_tool/obscure.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "process/shell.h"

namespace storage_tool {
namespace {

namespace fs = std::filesystem;

constexpr char kDebianRclone[] = "/usr/bin/rclone";

// Binary mode keeps carriage returns and line feeds as written. A file that cannot be opened reads
// as empty text.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A scratch folder for fake tools and for what they record.
class ObscureTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so the pattern must be a writable array.
    char pattern[] = "/tmp/halvory-obscure-test-XXXXXX";
    dir_ = mkdtemp(pattern);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A tool that records its arguments (one a line) and its input, prints `output` with
  // printf and exits with `status`.
  std::string FakeTool(const std::string& output, int status) {
    // The path is the same on every call, so a later fake tool replaces the earlier one within a
    // test.
    const std::string path = dir_ + "/rclone";
    // The temporary stream closes the file at the end of this statement, before the script is run;
    // Linux refuses to execute a file still open for writing. `output` serves as printf's format,
    // so a percent sign or backslash in it would be interpreted.
    std::ofstream(path) << "#!/bin/sh\n"
                        << "printf '%s\\n' \"$@\" > " << dir_ << "/args\n"
                        << "cat > " << dir_ << "/input\n"
                        << "printf " << process::ShellQuote(output) << "\n"
                        << "exit " << status << "\n";
    chmod(path.c_str(), 0755);
    return path;
  }

  std::string dir_;
};

TEST_F(ObscureTest, PasswordTravelsOnStandardInputNotInArguments) {
  const std::string tool = FakeTool("OBSCURED\n", 0);
  struct Case {
    std::string name;
    std::string password;
    std::string input;
  };
  const Case cases[] = {
      {"plain", "secret", "secret\n"},
      {"blanks and quotes", " it's \"x\" ", " it's \"x\" \n"},
      {"empty still sends a line", "", "\n"},
      {"trailing carriage return kept", "pw\r", "pw\r\r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RunRcloneObscure(c.password, tool), "OBSCURED") << c.name;
    EXPECT_EQ(ReadFile(dir_ + "/args"), "--config\n/opt/vestrol/backup.cfg\nobscure\n-\n")
        << c.name;
    EXPECT_EQ(ReadFile(dir_ + "/input"), c.input) << c.name;
  }
}

TEST_F(ObscureTest, OutputLosesOneTrailingLineFeedOnly) {
  struct Case {
    std::string output;
    std::string result;
  };
  // " abc \r\n" becomes " abc \r": blanks and the carriage return belong to the result, and just
  // one line feed is dropped.
  const Case cases[] = {
      {"abc\n", "abc"}, {"abc\n\n", "abc\n"}, {"abc", "abc"}, {" abc \r\n", " abc \r"}, {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RunRcloneObscure("pw", FakeTool(c.output, 0)), c.result) << c.output;
  }
}

TEST_F(ObscureTest, FailingToolGivesEmptyText) {
  struct Case {
    std::string name;
    std::string tool;
  };
  const Case cases[] = {
      {"non-zero exit after output", FakeTool("OBSCURED\n", 1)},
      {"false", "/bin/false"},
      {"missing", dir_ + "/no-such-tool"},
      {"not executable", dir_ + "/args"},
  };
  // Created without execute permission, which makes it the "not executable" case. The first case's
  // script later writes its arguments over it, but that leaves the mode as it is.
  std::ofstream(dir_ + "/args") << "data\n";
  for (const Case& c : cases) EXPECT_EQ(RunRcloneObscure("pw", c.tool), "") << c.name;
}

TEST_F(ObscureTest, PasswordWithLineFeedIsNotHandedOn) {
  const std::string tool = FakeTool("OBSCURED\n", 0);
  EXPECT_EQ(RunRcloneObscure("first\nsecond", tool), "");
  // The fake tool creates this file whenever it runs, so its absence shows that the tool was not
  // started.
  EXPECT_FALSE(fs::exists(dir_ + "/input"));
}

// Debian's rclone gives every hostile password back exactly, and runs nothing of it.
TEST_F(ObscureTest, RealRcloneRoundTripsHostilePasswords) {
  if (access(kDebianRclone, X_OK) != 0) GTEST_SKIP() << "rclone is not installed";
  const std::string marker = dir_ + "/ran";
  // The values look like options, like the "-" that stands for standard input, or like shell
  // commands that would create the marker file.
  const std::string passwords[] = {
      "secret",
      "two blanks  inside",
      "it's \"quoted\"",
      "-dash",
      "--help",
      "-",
      "$(touch " + marker + ")",
      "`touch " + marker + "`; touch " + marker,
      "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac",
      "trailing blank ",
      " leading blank",
      "carriage\rreturn\r",
      "",
  };
  for (const std::string& password : passwords) {
    const std::string obscured = RunRcloneObscure(password, kDebianRclone);
    // Stops the test here, since revealing an empty text would say nothing about the password.
    ASSERT_FALSE(obscured.empty()) << password;
    EXPECT_NE(obscured, password);
    // The obscured form may begin with "-", so it follows "--".
    const process::ProcessResult revealed =
        process::RunProgram({kDebianRclone, "reveal", "--", obscured});
    EXPECT_EQ(revealed.exit_status, 0) << password;
    // `reveal` ends its output with one line feed, so "carriage\rreturn\r" must come back with its
    // last carriage return before it.
    EXPECT_EQ(revealed.output, password + "\n") << obscured;
  }
  EXPECT_FALSE(fs::exists(marker));
}

}  // namespace
}  // namespace storage_tool
