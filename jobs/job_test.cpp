#include "jobs/job.h"

#include <gtest/gtest.h>
#include <unistd.h>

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

}  // namespace
}  // namespace jobs
