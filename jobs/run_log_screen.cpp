#include "jobs/run_log_screen.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "jobs/job.h"
#include "jobs/job_screen.h"
#include "jobs/log_follower.h"
#include "jobs/run_texts.h"
#include "text/sanitize.h"

namespace jobs {

namespace {

constexpr char kBackButton[] = "Back";
constexpr size_t kBlockBytes = size_t{1} << 20;

// What a run that never started shows in its view.
std::string NotStartedLine(const RunRecord& record) {
  return std::string(record.kind == RunKind::kBackup ? "Backup" : "Restore") +
         " not started: " + record.reason;
}

// The log of a run that still goes on, as it stands: its job's log. Fed a block at a time; the
// reason when it cannot be read, or "".
std::string ReadLiveLog(const RunRecord& record,
                        const std::function<bool(std::string_view)>& feed) {
  std::string reason;
  const int log = OpenJobLog(JobOf(record.kind).log_file, reason);
  if (log < 0) return reason;
  std::string block(kBlockBytes, '\0');
  for (;;) {
    const ssize_t n = read(log, block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) reason = std::strerror(errno);
    if (n <= 0 || !feed(std::string_view(block.data(), static_cast<size_t>(n)))) break;
  }
  close(log);
  return reason;
}

}  // namespace

void OpenRunLog(tui::Application& app, const RunStore& store, const RunRecord& record,
                std::function<void()> back) {
  const JobScreen screen = OpenLogScreen(app, RunTitle(record), kBackButton, std::move(back));
  screen.form->SetJobState(RunStateText(record), RunStateShortText(record), true,
                           record.result.Failed());
  if (record.result.state == RunResult::State::kNotStarted) {
    screen.view->SetText(text::SanitizeLine(NotStartedLine(record)) + "\n");
    return;
  }
  app.Spawn(screen.token, [&app, store, record, screen](const std::stop_token& stop) {
    LogAppender appender(*screen.view);
    bool first = true;
    const auto feed = [&appender, &stop, &first, view = screen.view.get()](std::string_view bytes) {
      appender.Feed(bytes);
      // The first lines answer the Enter that opened the log: shown at once, the rest as it
      // comes.
      if (std::exchange(first, false)) view->ShowNow();
      return !stop.stop_requested();
    };
    std::string reason;
    if (record.result.state == RunResult::State::kRunning) {
      reason = ReadLiveLog(record, feed);
    } else {
      store.ReadLog(record, feed, &reason);
    }
    appender.Finish();
    screen.view->ShowNow();
    if (!reason.empty() && !stop.stop_requested()) {
      app.Deliver(screen.token, [&] { screen.form->SetStandingNote(text::SanitizeLine(reason)); });
    }
  });
}

}  // namespace jobs
