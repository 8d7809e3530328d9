#ifndef JOBS_JOB_WATCHER_H_
#define JOBS_JOB_WATCHER_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "jobs/job.h"
#include "process/shell.h"

namespace jobs {

// The name under which the program runs as the watcher of a job it starts (its argv[0]). Only
// the program itself starts it, through /proc/self/exe, with its orders on standard input: a
// program of this name started any other way does nothing.
inline constexpr char kWatcherName[] = "halvory-backup (job watcher)";

// How a launch under a watcher went.
struct WatchedLaunch {
  // The launch command's end, as RunProgram tells it: whether it ran, its exit status and its
  // standard output (the first 64 KiB); nothing when the watcher ended before it could tell.
  std::optional<process::ProcessResult> launch{};
  std::string error{};    // the launch command's standard error, its first 64 KiB
  std::string history{};  // "" when the run is in the history, or why it is not
};

// Launches `command`, the launch command line of a job of `job`'s kind, under a watcher: the
// program itself, started again as kWatcherName, in a session of its own, that runs the command
// and traces the job from its first instruction to its end (TraceLaunch), so that how the job
// ended is seen even after this program has quit. The watcher writes the run down in the history
// (RunStore): at the start, once the job runs, once it has ended, and once its log is kept; then
// it ends too. Returns once the launch command has ended, as RunProgram would, with what the
// launch wrote and whether the run is in the history ("/var/log/halvory-backup: No space left on
// device" when not). A watcher that cannot start at all leaves the job to start without one.
WatchedLaunch LaunchWatched(const JobSpec& job, const std::string& command);

// The watcher's side, for a process started as kWatcherName with `args` after its name: reads
// its orders, answers, and carries them out in a process of its own, which lives on while the
// job runs. The exit status: 0, or 2 when it was not started by the program (it then says so on
// standard error and does nothing else).
int RunJobWatcher(const std::vector<std::string_view>& args);

}  // namespace jobs

#endif  // JOBS_JOB_WATCHER_H_
