// The program as root on a shared lab server, with another, unprivileged account (the lab's
// labuser) that prepares /tmp and runs processes of its own: links, FIFOs and forged files at
// the log paths, a planted mount point, the mount ended from outside, a look-alike job, and two
// administrators starting the same backup at once.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/utsname.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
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

  // The reasons that the history keeps for the runs of `kind` ("backup", "restore"), a line
  // each.
  std::string KeptReasons(const std::string& kind) {
    return InLab("cat /var/log/halvory-backup/" + kind + "-*.run | grep '^reason '");
  }
  // The job of `kind` was kept as not started, for `reason`, and the menu says so.
  testing::AssertionResult LastRunNotStarted(const std::string& kind, const std::string& reason) {
    if (KeptReasons(kind) != "reason " + reason + "\n") {
      return testing::AssertionFailure() << "the history keeps " << KeptReasons(kind);
    }
    const std::string last = "Last " + kind + ": not started ";
    return Term().WaitFor(
        [&](const Screen& s) {
          return s.Text(5, 11, static_cast<int>(last.size())) == last;
        },
        "\"" + last + "\" on the menu");
  }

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

// Something of the other account's where screen keeps root's sessions (/run/screen is open to
// every account, and screen refuses to start anything for root while S-root is not root's own):
// the progress screen names it, no job starts, the log is left alone, and a restore gives its
// mount back.
struct ScreenFolderCase {
  std::string name;
  std::string plant;  // run as labuser
  std::string what;   // how the refusal names it
};

class PlantedScreenFolderTest : public SharedServerTest,
                                public testing::WithParamInterface<ScreenFolderCase> {};

TEST_P(PlantedScreenFolderTest, IsRefusedByNameAndNothingStarts) {
  const ScreenFolderCase& c = GetParam();
  Start();
  InLab("echo 'the last backup' >/tmp/kiv-backup && chmod 600 /tmp/kiv-backup");
  ASSERT_EQ(AsUser(c.plant), 0);
  const std::string refusal = "Refused /run/screen/S-root: " + c.what;

  CreateBackup(Term());
  Term().Press(Key::kEnter);
  ASSERT_TRUE(Term().WaitForText(refusal));
  Term().Press(Key::kTab);
  Term().Press(Key::kEnter);  // "Back to main menu"
  ASSERT_TRUE(WaitForMenu());
  EXPECT_TRUE(LastRunNotStarted("backup", refusal));
  RestoreFolder();
  ASSERT_TRUE(Term().WaitForText(refusal));
  EXPECT_EQ(KeptReasons("restore"), "reason " + refusal + "\n");
  // Nothing started: the restore's mount is given back.
  EXPECT_TRUE(Eventually([this] { return !Mounted(); }));
  EXPECT_FALSE(fs::exists(Record("kiv_backup.starts")));
  EXPECT_FALSE(fs::exists(Record("kiv_restore.starts")));
  EXPECT_EQ(InLab("screen -ls | grep -c kiv-"), "0\n");
  EXPECT_EQ(InLab("cat /tmp/kiv-backup"), "the last backup\n");
  EXPECT_EQ(InLab("stat -c %U /run/screen/S-root"), "labuser\n");
}

INSTANTIATE_TEST_SUITE_P(
    Plants, PlantedScreenFolderTest,
    testing::Values(
        ScreenFolderCase{"FolderOfAnotherAccount", "mkdir -m 700 /run/screen/S-root",
                         "owned by labuser"},
        ScreenFolderCase{"LinkOfAnotherAccount",
                         "mkdir -m 700 /tmp/theirs && ln -s /tmp/theirs /run/screen/S-root",
                         "a symbolic link of labuser"},
        ScreenFolderCase{"FileOfAnotherAccount", "touch /run/screen/S-root", "a file of labuser"}),
    CaseName());

