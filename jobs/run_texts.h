#ifndef JOBS_RUN_TEXTS_H_
#define JOBS_RUN_TEXTS_H_

#include <chrono>
#include <ctime>
#include <string>

#include "jobs/run_record.h"

namespace jobs {

// How a run ended, in the words of the progress screen's top border, once the job has ended at
// `end`: "ended at 14:14:16 after 12m05s" for exit status 0, "failed at 14:14:16 after 12m05s
// (exit status 3)" or "failed at 14:14:16 after 12m05s (killed by signal 9)", "ended at
// 14:14:16, exit status not known" when nobody saw how.
std::string EndedText(std::time_t start, std::time_t end, const RunResult& result);
// Its short form, for a border too short for that: "ended 14:14:16", "failed 14:14:16",
// "ended 14:14:16, not known".
std::string EndedShortText(std::time_t end, const RunResult& result);

// The local date and time to the minute: "2026-12-17 03:12".
std::string DateTimeText(std::time_t when);
// A span of time to the minute, as the menu words it: "12s", "41m", "3h02m".
std::string ShortDurationText(std::chrono::seconds span);
// "1 error line", "1,234 error lines"; and the same for warnings.
std::string ErrorLinesText(uint64_t count);
std::string WarningLinesText(uint64_t count);

// The result as the menu and the history word it: "ended", "failed (exit status 3)", "failed
// (killed by signal 9)", "exit status not known", "not started", "running".
std::string ResultWords(const RunResult& result);

// Which run a log belongs to, as its view's title says: "Backup of 2026-12-17 03:12:05",
// "Restore of ...".
std::string RunTitle(const RunRecord& record);
// How the run ended, as its log view's top border says: as the progress screen's (EndedText),
// "exit status not known" when its end was not seen, "not started", or "running since 14:02:11".
std::string RunStateText(const RunRecord& record);
std::string RunStateShortText(const RunRecord& record);

// A run at a glance, as the menu's "Last backup: " line goes on: "ended 2026-12-16 18:02 after
// 3m", "failed 2026-12-17 03:12 after 41m (exit status 3, 12 error lines)", "ended 2026-12-17
// 03:12, exit status not known", "started 2026-12-17 03:00, exit status not known" (its end was
// not seen), "not started 2026-12-16 18:02: " and the reason; "running since 2026-12-17 03:00".
// Error lines are named when there are any.
std::string RunSummary(const RunRecord& record);
// "Last backup: " or "Last restore: " and the summary of `record`.
std::string LastRunLine(const RunRecord& record);

}  // namespace jobs

#endif  // JOBS_RUN_TEXTS_H_
