/*
 * Holds Read to exact results: a table of argument lists with the whole Outcome wanted for each,
 * then the shape of the version, then the content and layout of the help. The refusal and the
 * argument error are spelled out here instead of being shared with the code, so a change of
 * wording has to be made in both places.
 */
#include "command_line/command_line.h"

#include <gtest/gtest.h>

#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "command_line/version.h"
#include "storage_tool/paths.h"

namespace command_line {
namespace {

// The settings path is written out too, so changing kRcloneConfigPath fails the refusal case until
// this text follows.
constexpr char kRefusal[] =
    "halvory-backup: must be run as root (it edits /opt/vestrol/backup.cfg, mounts the backup "
    "server and starts the lab's job scripts)\n";

// Takes the argument as it should look after sanitising, not as it was passed.
std::string UnexpectedMessage(const std::string& shown) {
  return "halvory-backup: unexpected argument '" + shown + "' (try --help)\n";
}

TEST(CommandLineTest, AnswersRefusesOrRuns) {
  struct Case {
    std::string name;
    std::vector<std::string_view> args;
    bool root;
    Outcome want;
  };
  const std::string version_line = "halvory-backup " + std::string(kVersion) + "\n";
  // Fields a row leaves out keep Outcome's defaults, and they are compared as well: {.out =
  // version_line} also demands run false, status 0 and an empty err. In the last row the title
  // sequence up to its BEL, the clear-screen sequence and the carriage return must all go, leaving
  // "--x".
  const Case cases[] = {
      {"no arguments as root", {}, true, {.run = true}},
      {"no arguments as another user", {}, false, {.status = 1, .err = kRefusal}},
      {"version as root", {"--version"}, true, {.out = version_line}},
      {"version as another user", {"--version"}, false, {.out = version_line}},
      {"unknown option", {"--colour"}, true, {.status = 2, .err = UnexpectedMessage("--colour")}},
      {"short help is not taken", {"-h"}, true, {.status = 2, .err = UnexpectedMessage("-h")}},
      {"no abbreviations", {"--vers"}, true, {.status = 2, .err = UnexpectedMessage("--vers")}},
      {"empty argument", {""}, true, {.status = 2, .err = UnexpectedMessage("")}},
      {"a word", {"backup"}, true, {.status = 2, .err = UnexpectedMessage("backup")}},
      // The argument error comes first: it says more than the refusal would.
      {"unknown option as another user",
       {"--verbose"},
       false,
       {.status = 2, .err = UnexpectedMessage("--verbose")}},
      {"help then version",
       {"--help", "--version"},
       true,
       {.status = 2, .err = UnexpectedMessage("--version")}},
      {"version then a word",
       {"--version", "now"},
       true,
       {.status = 2, .err = UnexpectedMessage("now")}},
      {"a word then help", {"now", "--help"}, true, {.status = 2, .err = UnexpectedMessage("now")}},
      {"escape sequences in the argument",
       {"\x1b]0;owned\x07--x\x1b[2J\r"},
       true,
       {.status = 2, .err = UnexpectedMessage("--x")}},
  };
  // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the name tells
  // which row failed.
  for (const Case& c : cases) {
    const Outcome got = Read(c.args, c.root);
    EXPECT_EQ(got.run, c.want.run) << c.name;
    EXPECT_EQ(got.status, c.want.status) << c.name;
    EXPECT_EQ(got.out, c.want.out) << c.name;
    EXPECT_EQ(got.err, c.want.err) << c.name;
  }
}

// The version comes from the project's version through the generated header.
TEST(CommandLineTest, VersionIsTheProjectVersion) {
  const std::string version = kVersion;
  int dots = 0;
  for (const char ch : version) {
    if (ch == '.') {
      ++dots;
    } else {
      // The cast matters because isdigit is undefined for a negative char other than EOF. A suffix
      // fails here: "1.2.3-rc1" stops matching at the "-".
      EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(ch))) << version;
    }
  }
  EXPECT_EQ(dots, 2) << version;
  // Digits and two dots alone would also let ".1.2" or "1.2." through; the checks on both ends
  // refuse them.
  EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(version.front()))) << version;
  EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(version.back()))) << version;
}

// Help for anyone, on standard output: usage, every file the program uses, the manual, in
// lines that fit an 80-column terminal.
TEST(CommandLineTest, HelpNamesTheFilesAndTheManual) {
  // Both values of root must give the same answer, since --help is answered before root is looked
  // at.
  for (const bool root : {true, false}) {
    const Outcome got = Read({"--help"}, root);
    EXPECT_FALSE(got.run);
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.err, "");
    // rfind from position 0 can match only at the very start, so this is a prefix check.
    EXPECT_EQ(got.out.rfind("Usage: halvory-backup [--help | --version]\n", 0), 0u) << got.out;
    for (const std::string_view text :
         {storage_tool::kRcloneConfigPath, storage_tool::kRclonePath, storage_tool::kBackupScript,
          storage_tool::kRestoreScript, storage_tool::kBackupLog, storage_tool::kRestoreLog,
          storage_tool::kMountPoint, storage_tool::kRunDirectory, storage_tool::kHistoryDirectory,
          "no arguments", "man 8 halvory-backup"}) {
      // The two log paths are looked for separately, although the help prints them in one row.
      EXPECT_NE(got.out.find(text), std::string::npos) << text << " in:\n" << got.out;
    }
    std::istringstream lines(got.out);
    for (std::string line; std::getline(lines, line);) {
      // Counts bytes, which equal columns as long as the help stays ASCII.
      EXPECT_LE(line.size(), 80u) << line;
    }
    // getline drops the line endings, so the loop above would not notice a missing last newline.
    EXPECT_EQ(got.out.back(), '\n');
  }
}

}  // namespace
}  // namespace command_line
