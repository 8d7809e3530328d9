#ifndef JOBS_RUN_LOG_SCREEN_H_
#define JOBS_RUN_LOG_SCREEN_H_

#include <functional>

#include "jobs/run_record.h"
#include "jobs/run_store.h"
#include "tui/application.h"

namespace jobs {

// Opens the log of the run `record` of the history `store` in the progress screen's log view,
// with its keys (search, error and warning jumps, pause), read as it was kept and never
// followed: titled with the run (RunTitle), how it ended in the top border (RunStateText, a
// failure in the alert colours), and one button, "Back", that runs `back`. The log is read on a
// worker of the screen; a run that still goes on shows its log as it stands, one that never
// started the reason why, and a log that cannot be read says why in the bottom border.
void OpenRunLog(tui::Application& app, const RunStore& store, const RunRecord& record,
                std::function<void()> back);

}  // namespace jobs

#endif  // JOBS_RUN_LOG_SCREEN_H_
