// halvory-backup: backs a network-lab server up to an FTP or SFTP server and restores it.
// The entry builds the application and the main menu, then runs the screen cycle: the menu
// becomes the root, the loop runs until a screen (or Ctrl-C) stops it, and the menu comes
// back. Only "Quit", a failing terminal or a terminating signal end the process, once the
// work that screens started has stopped. Under its entries the menu shows the backup server,
// how the last runs ended and the jobs that run, "h" opens the history of the runs, and "Quit"
// leaves a line on the shell for each job that still runs.
// The command line is answered first, before the terminal is touched: --help, --version, an
// argument it does not take, an ordinary user sent away. Started again by itself under the
// watcher's name, it watches a job it started instead (jobs/job_watcher.h).
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command_line/command_line.h"
#include "create_backup/create_backup.h"
#include "history/history_screen.h"
#include "jobs/job_watcher.h"
#include "menu/menu_status.h"
#include "process/environment.h"
#include "restore_backup/restore.h"
#include "screens/key_hints.h"
#include "setserver/server_screen.h"
#include "text/utf8.h"
#include "tui/application.h"
#include "tui/list.h"

namespace {

std::shared_ptr<tui::List> BuildMenu(tui::Application& app, std::atomic<bool>& quit) {
  auto menu = std::make_shared<tui::List>();
  menu->SetBorder(true);
  menu->SetTitle("Halvory Main Menu");
  menu->SetTitleAlign(tui::Align::kCenter);
  menu->SetHints(screens::kMenuHints);
  menu->AddEntry({"Edit Backup Server", "", U'e', [&app] { setserver::Run(app); }});
  menu->AddEntry({"Create Backup", "", U'c', [&app] { create_backup::Run(app); }});
  menu->AddEntry({"Restore Backup", "", U'r', [&app] { restore_backup::Run(app); }});
  menu->AddEntry({"Quit", "", U'q', [&app, &quit] {
                    quit = true;
                    app.Stop();
                  }});
  return menu;
}

// The menu's key beside its entries: "h" opens the history.
tui::KeyFilter HistoryKey(tui::Application& app) {
  return [&app](const tui::Key& key) -> std::optional<tui::Key> {
    if (!key.IsRune(U'h')) return key;
    history::Run(app);
    return std::nullopt;
  };
}

}  // namespace

int main(int argc, char** argv) {
  // A caller may start it with no argv at all.
  const std::vector<std::string_view> args(argv + std::min(argc, 1), argv + argc);
  // Started again by itself as the watcher of a job it starts: that, and nothing else.
  if (argc > 0 && std::string_view(argv[0]) == jobs::kWatcherName) {
    return jobs::RunJobWatcher(args);
  }
  const command_line::Outcome outcome = command_line::Read(args, geteuid() == 0);
  if (!outcome.run) {
    std::fputs(outcome.out.c_str(), stdout);
    std::fputs(outcome.err.c_str(), stderr);
    // An answer that could not be written is a failure, as GNU tools report it (a full disk,
    // a closed pipe).
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
      std::perror("halvory-backup: write error");
      return 1;
    }
    return outcome.status;
  }
  process::CleanStart();
  text::EnsureUtf8Locale();
  tui::BlockLoopSignals();
  tui::Application app(tui::MakeCursesTerminal());
  std::atomic<bool> quit = false;
  const auto menu = BuildMenu(app, quit);
  int status = 0;
  for (bool again = true; again;) {
    menu::WatchMenu(app, app.Open({.root = menu, .filter = HistoryKey(app)}), menu);
    const tui::Application::RunResult result = app.Run();
    switch (result.end) {
      case tui::Application::RunEnd::kStopped:
        again = !quit;
        break;
      case tui::Application::RunEnd::kFailed:
        std::fprintf(stderr, "halvory-backup: %s\n", result.error.c_str());
        status = 2;
        again = false;
        break;
      case tui::Application::RunEnd::kSignal:
        status = 128 + result.signal;
        again = false;
        break;
    }
  }
  // The screen's clean-up has begun (an unmount, a follower stopped); the workers finish it.
  // One blocked where no stop reaches it (a call on a hung network mount) is left to the
  // kernel: the process ends without waiting for it. A terminal that failed ends the process
  // without destructors too: ncurses keeps what a failed start allocated.
  const bool finished = app.Shutdown();
  // The terminal is the shell's again: jobs that outlive the program are named there.
  if (quit) {
    for (const std::string& note : menu::StillRunningNotes()) std::printf("%s\n", note.c_str());
    std::fflush(stdout);
  }
  if (!finished || status == 2) _exit(status);
  return status;
}
