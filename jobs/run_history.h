#ifndef JOBS_RUN_HISTORY_H_
#define JOBS_RUN_HISTORY_H_

#include <optional>
#include <stop_token>
#include <vector>

#include "jobs/job.h"
#include "jobs/run_record.h"
#include "jobs/run_store.h"

namespace jobs {

// The history as the screens read it: records as they stand now, the last run of each kind, and
// waits for what a watcher writes.

// `record` as it reads now: a run still written as running whose watcher has gone (or that
// began before the last boot) has ended without anyone seeing how, once its job has gone too.
RunRecord Settled(RunRecord record);

// What is known of the last run of `kind` among `records` (newest first): the newest one that
// has ended or never started, passing over one whose job still runs. Nothing when there is none,
// or while the newest run's end is being written down (its job has gone, its watcher not yet),
// so that an older run is never shown as the last one.
std::optional<RunRecord> LastRun(const std::vector<RunRecord>& records, RunKind kind);

// Watches the history's folder for changes (inotify), for waits that also wait for those: its
// descriptor becomes readable when a record is written or removed, and Drain() reads what it
// said. A folder that does not exist yet is watched once it does (Rearm).
class HistoryWatch {
 public:
  explicit HistoryWatch(const RunStore& store);
  ~HistoryWatch();
  HistoryWatch(const HistoryWatch&) = delete;
  HistoryWatch& operator=(const HistoryWatch&) = delete;

  int Fd() const { return fd_; }
  // Reads the changes seen, and watches the folder if it was not watched yet.
  void Drain();

 private:
  void Rearm();

  const RunStore& store_;
  int fd_ = -1;
  bool watching_ = false;
};

// Once the job `job` of `kind` has ended: how, as its watcher writes it down. Waits until the
// watcher has (with `complete`, until the run's log is kept too), or has gone; a job without a
// watcher's record (started by another program) ended "exit status not known". Nothing when
// `stop` is set first.
std::optional<RunRecord> WaitForRunEnd(const RunStore& store, RunKind kind, const ProcessStamp& job,
                                       bool complete, const std::stop_token& stop);

// Before a new job of `job`'s kind empties its log: runs of the kind whose watcher has gone
// before it could write their end (or their log) down are written down as ended, exit status
// not known (unless they have a result already), and the newest of them keeps the log that its
// job left. The reason when something could not be written, or "".
std::string KeepUnseenRuns(const RunStore& store, const JobSpec& job);

// Writes down a run of `kind` that never started a job, because of `reason` ("Unable to mount
// storage server — the server refused the login"), with the backup server's label `server`.
// The reason when it could not be written, or "".
std::string RecordNotStarted(const RunStore& store, RunKind kind, const std::string& server,
                             const std::string& reason);

}  // namespace jobs

#endif  // JOBS_RUN_HISTORY_H_
