#ifndef JOBS_RUN_STORE_H_
#define JOBS_RUN_STORE_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "jobs/run_record.h"
#include "storage_tool/paths.h"

namespace jobs {

// A job's log at `path` (under /tmp), opened to be kept: root's own plain file, not reached
// through a link. The descriptor (the caller closes it), or -1 with the reason in `reason`.
int OpenJobLog(const std::string& path, std::string& reason);

// How much history is kept: the last `runs_per_kind` runs of each kind, and at most `bytes` of
// records and logs in all; the oldest go first.
struct RunLimits {
  size_t runs_per_kind = 50;
  uint64_t bytes = uint64_t{1} << 30;
};

// The history's folder: one record file per run (RunRecord) and, once the run is over, its log,
// compressed with gzip (so that zless reads it too), both named by the run's kind and local start
// time ("backup-20261217-031205.run", "backup-20261217-031205.log.gz"). The folder is root's with
// mode 0700 and its files 0600; only root's processes write it.
//
// Reading takes no lock and never writes: a record is replaced only by a rename, so a reader sees
// the old record whole or the new one. Writers (the job watchers, the program's own starts and a
// restore that could not start) take the folder's lock (flock on the folder) for each change.
// Each write goes to a file beside the record, is flushed to disk and renamed over it, and the
// folder is flushed: a crash or a full disk leaves the old record or the new one, never part of
// one, and never a record that reads as another run.
class RunStore {
 public:
  explicit RunStore(std::string folder = storage_tool::kHistoryDirectory, RunLimits limits = {});

  const std::string& Folder() const { return folder_; }

  // --- Reading.

  // Every run recorded, newest first (by start time; of one second, the later name first). Files
  // that are not whole records (torn, empty, foreign, a name that does not match the record's kind
  // and start) are passed over. A folder that is missing or not root's private folder (a link in
  // its place, a folder others may write) holds no runs.
  std::vector<RunRecord> List() const;
  // The record of that file name, when it is a whole one.
  std::optional<RunRecord> Read(const std::string& name) const;
  // The kept log of `record`, as screen wrote it, fed to `feed` a block at a time until it ends
  // or `feed` returns false; true when it was read to its end (or `feed` stopped it). Otherwise
  // false, with the one-line reason in `reason` ("The log of this run is no longer kept").
  bool ReadLog(const RunRecord& record, const std::function<bool(std::string_view)>& feed,
               std::string* reason = nullptr) const;

  // --- Writing. Each returns "" or one line that says why it could not, naming the folder or
  // file and the system's reason ("/var/log/halvory-backup: No space left on device").

  // Makes the folder root's private one (mode 0700), created when missing; a link or anything
  // else in its place is refused.
  std::string Prepare() const;
  // Writes a new run: gives `record` its name from its kind and start time (another run of the
  // same kind that started in the same second makes it "...-2", "...-3") and writes it.
  std::string Add(RunRecord& record) const;
  // Replaces the record of `record.name` with `record`.
  std::string Update(const RunRecord& record) const;
  // Removes the run of `record.name`: its record and its kept log.
  std::string Remove(const RunRecord& record) const;
  // Keeps the log that `log` reads from its start (a job's log, OpenJobLog) for `record`: copied
  // into the folder, compressed, beside its record; sets the record's `log`, `lines`,
  // `error_lines` and `warning_lines`. Does not write the record. A log that cannot be kept
  // leaves nothing behind.
  std::string KeepLog(RunRecord& record, int log) const;
  // Removes the oldest runs (record and log) beyond the limits: more than `runs_per_kind` of a
  // kind, or more than `bytes` in all. A run that is not complete is never removed, nor the newest
  // run of each kind, which stays even when it alone passes the size limit. Files that a write cut
  // short left behind go too.
  std::string Rotate() const;

 private:
  std::string folder_;
  RunLimits limits_;
};

}  // namespace jobs

#endif  // JOBS_RUN_STORE_H_
