/*
 * Checks the environment handed to children, the program search and CleanStart. ChildEnvironment
 * and FindProgram are first called directly; then real children are run through RunCmd and
 * RunProgram, under a PATH that leads to a look-alike, to see that the runner applies both.
 * CleanStart changes the whole process, so its test runs it in a forked child that reports what
 * went wrong through its exit status.
 */
#include "process/environment.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "process/shell.h"

namespace process {
namespace {

bool Holds(const std::vector<std::string>& environment, const std::string& entry) {
  return std::find(environment.begin(), environment.end(), entry) != environment.end();
}

// What the caller's environment may carry, and what of it a child sees.
TEST(ChildEnvironmentTest, KeepsOnlyTheTerminalAndTheLanguage) {
  struct Case {
    std::string inherited;
    std::string seen;  // "" when the child must not see it at all
  };
  const Case cases[] = {
      {"RCLONE_RC_NO_AUTH=true", ""},
      {"RCLONE_RC_ADDR=0.0.0.0:5572", ""},
      {"RCLONE_CONFIG_LAB_HOST=evil.example", ""},
      {"RCLONE_RC_USER=theirs", ""},
      {"PATH=/home/alice/bin:/usr/bin", std::string("PATH=") + kChildPath},
      {"HOME=/home/alice", "HOME=/root"},
      {"TERMINFO=/home/alice/.terminfo", ""},
      {"TERMINFO_DIRS=/home/alice/ti", ""},
      {"LD_PRELOAD=/home/alice/hook.so", ""},
      {"LD_LIBRARY_PATH=/home/alice/lib", ""},
      {"BASH_ENV=/home/alice/run.sh", ""},
      {"ENV=/home/alice/run.sh", ""},
      {"TERM=xterm-256color", "TERM=xterm-256color"},
      {"LANG=de_DE.UTF-8", "LANG=de_DE.UTF-8"},
      {"LC_ALL=C.UTF-8", "LC_ALL=C.UTF-8"},
      {"LC_TIME=en_GB.UTF-8", "LC_TIME=en_GB.UTF-8"},
      {"TERMCAP=co#80", ""},
      {"no equals sign", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.inherited);
    const char* inherited[] = {c.inherited.c_str(), nullptr};
    const std::vector<std::string> environment = ChildEnvironment(inherited, "/root");
    std::vector<std::string> expected = {std::string("PATH=") + kChildPath, "HOME=/root"};
    // The PATH and HOME cases expect entries that are in the list already, so nothing is added for
    // them; a kept entry such as LANG comes third, after those two.
    if (!c.seen.empty() && !Holds(expected, c.seen)) expected.push_back(c.seen);
    EXPECT_EQ(environment, expected);
  }
}

TEST(ChildEnvironmentTest, TheProgramsOwnEntriesComeLast) {
  // The inherited RCLONE_RC_USER is dropped rather than overridden: the exact comparison would
  // show a second entry of that name.
  const char* inherited[] = {"TERM=xterm", "RCLONE_RC_USER=theirs", nullptr};
  EXPECT_EQ(ChildEnvironment(inherited, "/root", {"RCLONE_RC_USER=ours", "RCLONE_RC_PASS=p"}),
            (std::vector<std::string>{std::string("PATH=") + kChildPath, "HOME=/root", "TERM=xterm",
                                      "RCLONE_RC_USER=ours", "RCLONE_RC_PASS=p"}));
}

TEST(FindProgramTest, SearchesOnlyTheFixedPath) {
  // A name with a slash comes back unchanged without a look at the disk, so this file need not
  // exist.
  EXPECT_EQ(FindProgram("/opt/x/rclone"), "/opt/x/rclone");
  EXPECT_EQ(FindProgram("no-such-program-anywhere"), "");
  const std::string sh = FindProgram("sh");
  // Both answers are right, depending on which of the directories the system keeps sh in; /usr/bin
  // is searched before /bin.
  EXPECT_TRUE(sh == "/usr/bin/sh" || sh == "/bin/sh") << sh;
}

// The runner gives every child that environment, whatever the program's own holds, and finds
// programs on the fixed path even when the caller's PATH puts a look-alike first.
TEST(ChildEnvironmentTest, EveryChildOfTheRunnerGetsIt) {
  // mkdtemp writes the chosen name over the X characters, so this must be a writable array.
  char pattern[] = "/tmp/halvory-environment-test-XXXXXX";
  const std::string dir = mkdtemp(pattern);
  const std::string fake = dir + "/env";
  {
    const int fd = open(fake.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0755);
    ASSERT_GE(fd, 0);
    const std::string script = "#!/bin/sh\necho LOOK-ALIKE\n";
    ASSERT_EQ(write(fd, script.data(), script.size()), static_cast<ssize_t>(script.size()));
    // Linux refuses to execute a file that is still open for writing, so with the descriptor left
    // open the look-alike could not run even if it were found.
    close(fd);
  }
  const std::string path_before = getenv("PATH") ? getenv("PATH") : "";
  setenv("RCLONE_RC_NO_AUTH", "true", 1);
  setenv("LD_PRELOAD", "", 1);
  // The look-alike's directory goes first, so a search along this PATH would pick it before the
  // system's env.
  setenv("PATH", (dir + ":" + path_before).c_str(), 1);

  const std::string shell = RunCmd("env");
  const std::string direct = RunProgram({"env"}).output;
  const std::string with_login =
      RunCmd("env", std::stop_token(), {.environment = {"RCLONE_RC_USER=ours"}});

  // The test process gets its variables back before the results are judged, so that later tests do
  // not run with these values.
  setenv("PATH", path_before.c_str(), 1);
  unsetenv("RCLONE_RC_NO_AUTH");
  unsetenv("LD_PRELOAD");
  unlink(fake.c_str());
  rmdir(dir.c_str());
  for (const std::string& output : {shell, direct, with_login}) {
    EXPECT_EQ(output.find("LOOK-ALIKE"), std::string::npos);
    EXPECT_EQ(output.find("RCLONE_RC_NO_AUTH"), std::string::npos);
    EXPECT_EQ(output.find("LD_PRELOAD"), std::string::npos);
    // The newline after the path makes sure that the child's PATH ends there, with no further
    // directory behind it.
    EXPECT_NE(output.find(std::string("PATH=") + kChildPath + "\n"), std::string::npos) << output;
  }
  EXPECT_EQ(shell.find("RCLONE_RC_USER"), std::string::npos);
  EXPECT_NE(with_login.find("RCLONE_RC_USER=ours\n"), std::string::npos);
}

// CleanStart in a child process, after a caller that left everything in a bad state.
TEST(CleanStartTest, UndoesWhatTheCallerLeft) {
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    umask(0);
    signal(SIGCHLD, SIG_IGN);
    signal(SIGTERM, SIG_IGN);
    signal(SIGHUP, SIG_IGN);
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGINT);
    sigprocmask(SIG_BLOCK, &blocked, nullptr);
    // Opened without O_CLOEXEC on purpose, so that the flag found on it later can only come from
    // CleanStart.
    const int inherited = open("/dev/null", O_RDONLY);
    setenv("TERMINFO", "/tmp/evil", 1);
    setenv("TERMINFO_DIRS", "/tmp/evil", 1);
    setenv("HOME", "/tmp/evil", 1);
    setenv("PATH", "/tmp/evil", 1);

