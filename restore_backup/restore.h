#ifndef RESTORE_BACKUP_RESTORE_H_
#define RESTORE_BACKUP_RESTORE_H_

#include "tui/application.h"

namespace restore_backup {

// "Restore Backup": joins the restore that runs, or connects to the backup server, lets the
// administrator browse it and choose what to restore, and starts the restore. See restore.cpp
// for the sequence.
void Run(tui::Application& app);

}  // namespace restore_backup

#endif  // RESTORE_BACKUP_RESTORE_H_
