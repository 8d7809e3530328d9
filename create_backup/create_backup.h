#ifndef CREATE_BACKUP_CREATE_BACKUP_H_
#define CREATE_BACKUP_CREATE_BACKUP_H_

#include <memory>
#include <string>
#include <vector>

#include "tui/application.h"
#include "tui/form.h"

namespace create_backup {

// "Create Backup": the form on which the backup items are chosen; with a backup already
// running, its progress screen replaces the form at once. With no backup server set, the form's
// bottom border warns of it (kServerNotSet); "Create" starts the job all the same, since the
// script, not the program, decides where it writes.
void Run(tui::Application& app);

inline constexpr char kServerNotSet[] =
    "Backup server not set: the script may not reach it (press e on the menu)";

// Builds the backup selection form with its linkages and buttons.
std::shared_ptr<tui::Form> BuildSelectionForm(tui::Application& app);

// The backup script's command line for the labels of the boxes that are on (CheckedLabels of
// the selection form): each item's flag, in the order that the script takes them.
std::string BackupCommand(const std::vector<std::string>& checked);

// Opens the progress screen, which starts the backup with the chosen items or joins the
// one that runs.
void CreateBackup(tui::Application& app, const tui::Form& form);

}  // namespace create_backup

#endif  // CREATE_BACKUP_CREATE_BACKUP_H_