    CleanStart();

    int failures = 0;
    // The mask can be read only by setting a new one; umask hands back the one before, which is
    // what CleanStart left.
    const mode_t mask = umask(0);
    if (mask != 022) failures |= 1;
    struct sigaction action {};
    for (const int s : {SIGCHLD, SIGTERM, SIGHUP, SIGPIPE, SIGINT}) {
      sigaction(s, nullptr, &action);
      if (action.sa_handler != SIG_DFL) failures |= 2;
    }
    sigset_t now;
    sigprocmask(SIG_BLOCK, nullptr, &now);
    if (sigismember(&now, SIGINT)) failures |= 4;
    if ((fcntl(inherited, F_GETFD) & FD_CLOEXEC) == 0) failures |= 8;
    if (getenv("TERMINFO") || getenv("TERMINFO_DIRS")) failures |= 16;
    if (RootHome() != getenv("HOME") || std::string(getenv("PATH")) != kChildPath) failures |= 32;
    if (prctl(PR_GET_DUMPABLE) != 0) failures |= 64;
    // Each check has a bit of its own, and all seven add up to 127, which fits the eight bits of
    // an exit status; 5, for example, means the umask and the signal mask. _exit leaves out the
    // exit handlers and the buffered output copied from the parent.
    _exit(failures);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "failures: umask 1, signals 2, mask 4, descriptors 8, "
                                       "terminfo 16, home and path 32, dumpable 64";
}

}  // namespace
}  // namespace process
