// Waits of "Restore Backup" on a backup server that stopped answering (the lab's FTP server
// stopped with SIGSTOP): each shows what it waits for and for how long, asks at its limit (set
// short for the test) whether to wait on, and "Leave" reaches the menu with nothing of ours
// mounted or running, although a request hung on the mount. A server that answers again before
// the limit lets the screen go on as usual.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "e2e/cases.h"
#include "e2e/harness.h"
#include "e2e/lab.h"
#include "e2e/restore_fixture.h"

namespace e2e::restore {
namespace {

using e2e::operator<<;
using std::chrono::seconds;

// The limit for the tests.
constexpr char kLimitSetting[] = "HALVORY_BACKUP_WAIT_LIMIT=3";

enum class Wait { kListing, kItems, kMount };
enum class Answer {
  kWaitThenLeave,  // "Wait": the screen again, counting; at the next limit "Leave"
  kLeaveThenBack,  // "Leave", and "Restore Backup" at once: the mount is taken away first
  kServerAnswers,  // the server answers again before the limit
};

struct WaitCase {
  std::string name;
  Wait wait;
  Answer answer;
  std::string mark;  // the mark's text before its count
  int mark_row;      // where it stands
  std::string next;  // what shows once the server answers again
};

class WaitTest : public RestoreTest, public testing::WithParamInterface<WaitCase> {
 protected:
  // The mark of the case, with the count `seconds`, on its row.
  testing::AssertionResult WaitForMark(int count) {
    const WaitCase& c = GetParam();
    const std::string text = c.mark + "… " + std::to_string(count) + " s";
    return Term().WaitFor(
        [&](const Screen& s) { return s.Row(c.mark_row).find(text) != std::string::npos; },
        "\"" + text + "\"", seconds(5));
  }
  // The question, with the time waited: the limit at first, then as long as it lasted since.
  testing::AssertionResult WaitForQuestion(const std::string& waited) {
    return Term().WaitFor(
        [&](const Screen& s) {
          return s.Contains("The backup server has not") &&
                 s.Contains("answered for " + waited) && s.Contains("Wait") &&
                 s.Contains("Leave");
        },
        "the question", seconds(10));
  }
  bool RcloneRuns() const {
    return !lab_->Enter({"pgrep", "-f", "[r]clone --config=/opt/vestrol/backup.cfg mount"})
                .out.empty();
  }
};

TEST_P(WaitTest, ShowsItselfAsksAtTheLimitAndCanBeLeft) {
  const WaitCase& c = GetParam();
  LabOptions options;
  options.env.push_back(kLimitSetting);
  Start(options);
  if (c.wait != Wait::kMount) {
    ASSERT_TRUE(OpenBrowser());
    ASSERT_TRUE(HighlightDown("2026-12-01_0300"));
  }
  ASSERT_EQ(lab_->Enter({"sh", "-c", kStopFtpServer}).exit_status, 0);
  switch (c.wait) {
    case Wait::kListing:
      Term().Press(Key::kEnter);
      break;
    case Wait::kItems:
      Term().Press(Key::kTab);
      Term().Press(Key::kEnter);
      break;
    case Wait::kMount:
      Term().Type(U'r');
      break;
  }
  // Within a second, and counting.
  ASSERT_TRUE(WaitForMark(1));
  ASSERT_TRUE(WaitForMark(2));

  if (c.answer == Answer::kServerAnswers) {
    ASSERT_EQ(lab_->Enter({"sh", "-c", kContinueFtpServer}).exit_status, 0);
    ASSERT_TRUE(Term().WaitForText(c.next));
    EXPECT_FALSE(Term().Snapshot().Contains(c.mark + "…"));
    EXPECT_FALSE(Term().Snapshot().Contains("has not answered"));
    return;
  }

  ASSERT_TRUE(WaitForQuestion("3 s."));
  if (c.answer == Answer::kWaitThenLeave) {
    Term().Press(Key::kEnter);  // "Wait" has the focus
    ASSERT_TRUE(Term().WaitFor(
        [&](const Screen& s) {
          return !s.Contains("has not answered") &&
                 s.Row(c.mark_row).find(c.mark + "…") != std::string::npos;
        },
        "the screen again, its mark counting", seconds(5)));
    ASSERT_TRUE(WaitForQuestion(""));
  }
  Term().Press(Key::kRight);
  Term().Press(Key::kEnter);  // "Leave"
  ASSERT_TRUE(WaitForMenu());
  if (c.answer == Answer::kLeaveThenBack) {
    // The next visit waits for the mount to be taken away, and says so.
    Term().Type(U'r');
    EXPECT_TRUE(Term().WaitForText("Unmounting… 1 s"));
    ASSERT_TRUE(Term().WaitForText("Waiting for the mount… ", seconds(15)));
    Term().Type(U'c', kCtrl);
    ASSERT_TRUE(WaitForMenu());
  }
  EXPECT_TRUE(Eventually([&] { return !Mounted() && !RcloneRuns(); }));
  // The program goes on, and so does the server once it answers again.
  ASSERT_EQ(lab_->Enter({"sh", "-c", kContinueFtpServer}).exit_status, 0);
  ASSERT_TRUE(OpenBrowser());
}

INSTANTIATE_TEST_SUITE_P(
    Waits, WaitTest,
    testing::Values(
        WaitCase{"ListingWaitThenLeave", Wait::kListing, Answer::kWaitThenLeave,
                 "Listing 2026-12-01_0300", 23, ""},
        WaitCase{"ListingLeaveThenUnmountShown", Wait::kListing, Answer::kLeaveThenBack,
                 "Listing 2026-12-01_0300", 23, ""},
        WaitCase{"ListingServerAnswers", Wait::kListing, Answer::kServerAnswers,
                 "Listing 2026-12-01_0300", 23, "──labs"},
        WaitCase{"ItemsLeave", Wait::kItems, Answer::kWaitThenLeave, "Looking for items", 23, ""},
        WaitCase{"ItemsServerAnswers", Wait::kItems, Answer::kServerAnswers, "Looking for items",
                 23, "Choose item(s) to Restore"},
        WaitCase{"MountWaitThenLeave", Wait::kMount, Answer::kWaitThenLeave,
                 "Waiting for the mount", 3, ""},
        WaitCase{"MountServerAnswers", Wait::kMount, Answer::kServerAnswers,
                 "Waiting for the mount", 3, "Select Item to restore"}),
    CaseName());

}  // namespace
}  // namespace e2e::restore
