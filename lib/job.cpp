#include "lib/job.h"

#include <unistd.h>

#include "lib/root_processes.h"
#include "lib/shell.h"

namespace lib {

const JobSpec BackupJob{"/opt/vestrol/scripts/kiv_backup.sh",
                        "kiv_backup.sh",
                        "/tmp/kiv-backup",
                        "kiv-backup",
                        "Create Backup",
                        false,
                        ""};

const JobSpec RestoreJob{"/opt/vestrol/scripts/kiv_restore.sh",
                         "kiv_restore.sh",
                         "/tmp/kiv-restore",
                         "kiv-restore",
                         "Restore Backup",
                         true,
                         "/tmp"};

std::vector<std::string> RunningTestArgs(const JobSpec& job) {
  return {"pidof", "-x", job.process_name};
}

std::vector<int> JobProcesses(const JobSpec& job) {
  // Run directly: the test is on the way to every progress screen, and a shell in front of it
  // would only add its own start.
  return RootProcesses(RunProgram(RunningTestArgs(job)).output);
}

bool JobRunning(const JobSpec& job) { return !JobProcesses(job).empty(); }

std::string LaunchPrefix(const JobSpec& job) {
  return "screen -L -Logfile " + job.log_file + " -md -S " + job.session + " " + job.script;
}

std::string FlushCommand(const JobSpec& job) {
  return "screen -S " + job.session + " -X colon \"logfile flush 0^M\"";
}

std::string FollowerMarker() { return "TAG=" + std::to_string(getpid()); }

}  // namespace lib
