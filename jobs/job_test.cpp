/*
 * Fixes the texts and the folder around a job's launch in screen: the command lines of both kinds,
 * how a command is shown, what is said when nothing started, and how screen's session folder is
 * prepared. The text tests compare results with literals. The folder test plants real folders,
 * links and files below a temporary parent, so it needs root and is skipped without it.
 */
#include "jobs/job.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "jobs/job_screen.h"
#include "process/safe_file.h"

namespace jobs {
namespace {

TEST(JobTest, CommandLines) {
  EXPECT_EQ(RunningTestArgs(BackupJob), (std::vector<std::string>{"pidof", "-x", "kiv_backup.sh"}));
  EXPECT_EQ(RunningTestArgs(RestoreJob),
            (std::vector<std::string>{"pidof", "-x", "kiv_restore.sh"}));
  // Ends at the script's path with no blank after it.
  EXPECT_EQ(LaunchPrefix(BackupJob),
            "screen -L -Logfile /tmp/kiv-backup -md -S kiv-backup "
            "/opt/vestrol/scripts/kiv_backup.sh");
  EXPECT_EQ(LaunchPrefix(RestoreJob),
            "screen -L -Logfile /tmp/kiv-restore -md -S kiv-restore "
            "/opt/vestrol/scripts/kiv_restore.sh");
  // The session name must equal the one after -S in LaunchPrefix, or the command reaches no
  // session. The inner quotes keep the text one shell word, and ^M is two characters here, a caret
  // and an M.
  EXPECT_EQ(FlushCommand(BackupJob), "screen -S kiv-backup -X colon \"logfile flush 0^M\"");
  EXPECT_EQ(FlushCommand(RestoreJob), "screen -S kiv-restore -X colon \"logfile flush 0^M\"");
  // The marker holds the id of the calling process, so the expected text is built at run time.
  EXPECT_EQ(FollowerMarker(), "TAG=" + std::to_string(getpid()));
}

TEST(JobTest, VisibleCommand) {
  struct Case {
    std::string name;
    std::string command;
    std::string shown;
  };
  // A control byte becomes the symbol at U+2400 plus its value: 0x1b gives U+241B and 0x0a gives
  // U+240A. The byte 0xff never occurs in UTF-8. U+202E is valid but would turn the direction of
  // the text after it, so it is replaced as well.
  const Case cases[] = {
      {"quoted words stay as they run", "run -path '/tmp/a b/'\\''x'",
       "run -path '/tmp/a b/'\\''x'"},
      {"tags as written", "run '-[red]'", "run '-[red]'"},
      {"controls shown as symbols", "run 'a\x1b[2Jb\nc'", "run 'a\u241b[2Jb\u240ac'"},
      {"invalid utf-8", "run '\xff'", "run '\uFFFD'"},
      {"format characters shown as replacements", "run '-tmp-a\u202Eb'", "run '-tmp-a\uFFFDb'"},
  };
  for (const Case& c : cases) EXPECT_EQ(VisibleCommand(c.command), c.shown) << c.name;
}

// What the view says when screen started nothing: what the launch wrote, whole and shown as
// written (screen's refusals come on its standard output, the shell's on its standard error),
// and how the launch ended; and the one line that the history keeps of it.
TEST(JobTest, NotStartedTextGivesScreensReasonAndExitStatus) {
  struct Case {
    std::string name;
    process::ProcessResult launch;
    std::string error;
    std::string shown;
    std::string reason;
  };
  // The shown text keeps blank lines, drops the carriage return and adds a newline where the last
  // line lacks one. The reason is the first line with words, trimmed, from the output and else
  // from the error; with neither, the exit status stands alone. A status of -1 means that there
  // was none.
  const Case cases[] = {
      {"screen's refusal",
       {.started = true,
        .exit_status = 1,
        .output = "Directory '/run/screen' must have mode 755.\r\n"},
       "",
       "The job did not start\nDirectory '/run/screen' must have mode 755.\nExit status 1\n",
       "Directory '/run/screen' must have mode 755. (exit status 1)"},
      {"the shell's error",
       {.started = true, .exit_status = 127},
       "sh: 1: screen: not found\n",
       "The job did not start\nsh: 1: screen: not found\nExit status 127\n",
       "sh: 1: screen: not found (exit status 127)"},
      {"every line of both, escapes taken out and tags shown as written",
       {.started = true, .exit_status = 2, .output = "first\nsecond \x1b[31m[red]\n"},
       "third without a newline",
       "The job did not start\nfirst\nsecond [red]\nthird without a newline\nExit status 2\n",
       "first (exit status 2)"},
      {"blank lines before the first words",
       {.started = true, .exit_status = 1, .output = "\n  \n\x1b[31m[red] first  \n"},
       "",
       "The job did not start\n\n  \n[red] first  \nExit status 1\n",
       "[red] first (exit status 1)"},
      {"only the shell said something",
       {.started = true, .exit_status = 2, .output = "\n"},
       "third without a newline",
       "The job did not start\n\nthird without a newline\nExit status 2\n",
       "third without a newline (exit status 2)"},
      {"nothing said",
       {.started = true, .exit_status = 1},
       "",
       "The job did not start\nExit status 1\n",
       "exit status 1"},
      {"ended by a signal",
       {.started = true, .exit_status = -1},
       "",
       "The job did not start\nNo exit status\n",
       "no exit status"},
      {"the shell could not run",
       {},
       "",
       "The job did not start\nThe launch could not be run\n",
       "the launch could not be run"},
  };
  for (const Case& c : cases) {
    // Names the case in a failure of either check below.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NotStartedText(c.launch, c.error), c.shown);
    EXPECT_EQ(NotStartedReason(c.launch, c.error), c.reason);
  }
}

// Screen's folder for the program's sessions, as another account may have left it in the
// world-writable /run/screen before a job starts: made root's 0700, or refused in one line.
TEST(JobTest, ScreenDirectoryIsMadeRootsOwnOrRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root (folders of other owners)";
  constexpr uid_t kOther = 65534;
  // Looked up because the name of an id is up to the system's accounts.
  const std::string other = process::AccountName(kOther);
  // mkdtemp writes the final name over the X's, so this must be a writable array.
  char pattern[] = "/tmp/halvory-screen-dir-test-XXXXXX";
  const std::string parent = mkdtemp(pattern);
  // mkdtemp makes the folder 0700; it is opened to everyone here, with the sticky bit.
  ASSERT_EQ(chmod(parent.c_str(), 01777), 0);
  const std::string path = parent + "/S-root";
  const std::string elsewhere = parent + "/elsewhere";
  // Returns a step to run later: the cases share one path, so making the folders while the table
  // is built would collide. Mode and owner are captured by value, as they are gone once this call
  // returns.
  const auto folder = [&path](mode_t mode, uid_t owner) {
    return [&path, mode, owner] {
      ASSERT_EQ(mkdir(path.c_str(), mode), 0);
      // mkdir's mode is cut by the umask: under 022, 0777 would become 0755 and the case of a
      // folder writable by others would not be tested.
      ASSERT_EQ(chmod(path.c_str(), mode), 0);
      ASSERT_EQ(chown(path.c_str(), owner, owner), 0);
    };
  };
  struct Case {
    std::string name;
    std::function<void()> plant;
    std::string refusal;  // "" when the folder ends as root's with mode 0700
  };
  // A folder of root's that others can merely read is brought to 0700, while one that they can
  // write to is refused, though root owns it.
  const Case cases[] = {
      {"missing", [] {}, ""},
      {"root's, 0700", folder(0700, 0), ""},
      // screen itself refuses it: "Directory /run/screen/S-root must have mode 700."
      {"root's, 0755", folder(0755, 0), ""},
      {"root's, writable by others", folder(0777, 0), "Refused " + path + ": writable by others"},
      {"another account's", folder(0700, kOther), "Refused " + path + ": owned by " + other},
      {"a link of another account's to a folder of root's",
       [&] {
         ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
         ASSERT_EQ(symlink(elsewhere.c_str(), path.c_str()), 0);
         // lchown changes the link itself; chown would follow it and give away the folder behind
         // it.
         ASSERT_EQ(lchown(path.c_str(), kOther, kOther), 0);
       },
       "Refused " + path + ": a symbolic link of " + other},
      {"a file of another account's",
       [&] {
         std::ofstream(path).close();
         ASSERT_EQ(chown(path.c_str(), kOther, kOther), 0);
       },
       "Refused " + path + ": a file of " + other},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(path);
    // Removing the link above leaves its target, so that goes separately, or the next mkdir of it
    // would fail.
    std::filesystem::remove_all(elsewhere);
    c.plant();
    EXPECT_EQ(PrepareScreenDirectory(path), c.refusal);
    struct stat info {};
    // lstat does not follow a link, so one that leads to a good folder could not pass for the
    // folder itself. In the "missing" case this also shows that the folder was made.
    ASSERT_EQ(lstat(path.c_str(), &info), 0);
    if (c.refusal.empty()) {
      EXPECT_TRUE(S_ISDIR(info.st_mode));
      EXPECT_EQ(info.st_uid, 0u);
      // The mask takes in the setuid, setgid and sticky bits, so these must be clear too.
      EXPECT_EQ(info.st_mode & 07777, 0700u);
    }
  }
  // Without /run/screen, screen makes both folders itself: nobody else can make them first.
  std::filesystem::remove_all(parent);
  // Unlike the "missing" case, the parent is gone as well: the call succeeds and creates neither
  // folder.
  EXPECT_EQ(PrepareScreenDirectory(path), "");
  EXPECT_FALSE(std::filesystem::exists(parent));
}

}  // namespace
}  // namespace jobs
