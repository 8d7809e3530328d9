#include "jobs/job.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "jobs/job_screen.h"

namespace jobs {
namespace {

TEST(JobTest, CommandLines) {
  EXPECT_EQ(RunningTestArgs(BackupJob), (std::vector<std::string>{"pidof", "-x", "kiv_backup.sh"}));
  EXPECT_EQ(RunningTestArgs(RestoreJob),
            (std::vector<std::string>{"pidof", "-x", "kiv_restore.sh"}));
  EXPECT_EQ(LaunchPrefix(BackupJob),
            "screen -L -Logfile /tmp/kiv-backup -md -S kiv-backup "
            "/opt/vestrol/scripts/kiv_backup.sh");
  EXPECT_EQ(LaunchPrefix(RestoreJob),
            "screen -L -Logfile /tmp/kiv-restore -md -S kiv-restore "
            "/opt/vestrol/scripts/kiv_restore.sh");
  EXPECT_EQ(FlushCommand(BackupJob), "screen -S kiv-backup -X colon \"logfile flush 0^M\"");
  EXPECT_EQ(FlushCommand(RestoreJob), "screen -S kiv-restore -X colon \"logfile flush 0^M\"");
  EXPECT_EQ(FollowerMarker(), "TAG=" + std::to_string(getpid()));
}

TEST(JobTest, VisibleCommand) {
  struct Case {
    std::string name;
    std::string command;
    std::string shown;
  };
  const Case cases[] = {
      {"quoted words stay as they run", "run -path '/tmp/a b/'\\''x'",
       "run -path '/tmp/a b/'\\''x'"},
      {"tags escaped", "run '-[red]'", "run '-[red[]'"},
      {"controls shown as symbols", "run 'a\x1b[2Jb\nc'", "run 'a\u241b[2Jb\u240ac'"},
      {"invalid utf-8", "run '\xff'", "run '\uFFFD'"},
      {"format characters shown as replacements", "run '-tmp-a\u202Eb'", "run '-tmp-a\uFFFDb'"},
  };
  for (const Case& c : cases) EXPECT_EQ(VisibleCommand(c.command), c.shown) << c.name;
}

// What the view says when screen started nothing: what the launch wrote, whole and shown as
// written (screen's refusals come on its standard output, the shell's on its standard error),
// and how the launch ended.
TEST(JobTest, NotStartedTextGivesScreensReasonAndExitStatus) {
  struct Case {
    std::string name;
    process::ProcessResult launch;
    std::string error;
    std::string shown;
  };
  const Case cases[] = {
      {"screen's refusal",
       {.started = true,
        .exit_status = 1,
        .output = "Directory '/run/screen' must have mode 755.\r\n"},
       "",
       "The job did not start\nDirectory '/run/screen' must have mode 755.\nExit status 1\n"},
      {"the shell's error",
       {.started = true, .exit_status = 127},
       "sh: 1: screen: not found\n",
       "The job did not start\nsh: 1: screen: not found\nExit status 127\n"},
      {"every line of both, escapes taken out and tags shown as written",
       {.started = true, .exit_status = 2, .output = "first\nsecond \x1b[31m[red]\n"},
       "third without a newline",
       "The job did not start\nfirst\nsecond [red[]\nthird without a newline\nExit status 2\n"},
      {"nothing said",
       {.started = true, .exit_status = 1},
       "",
       "The job did not start\nExit status 1\n"},
      {"ended by a signal",
       {.started = true, .exit_status = -1},
       "",
       "The job did not start\nNo exit status\n"},
      {"the shell could not run", {}, "", "The job did not start\nThe launch could not be run\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NotStartedText(c.launch, c.error), c.shown);
  }
}

}  // namespace
}  // namespace jobs
