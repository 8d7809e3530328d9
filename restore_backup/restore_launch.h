#ifndef RESTORE_BACKUP_RESTORE_LAUNCH_H_
#define RESTORE_BACKUP_RESTORE_LAUNCH_H_

#include <string>

#include "tui/form.h"

namespace restore_backup {

// The restore script's command line: for every checkbox of `form` after its first item that
// is on, "-" and the box's label as one shell word, then "-path" and `folder` as one shell
// word. Names from the backup server thus reach the script unchanged, one argument each.
std::string RestoreCommand(const std::string& folder, const tui::Form& form);

}  // namespace restore_backup

#endif  // RESTORE_BACKUP_RESTORE_LAUNCH_H_
