#ifndef JOBS_RUN_RECORD_H_
#define JOBS_RUN_RECORD_H_

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace jobs {

// The two kinds of job, as the history names them: "backup" and "restore".
enum class RunKind : uint8_t { kBackup, kRestore };

// How a run ended, as far as anyone saw it.
struct RunResult {
  enum class State : uint8_t {
    kRunning,     // the job runs, or its end has not been written down yet
    kExited,      // the script exited; `code` is its exit status
    kKilled,      // a signal ended the script; `code` is the signal's number
    kUnknown,     // the job has ended, but how could not be seen (its watcher was gone)
    kNotStarted,  // no job was started: the record's `reason` says why
  };
  State state = State::kRunning;
  int code = 0;

  // Exited with status 0.
  bool Succeeded() const { return state == State::kExited && code == 0; }
  // Exited with another status, or ended by a signal.
  bool Failed() const { return state == State::kKilled || (state == State::kExited && code != 0); }
  bool operator==(const RunResult&) const = default;
};

// A process as it can be told apart from a later one that got its id: its id and its start in
// clock ticks after boot (/proc/PID/stat), on the boot of the record's `boot_id`.
struct ProcessStamp {
  int pid = 0;
  long long start_ticks = 0;
  bool operator==(const ProcessStamp&) const = default;
};

// One run of a job, as the history keeps it: a record file in the history's folder, and beside it
// the run's log, compressed, once the run is over.
struct RunRecord {
  std::string name{};  // the record's file name in the folder, made of its kind and start time
  RunKind kind = RunKind::kBackup;
  std::time_t start = 0;             // the job's process start; when it failed, for one not started
  std::optional<std::time_t> end{};  // when its end was seen; none while it runs or when unseen
  RunResult result{};
  std::vector<std::string> arguments{};  // the script's arguments, as it got them
  std::string server{};                  // the backup server's label when the run started
  std::string reason{};  // kNotStarted: why ("Unable to mount storage server — the server refused
                         // the login (user or password)")
  // The kept log: its file name in the folder (empty while the run goes on, or when none was
  // kept) and what it holds, counted as the log view counts: lines, and lines that read as
  // errors and as warnings (tui::ClassifyLine).
  std::string log{};
  uint64_t lines = 0;
  uint64_t error_lines = 0;
  uint64_t warning_lines = 0;
  // Whether the record is complete: the log is kept (or could not be) and nothing more will be
  // written to it. A record whose result is known may still wait for its log.
  bool complete = false;
  // While it runs: the job's process and its watcher's, on the boot `boot_id`
  // (/proc/sys/kernel/random/boot_id), so that a reader can tell a run whose watcher has gone.
  ProcessStamp job{};
  ProcessStamp watcher{};
  std::string boot_id{};

  bool operator==(const RunRecord&) const = default;
};

// "backup" or "restore".
const char* KindName(RunKind kind);

// The stem of a run's file names, from its kind and start time in UTC, the `n`th run of that
// second ("backup-20261217T031205Z", then "backup-20261217T031205Z-2"): the record is the stem
// and ".run", its kept log the stem and ".log.gz".
std::string RunStem(RunKind kind, std::time_t start, int n = 1);
// The kind whose runs have names of `stem`, when it is one that RunStem makes.
std::optional<RunKind> KindOfStem(std::string_view stem);
inline constexpr char kRecordSuffix[] = ".run";
inline constexpr char kLogSuffix[] = ".log.gz";

// The record's text in its file: a first line that names the format, one line a field ("start
// 1797429731"; the arguments one line each, in order), and a last line that ends it. A value's
// backslashes, line breaks and other control bytes are written as escapes, so a line is always
// one field.
std::string FormatRecord(const RunRecord& record);
// The record that `text`, read from the file `name`, holds; nothing unless it is one whole
// record of this format whose name fits its kind (a stem of its kind and ".run") and whose log,
// if any, is its own stem's: a file cut short, empty, of another format or given another name
// is no record.
std::optional<RunRecord> ParseRecord(std::string_view text, const std::string& name);

}  // namespace jobs

#endif  // JOBS_RUN_RECORD_H_
