#ifndef HISTORY_HISTORY_SCREEN_H_
#define HISTORY_HISTORY_SCREEN_H_

#include <string>
#include <vector>

#include "jobs/run_record.h"
#include "tui/application.h"

namespace history {

// The history's line of each run of `records` (newest first), in columns as wide as their widest
// entry: its kind, start, how long it ran ("-" when its end was not seen), its result as the menu
// words it, its error lines ("-" without a kept log) and the script's arguments, or the reason
// for a run that never started ("backup   2026-12-17 03:00  41m05s  failed (exit status 3)  12
// error lines  -lab -database"). What comes from outside is shown as written, with nothing in
// it acting on the terminal.
std::vector<std::string> HistoryLines(const std::vector<jobs::RunRecord>& records);

// The history screen: every run kept, newest first, one line each, a failed one in the alert
// colours, read from the records on a worker (never from the logs). Enter opens the run's log
// in the log view (jobs::OpenRunLog), whose "Back" comes back here with that run highlighted;
// "Back to main menu" and Ctrl-C return to the menu. `current` names the run highlighted at
// first (the newest when empty or gone).
void Run(tui::Application& app, const std::string& current = "");

}  // namespace history

#endif  // HISTORY_HISTORY_SCREEN_H_
