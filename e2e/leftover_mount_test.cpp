// "Restore Backup" over a mount that is still there, in a lab of its own: one of this program's
// kind (an rclone mount of root's) is offered to be taken away, anything else is refused as
// before.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "e2e/harness.h"
#include "e2e/lab.h"
#include "e2e/restore_fixture.h"

namespace e2e::restore {
namespace {

// The status screen at 80x24: the message's row, and the row of its buttons.
constexpr int kMessageRow = 2;
constexpr int kButtonsRow = 8;

class LeftoverMountTest : public RestoreTest {
 protected:
  // Mounts the lab's server at the mount point as the program itself does, as a restore that
  // has ended leaves it.
  void LeaveOurMount() {
    ASSERT_EQ(lab_->Enter({"sh", "-c",
                           "mkdir -m 700 -p /tmp/kiv-bkp-storage && /opt/vestrol/scripts/rclone "
                           "--config=/opt/vestrol/backup.cfg mount lab-ftp:backups "
                           "/tmp/kiv-bkp-storage --daemon --daemon-wait 0 --rc 2>/dev/null"})
                  .exit_status,
              0);
    ASSERT_TRUE(Eventually([&] { return Mounted(); }));
  }
  // The message, and under it the offer with `focused` drawn focused.
  testing::AssertionResult WaitForOffer(const std::string& focused) {
    return Term().WaitFor(
        [&](const Screen& s) {
          return s.Row(0).find("Restore Backup") != std::string::npos &&
                 TrimRight(s.Text(1, kMessageRow, 78)) == "  Storage allready mounted" &&
                 TrimRight(s.Text(1, kButtonsRow, 78)) == "   Unmount     Cancel" &&
                 ButtonFocused(s, kButtonsRow, focused) && FullyDrawn(s);
        },
        "the offer with \"" + focused + "\" focused");
  }
  // The process id of the mount's rclone (not the one that reads the settings for the menu).
  std::string MountProcess() {
    return lab_->Enter({"pgrep", "-f", "[r]clone --config=/opt/vestrol/backup.cfg mount"}).out;
  }
};

TEST_F(LeftoverMountTest, CancelLeavesItAndUnmountConnects) {
  Start();
  LeaveOurMount();
  const std::string left = MountProcess();
  ASSERT_FALSE(left.empty());

  Term().Type(U'r');
  ASSERT_TRUE(WaitForOffer("Cancel"));
  // The offer waits for an answer: no return to the menu after the message's 3 seconds.
  std::this_thread::sleep_for(std::chrono::seconds(4));
  ASSERT_TRUE(WaitForOffer("Cancel"));
  Term().Press(Key::kEnter);
  ASSERT_TRUE(WaitForMenu());
  EXPECT_TRUE(Mounted());
  EXPECT_EQ(MountProcess(), left);

  Term().Type(U'r');
  ASSERT_TRUE(WaitForOffer("Cancel"));
  Term().Press(Key::kBacktab);
  ASSERT_TRUE(WaitForOffer("Unmount"));
  Term().Press(Key::kEnter);
  ASSERT_TRUE(Term().WaitFor(
      [](const Screen& s) {
        return s.Row(3).find("Select Item to restore") != std::string::npos &&
               HighlightedNode(s) == kMountPoint && FullyDrawn(s);
      },
      "the browser"));
  // Mounted anew by the program: the old mount's process is gone.
  EXPECT_TRUE(Mounted());
  EXPECT_NE(MountProcess(), left);
}

TEST_F(LeftoverMountTest, AnotherKindOfMountGetsNoOffer) {
  Start();
  ASSERT_EQ(lab_->Enter({"sh", "-c",
                         "mkdir -p /tmp/kiv-bkp-storage && mount -t tmpfs other "
                         "/tmp/kiv-bkp-storage"})
                .exit_status,
            0);
  Term().Type(U'r');
  ASSERT_TRUE(Term().WaitFor(
      [](const Screen& s) {
        return TrimRight(s.Text(1, kMessageRow, 78)) == "  Storage allready mounted";
      },
      "the message"));
  EXPECT_EQ(TrimRight(Term().Snapshot().Text(1, kButtonsRow, 78)), "");
  ASSERT_TRUE(WaitForMenu());
  EXPECT_TRUE(Mounted());
}

}  // namespace
}  // namespace e2e::restore
