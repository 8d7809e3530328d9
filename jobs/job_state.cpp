#include "jobs/job_state.h"

#include <limits.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <sstream>
#include <tuple>
#include <utility>

#include "process/proc_file.h"
#include "process/root_processes.h"
#include "process/shell.h"

namespace jobs {

namespace {

// /proc/PID/stat is one line: the start time comes in its first few hundred bytes.
constexpr size_t kStatLimit = 4096;
// Only a command line's first two words count, each a path of at most PATH_MAX bytes.
constexpr size_t kCmdlineLimit = 2 * PATH_MAX + 2;

// Field `number` of /proc/PID/stat (3 and on: those after the command name) as a number that
// is not negative.
std::optional<long long> StatNumber(std::string_view stat, int number) {
  const size_t close = stat.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  std::istringstream fields{std::string(stat.substr(close + 1))};
  std::string field;
  for (int skipped = 3; skipped < number; ++skipped) {
    if (!(fields >> field)) return std::nullopt;
  }
  long long value = -1;
  if (!(fields >> value) || value < 0) return std::nullopt;
  return value;
}

}  // namespace

std::string ClockText(std::time_t when, bool seconds) {
  std::tm local{};
  localtime_r(&when, &local);
  char text[16];
  std::strftime(text, sizeof text, seconds ? "%H:%M:%S" : "%H:%M", &local);
  return text;
}

std::string DurationText(std::chrono::seconds span) {
  const long long total = std::max<long long>(span.count(), 0);
  const long long hours = total / 3600;
  const long long minutes = total / 60 % 60;
  const long long secs = total % 60;
  char text[48];
  if (hours > 0) {
    std::snprintf(text, sizeof text, "%lldh%02lldm%02llds", hours, minutes, secs);
  } else if (minutes > 0) {
    std::snprintf(text, sizeof text, "%lldm%02llds", minutes, secs);
  } else {
    std::snprintf(text, sizeof text, "%llds", secs);
  }
  return text;
}

std::string RunningSinceText(std::time_t start) { return "running since " + ClockText(start); }

std::string JoinedText(const std::string& kind, std::time_t start) {
  return "Joined the " + kind + " running since " + ClockText(start) +
         ": your choice was not started";
}

std::string RunningSinceShortText(std::time_t start) { return "since " + ClockText(start); }

// After the command name: state (field 3), ppid (4) ... starttime (22).
std::optional<long long> StartTicks(std::string_view stat) { return StatNumber(stat, 22); }

std::optional<int> ParentPid(std::string_view stat) {
  const std::optional<long long> pid = StatNumber(stat, 4);
  if (!pid || *pid > INT_MAX) return std::nullopt;
  return static_cast<int>(*pid);
}

namespace {

// The words of a command line (/proc/PID/cmdline: each ends in a NUL byte).
std::vector<std::string_view> Words(std::string_view cmdline) {
  std::vector<std::string_view> words;
  while (!cmdline.empty()) {
    const size_t end = cmdline.find('\0');
    words.push_back(cmdline.substr(0, end));
    if (end == std::string_view::npos) break;
    cmdline.remove_prefix(end + 1);
  }
  return words;
}

// Which word of `words` is the script `name`: the first, or the second (after its
// interpreter); nothing when neither is.
std::optional<size_t> ScriptWord(const std::vector<std::string_view>& words,
                                 std::string_view name) {
  auto base_is_name = [name](std::string_view word) {
    const size_t slash = word.rfind('/');
    return (slash == std::string_view::npos ? word : word.substr(slash + 1)) == name;
  };
  for (size_t i = 0; i < std::min<size_t>(words.size(), 2); ++i) {
    if (base_is_name(words[i])) return i;
  }
  return std::nullopt;
}

}  // namespace

bool RunsScript(std::string_view cmdline, std::string_view name) {
  return ScriptWord(Words(cmdline), name).has_value();
}

std::vector<std::string> ScriptArguments(std::string_view cmdline, std::string_view name) {
  const std::vector<std::string_view> words = Words(cmdline);
  const std::optional<size_t> script = ScriptWord(words, name);
  if (!script) return {};
  return {words.begin() + static_cast<std::ptrdiff_t>(*script) + 1, words.end()};
}

std::optional<long long> BootTime(std::string_view stat) {
  std::istringstream lines{std::string(stat)};
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("btime ", 0) != 0) continue;
    std::istringstream value(line.substr(6));
    long long seconds = -1;
    if (value >> seconds && seconds >= 0) return seconds;
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<ProcessStamp> StampOf(int pid) {
  const std::string stat =
      process::ReadProcRecords("/proc/" + std::to_string(pid) + "/stat", '\n', kStatLimit)
          .value_or("");
  const size_t close = stat.rfind(')');
  // The state follows the command name: a zombie has ended, though not yet reaped.
  if (close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z' ||
      stat[close + 2] == 'X') {
    return std::nullopt;
  }
  const std::optional<long long> ticks = StartTicks(stat);
  if (!ticks) return std::nullopt;
  return ProcessStamp{pid, *ticks};
}

bool StillRuns(const ProcessStamp& stamp) { return stamp.pid > 0 && StampOf(stamp.pid) == stamp; }

std::string BootId() {
  std::string id = process::ReadProcFile("/proc/sys/kernel/random/boot_id", 64).value_or("");
  while (!id.empty() && id.back() == '\n') id.pop_back();
  return id;
}

std::optional<std::time_t> StartTime(long long ticks) {
  // /proc/stat grows with the processors and interrupts listed before its btime line.
  const std::optional<long long> boot =
      BootTime(process::ReadProcRecords("/proc/stat", '\n').value_or(""));
  const long per_second = sysconf(_SC_CLK_TCK);
  if (!boot || per_second <= 0) return std::nullopt;
  return static_cast<std::time_t>(*boot + ticks / per_second);
}

WatchedProcess::~WatchedProcess() {
  if (pidfd_ >= 0) close(pidfd_);
}

WatchedProcess::WatchedProcess(WatchedProcess&& other) noexcept
    : pidfd_(std::exchange(other.pidfd_, -1)), start_(other.start_), stamp_(other.stamp_) {}

WatchedProcess& WatchedProcess::operator=(WatchedProcess&& other) noexcept {
  if (this != &other) {
    if (pidfd_ >= 0) close(pidfd_);
    pidfd_ = std::exchange(other.pidfd_, -1);
    start_ = other.start_;
    stamp_ = other.stamp_;
  }
  return *this;
}

std::optional<WatchedProcess> FindJobProcess(const JobSpec& job) {
  return FindJobProcess(job, JobProcesses(job));
}

std::optional<int> ChooseJobProcess(const std::vector<ProcessInfo>& candidates) {
  auto is_candidate = [&candidates](int pid) {
    return std::ranges::any_of(candidates, [pid](const ProcessInfo& c) { return c.pid == pid; });
  };
  const ProcessInfo* job = nullptr;
  for (const ProcessInfo& c : candidates) {
    if (is_candidate(c.ppid)) continue;
    if (!job || std::tie(c.start_ticks, c.pid) < std::tie(job->start_ticks, job->pid)) job = &c;
  }
  if (!job) return std::nullopt;
  return job->pid;
}

std::optional<WatchedProcess> FindJobProcess(const JobSpec& job,
                                             const std::vector<int>& processes) {
  if (!StartTime(0)) return std::nullopt;
  std::vector<ProcessInfo> candidates;
  std::vector<WatchedProcess> watched;
  for (const int pid : processes) {
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) continue;
    // With the pidfd held, the id names this process until it is reaped: checked again now,
    // it is still root's job and not a process that took over a freed id.
    const std::string proc = "/proc/" + std::to_string(pid);
    const std::string stat =
        process::ReadProcRecords(proc + "/stat", '\n', kStatLimit).value_or("");
    const std::optional<long long> ticks = StartTicks(stat);
    const std::optional<int> parent = ParentPid(stat);
    // Shown to the second: "running since 16:16:10".
    WatchedProcess process(pidfd, StartTime(ticks.value_or(0)).value_or(0),
                           {pid, ticks.value_or(0)});
    const std::string cmdline =
        process::ReadProcRecords(proc + "/cmdline", '\0', kCmdlineLimit).value_or("");
    if (!ticks || !parent || !RunsScript(cmdline, job.process_name) ||
        process::RootProcesses(std::to_string(pid)).empty()) {
      continue;
    }
    candidates.push_back({.pid = pid, .ppid = *parent, .start_ticks = *ticks});
    watched.push_back(std::move(process));
  }
  const std::optional<int> chosen = ChooseJobProcess(candidates);
  for (size_t i = 0; i < candidates.size(); ++i) {
    if (candidates[i].pid == chosen) return std::move(watched[i]);
  }
  return std::nullopt;
}

