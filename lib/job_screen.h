#ifndef LIB_JOB_SCREEN_H_
#define LIB_JOB_SCREEN_H_

#include <memory>
#include <string>

#include "lib/job.h"
#include "tui/application.h"
#include "tui/form.h"
#include "tui/text_view.h"

namespace lib {

// The progress screen of a job: a form holding the log view and "Back to main menu".
struct JobScreen {
  std::shared_ptr<tui::Form> form;
  std::shared_ptr<tui::TextView> view;
  std::string marker;  // carried by this screen's log follower
};

// Builds the progress screen of a job kind and makes it the full-screen root; from a worker
// thread it also waits until the screen has been drawn. The view is sized once from the
// terminal on standard input.
JobScreen OpenJobScreen(tui::Application& app, const JobSpec& job);

// Starts following the job's log and starts the job, unless one of its kind runs, which is
// then joined. `command` is the launch command line. Returns once the job is started or
// joined; the key filter is then the pass-through filter.
void StartJob(tui::Application& app, const JobSpec& job, const JobScreen& screen,
              const std::string& command);

// The command line as the view shows it: exactly as it runs, with any control character it
// holds (from a name on the backup server) shown as a visible symbol instead of acting on
// the terminal, and escaped so that nothing in it reads as style markup.
std::string VisibleCommand(const std::string& command);

}  // namespace lib

#endif  // LIB_JOB_SCREEN_H_
