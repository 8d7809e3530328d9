#ifndef MENU_MENU_STATUS_H_
#define MENU_MENU_STATUS_H_

#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "jobs/run_record.h"
#include "storage_tool/server_config.h"
#include "tui/application.h"
#include "tui/list.h"

namespace menu {

// What the menu tells at a glance: the backup server, when each running job started, and how
// the last run of each kind ended.
struct MenuState {
  storage_tool::ServerConfig server;
  std::optional<std::time_t> backup_start;   // none: no backup runs
  std::optional<std::time_t> restore_start;  // none: no restore runs
  std::optional<jobs::RunRecord> last_backup{};
  std::optional<jobs::RunRecord> last_restore{};
};

// The menu's notes for `state`: "Backup server lab-sftp: SFTP 127.0.0.1, /backups" (or "Backup
// server not set: press e"); under it "Last backup: ..." and "Last restore: ..." for the kinds
// that have a last run (jobs::LastRunLine); then "Backup running since 14:02: press c to watch"
// and "Restore running since 14:02: press r to watch" for the jobs that run. Values from the
// configuration and the history are shown exactly as written, with nothing in them acting on the
// terminal.
std::vector<std::string> StatusLines(const MenuState& state);

// Keeps the notes of `menu` up to date while its screen `token` is open: read on a worker when
// the menu is shown, and again whenever a running job's process ends or the history changes
// (watched through pidfds and inotify, so nothing runs in between). The worker ends when the
// menu is left.
void WatchMenu(tui::Application& app, tui::ScreenToken token, std::shared_ptr<tui::List> menu);

// What "Quit" leaves on the shell: one line per job that still runs ("A backup is still running
// in screen session kiv-backup").
std::vector<std::string> StillRunningNotes();

}  // namespace menu

#endif  // MENU_MENU_STATUS_H_
