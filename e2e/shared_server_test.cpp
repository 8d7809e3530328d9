// The program as root on a shared lab server, with another, unprivileged account (the lab's
// labuser) that prepares /tmp and runs processes of its own: links, FIFOs and forged files at
// the log paths, a planted mount point, the mount ended from outside, a look-alike job, and two
// administrators starting the same backup at once.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/cases.h"
#include "e2e/harness.h"
#include "e2e/lab.h"
#include "e2e/restore_fixture.h"

namespace e2e::restore {
namespace {

using e2e::operator<<;

// The focus moves from "All" to "Create" on the backup form with 7 Downs.
constexpr int kAllToCreate = 7;

class SharedServerTest : public RestoreTest {
 protected:
  // Runs a shell command as the lab's unprivileged account; its exit status.
  int AsUser(const std::string& command) {
    return lab_
        ->Enter({"setpriv", "--reuid=labuser", "--regid=labuser", "--clear-groups", "--", "sh",
                 "-c", command})
        .exit_status.value_or(-1);
  }
  std::string InLab(const std::string& command) { return lab_->Enter({"sh", "-c", command}).out; }

  // From the menu: "Create Backup", then "Create" with the form's first choice.
  void CreateBackup(PtySession& term) {
    term.Type(U'c');
    ASSERT_TRUE(term.WaitFor(
        [](const Screen& s) {
          return s.Contains("Choose item(s) to Backup") && s.Contains("Cancel") && FullyDrawn(s);
        },
        "the backup form"));
    for (int i = 0; i < kAllToCreate; ++i) term.Press(Key::kDown);
    ASSERT_TRUE(term.WaitFor(
        [](const Screen& s) {
          for (int y = 0; y < s.Rows(); ++y) {
            if (ButtonFocused(s, y, "Create")) return true;
          }
          return false;
        },
        "\"Create\" focused"));
  }
  // From the menu: "Restore Backup" of the folder 2026-12-01_0300 with no item chosen.
  void RestoreFolder() {
    ASSERT_TRUE(OpenBrowser());
    ASSERT_TRUE(HighlightDown("2026-12-01_0300"));
    ASSERT_TRUE(OpenSelection());
    ASSERT_TRUE(PressRestoreFromAll());
  }
  int BackupStarts() const {
    return static_cast<int>(Split(ReadFile(Record("kiv_backup.starts")), '\n').size());
  }
};

// Something of the other account's at a job's log path before the job starts: root's files are
// left as they were, the job's own log is what shows, and Ctrl-C and SIGTERM still work.
struct LogCase {
  std::string name;
  bool restore;
  std::string plant;  // run as labuser, with LOG set to the log path
};

class LogPathTest : public SharedServerTest, public testing::WithParamInterface<LogCase> {};

TEST_P(LogPathTest, TheJobsOwnLogShowsAndNothingOfRootsChanges) {
  const LogCase& c = GetParam();
  Start();
  const std::string job = c.restore ? "kiv_restore" : "kiv_backup";
  const std::string log = c.restore ? "/tmp/kiv-restore" : "/tmp/kiv-backup";
  const fs::path shadow = lab_->StateDir() / "etc/shadow";
  const std::string shadow_before = ReadFile(shadow);
  ASSERT_FALSE(shadow_before.empty());
  ASSERT_EQ(AsUser("LOG=" + log + "; " + c.plant), 0);

  if (c.restore) {
    RestoreFolder();
  } else {
    CreateBackup(Term());
    Term().Press(Key::kEnter);
  }
  ASSERT_TRUE(Term().WaitForText(job + ".sh: finished with status 0"));
  EXPECT_EQ(Term().Output().find("FORGED"), std::string::npos);
  EXPECT_EQ(ReadFile(shadow), shadow_before);
  EXPECT_EQ(InLab("stat -c '%U %a %h %F' " + log), "root 600 1 regular file\n");

  Term().Type(U'c', kCtrl);
  ASSERT_TRUE(WaitForMenu());
  const pid_t pid = lab_->ProgramPid();
  ASSERT_NE(pid, 0);
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  EXPECT_EQ(Term().WaitExit(), 128 + SIGTERM);
}

// A writer that keeps the file open and adds a forged progress line every 50 ms.
constexpr char kForger[] =
    "printf 'FORGED step 1/1\\n' >$LOG && chmod 666 $LOG && "
    "setsid -f sh -c 'exec 3>>'$LOG'; while :; do echo FORGED >&3; sleep 0.05; done' "
    "</dev/null >/dev/null 2>&1";

INSTANTIATE_TEST_SUITE_P(
    Attacks, LogPathTest,
    testing::Values(LogCase{"BackupLogIsALinkToShadow", false, "ln -s /etc/shadow $LOG"},
                    LogCase{"RestoreLogIsALinkToShadow", true, "ln -s /etc/shadow $LOG"},
                    LogCase{"BackupLogIsAFifo", false, "mkfifo -m 666 $LOG"},
                    LogCase{"RestoreLogIsAFifo", true, "mkfifo -m 666 $LOG"},
                    LogCase{"BackupLogIsAForgedFile", false, kForger},
                    LogCase{"RestoreLogIsAForgedFile", true, kForger}),
    CaseName());

// A log path that cannot be made safe: the progress screen says why in one line, and no job
// starts.
TEST_F(SharedServerTest, ALogPathThatCannotBeMadeSafeStartsNothing) {
  Start();
  for (const std::string log : {"/tmp/kiv-backup", "/tmp/kiv-restore"}) {
    ASSERT_EQ(AsUser("mkdir " + log + " && touch " + log + "/theirs"), 0);
  }
  CreateBackup(Term());
  Term().Press(Key::kEnter);
  ASSERT_TRUE(
      Term().WaitForText("Unsafe /tmp/kiv-backup: a directory of labuser (Directory not empty)"));
  Term().Press(Key::kTab);
  Term().Press(Key::kEnter);  // "Back to main menu"
  ASSERT_TRUE(WaitForMenu());
  RestoreFolder();
  ASSERT_TRUE(
      Term().WaitForText("Unsafe /tmp/kiv-restore: a directory of labuser (Directory not empty)"));
  EXPECT_FALSE(fs::exists(Record("kiv_backup.starts")));
  EXPECT_FALSE(fs::exists(Record("kiv_restore.starts")));
  EXPECT_EQ(InLab("ls /tmp/kiv-backup /tmp/kiv-restore"),
            "/tmp/kiv-backup:\ntheirs\n\n/tmp/kiv-restore:\ntheirs\n");
}

// A mount point that root does not own privately is refused before anything is mounted, and
// nothing planted in it is ever shown or restored.
struct MountPointCase {
  std::string name;
  std::string plant;   // run as labuser, or as root with the prefix "root:"
  std::string owner;   // as the message names it
  std::string reason;  // the message's end
};

class PlantedMountPointTest : public SharedServerTest,
                              public testing::WithParamInterface<MountPointCase> {};

TEST_P(PlantedMountPointTest, IsRefusedWithItsOwnerAndNothingIsMounted) {
  const MountPointCase& c = GetParam();
  Start();
  if (c.plant.rfind("root:", 0) == 0) {
    ASSERT_EQ(lab_->Enter({"sh", "-c", c.plant.substr(5)}).exit_status, 0);
  } else {
    ASSERT_EQ(AsUser(c.plant), 0);
  }
  Term().Type(U'r');
  ExpectMessageThenMenu("Refused /tmp/kiv-bkp-storage: " + c.owner + c.reason);
  // No mount was started (the menu reads the server's settings through rclone meanwhile).
  EXPECT_EQ(InLab("pgrep -f '[r]clone --config=/opt/vestrol/backup.cfg mount'"), "");
  EXPECT_FALSE(Mounted());
  EXPECT_EQ(Term().Output().find("tmp-planted"), std::string::npos);
}

// A backup of the other account's, with an item of its own, where the server's would show.
constexpr char kPlantedBackup[] =
    "mkdir -p /tmp/planted/2026-12-01_0300/tmp-planted && "
    "touch /tmp/planted/2026-12-01_0300/tmp-planted/files.txt && chmod -R 755 /tmp/planted && ";

INSTANTIATE_TEST_SUITE_P(
    Plants, PlantedMountPointTest,
    testing::Values(
        MountPointCase{"DirectoryOfAnotherAccount",
                       std::string(kPlantedBackup) + "mv /tmp/planted /tmp/kiv-bkp-storage",
                       "a directory of labuser", ""},
        MountPointCase{"LinkOfAnotherAccount",
                       std::string(kPlantedBackup) + "ln -s /tmp/planted /tmp/kiv-bkp-storage",
                       "a symbolic link of labuser", ""},
        MountPointCase{"RootsDirectoryWritableByAll", "root:mkdir -m 1777 /tmp/kiv-bkp-storage",
                       "a directory of root", ", writable by others"}),
    CaseName());

// The mount goes away under the browser or the selection (rclone ended): the next use of the
// mount point finds it gone and the restore ends as after a failed listing.
struct EndedMountCase {
  std::string name;
  bool on_selection;  // "Restore" on the selection form (else on the browser)
};

class EndedMountTest : public SharedServerTest,
                       public testing::WithParamInterface<EndedMountCase> {};

TEST_P(EndedMountTest, NothingIsReadFromTheBareMountPoint) {
  Start();
  ASSERT_TRUE(OpenBrowser());
  if (GetParam().on_selection) {
    ASSERT_TRUE(HighlightDown("2026-12-01_0300"));
    ASSERT_TRUE(OpenSelection());
  }
  ASSERT_EQ(InLab("pkill -f '[r]clone --config=/opt/vestrol/backup.cfg mount' && echo ended"),
            "ended\n");
  ASSERT_EQ(
      lab_->Enter({"sh", "-c", "while mountpoint -q /tmp/kiv-bkp-storage; do sleep 0.1; done"})
          .exit_status,
      0);
  if (GetParam().on_selection) {
    ASSERT_TRUE(PressRestoreFromAll());
  } else {
    Term().Press(Key::kTab);  // "Restore" on the root: the mount point itself
    Term().Press(Key::kEnter);
  }
  ExpectMessageThenMenu("Unable to read the backup server");
  EXPECT_FALSE(fs::exists(Record("kiv_restore.starts")));
  EXPECT_EQ(InLab("stat -c '%U %a' /tmp/kiv-bkp-storage"), "root 700\n");
}

INSTANTIATE_TEST_SUITE_P(Moments, EndedMountTest,
                         testing::Values(EndedMountCase{"RestoreOnTheBrowser", false},
                                         EndedMountCase{"RestoreOnTheSelection", true}),
                         CaseName());

// The mount's remote control answers no request without the mount's own login, whatever the
// other account asks (the switch that would turn the login off included) and whatever the
// caller's environment says of rclone; the browser lists and restores as usual meanwhile.
TEST_F(SharedServerTest, TheRemoteControlRefusesEveryRequestWithoutItsLogin) {
  LabOptions options;
  options.env = {"RCLONE_RC_NO_AUTH=true", "RCLONE_RC_ADDR=127.0.0.1:5573", "RCLONE_RC_USER=theirs",
                 "RCLONE_RC_PASS=theirs", "RCLONE_CONFIG_LAB_FTP_HOST=127.0.0.9"};
  Start(options);
  ASSERT_TRUE(OpenBrowser());
  const std::string requests[] = {
      "--json '{\"rc\":{\"NoAuth\":true}}' options/set",
      "--json '{\"fs\":\"/\",\"remote\":\"opt/vestrol\"}' operations/list",
      "core/bwlimit rate=1k",
      "core/quit",
      "--user theirs --pass theirs core/quit",
  };
  for (const std::string& request : requests) {
    SCOPED_TRACE(request);
    EXPECT_EQ(AsUser("HOME=/ /usr/bin/rclone rc " + request +
                     " 2>&1 | grep -q '401 Unauthorized' && "
                     "! HOME=/ /usr/bin/rclone rc --url http://127.0.0.1:5573/ core/version "
                     ">/dev/null 2>&1"),
              0);
  }
  EXPECT_TRUE(Mounted());
  // Nothing of the login stands in the mount's arguments.
  const std::string mounts = InLab("pgrep -af '[r]clone --config=/opt/vestrol/backup.cfg mount'");
  ASSERT_NE(mounts, "");
  EXPECT_EQ(mounts.find("user"), std::string::npos) << mounts;
  EXPECT_EQ(InLab("stat -c '%U %a' /run/halvory-backup /run/halvory-backup/mount-login"),
            "root 700\nroot 600\n");

  ASSERT_TRUE(HighlightDown("2026-12-01_0300"));
  ASSERT_TRUE(OpenSelection());
  ASSERT_TRUE(PressRestoreFromAll());
  ASSERT_TRUE(WaitForStarts(1));
}

// Whoever listens where the remote control would: another account is named before anything is
// mounted (it would see the mount's login and every request); root's own listener makes rclone
// fail, and its reason is named under the failure.
struct HeldPortCase {
  std::string name;
  bool as_user;
  std::string message, reason;  // the status text and the line under it ("" for none)
};

class HeldPortTest : public SharedServerTest, public testing::WithParamInterface<HeldPortCase> {};

TEST_P(HeldPortTest, IsNamedAndNothingIsMounted) {
  const HeldPortCase& c = GetParam();
  Start();
  const std::string listen =
      "setsid -f python3 -c 'import socket, time; s = socket.socket(); "
      "s.bind((\"127.0.0.1\", 5572)); s.listen(); time.sleep(600)' </dev/null >/dev/null 2>&1";
  if (c.as_user) {
    ASSERT_EQ(AsUser(listen), 0);
  } else {
    InLab(listen);
  }
  ASSERT_TRUE(Term().WaitFor(
      [&](const Screen&) {
        return InLab("grep -ci ':15C4 00000000:0000 0A' /proc/net/tcp") == "1\n";
      },
      "a listener on port 5572"));
  Term().Type(U'r');
  if (c.reason.empty()) {
    ExpectMessageThenMenu(c.message);
  } else {
    ASSERT_TRUE(Term().WaitFor(
        [&](const Screen& s) {
          return TrimRight(s.Text(1, 2, 78)) == "  " + c.message &&
                 TrimRight(s.Text(1, 3, 78)) == "  " + c.reason;
        },
        "the reason under the message"));
    ASSERT_TRUE(WaitForMenu());
  }
  EXPECT_EQ(InLab("pgrep -f '[r]clone --config=/opt/vestrol/backup.cfg mount'"), "");
  EXPECT_FALSE(Mounted());
  EXPECT_EQ(InLab("ls /run/halvory-backup"), "");
}

INSTANTIATE_TEST_SUITE_P(
    Holders, HeldPortTest,
    testing::Values(
        HeldPortCase{"AnotherAccount", true, "Refused control port 5572: in use by labuser", ""},
        HeldPortCase{"Root", false, "Unable to mount storage server",
                     "Reason: the mount's remote control could not start (port 5572 in use)"}),
    CaseName());

// A process of the other account named like a job script is no job: nothing is joined.
TEST_F(SharedServerTest, ALookAlikeJobOfAnotherAccountIsNotJoined) {
  Start();
  for (const std::string name : {"kiv_backup.sh", "kiv_restore.sh"}) {
    ASSERT_EQ(
        AsUser("setsid -f bash -c 'exec -a " + name + " sleep 1000' </dev/null >/dev/null 2>&1"),
        0);
    ASSERT_TRUE(Term().WaitFor([&](const Screen&) { return !InLab("pidof -x " + name).empty(); },
                               name + " running"));
  }
  Term().Type(U'c');
  ASSERT_TRUE(Term().WaitFor(
      [](const Screen& s) { return s.Contains("Choose item(s) to Backup") && FullyDrawn(s); },
      "the backup form"));
  Term().Type(U'c', kCtrl);
  ASSERT_TRUE(WaitForMenu());
  ASSERT_TRUE(OpenBrowser());
  EXPECT_EQ(Term().Output().find("Back to main menu"), std::string::npos);
  EXPECT_FALSE(fs::exists(Record("kiv_backup.starts")));
  EXPECT_FALSE(fs::exists(Record("kiv_restore.starts")));
}

// Two administrators press "Create" at the same moment: one backup starts, and both programs
// show its log.
TEST_F(SharedServerTest, TwoProgramsPressingCreateTogetherStartOneJob) {
  Start();
  std::ofstream(Record("kiv_backup.conf")) << "LAB_LINES=3\nLAB_DELAY=0.2\n";
  std::ofstream(Record("kiv_backup.hold")).close();
  SessionOptions second;
  second.argv = {(fs::path(LabScript()).parent_path() / "enter").string(),
                 "--wait",
                 "30",
                 lab_->StateDir().string(),
                 "--",
                 "halvory-backup"};
  PtySession other(second);
  ASSERT_TRUE(other.WaitFor(OnMenu, "the second program's menu"));

  CreateBackup(Term());
  CreateBackup(other);
  Term().SendBytes("\r");
  other.SendBytes("\r");
  for (PtySession* term : {&Term(), &other}) {
    ASSERT_TRUE(term->WaitForText("kiv_backup.sh: step 3/3 working"));
  }
  EXPECT_EQ(BackupStarts(), 1);
  EXPECT_EQ(InLab("screen -ls | grep -c kiv-backup"), "1\n");
}

}  // namespace
}  // namespace e2e::restore
