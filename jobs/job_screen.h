#ifndef JOBS_JOB_SCREEN_H_
#define JOBS_JOB_SCREEN_H_

#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "jobs/job.h"
#include "jobs/run_record.h"
#include "process/shell.h"
#include "tui/application.h"
#include "tui/form.h"
#include "tui/text_view.h"

namespace jobs {

// The progress screen's form: the job's state in its top border and, while its log view is
// paused, the lines that came meanwhile after it ("running since 14:02:11, paused, 12 new
// lines").
class JobForm : public tui::Form {
 public:
  void SetView(std::shared_ptr<tui::TextView> view) { view_ = std::move(view); }
  // The state, and its short form for a short border; `ended`: the job has ended, `failed`: it
  // failed, and the state shows in the theme's alert colours.
  void SetJobState(std::string state, std::string short_state, bool ended, bool failed);
  // A note that stands in the bottom border while no other message does ("History not kept:
  // ...").
  void SetStandingNote(std::string note) { standing_note_ = std::move(note); }

 protected:
  // The border says what the view shows at its size: the position, the state, a pause.
  void Arranged() override;

 private:
  std::shared_ptr<tui::TextView> view_;
  std::string state_;
  std::string short_state_;
  bool ended_ = false;
  bool failed_ = false;
  std::string standing_note_;
};

// The progress screen of a job: a form holding the log view and "Back to main menu".
struct JobScreen {
  std::shared_ptr<JobForm> form;
  std::shared_ptr<tui::TextView> view;
  std::string marker;  // carried by this screen's log follower
  tui::ScreenToken token = 0;
};

// Opens the progress screen of a job kind. Besides the scroll keys its log view takes "/" and
// "?" (search, in a prompt in the bottom border), "n" and "N" (the search again, the same way
// and the other), "e"/"E" and "w"/"W" (the next and previous error and warning line) and "F"
// (follow the end); it is a pager (tui::TextView::SetPager): "0", "$" and "S". The view is as
// wide as the terminal less 2 columns and as high as it less 10 rows, again after every
// resize; on a terminal of fewer than 24 rows, where that would leave it a few rows over a band
// of free ones, it takes the rows above the button, up to the 14 it has at 24 rows. Leaving the
// screen ("Back to main menu", Ctrl-C) stops its log follower and nothing else: the job goes on.
JobScreen OpenJobScreen(tui::Application& app, const JobSpec& job);

// The same log view on a screen of its own, for a log that is not followed: titled `title`, with
// one button, `button`, that runs `pressed`. Its log keys and layout are the progress screen's;
// it has no follower marker.
JobScreen OpenLogScreen(tui::Application& app, const std::string& title, const std::string& button,
                        std::function<void()> pressed);

// The job's state in the top border of its screen's form: "running since 14:02:11" while it
// runs, once it has ended at `end` how it ended (`result`: EndedText); where the border is too
// short, their short forms, cut only when not even those fit.
void ShowJobState(JobForm& form, std::time_t start, std::optional<std::time_t> end,
                  const RunResult& result);

// What became of a start, told on the start's worker once it is known: whether a job was
// started or joined (false: nothing was started, and the view says why).
using StartOutcome = std::function<void(bool started)>;

// Starts, on a worker of the screen, the running test, then the screen's log follower and,
// unless a job of the kind runs (which is then joined, and the bottom border says so until the
// next key: JoinedText), the job's start sequence. `command` is
// the launch command line. Returns at once. Once begun, the start sequence runs to its end
// even when the screen is left meanwhile: the job was asked for. While the screen is open, its
// top border then shows when the job's process started and, once it has ended, when and after
// how long. A job that was not started leaves its reason in the view: a refusal in one line, or,
// when screen failed and no process of the job appeared, NotStartedText. `outcome`, when given,
// is then told whether the job was started.
void StartJob(tui::Application& app, const JobSpec& job, const JobScreen& screen,
              const std::string& command, StartOutcome outcome = nullptr);

// Joins a job that a running test has just seen, with `processes` the processes it found (not
// empty): on a worker of the screen, the screen's log follower replays the log and follows it,
// and the top border shows the job's state, as with StartJob; a job kind that shows its
// command line shows `command` above the log. No job is started, also when this one has ended
// meanwhile: its log is shown as it stands.
void JoinJob(tui::Application& app, const JobSpec& job, const JobScreen& screen,
             const std::string& command, std::vector<int> processes);

// Heads the view of a job that screen did not start.
inline constexpr char kNotStarted[] = "The job did not start";
// That view's text: kNotStarted, then screen's own reason as the launch wrote it, every line
// (screen writes its refusals to its standard output, the shell to `error`, its standard error;
// each line shown as written: controls and escape sequences taken out, nothing read as markup),
// then how the launch ended ("Exit status 1").
std::string NotStartedText(const process::ProcessResult& launch, const std::string& error);
// The same in one line, as the history keeps the run that never started: the first line that
// the launch wrote, and how it ended ("Directory '/run/screen' must have mode 755. (exit
// status 1)").
std::string NotStartedReason(const process::ProcessResult& launch, const std::string& error);

// The command line as the view shows it: exactly as it runs, with any control character it
// holds (from a name on the backup server) shown as a visible symbol instead of acting on
// the terminal.
std::string VisibleCommand(const std::string& command);

}  // namespace jobs

#endif  // JOBS_JOB_SCREEN_H_
