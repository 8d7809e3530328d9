#include "restore_backup/restore_launch.h"

#include "lib/job.h"
#include "lib/job_screen.h"
#include "lib/shell.h"
#include "restore_backup/mount_point.h"
#include "restore_backup/restore_status.h"
#include "tui/checkbox.h"

namespace restore_backup {

std::string RestoreCommand(const std::string& folder, const tui::Form& form) {
  std::string command = lib::LaunchPrefix(lib::RestoreJob);
  for (int i = 1; i < form.ItemCount(); ++i) {
    const auto box = std::dynamic_pointer_cast<tui::Checkbox>(form.ItemAt(i));
    if (box && box->Checked()) command += " " + lib::ShellQuote("-" + box->Label());
  }
  return command + " -path " + lib::ShellQuote(folder);
}

void RestoreBackup(tui::Application& app, std::string folder, std::shared_ptr<tui::Form> form) {
  // A folder comes from the mount: it must still be the mount that it was chosen on. (Joining a
  // running restore passes none.)
  if (!folder.empty() && !StorageStillMounted()) {
    LeaveAfterListingFailure(app);
    return;
  }
  const lib::JobScreen screen = lib::OpenJobScreen(app, lib::RestoreJob);
  // Read only now that the progress screen has replaced the form: the boxes can no longer
  // change.
  const std::string command = RestoreCommand(folder, *form);
  lib::StartJob(app, lib::RestoreJob, screen, command);
}

}  // namespace restore_backup
