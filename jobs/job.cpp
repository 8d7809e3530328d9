/*
 * Describes the two background jobs and builds from a description the commands that start, find
 * and flush one. A caller prepares screen's folder first, then launches with LaunchPrefix plus
 * arguments; from then on JobProcesses finds the job by its script's name, not by its screen
 * session.
 */
#include "jobs/job.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "process/root_processes.h"
#include "process/safe_file.h"
#include "process/shell.h"
#include "storage_tool/paths.h"

namespace jobs {

const JobSpec BackupJob{.script = storage_tool::kBackupScript,
                        .process_name = "kiv_backup.sh",
                        .log_file = storage_tool::kBackupLog,
                        .session = "kiv-backup",
                        .title = "Create Backup",
                        .kind = RunKind::kBackup};

const JobSpec RestoreJob{.script = storage_tool::kRestoreScript,
                         .process_name = "kiv_restore.sh",
                         .log_file = storage_tool::kRestoreLog,
                         .session = "kiv-restore",
                         .title = "Restore Backup",
                         .show_command = true,
                         .directory = storage_tool::kRestoreDirectory,
                         .kind = RunKind::kRestore};

const JobSpec& JobOf(RunKind kind) { return kind == RunKind::kBackup ? BackupJob : RestoreJob; }

// The job is a script, so its process is the interpreter; -x makes pidof match the script's name
// as well.
std::vector<std::string> RunningTestArgs(const JobSpec& job) {
  return {"pidof", "-x", job.process_name};
}

std::vector<int> JobProcesses(const JobSpec& job) {
  // Run directly: the test is on the way to every progress screen, and a shell in front of it
  // would only add its own start.
  return process::RootProcesses(process::RunProgram(RunningTestArgs(job)).output);
}

bool JobRunning(const JobSpec& job) { return !JobProcesses(job).empty(); }

// The parts are joined without quoting, so the paths and the session name must hold no blanks or
// shell characters.
std::string LaunchPrefix(const JobSpec& job) {
  return "screen -L -Logfile " + job.log_file + " -md -S " + job.session + " " + job.script;
}

// The text is entered at screen's own command prompt, and the closing ^M stands for the Enter key
// that runs it.
std::string FlushCommand(const JobSpec& job) {
  return "screen -S " + job.session + " -X colon \"logfile flush 0^M\"";
}

std::string ScreenDirectory() {
  return std::string(storage_tool::kScreenSocketParent) + "/S-" + process::AccountName(getuid());
}

std::string PrepareScreenDirectory(const std::string& path) {
  struct stat parent;
  // Only a missing parent is passed over; after another lstat error the folder is still prepared,
  // so that a refusal can be reported. `path` must not end in a slash, or parent_path would give
  // the folder itself.
  if (lstat(std::filesystem::path(path).parent_path().c_str(), &parent) != 0 && errno == ENOENT) {
    return "";
  }
  return process::PreparePrivateDirectory(path);
}

std::string FollowerMarker() { return "TAG=" + std::to_string(getpid()); }

}  // namespace jobs
