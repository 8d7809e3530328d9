#ifndef JOBS_JOB_STATE_H_
#define JOBS_JOB_STATE_H_

#include <chrono>
#include <ctime>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "jobs/job.h"
#include "jobs/run_record.h"

namespace jobs {

// The local time of day: "14:02:11", or "14:02" without seconds.
std::string ClockText(std::time_t when, bool seconds = true);
// A span of time: "5s", "12m05s", "3h02m05s"; a negative one counts as none.
std::string DurationText(std::chrono::seconds span);
// The job's state as its progress screen shows it while it runs: "running since 14:02:11"
// (how it ended: jobs/run_texts.h).
std::string RunningSinceText(std::time_t start);
// What the progress screen says when a job of the kind `kind` ("backup") ran already where one
// was to be started, and it was joined instead: "Joined the backup running since 14:02:11: your
// choice was not started".
std::string JoinedText(const std::string& kind, std::time_t start);
// Its short form, for a border too short for that: "since 14:02:11".
std::string RunningSinceShortText(std::time_t start);

// The start time in clock ticks after boot and the parent's process id, from the text of
// /proc/PID/stat (whose command name may hold blanks and parentheses).
std::optional<long long> StartTicks(std::string_view stat);
std::optional<int> ParentPid(std::string_view stat);
// Whether a process's command line (/proc/PID/cmdline: words ending in NUL bytes) runs the
// script `name`, as pidof -x tells: the first word's file name, or the second's (a script run
// by its interpreter).
bool RunsScript(std::string_view cmdline, std::string_view name);
// The arguments that a command line that runs the script `name` (RunsScript) gives it: the
// words after the script's own.
std::vector<std::string> ScriptArguments(std::string_view cmdline, std::string_view name);
// The boot time in seconds since the epoch, from the text of /proc/stat.
std::optional<long long> BootTime(std::string_view stat);

// The stamp of the process `pid` as it runs now (not a zombie), from /proc; nothing otherwise.
std::optional<ProcessStamp> StampOf(int pid);
// Whether the process of `stamp` still runs, on this boot: not ended, and its id not taken by
// another.
bool StillRuns(const ProcessStamp& stamp);
// The id of this boot of the system (/proc/sys/kernel/random/boot_id), or "".
std::string BootId();
// When a process that started `ticks` clock ticks after boot started, to the second.
std::optional<std::time_t> StartTime(long long ticks);

// A process watched through a pidfd, which stays readable once it has ended; the descriptor
// is closed with it.
class WatchedProcess {
 public:
  WatchedProcess() = default;
  WatchedProcess(int pidfd, std::time_t start, ProcessStamp stamp = {})
      : pidfd_(pidfd), start_(start), stamp_(stamp) {}
  ~WatchedProcess();
  WatchedProcess(WatchedProcess&& other) noexcept;
  WatchedProcess& operator=(WatchedProcess&& other) noexcept;
  WatchedProcess(const WatchedProcess&) = delete;
  WatchedProcess& operator=(const WatchedProcess&) = delete;

  int Fd() const { return pidfd_; }
  std::time_t Start() const { return start_; }
  const ProcessStamp& Stamp() const { return stamp_; }

 private:
  int pidfd_ = -1;
  std::time_t start_ = 0;
  ProcessStamp stamp_;
};

// A process that runs a job's script, as /proc tells of it.
struct ProcessInfo {
  int pid = 0;
  int ppid = 0;
  long long start_ticks = 0;  // clock ticks after boot
};

// Which of `candidates`, the processes that run a job's script, is the job itself: the top of
// their process tree, whose parent is none of them (the script that the screen session runs;
// bash forks copies of the script, with its command line, for "( )", "$( )" and pipelines, and
// a copy may start in the same clock tick). Of several such, the one that started first, then
// the lowest id. Nothing when there is none.
std::optional<int> ChooseJobProcess(const std::vector<ProcessInfo>& candidates);

// The running job of the kind: of the root processes that the running test finds, the one that
// ChooseJobProcess takes. Nothing when none runs. The pidfd is opened before the process is
// checked, so a process id reused meanwhile is never taken for the job.
std::optional<WatchedProcess> FindJobProcess(const JobSpec& job);
// The same among `processes`, which the running test printed a moment ago.
std::optional<WatchedProcess> FindJobProcess(const JobSpec& job, const std::vector<int>& processes);

// Waits, without using the processor, until one of `fds` is readable; its index, or nothing
// once `stop` is set (or when the wait itself fails).
std::optional<size_t> WaitForAny(const std::vector<int>& fds, const std::stop_token& stop);

// Waits, without using the processor, until one of `processes` ends; its index, or nothing
// once `stop` is set (or when the wait itself fails).
std::optional<size_t> WaitForEnd(const std::vector<const WatchedProcess*>& processes,
                                 const std::stop_token& stop);

}  // namespace jobs

#endif  // JOBS_JOB_STATE_H_
