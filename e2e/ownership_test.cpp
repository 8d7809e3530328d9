// Screens own what they start, end to end in a lab of its own: work that a left screen had
// under way (a hanging mount, a late mount, a log follower) never acts on the screen shown
// next, leaving a screen with Ctrl-C cleans up after it as its own Cancel or Back would, and
// what a screen computes from the terminal's size follows the terminal.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "e2e/harness.h"
#include "e2e/lab.h"
#include "e2e/restore_fixture.h"

namespace e2e::restore {
namespace {

using std::chrono::seconds;

// The rows of the screen that hold `text`.
int RowsWith(const Screen& s, const std::string& text) {
  int rows = 0;
  for (int y = 0; y < s.Rows(); ++y) rows += s.Row(y).find(text) != std::string::npos ? 1 : 0;
  return rows;
}

// Where `text` first stands on the screen; {-1, -1} when it does not.
std::pair<int, int> Where(const Screen& s, const std::string& text) {
  for (int y = 0; y < s.Rows(); ++y) {
    const size_t x = s.Row(y).find(text);
    if (x != std::string::npos) return {static_cast<int>(x), y};
  }
  return {-1, -1};
}

class OwnershipTest : public RestoreTest {
 protected:
  // A lab whose job scripts print `lines` lines quickly.
  void StartWith(int lines) {
    LabOptions options;
    options.env = {"LAB_LINES=" + std::to_string(lines), "LAB_DELAY=0.02"};
    lab_ = std::make_unique<Lab>(options);
    ASSERT_TRUE(WaitForMenu());
  }
  std::string InLab(const std::string& command) const {
    return lab_->Enter({"sh", "-c", command}).out;
  }
  void StopFtpServer() const { InLab(kStopFtpServer); }
  void ContinueFtpServer() const { InLab(kContinueFtpServer); }
  // The storage tool's mount command, still running (in its login, or as the mount).
  bool MountCommandRuns() const {
    return !InLab("pgrep -f '^/opt/vestrol/scripts/rclone .* mount '").empty();
  }
  // The program's log followers: tail processes with its marker.
  int Followers() const {
    return static_cast<int>(Split(InLab("pgrep -f '^tail TAG=[0-9]+ '"), '\n').size());
  }