std::optional<size_t> WaitForAny(const std::vector<int>& fds, const std::stop_token& stop) {
  const int wake = eventfd(0, EFD_CLOEXEC);
  if (wake < 0) return std::nullopt;
  std::vector<pollfd> polled{{wake, POLLIN, 0}};
  for (const int fd : fds) polled.push_back({fd, POLLIN, 0});
  std::optional<size_t> ready;
  {
    // Gone before the descriptor it writes to is closed.
    const std::stop_callback on_stop(stop, [wake] {
      const uint64_t one = 1;
      [[maybe_unused]] const ssize_t written = write(wake, &one, sizeof one);
    });
    // A poll that fails for good ends the wait as a stop would.
    while (!ready && !stop.stop_requested()) {
      if (poll(polled.data(), polled.size(), -1) < 0 && errno != EINTR) break;
      for (size_t i = 1; i < polled.size() && !ready; ++i) {
        if (polled[i].revents != 0) ready = i - 1;
      }
    }
  }
  close(wake);
  return stop.stop_requested() ? std::nullopt : ready;
}

std::optional<size_t> WaitForEnd(const std::vector<const WatchedProcess*>& processes,
                                 const std::stop_token& stop) {
  std::vector<int> fds;
  for (const WatchedProcess* process : processes) fds.push_back(process->Fd());
  return WaitForAny(fds, stop);
}

}  // namespace jobs
