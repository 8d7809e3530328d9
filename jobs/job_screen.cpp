#include "jobs/job_screen.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <optional>
#include <string_view>
#include <vector>

#include "jobs/job_lock.h"
#include "jobs/job_state.h"
#include "jobs/job_watcher.h"
#include "jobs/log_follower.h"
#include "jobs/run_history.h"
#include "jobs/run_store.h"
#include "jobs/run_texts.h"
#include "process/safe_file.h"
#include "process/shell.h"
#include "screens/key_filters.h"
#include "screens/key_hints.h"
#include "screens/search_prompt.h"
#include "storage_tool/server_config.h"
#include "text/grouped_number.h"
#include "text/sanitize.h"
#include "text/utf8.h"
#include "tui/markup.h"
#include "tui/text_search.h"

namespace jobs {

namespace {

constexpr char kBackButton[] = "Back to main menu";
constexpr char kHistoryNotKept[] = "History not kept: ";
// Another program's start of the same job holds the lock for a moment only.
constexpr std::chrono::seconds kLockWait{15};
// How long a launched job may take to show in the running test (a job that ends at once never
// does).
constexpr std::chrono::seconds kStartWait{3};

// Fields that the terminal's size leaves no room for get one cell, so the screen still
// draws and works.
int AtLeastOne(int value) { return std::max(value, 1); }

// The form's rows besides the view: the border and the margin above and below it, the blank row
// and the button's row.
constexpr int kFormRows = 6;
// The view's rows on a standard terminal of 24 rows: the terminal's rows less 10.
constexpr int kStandardViewRows = 24 - 10;

// The terminal's rows less 10, which on a standard terminal and taller leaves a band of four free
// rows under the button. On a smaller one that would shrink the view alone, to a sliver over the
// same band at 12 rows: there the view takes the rows the form has free, up to those it has on a
// standard terminal.
int ViewRows(int rows) {
  return std::max(rows - 10, std::min(rows - kFormRows, kStandardViewRows));
}

// What the view's pause adds to the job's state in the top border, with the lines that came
// meanwhile: "paused, 1,234 new lines", or "paused +1,234" where the border is short.
std::string PausedText(size_t new_lines) {
  return "paused, " + text::GroupedNumber(new_lines) +
         (new_lines == 1 ? " new line" : " new lines");
}
std::string PausedShortText(size_t new_lines) {
  return "paused +" + text::GroupedNumber(new_lines);
}

// Where the view stands in the bottom border, by the last line it shows: "line 12,345 of
// 1,000,000, 1%", or "12,345/1,000,000" where the border is short.
std::string PositionText(size_t last_shown, size_t lines) {
  return "line " + text::GroupedNumber(last_shown) + " of " + text::GroupedNumber(lines) + ", " +
         std::to_string(last_shown * 100 / lines) + "%";
}
std::string PositionShortText(size_t last_shown, size_t lines) {
  return text::GroupedNumber(last_shown) + "/" + text::GroupedNumber(lines);
}

// What a jump says in the bottom border when there is no line to go to.
std::string NoMoreText(tui::LineKind kind, bool forward) {
  return std::string("No ") + (kind == tui::LineKind::kError ? "error" : "warning") + " line " +
         (forward ? "below" : "above");
}

// The keys a log view takes besides the scroll keys: "/" and "?" open the search prompt in the
// bottom border, "n" and "N" repeat the last search, "e"/"E" and "w"/"W" jump to the next or
// previous error or warning line, "F" follows the end. A message in the border goes with the
// next key. Searches and jumps run on a worker of the screen: a huge log is looked through
// without holding up the lines that come or the drawing, and Esc or Ctrl-C stops the look.
tui::KeyFilter LogKeys(const tui::ScreenScope& scope, const JobScreen& screen) {
  auto runner = std::make_shared<screens::LookRunner>(scope, *screen.form);
  auto search = std::make_shared<screens::ScreenSearch>(
      *screen.form,
      [view = screen.view](const tui::TextPattern& pattern, bool forward) -> tui::Look {
        view->SetMarked(pattern);
        // The look holds the view for as long as it runs.
        return [view, look = view->Search(pattern, forward)](const tui::LookProgress& go_on) {
          return look(go_on);
        };
      },
      runner);
  return [runner, search, form = screen.form,
          view = screen.view](const tui::Key& key) -> std::optional<tui::Key> {
    if (runner->HandleKey(key) || search->HandleKey(key)) return std::nullopt;
    if (key.IsRune('e') || key.IsRune('E') || key.IsRune('w') || key.IsRune('W')) {
      const tui::LineKind kind =
          key.IsRune('e') || key.IsRune('E') ? tui::LineKind::kError : tui::LineKind::kWarning;
      const bool forward = key.IsRune('e') || key.IsRune('w');
      runner->Run([view, look = view->JumpTo(kind, forward)](
                      const tui::LookProgress& go_on) { return look(go_on); },
                  [form = form.get(), kind, forward](tui::SearchResult result) {
                    if (result == tui::SearchResult::kNotFound)
                      form->SetNote(NoMoreText(kind, forward));
                  });
    } else if (key.IsRune('F')) {
      view->Follow();
    } else {
      return key;
    }
    return std::nullopt;
  };
}

// Shows the job's state in the screen's top border for as long as the screen is open: when it
// started and, once its process has ended, when, after how long and how, as its watcher wrote it
// down. A job that has ended before it could be found shows none. `unasked`: the job was joined
// where one was to be started, which the bottom border says until the next key.
void WatchJob(tui::Application& app, const JobSpec& job, const JobScreen& screen,
              const std::vector<int>& processes, bool unasked, const std::stop_token& stop) {
  if (stop.stop_requested()) return;
  const std::optional<WatchedProcess> process = FindJobProcess(job, processes);
  if (!process) return;
  const std::time_t start = process->Start();
  if (!app.Deliver(screen.token, [&] {
        ShowJobState(*screen.form, start, std::nullopt, {});
        if (unasked) screen.form->SetNote(JoinedText(KindName(job.kind), start));
      })) {
    return;
  }
  if (!WaitForEnd({&*process}, stop)) return;
  const std::time_t end = std::time(nullptr);
  const std::optional<RunRecord> run =
      WaitForRunEnd(RunStore(), job.kind, process->Stamp(), false, stop);
  if (!run) return;
  app.Deliver(screen.token, [&] { ShowJobState(*screen.form, start, end, run->result); });
}

// "History not kept: " and why, in the bottom border of the screen, when the run is not kept.
void TellHistoryProblem(tui::Application& app, const JobScreen& screen,
                        const std::string& problem) {
  if (problem.empty()) return;
  app.Deliver(screen.token,
              [&] { screen.form->SetStandingNote(kHistoryNotKept + text::SanitizeLine(problem)); });
}

// A job that was to start and did not: the history keeps it as a run that never started, with
// `reason`, under the backup server's label.
void KeepNotStarted(tui::Application& app, const JobSpec& job, const JobScreen& screen,
                    const std::string& reason) {
  TellHistoryProblem(
      app, screen,
      RecordNotStarted(RunStore(), job.kind, storage_tool::ReadServerConfig().label, reason));
}

}  // namespace

std::string NotStartedText(const process::ProcessResult& launch, const std::string& error) {
  std::string shown = std::string(kNotStarted) + "\n";
  for (std::string_view rest : {std::string_view(launch.output), std::string_view(error)}) {
    while (!rest.empty()) {
      const size_t end = rest.find('\n');
      shown += text::SanitizeLine(rest.substr(0, end)) + "\n";
      rest = end == std::string_view::npos ? "" : rest.substr(end + 1);
    }
  }
  if (!launch.started) return shown + "The launch could not be run\n";
  if (launch.exit_status < 0) return shown + "No exit status\n";
  return shown + "Exit status " + std::to_string(launch.exit_status) + "\n";
}

std::string NotStartedReason(const process::ProcessResult& launch, const std::string& error) {
  std::string said;
  for (std::string_view rest : {std::string_view(launch.output), std::string_view(error)}) {
    while (said.empty() && !rest.empty()) {
      const size_t end = rest.find('\n');
      said = text::SanitizeLine(rest.substr(0, end));
      said.erase(said.find_last_not_of(' ') + 1);
      rest = end == std::string_view::npos ? "" : rest.substr(end + 1);
    }
  }
  std::string ended;
  if (!launch.started) {
    ended = "the launch could not be run";
  } else if (launch.exit_status < 0) {
    ended = "no exit status";
  } else {
    ended = "exit status " + std::to_string(launch.exit_status);
  }
  return said.empty() ? ended : said + " (" + ended + ")";
}

std::string VisibleCommand(const std::string& command) {
  std::string shown;
  shown.reserve(command.size());
  for (size_t pos = 0; pos < command.size();) {
    const char32_t cp = text::DecodeUtf8(command, pos);
    if (cp < 0x20 || cp == 0x7F) {
      // The Unicode control pictures: U+2400 + code for C0, U+2421 for DEL.
      text::AppendUtf8(shown, cp == 0x7F ? 0x2421 : 0x2400 + cp);
    } else if ((cp >= 0x80 && cp < 0xA0) || text::IsFormatControl(cp)) {
      text::AppendUtf8(shown, text::kReplacementChar);
    } else {
      text::AppendUtf8(shown, cp);
    }
  }
  return shown;
}

void ShowJobState(JobForm& form, std::time_t start, std::optional<std::time_t> end,
                  const RunResult& result) {
  if (end) {
    form.SetJobState(EndedText(start, *end, result), EndedShortText(*end, result), true,
                     result.Failed());
  } else {
    form.SetJobState(RunningSinceText(start), RunningSinceShortText(start), false, false);
  }
}

void JobForm::SetJobState(std::string state, std::string short_state, bool ended, bool failed) {
  state_ = std::move(state);
  short_state_ = std::move(short_state);
  ended_ = ended;
  failed_ = failed;
}

void JobForm::Arranged() {
  const tui::TextView::Following following =
      view_ ? view_->GetFollowing() : tui::TextView::Following{};
  // Where the whole log fits in the view nothing is out of sight: no position, and a pause has
  // nothing to say. Nor has it before a line came meanwhile.
  const size_t lines = view_ ? view_->LineCount() : 0;
  const tui::TextView::Shown shown = view_ ? view_->GetShown() : tui::TextView::Shown{};
  const bool fits = shown.whole;
  if (fits) {
    SetPosition("");
  } else {
    SetPosition(PositionText(shown.end, lines), PositionShortText(shown.end, lines));
  }
  if (following.paused && following.new_lines > 0 && !fits) {
    const auto joined = [](const std::string& state, const std::string& paused) {
      return state.empty() ? paused : state + ", " + paused;
    };
    SetStatus(joined(state_, PausedText(following.new_lines)),
              joined(short_state_, PausedShortText(following.new_lines)), failed_);
  } else {
    SetStatus(state_, short_state_, failed_);
  }
  // A message of the log view's keys goes with the next key; the standing note comes back.
  if (Note().empty()) SetNote(standing_note_);
}

JobScreen OpenJobScreen(tui::Application& app, const JobSpec& job) {
  JobScreen screen = OpenLogScreen(app, job.title, kBackButton, [&app] { app.Stop(); });
  screen.marker = FollowerMarker();
  return screen;
}

JobScreen OpenLogScreen(tui::Application& app, const std::string& title, const std::string& button,
                        std::function<void()> pressed) {
  JobScreen screen;
  screen.view = std::make_shared<tui::TextView>();
  // A log is plain text: nothing in a job's output reads as markup, and the view's own marks
  // (colours, matches, the cut) are drawn apart from it.
  screen.view->SetMarkup(false);
  screen.view->SetScrollable(true);
  screen.view->SetChangedFunc([&app](tui::Redraw redraw) {
    if (redraw == tui::Redraw::kNow) {
      app.PostRedrawNow();
    } else {
      app.PostRedraw();
    }
  });

  screen.view->SetMarkErrors(true);
  screen.view->SetPager(true);
  screen.form = std::make_shared<JobForm>();
  screen.form->SetView(screen.view);
  screen.form->AddItem(screen.view);
  screen.form->AddButton(button, std::move(pressed));
  screen.form->SetBorder(true);
  screen.form->SetTitle(title);
  screen.form->SetTitleAlign(tui::Align::kLeft);
  screen.form->SetHints(screens::kJobHints);

  app.Open([&screen](tui::ScreenScope& scope) {
    screen.token = scope.Token();
    return tui::Screen{.root = screen.form,
                       .filter = LogKeys(scope, screen),
                       .on_resize = [view = screen.view.get()](tui::TerminalSize size) {
                         view->SetFieldWidth(AtLeastOne(size.columns - 2));
                         view->SetFieldHeight(AtLeastOne(ViewRows(size.rows)));
                       }};
  });
  return screen;
}

namespace {

// A job that was started or joined: its processes that the running test saw last (none when
// the job ended at once), and whether a job of the kind ran already and was joined.
struct Begun {
  std::vector<int> processes;
  bool joined = false;
};

// The running test, the screen's log follower and, unless a job of the kind runs, the start
// sequence; what was begun, or nothing when the job was not started or joined (the view then
// says why). The start lock is given up on return, once the new job shows in the running test.
// `joined`, when not empty, holds the processes of a job that the caller's running test saw: it
// is joined at once, without a second test, and no job is started in any case.
std::optional<Begun> StartOrJoin(tui::Application& app, const JobSpec& job, const JobScreen& screen,
                                 const std::string& command, std::vector<int> joined) {
  // Held until the new job shows in the running test: a second program waits here and joins.
  const JobStartLock lock = JobStartLock::Acquire(JobLockPath(job), kLockWait);
  std::vector<int> processes;
  if (lock.Held()) processes = joined.empty() ? JobProcesses(job) : std::move(joined);
  const bool running = !processes.empty();
  std::string refused = lock.Reason();
  // Screen starts nothing while its folder is not root's own; one that another account made
  // first is refused by name before the log is touched.
  if (refused.empty() && !running) refused = PrepareScreenDirectory(ScreenDirectory());
  // A run whose end nobody saw keeps the log it left, before a new job's log replaces it.
  if (refused.empty() && !running) KeepUnseenRuns(RunStore(), job);
  // The log is made root's own file before anything reads or writes it: emptied for a new
  // job (before its follower starts, so the old log is never shown), kept for a joined one.
  if (refused.empty()) {
    refused = process::PrepareLogFile(
        job.log_file, running ? process::Contents::kKeep : process::Contents::kEmpty);
  }
  if (!refused.empty()) {
    // A joined job runs all the same: only a job that was to start is kept as not started,
    // before the screen says so (the menu that comes next shows it).
    if (!running) KeepNotStarted(app, job, screen, text::SanitizeLine(refused));
    screen.view->SetText(text::SanitizeLine(refused));
    return std::nullopt;
  }
  // The command line goes in before the follower starts: set after it, it would wipe the
  // lines of a joined job's log that came first.
  const std::string command_text = job.show_command ? VisibleCommand(command) + "\n" : "";
  if (job.show_command) screen.view->SetText(command_text);
  // The follower is the screen's own: it ends when the screen is left.
  app.Spawn(screen.token,
            [marker = screen.marker, log = job.log_file, view = screen.view](std::stop_token stop) {
              if (!stop.stop_requested()) FollowLog(marker, log, view, stop);
            });
  if (!running) {
    // A started job's view begins empty: the old log's lines that the follower has shown go,
    // and the command line with them (a joined restore keeps it as its first line).
    screen.view->Clear();
    const WatchedLaunch watched = LaunchWatched(job, command);
    TellHistoryProblem(app, screen, watched.history);
    process::RunCmd(FlushCommand(job));
    // A screen that failed has said why and started nothing: one look is enough. A launch
    // whose end the watcher could not tell is waited for as one that went well.
    const bool failed = watched.launch && watched.launch->exit_status != 0;
    processes = failed ? JobProcesses(job) : WaitUntilRunning(job, kStartWait);
    if (failed && processes.empty()) {
      KeepNotStarted(app, job, screen, NotStartedReason(*watched.launch, watched.error));
      screen.view->SetText(NotStartedText(*watched.launch, watched.error));
      return std::nullopt;
    }
  }
  return Begun{.processes = std::move(processes), .joined = running};
}

// StartJob, or JoinJob when `joined` is not empty.
void Begin(tui::Application& app, const JobSpec& job, const JobScreen& screen,
           const std::string& command, std::vector<int> joined, StartOutcome outcome) {
  app.Spawn(screen.token, [&app, job, screen, command, joined = std::move(joined),
                           outcome = std::move(outcome)](const std::stop_token& stop) mutable {
    // The watch takes the processes the running test saw: joining costs no second test.
    const bool asked_to_start = joined.empty();
    const std::optional<Begun> begun = StartOrJoin(app, job, screen, command, std::move(joined));
    if (outcome) {
      outcome(begun.has_value());
      // What the outcome holds goes now, not when the job ends.
      outcome = nullptr;
    }
    if (begun) WatchJob(app, job, screen, begun->processes, asked_to_start && begun->joined, stop);
  });
}

}  // namespace

void StartJob(tui::Application& app, const JobSpec& job, const JobScreen& screen,
              const std::string& command, StartOutcome outcome) {
  Begin(app, job, screen, command, {}, std::move(outcome));
}

void JoinJob(tui::Application& app, const JobSpec& job, const JobScreen& screen,
             const std::string& command, std::vector<int> processes) {
  Begin(app, job, screen, command, std::move(processes), nullptr);
}

}  // namespace jobs
