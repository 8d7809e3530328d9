#ifndef JOBS_JOB_H_
#define JOBS_JOB_H_

#include <string>
#include <vector>

#include "jobs/run_record.h"

namespace jobs {

// One kind of background job: a lab script started detached under GNU screen, which logs
// its output to a file that the progress screen follows.
struct JobSpec {
  std::string script;               // absolute path of the job script
  std::string process_name;         // the script's file name, which the running test looks for
  std::string log_file;             // where screen writes the job's output
  std::string session;              // screen's session name
  std::string title;                // the progress screen's title
  bool show_command = false;        // whether the view begins with the command line
  std::string directory{};          // working directory of the launch; empty: the program's own
  RunKind kind = RunKind::kBackup;  // how the history names its runs
};

extern const JobSpec BackupJob;
extern const JobSpec RestoreJob;
// BackupJob or RestoreJob.
const JobSpec& JobOf(RunKind kind);

// "pidof -x <process name>", as its arguments: prints process ids while a job of the kind runs.
std::vector<std::string> RunningTestArgs(const JobSpec& job);
// Root's processes that the running test prints: none while no job of the kind runs.
std::vector<int> JobProcesses(const JobSpec& job);
// Whether a job of the kind runs: the running test printed a process of root's.
bool JobRunning(const JobSpec& job);
// The start of the launch command line; the job's arguments follow, each after a blank.
std::string LaunchPrefix(const JobSpec& job);
// Makes the session write its log at once.
std::string FlushCommand(const JobSpec& job);

// The folder in which screen keeps the program's sessions: S- and the name of the program's
// account under /run/screen, as screen names it (/run/screen/S-root).
std::string ScreenDirectory();
// Makes screen's folder at `path` root's with mode 0700, as PreparePrivateDirectory makes a folder,
// before a job is started. /run/screen is open to every account: a folder there that another
// account made first would keep every job from starting (screen refuses it), and so would a folder
// of root's that others may read. A missing parent is left to screen, which makes it and the
// folder: only root can make a folder in /run. The one-line refusal, or "".
std::string PrepareScreenDirectory(const std::string& path);

// "TAG=<pid>": the extra operand that marks every log follower this process starts.
std::string FollowerMarker();
}  // namespace jobs

#endif  // JOBS_JOB_H_