// Screen fails for a reason of its own (here /run/screen is closed to others, which screen
// refuses for root): the progress screen says that the job did not start, with screen's own
// words and exit status under it, and a restore gives its mount back.
TEST_F(SharedServerTest, AJobThatScreenDoesNotStartSaysWhy) {
  Start();
  InLab("chmod 700 /run/screen");
  const auto said_why = [](const Screen& s) {
    return s.Contains("The job did not start") &&
           s.Contains("Directory '/run/screen' must have mode 755.") && s.Contains("Exit status 1");
  };
  const std::string reason = "Directory '/run/screen' must have mode 755. (exit status 1)";
  CreateBackup(Term());
  Term().Press(Key::kEnter);
  ASSERT_TRUE(Term().WaitFor(said_why, "why the backup did not start"));
  Term().Press(Key::kTab);
  Term().Press(Key::kEnter);  // "Back to main menu"
  ASSERT_TRUE(WaitForMenu());
  EXPECT_TRUE(LastRunNotStarted("backup", reason));
  RestoreFolder();
  ASSERT_TRUE(Term().WaitFor(said_why, "why the restore did not start"));
  EXPECT_EQ(KeptReasons("restore"), "reason " + reason + "\n");
  EXPECT_TRUE(Eventually([this] { return !Mounted(); }));
  EXPECT_FALSE(fs::exists(Record("kiv_backup.starts")));
  EXPECT_FALSE(fs::exists(Record("kiv_restore.starts")));
  Term().Press(Key::kTab);
  Term().Press(Key::kEnter);
  ASSERT_TRUE(WaitForMenu());
  // With screen's folder as it should be, the next restore mounts afresh and starts.
  InLab("chmod 1777 /run/screen");
  RestoreFolder();
  ASSERT_TRUE(WaitForStarts(1));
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

// A restore script that uses the login file as the manual shows it (`. FILE && rclone rc
// core/stats`) reaches the remote control, and the login stands in no command line meanwhile:
// the other account reads every /proc/*/cmdline while the script calls rclone again and again.
TEST_F(SharedServerTest, AJobScriptThatUsesTheLoginFileShowsItOnNoCommandLine) {
  Start();
  std::ofstream(Record("kiv_restore.rc.hold")).close();
  std::ofstream(Record("kiv_restore.conf"))
      << ". /run/halvory-backup/mount-login && while [ -e " << LabRecord("kiv_restore.rc.hold")
      << " ]; do rclone rc core/stats >" << LabRecord("rc.new") << " 2>&1 && mv -f "
      << LabRecord("rc.new") << " " << LabRecord("rc.out") << " && echo called >>"
      << LabRecord("rc.calls") << "; done\n";
  const auto calls = [this] {
    return static_cast<int>(Split(ReadFile(Record("rc.calls")), '\n').size());
  };
  RestoreFolder();
  ASSERT_TRUE(Term().WaitFor([&](const Screen&) { return calls() > 0; }, "rclone rc answered"));
  EXPECT_NE(ReadFile(Record("rc.out")).find("\"transfers\""), std::string::npos)
      << ReadFile(Record("rc.out"));

  // Every command line, as the other account reads them, until the script has called rclone
  // ten times more (a busy machine may take a while).
  const std::string seen = "/tmp/command-lines";
  const std::string until = std::to_string(calls() + 10);
  const CommandResult scan = lab_->Enter(
      {"setpriv", "--reuid=labuser", "--regid=labuser", "--clear-groups", "--", "sh", "-c",
       "while [ \"$(wc -l <" + LabRecord("rc.calls") + ")\" -lt " + until +
           " ]; do for f in /proc/[0-9]*/cmdline; do tr '\\0' ' ' <$f; echo; done; done >" + seen +
           " 2>/dev/null"},
      std::chrono::minutes(3));
  ASSERT_EQ(scan.exit_status, 0);
  fs::remove(Record("kiv_restore.rc.hold"));
  const std::string lines = ReadFile(lab_->HostPath(seen));
  // The other account saw the script's calls themselves.
  ASSERT_NE(lines.find("rclone rc "), std::string::npos);
  const std::string login = InLab("cat /run/halvory-backup/mount-login");
  for (const std::string name : {"RCLONE_RC_USER=", "RCLONE_RC_PASS="}) {
    const size_t at = login.find(name);
    ASSERT_NE(at, std::string::npos) << login;
    // The value, without the quotes around it.
    const std::string value = login.substr(at + name.size() + 1, 64);
    ASSERT_EQ(value.find_first_not_of("0123456789abcdef"), std::string::npos) << login;
    EXPECT_EQ(lines.find(value), std::string::npos) << name;
  }
  ASSERT_TRUE(Term().WaitForText("kiv_restore.sh: finished with status 0"));
}

// Whoever holds the port where the remote control would listen, by listening or by a bind
// alone: another account is named with its process before anything is mounted (a listener
// would see the mount's login and every request); root's own makes rclone fail, and the holder
// is looked up again and named under the failure.
struct HeldPortCase {
  std::string name;
  bool as_user;
  bool listens;  // listen() after the bind, or the bind alone
};

class HeldPortTest : public SharedServerTest, public testing::WithParamInterface<HeldPortCase> {};

// Whether the running kernel lists sockets that are only bound (Linux 6.8 and later); its
// release otherwise.
std::optional<std::string> KernelThatCannotTellBoundSockets() {
  utsname name{};
  int major = 0;
  int minor = 0;
  if (uname(&name) == 0 && std::sscanf(name.release, "%d.%d", &major, &minor) == 2 &&
      (major > 6 || (major == 6 && minor >= 8))) {
    return std::nullopt;
  }
  return std::string(name.release);
}

TEST_P(HeldPortTest, IsNamedAndNothingIsMounted) {
  const HeldPortCase& c = GetParam();
  if (!c.listens) {
    if (const std::optional<std::string> release = KernelThatCannotTellBoundSockets()) {
      GTEST_SKIP() << "this kernel (" << *release
                   << ") cannot tell who holds a port that is only bound (Linux 6.8 and later "
                      "can): the program then says \"port 5572 in use\" without a name";
    }
  }
  Start();
  // The holder writes its pid once the port is its own.
  const std::string hold =
      std::string(
          "setsid -f python3 -c 'import os, socket, time; s = socket.socket(); "
          "s.bind((\"127.0.0.1\", 5572)); ") +
      (c.listens ? "s.listen(); " : "") +
      "f = open(\"/tmp/holder.new\", \"w\"); f.write(str(os.getpid())); f.close(); "
      "os.rename(\"/tmp/holder.new\", \"/tmp/holder.pid\"); time.sleep(600)' "
      "</dev/null >/dev/null 2>&1";
  if (c.as_user) {
    ASSERT_EQ(AsUser(hold), 0);
  } else {
    InLab(hold);
  }
  std::string pid;
  ASSERT_TRUE(Term().WaitFor(
      [&](const Screen&) { return !(pid = ReadFile(lab_->HostPath("/tmp/holder.pid"))).empty(); },
      "the port held"));
  const std::string holder =
      (c.as_user ? "labuser" : "root") + std::string("'s python3, pid ") + pid;
  Term().Type(U'r');
  if (c.as_user) {
    ExpectMessageThenMenu("Refused control port 5572: in use by " + holder);
  } else {
    const std::string reason = "Reason: control port 5572 in use by " + holder;
    ASSERT_TRUE(Term().WaitFor(
        [&](const Screen& s) {
          return TrimRight(s.Text(1, 2, 78)) == "  Unable to mount storage server" &&
                 TrimRight(s.Text(1, 3, 78)) == "  " + reason;
        },
        "the reason under the message"));
    ASSERT_TRUE(WaitForMenu());
  }
  EXPECT_EQ(InLab("pgrep -f '[r]clone --config=/opt/vestrol/backup.cfg mount'"), "");
  EXPECT_FALSE(Mounted());
  EXPECT_EQ(InLab("ls /run/halvory-backup"), "");
}

INSTANTIATE_TEST_SUITE_P(Holders, HeldPortTest,
                         testing::Values(HeldPortCase{"AnotherAccountListening", true, true},
                                         HeldPortCase{"AnotherAccountBoundOnly", true, false},
                                         HeldPortCase{"RootListening", false, true},
                                         HeldPortCase{"RootBoundOnly", false, false}),
                         CaseName());

// A process named like a job script that is not the server's job: another account's, or root's
// in a container on the server (a PID namespace of its own, which pidof lists too). The menu
// lists no job, neither entry joins it, and Quit names no session.
struct LookAlikeCase {
  std::string name;
  bool as_user;
  std::string start;  // starts the look-alike; NAME stands for the script's name
};

class LookAlikeJobTest : public SharedServerTest,
                         public testing::WithParamInterface<LookAlikeCase> {};

TEST_P(LookAlikeJobTest, DoesNotCountAsRunning) {
  const LookAlikeCase& c = GetParam();
  Start();
  for (const std::string name : {"kiv_backup.sh", "kiv_restore.sh"}) {
    std::string start = c.start;
    start.replace(start.find("NAME"), 4, name);
    if (c.as_user) {
      ASSERT_EQ(AsUser(start), 0);
    } else {
      InLab(start);
    }
    ASSERT_TRUE(Term().WaitFor([&](const Screen&) { return !InLab("pidof -x " + name).empty(); },
                               name + " running"));
  }
  // Not joined: the form takes keys once its running test has answered.
  CreateBackup(Term());
  // The menu looks for the jobs each time it is shown, and reads the server's settings in the
  // same look: a label renamed meanwhile shows when the job lines are fresh.
  InLab("sed -i 's/^\\[lab-ftp\\]$/[lab-ftp2]/' /opt/vestrol/backup.cfg");
  Term().Type(U'c', kCtrl);
  ASSERT_TRUE(WaitForMenu());
  ASSERT_TRUE(Term().WaitFor([](const Screen& s) { return s.Contains("Backup server lab-ftp2"); },
                             "the menu's notes after the look-alikes started"));
  const Screen menu = Term().Snapshot();
  EXPECT_FALSE(menu.Contains("running since")) << menu.Dump();
  // Not joined: the restore mounts the storage instead.
  ASSERT_TRUE(OpenBrowser());
  Term().Type(U'c', kCtrl);
  ASSERT_TRUE(WaitForMenu());
  Term().Type(U'q');
  ASSERT_EQ(Term().WaitExit(), 0);
  EXPECT_EQ(Term().Output().find("Back to main menu"), std::string::npos);
  EXPECT_EQ(Term().Output().find("still running"), std::string::npos);
  EXPECT_FALSE(fs::exists(Record("kiv_backup.starts")));
  EXPECT_FALSE(fs::exists(Record("kiv_restore.starts")));
}

INSTANTIATE_TEST_SUITE_P(
    Owners, LookAlikeJobTest,
    testing::Values(
        LookAlikeCase{"AnotherAccount", true,
                      "setsid -f bash -c 'exec -a NAME sleep 1000' </dev/null >/dev/null 2>&1"},
        LookAlikeCase{"RootInAChildPidNamespace", false,
                      "setsid -f unshare --pid --fork bash -c 'exec -a NAME sleep 1000' "
                      "</dev/null >/dev/null 2>&1"}),
    CaseName());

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
