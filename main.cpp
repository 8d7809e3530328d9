// halvory-backup: backs a network-lab server up to an FTP or SFTP server and restores it.
// The entry builds the application and the main menu, then runs the screen cycle: the menu
// becomes the root, the loop runs until a screen (or Ctrl-C) stops it, and the menu comes
// back. Only "Quit", a failing terminal or a terminating signal end the process.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <memory>

#include "create_backup/create_backup.h"
#include "restore_backup/restore_entry.h"
#include "setserver/server_screen.h"
#include "tui/application.h"
#include "tui/list.h"
#include "tui/utf8.h"

namespace {

std::shared_ptr<tui::List> BuildMenu(tui::Application& app, std::atomic<bool>& quit) {
  auto menu = std::make_shared<tui::List>();
  menu->SetBorder(true);
  menu->SetTitle("Halvory Main Menu");
  menu->SetTitleAlign(tui::Align::kCenter);
  menu->AddEntry({"Edit Backup Server", "", U'e', [&app] { setserver::Run(app); }});
  menu->AddEntry({"Create Backup", "", U'c', [&app] { create_backup::Run(app); }});
  menu->AddEntry({"Restore Backup", "", U'r', [&app] { restore_backup::Run(app); }});
  menu->AddEntry({"Quit", "", U'q', [&app, &quit] {
                    quit = true;
                    app.Stop();
                  }});
  return menu;
}

}  // namespace

int main() {
  tui::EnsureUtf8Locale();
  tui::BlockLoopSignals();
  // Lives until the process ends: worker threads may still hold it when it exits.
  auto* app = new tui::Application(tui::MakeCursesTerminal());
  std::atomic<bool> quit = false;
  const auto menu = BuildMenu(*app, quit);
  for (;;) {
    app->SetRoot(menu, true);
    const tui::Application::RunResult result = app->Run();
    switch (result.end) {
      case tui::Application::RunEnd::kStopped:
        if (quit) _exit(0);
        break;
      case tui::Application::RunEnd::kFailed:
        std::fprintf(stderr, "halvory-backup: %s\n", result.error.c_str());
        _exit(2);
      case tui::Application::RunEnd::kSignal:
        _exit(128 + result.signal);
    }
  }
}
