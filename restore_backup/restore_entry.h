#ifndef RESTORE_BACKUP_RESTORE_ENTRY_H_
#define RESTORE_BACKUP_RESTORE_ENTRY_H_

#include <memory>

#include "tui/application.h"
#include "tui/form.h"

namespace restore_backup {

// "Restore Backup": joins the restore that runs, or mounts the backup server and opens the
// browser. Returns once its worker thread has started.
void Run(tui::Application& app);

// The mount sequence, on a worker thread: mounts the configured remote directory and starts
// the browser, or shows why it cannot on the status screen and returns to the menu 3 seconds
// later.
void Mount(tui::Application& app, std::shared_ptr<tui::Form> status);

}  // namespace restore_backup

#endif  // RESTORE_BACKUP_RESTORE_ENTRY_H_
