#ifndef RESTORE_BACKUP_RESTORE_SELECTION_H_
#define RESTORE_BACKUP_RESTORE_SELECTION_H_

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tui/application.h"
#include "tui/form.h"
#include "tui/tree_view.h"

namespace restore_backup {

inline constexpr char kMirroringWarning[] =
    "Warning !!!\n\nThe script will destroy all labs, configurations, and images that are not "
    "present on the selected backup.\nIf the mirror option is unchecked, then you can restore "
    "needed labs from backup.";

// The folder of the nodes from the tree's root down to the chosen one: each node's text
// followed by "/", so it always ends with "/".
std::string FolderPath(const std::vector<std::shared_ptr<tui::TreeNode>>& path);

// The restorable items of the folder `folder` (which ends with "/") whose entries are
// `names`, in their order: "labs", "images" and "customs" with a "files.txt" give "lab",
// "image" and "customs"; "database.gz" gives "database"; any other name holding "tmp-" with a
// "files.txt" gives itself. When a "files.txt" cannot be looked for (an error other than a
// missing file or folder), `answers` is asked, once, whether the storage still answers: if not,
// the result is nothing, so a failure to read never shows as a shorter list of items; if it
// does, that entry holds no item (a name that the server cannot resolve, which its mount
// reports as an input/output error too).
std::optional<std::vector<std::string>> DetectItems(const std::string& folder,
                                                    const std::vector<std::string>& names,
                                                    const std::function<bool()>& answers);

// Whether the entry `name` may give an item: one of the fixed names, or a name holding "tmp-".
bool MayGiveItem(std::string_view name);

// What the selection form's buttons do; the restore sequence provides them. "Restore" is
// handed the form, whose boxes say what to restore.
struct SelectionActions {
  std::function<void(const tui::Form&)> restore;
  std::function<void()> cancel;
};

// What "Restore" says on a folder that holds nothing to restore: its name, shown as written,
// and what a backup folder holds.
std::string NothingToRestoreMessage(const std::string& folder);
// What "Restore" says on a folder that the server will not list: "Unable to read <folder>",
// and the reason under it.
std::string UnreadableMessage(const std::string& folder, const std::string& reason);

// The selection form for the restorable `items` of a folder: a heading, "All", a box per item,
// "mirroring", and the buttons "Restore" and "Cancel", with the boxes' linkages and the mirroring
// warning.
std::shared_ptr<tui::Form> BuildRestoreForm(tui::Application& app,
                                            const std::vector<std::string>& items,
                                            SelectionActions actions = {});

}  // namespace restore_backup

#endif  // RESTORE_BACKUP_RESTORE_SELECTION_H_
