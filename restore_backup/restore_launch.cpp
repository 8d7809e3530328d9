#include "restore_backup/restore_launch.h"

#include "lib/job.h"
#include "lib/shell.h"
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

}  // namespace restore_backup
