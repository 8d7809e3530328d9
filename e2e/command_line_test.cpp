// The command line as the lab's ordinary account gives it, each case in a lab of its own: help
// for anyone, an argument the program does not take, and the refusal to run. Each is answered
// before the terminal is touched: no full-screen program starts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/cases.h"
#include "e2e/harness.h"
#include "e2e/lab.h"

namespace e2e {
namespace {

using e2e::operator<<;

struct Case {
  std::string name;
  std::vector<std::string> args;
  int status;
  std::string shown;  // part of what standard output, the terminal, shows; "": nothing at all
  std::string err;    // all of standard error
};

class CommandLineTest : public testing::TestWithParam<Case> {};

TEST_P(CommandLineTest, AnsweredForAnOrdinaryUserWithoutTheFullScreen) {
  const Case& c = GetParam();
  LabOptions options;
  options.lab_args = {"--", "setpriv", "--reuid=labuser", "--regid=labuser", "--clear-groups"};
  options.program_args = c.args;
  options.stderr_to_pipe = true;
  Lab lab(options);
  EXPECT_EQ(lab.Term().WaitExit(), c.status);
  const std::string output = lab.Term().Output();
  if (c.shown.empty()) {
    EXPECT_EQ(output, "");
  } else {
    EXPECT_TRUE(lab.Term().WaitForText(c.shown));
    // Plain lines: not one escape sequence, so no screen was set up or cleared.
    EXPECT_EQ(output.find('\x1b'), std::string::npos) << testing::PrintToString(output);
  }
  EXPECT_EQ(lab.Term().Stderr(), c.err);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineTest,
    testing::Values(
        Case{"RefusedWithoutArguments",
             {},
             1,
             "",
             "halvory-backup: must be run as root (it edits /opt/vestrol/backup.cfg, mounts the "
             "backup server and starts the lab's job scripts)\n"},
        Case{"HelpForAnyone", {"--help"}, 0, "Full documentation: man 8 halvory-backup", ""},
        Case{"SecondArgument",
             {"--help", "--verbose"},
             2,
             "",
             "halvory-backup: unexpected argument '--verbose' (try --help)\n"}),
    CaseName());

}  // namespace
}  // namespace e2e
