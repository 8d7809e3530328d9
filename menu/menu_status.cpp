#include "menu/menu_status.h"

#include <utility>

#include "lib/job.h"
#include "lib/job_state.h"
#include "tui/sanitize.h"

namespace menu {

namespace {

std::string ServerLine(const setserver::ServerConfig& server) {
  if (server.label.empty()) return "Backup server not set: press e";
  // Each value on its own, so that what one holds (a carriage return) acts on it alone.
  std::string line = "Backup server " + tui::SanitizeLine(server.label) + ": " +
                     tui::SanitizeLine(server.protocol);
  if (!server.host.empty()) line += " " + tui::SanitizeLine(server.host);
  if (!server.remote_dir.empty()) line += ", " + tui::SanitizeLine(server.remote_dir);
  return line;
}

std::optional<std::time_t> StartOf(const std::optional<lib::WatchedProcess>& process) {
  if (!process) return std::nullopt;
  return process->Start();
}

}  // namespace

std::vector<std::string> StatusLines(const MenuState& state) {
  std::vector<std::string> lines{ServerLine(state.server)};
  if (state.backup_start) {
    lines.push_back("Backup running since " + lib::ClockText(*state.backup_start, false) +
                    ": press c to watch");
  }
  if (state.restore_start) {
    lines.push_back("Restore running since " + lib::ClockText(*state.restore_start, false) +
                    ": press r to watch");
  }
  return lines;
}

void WatchMenu(tui::Application& app, tui::ScreenToken token, std::shared_ptr<tui::List> menu) {
  app.Spawn(token, [&app, token, menu = std::move(menu)](const std::stop_token& stop) {
    while (!stop.stop_requested()) {
      MenuState state;
      state.server = setserver::ReadServerConfig();
      const std::optional<lib::WatchedProcess> backup = lib::FindJobProcess(lib::BackupJob);
      const std::optional<lib::WatchedProcess> restore = lib::FindJobProcess(lib::RestoreJob);
      state.backup_start = StartOf(backup);
      state.restore_start = StartOf(restore);
      const std::vector<std::string> lines = StatusLines(state);
      if (!app.Deliver(token, [&] { menu->SetNotes(lines); })) return;
      std::vector<const lib::WatchedProcess*> running;
      if (backup) running.push_back(&*backup);
      if (restore) running.push_back(&*restore);
      if (running.empty() || !lib::WaitForEnd(running, stop)) return;
    }
  });
}

std::vector<std::string> StillRunningNotes() {
  std::vector<std::string> notes;
  if (lib::JobRunning(lib::BackupJob)) {
    notes.push_back("A backup is still running in screen session " + lib::BackupJob.session);
  }
  if (lib::JobRunning(lib::RestoreJob)) {
    notes.push_back("A restore is still running in screen session " + lib::RestoreJob.session);
  }
  return notes;
}

}  // namespace menu
