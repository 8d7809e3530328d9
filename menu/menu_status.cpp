/*
 * Composes the notes under the main menu and keeps them current. A worker reads the server
 * configuration, the running jobs and the run history into one state, turns it into lines and
 * hands them to the menu. It then sleeps until a job ends, the history changes or a stop is asked
 * for, and reads everything again.
 */
#include "menu/menu_status.h"

#include <utility>

#include "jobs/job.h"
#include "jobs/job_state.h"
#include "jobs/run_history.h"
#include "jobs/run_store.h"
#include "jobs/run_texts.h"
#include "text/sanitize.h"

namespace menu {

namespace {

std::string ServerLine(const storage_tool::ServerConfig& server) {
  if (server.label.empty()) return "Backup server not set: press e";
  // Each value on its own, so that what one holds (a carriage return) acts on it alone.
  std::string line = "Backup server " + text::SanitizeLine(server.label) + ": " +
                     text::SanitizeLine(server.protocol);
  // Host and folder are optional: with no host, the line reads like "Backup server lab: SFTP,
  // /backups".
  if (!server.host.empty()) line += " " + text::SanitizeLine(server.host);
  if (!server.remote_dir.empty()) line += ", " + text::SanitizeLine(server.remote_dir);
  return line;
}

std::optional<std::time_t> StartOf(const std::optional<jobs::WatchedProcess>& process) {
  if (!process) return std::nullopt;
  return process->Start();
}

}  // namespace

std::vector<std::string> StatusLines(const MenuState& state) {
  std::vector<std::string> lines{ServerLine(state.server)};
  for (const std::optional<jobs::RunRecord>& last : {state.last_backup, state.last_restore}) {
    // The record's reason is free text that ends up in this line, so the whole line is sanitized.
    if (last) lines.push_back(text::SanitizeLine(jobs::LastRunLine(*last)));
  }
  if (state.backup_start) {
    lines.push_back("Backup running since " + jobs::ClockText(*state.backup_start, false) +
                    ": press c to watch");
  }
  if (state.restore_start) {
    lines.push_back("Restore running since " + jobs::ClockText(*state.restore_start, false) +
                    ": press r to watch");
  }
  return lines;
}

void WatchMenu(tui::Application& app, tui::ScreenToken token, std::shared_ptr<tui::List> menu) {
  app.Spawn(token, [&app, token, menu = std::move(menu)](const std::stop_token& stop) {
    const jobs::RunStore store;
    // Set up before the first reading, so that a change made between reading and waiting still
    // ends the wait.
    jobs::HistoryWatch history(store);
    while (!stop.stop_requested()) {
      MenuState state;
      state.server = storage_tool::ReadServerConfig();
      const std::optional<jobs::WatchedProcess> backup = jobs::FindJobProcess(jobs::BackupJob);
      const std::optional<jobs::WatchedProcess> restore = jobs::FindJobProcess(jobs::RestoreJob);
      state.backup_start = StartOf(backup);
      state.restore_start = StartOf(restore);
      const std::vector<jobs::RunRecord> runs = store.List();
      state.last_backup = jobs::LastRun(runs, jobs::RunKind::kBackup);
      state.last_restore = jobs::LastRun(runs, jobs::RunKind::kRestore);
      const std::vector<std::string> lines = StatusLines(state);
      if (!app.Deliver(token, [&] { menu->SetNotes(lines); })) return;
      // The history is always watched, a job only while it runs; a job that starts is therefore
      // noticed only through a history change.
      std::vector<int> changes{history.Fd()};
      if (backup) changes.push_back(backup->Fd());
      if (restore) changes.push_back(restore->Fd());
      if (!jobs::WaitForAny(changes, stop)) return;
      // Emptied before the next reading: left unread, the old events would end the next wait at
      // once.
      history.Drain();
    }
  });
}

// Looks for the jobs afresh, since one may have ended after the menu's last notes.
std::vector<std::string> StillRunningNotes() {
  std::vector<std::string> notes;
  if (jobs::JobRunning(jobs::BackupJob)) {
    notes.push_back("A backup is still running in screen session " + jobs::BackupJob.session);
  }
  if (jobs::JobRunning(jobs::RestoreJob)) {
    notes.push_back("A restore is still running in screen session " + jobs::RestoreJob.session);
  }
  return notes;
}

}  // namespace menu
