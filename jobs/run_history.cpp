#include "jobs/run_history.h"

#include <sys/inotify.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <ctime>

#include "jobs/job_state.h"

namespace jobs {

namespace {

using State = RunResult::State;

bool OnThisBoot(const RunRecord& record) { return record.boot_id == BootId(); }
bool WatcherRuns(const RunRecord& record) {
  return OnThisBoot(record) && StillRuns(record.watcher);
}
bool JobRuns(const RunRecord& record) { return OnThisBoot(record) && StillRuns(record.job); }

// A record that its watcher is still to finish: its end, or its log.
bool Open(const RunRecord& record) { return !record.complete && WatcherRuns(record); }

// The watcher's pidfd, when it still runs; -1 otherwise. The caller closes it.
int OpenWatcher(const RunRecord& record) {
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, record.watcher.pid, 0));
  // Checked once the descriptor holds the process: the id is not another's by now.
  if (pidfd >= 0 && !WatcherRuns(record)) {
    close(pidfd);
    return -1;
  }
  return pidfd;
}

}  // namespace

RunRecord Settled(RunRecord record) {
  if (record.result.state == State::kRunning && !WatcherRuns(record) && !JobRuns(record)) {
    record.result = {State::kUnknown, 0};
  }
  return record;
}

std::optional<RunRecord> LastRun(const std::vector<RunRecord>& records, RunKind kind) {
  for (const RunRecord& recorded : records) {
    if (recorded.kind != kind) continue;
    RunRecord record = Settled(recorded);
    if (record.result.state != State::kRunning) return record;
    // A job that runs, or that its watcher is still starting, is no last run; one that has
    // ended is, as soon as its watcher has written down how.
    if (record.job.pid != 0 && !JobRuns(record)) return std::nullopt;
  }
  return std::nullopt;
}

HistoryWatch::HistoryWatch(const RunStore& store)
    : store_(store), fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
  Rearm();
}

HistoryWatch::~HistoryWatch() {
  if (fd_ >= 0) close(fd_);
}

void HistoryWatch::Rearm() {
  // Records are renamed into place; runs are removed.
  if (fd_ >= 0 && !watching_) {
    watching_ = inotify_add_watch(fd_, store_.Folder().c_str(),
                                  IN_MOVED_TO | IN_DELETE | IN_ONLYDIR | IN_DONT_FOLLOW) >= 0;
  }
}

void HistoryWatch::Drain() {
  alignas(inotify_event) char events[4096];
  while (fd_ >= 0 && read(fd_, events, sizeof events) > 0) {
  }
  Rearm();
}

std::optional<RunRecord> WaitForRunEnd(const RunStore& store, RunKind kind, const ProcessStamp& job,
                                       bool complete, const std::stop_token& stop) {
  const RunRecord unknown{.kind = kind, .result = {State::kUnknown, 0}, .complete = true};
  HistoryWatch watch(store);
  while (!stop.stop_requested()) {
    // The run's record, or one whose watcher has not written its job's process down yet.
    std::optional<RunRecord> found;
    for (RunRecord& record : store.List()) {
      if (record.kind != kind || !OnThisBoot(record)) continue;
      if (record.job == job || (record.job.pid == 0 && Open(record) && !found)) {
        found = std::move(record);
        if (found->job == job) break;
      }
    }
    if (!found) return unknown;
    const bool ended = found->result.state != State::kRunning;
    if (ended && (!complete || found->complete)) return found;
    const int watcher = OpenWatcher(*found);
    if (watcher < 0) {
      // Gone: what it wrote is all that is known.
      const std::optional<RunRecord> again = store.Read(found->name);
      return again && again->job == job ? Settled(*again) : unknown;
    }
    WaitForAny({watch.Fd(), watcher}, stop);
    close(watcher);
    watch.Drain();
  }
  return std::nullopt;
}

std::string KeepUnseenRuns(const RunStore& store, const JobSpec& job) {
  std::string problem;
  bool newest = true;
  for (RunRecord record : store.List()) {
    if (record.kind != job.kind) continue;
    const bool unseen = !record.complete && !WatcherRuns(record) && !JobRuns(record);
    // Only the newest run can have left the log that stands now.
    if (unseen) {
      record = Settled(std::move(record));
      if (newest && record.log.empty()) {
        const int log = OpenJobLog(job.log_file, problem);
        if (log >= 0) {
          problem = store.KeepLog(record, log);
          close(log);
        }
      }
      record.complete = true;
      const std::string written = store.Update(record);
      if (problem.empty()) problem = written;
    }
    newest = false;
  }
  const std::string rotated = store.Rotate();
  return problem.empty() ? rotated : problem;
}

std::string RecordNotStarted(const RunStore& store, RunKind kind, const std::string& server,
                             const std::string& reason) {
  RunRecord record{.kind = kind,
                   .start = std::time(nullptr),
                   .result = {State::kNotStarted, 0},
                   .server = server,
                   .reason = reason,
                   .complete = true,
                   .boot_id = BootId()};
  std::string problem = store.Prepare();
  if (problem.empty()) problem = store.Add(record);
  if (problem.empty()) problem = store.Rotate();
  return problem;
}

}  // namespace jobs
