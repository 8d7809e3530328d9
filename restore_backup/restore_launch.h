#ifndef RESTORE_BACKUP_RESTORE_LAUNCH_H_
#define RESTORE_BACKUP_RESTORE_LAUNCH_H_

#include <string>
#include <vector>

namespace restore_backup {

// The restore script's command line: for every item of `items` (the labels of the boxes that
// are on), "-" and the item as one shell word, then "-path" and `folder` as one shell word.
// Names from the backup server thus reach the script unchanged, one argument each.
std::string RestoreCommand(const std::string& folder, const std::vector<std::string>& items);

}  // namespace restore_backup

#endif  // RESTORE_BACKUP_RESTORE_LAUNCH_H_
