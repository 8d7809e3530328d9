// The job watcher is the program started again under another name, by the program itself. Run
// by hand under that name, each case in a lab of its own, it does nothing unless it gets the
// program's own orders, as root: no other command, no other account, no argument.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/cases.h"
#include "e2e/harness.h"
#include "e2e/lab.h"

namespace e2e {
namespace {

using e2e::operator<<;

constexpr char kRefusal[] =
    "halvory-backup: this is the watcher of the jobs that halvory-backup starts; it is started "
    "by halvory-backup alone\n";
// The backup's launch command line, as the program builds it.
constexpr char kBackupLaunch[] =
    "screen -L -Logfile /tmp/kiv-backup -md -S kiv-backup /opt/vestrol/scripts/kiv_backup.sh "
    "-lab";

struct Case {
  std::string name;
  std::string orders;  // printf's format for what goes to its standard input; "": none
  std::string prefix;  // before the program, e.g. another account
  std::string args;    // after it
  int status;
  std::string err;
  bool job_runs;
};

class WatcherByHandTest : public testing::TestWithParam<Case> {};

TEST_P(WatcherByHandTest, DoesNothingButWhatTheProgramOrders) {
  const Case& c = GetParam();
  const std::string input = c.orders.empty() ? "</dev/null" : "";
  const std::string feed = c.orders.empty() ? "" : "printf '" + c.orders + "' | ";
  LabOptions options;
  options.env = {"LAB_LINES=1", "LAB_DELAY=0"};
  // A started job writes its arguments down at once: the lab waits for that. A refused order
  // is refused before anything is started.
  const std::string wait_for_job =
      c.job_runs ? "for i in $(seq 100); do [ -e /opt/vestrol/lab/kiv_backup.args ] && break; "
                   "sleep 0.1; done; "
                 : "";
  options.command = {"bash", "-c",
                     feed + c.prefix +
                         " bash -c 'exec -a \"halvory-backup (job watcher)\" "
                         "halvory-backup " +
                         c.args + "' " + input + "; status=$?; " + wait_for_job + "exit $status"};
  options.stderr_to_pipe = true;
  Lab lab(options);
  EXPECT_EQ(lab.Term().WaitExit(), c.status);
  EXPECT_EQ(lab.Term().Stderr(), c.err);
  // The job, when one was ordered, has started and written down its arguments by now.
  EXPECT_EQ(ReadFile(lab.HostPath(LabRecord("kiv_backup.args"))), c.job_runs ? "-lab\n" : "");
  EXPECT_FALSE(std::filesystem::exists(lab.HostPath("/tmp/pwned")));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WatcherByHandTest,
    testing::Values(
        // The program's own orders: the job starts (and the lab's end takes it along).
        Case{"TheProgramsOrders", std::string("backup\\0") + kBackupLaunch + "\\0\\0", "", "", 0,
             "", true},
        Case{"NoOrders", "", "", "", 2, kRefusal, false},
        Case{"AnotherCommand", "backup\\0touch /tmp/pwned\\0\\0", "", "", 2, kRefusal, false},
        Case{"AnotherDirectory", std::string("backup\\0") + kBackupLaunch + "\\0/root\\0", "", "",
             2, kRefusal, false},
        Case{"AnotherKind", std::string("restore\\0") + kBackupLaunch + "\\0/tmp\\0", "", "", 2,
             kRefusal, false},
        Case{"AnArgument", std::string("backup\\0") + kBackupLaunch + "\\0\\0", "", "--help", 2,
             kRefusal, false},
        Case{"AnOrdinaryUser", std::string("backup\\0") + kBackupLaunch + "\\0\\0",
             "setpriv --reuid=labuser --regid=labuser --clear-groups", "", 2, kRefusal, false}),
    CaseName());

}  // namespace
}  // namespace e2e