  // Whether the screen keeps showing what `holds` asks for during `period`.
  testing::AssertionResult Stays(const std::function<bool(const Screen&)>& holds, seconds period) {
    const auto end = std::chrono::steady_clock::now() + period;
    while (std::chrono::steady_clock::now() < end) {
      const Screen s = Term().Snapshot();
      if (!holds(s)) return testing::AssertionFailure() << "the screen changed:\n" << s.Dump();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return testing::AssertionSuccess();
  }

  // "Restore Backup" with the FTP server stopped, so that the mount hangs in its login, then
  // Ctrl-C while it is connecting: the menu is back.
  void LeaveAHangingMount() {
    Start();
    StopFtpServer();
    Term().Type(U'r');
    ASSERT_TRUE(Term().WaitForText("Connection to Backup Server..."));
    Term().Type(U'c', kCtrl);
    ASSERT_TRUE(WaitForMenu());
  }
  // "Edit Backup Server", up to the whole form.
  void OpenServerForm() {
    Term().Type(U'e');
    ASSERT_TRUE(Term().WaitFor(
        [](const Screen& s) { return s.Contains("Server Configuration") && s.Contains("Quit"); },
        "the server form"));
  }

  // "Create Backup" with its initial items, up to the progress screen showing `last`.
  void CreateBackup(const std::string& last) {
    Term().Type(U'c');
    ASSERT_TRUE(Term().WaitFor(
        [](const Screen& s) {
          return s.Contains("Choose item(s) to Backup") && s.Contains("Cancel");
        },
        "the backup form"));
    for (int i = 0; i < 7; ++i) Term().Press(Key::kDown);  // from "All" to "Create"
    Term().Press(Key::kEnter);
    ASSERT_TRUE(Term().WaitForText(last));
  }
};

// A mount that hangs in its login, left with Ctrl-C: the server form opened next stays with
// what was typed into it for longer than the mount's checks and message would take.
TEST_F(OwnershipTest, AHangingMountLeftNeverTouchesTheNextScreen) {
  ASSERT_NO_FATAL_FAILURE(LeaveAHangingMount());
  ASSERT_NO_FATAL_FAILURE(OpenServerForm());
  Term().Press(Key::kTab);
  Term().TypeText("-typed");
  const auto form_with_text = [](const Screen& s) {
    return s.Contains("Server Configuration") && s.Contains("lab-ftp-typed");
  };
  ASSERT_TRUE(Term().WaitFor(form_with_text, "the typed label"));
  EXPECT_TRUE(Stays(form_with_text, seconds(20)));
  EXPECT_FALSE(MountCommandRuns());
  EXPECT_FALSE(Mounted());
}

// The server answers once the connecting screen was left: nothing is mounted, and the backup
// form opened meanwhile stays.
TEST_F(OwnershipTest, ALateMountNeverReplacesTheNextScreen) {
  ASSERT_NO_FATAL_FAILURE(LeaveAHangingMount());
  Term().Type(U'c');
  const auto backup_form = [](const Screen& s) {
    return s.Contains("Choose item(s) to Backup") && s.Contains("Cancel");
  };
  ASSERT_TRUE(Term().WaitFor(backup_form, "the backup form"));
  ContinueFtpServer();
  EXPECT_TRUE(Stays(backup_form, seconds(15)));
  EXPECT_FALSE(MountCommandRuns());
  EXPECT_FALSE(Mounted()) << InLab("ps -eo pid,ppid,pgid,args; grep kiv /proc/mounts");
}

// Ctrl-C in the browser and in the item selection unmounts as their "Cancel" does, and a visit
// right afterwards reaches the browser again.
TEST_F(OwnershipTest, CtrlCInTheRestoreScreensLeavesNothingMounted) {
  Start();
  for (const bool selection : {false, true}) {
    const std::string where = selection ? "item selection" : "browser";
    ASSERT_TRUE(OpenBrowser()) << where;
    if (selection) {
      ASSERT_TRUE(HighlightDown("2026-12-08_0300"));
      ASSERT_TRUE(OpenSelection());
    }
    ASSERT_TRUE(Mounted()) << where;
    Term().Type(U'c', kCtrl);
    ASSERT_TRUE(WaitForMenu()) << where;
    ASSERT_TRUE(OpenBrowser()) << "a visit right after leaving the " << where;
    Term().Type(U'c', kCtrl);
    ASSERT_TRUE(WaitForMenu()) << where;
    EXPECT_TRUE(Eventually([&] { return !Mounted(); })) << where;
  }
}

// SIGTERM on the browser ends the program as Ctrl-C leaves the screen: the storage is
// unmounted before the program is gone. (The lab runs a shell after the program, so it lives
// on to be looked at.)
TEST_F(OwnershipTest, ATerminatingSignalCleansUpAsCtrlCDoes) {
  LabOptions options;
  options.lab_args = {"--", "sh", "-c", "halvory-backup; echo ended; exec sleep 600"};
  options.env = {"LAB_LINES=3", "LAB_DELAY=0.02"};
  lab_ = std::make_unique<Lab>(options);
  ASSERT_TRUE(WaitForMenu());
  ASSERT_TRUE(OpenBrowser());
  ASSERT_TRUE(Mounted());
  const pid_t program = lab_->ProgramPid();
  ASSERT_GT(program, 0);
  ASSERT_EQ(kill(program, SIGTERM), 0);
  ASSERT_TRUE(Term().WaitForText("ended"));
  EXPECT_FALSE(Mounted());
  EXPECT_FALSE(MountCommandRuns());
}

// Ctrl-C on a progress screen stops its follower, and a return shows the log once, through
// one follower.
TEST_F(OwnershipTest, CtrlCOnAProgressScreenStopsItsFollower) {
  StartWith(3);
  std::ofstream(lab_->HostPath(LabRecord("kiv_backup.hold"))).close();
  CreateBackup("step 3/3");
  EXPECT_EQ(Followers(), 1);
  for (int visit = 0; visit < 2; ++visit) {
    Term().Type(U'c', kCtrl);
    ASSERT_TRUE(WaitForMenu());
    EXPECT_TRUE(Eventually([&] { return Followers() == 0; })) << "visit " << visit;
    Term().Type(U'c');
    ASSERT_TRUE(Term().WaitForText("step 3/3"));
    EXPECT_EQ(RowsWith(Term().Snapshot(), "step 1/3"), 1) << Term().Snapshot().Dump();
    EXPECT_EQ(Followers(), 1) << "visit " << visit;
  }
}

// The log view is as large as the terminal less its frame, again after every resize; the
// server form stays centred.
TEST_F(OwnershipTest, SizesFollowTheTerminal) {
  StartWith(20);
  std::ofstream(lab_->HostPath(LabRecord("kiv_backup.hold"))).close();
  const std::string wide(150, 'x');
  std::ofstream(lab_->HostPath(LabRecord("kiv_backup.out"))) << wide << "\n";
  CreateBackup("step 20/20");

  // 22 lines: the wide one, the start line and 20 steps. At 160x48 the view is 158x38 and
  // holds them all; at 80x24 it is 78x14 and shows the last 14.
  Term().Resize(160, 48);
  ASSERT_TRUE(Term().WaitFor(
      [&](const Screen& s) { return s.Contains(wide) && RowsWith(s, "step ") == 20; },
      "the whole log at 160x48"));
  Term().Resize(80, 24);
  ASSERT_TRUE(Term().WaitFor(
      [](const Screen& s) {
        return RowsWith(s, "step ") == 14 && s.Contains("step 20/20") && !s.Contains("xxx");
      },
      "the last 14 lines at 80x24"));

  Term().Type(U'c', kCtrl);
  ASSERT_TRUE(WaitForMenu());
  ASSERT_NO_FATAL_FAILURE(OpenServerForm());
  const std::pair<int, int> at80 = Where(Term().Snapshot(), "Server Protocol");
  ASSERT_NE(at80.first, -1);
  // The items stand in the middle of a 40x16 area: 40 more columns and 24 more rows move them
  // by half of that.
  Term().Resize(160, 48);
  ASSERT_TRUE(Term().WaitFor(
      [&](const Screen& s) {
        return Where(s, "Server Protocol") == std::pair{at80.first + 40, at80.second + 12};
      },
      "the form centred at 160x48"));
  Term().Resize(80, 24);
  ASSERT_TRUE(Term().WaitFor([&](const Screen& s) { return Where(s, "Server Protocol") == at80; },
                             "the form centred at 80x24 again"));
}

}  // namespace
}  // namespace e2e::restore
