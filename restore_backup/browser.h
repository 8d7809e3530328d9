#ifndef RESTORE_BACKUP_BROWSER_H_
#define RESTORE_BACKUP_BROWSER_H_

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "restore_backup/storage.h"
#include "tui/application.h"
#include "tui/form.h"
#include "tui/grid.h"
#include "tui/tree_view.h"

namespace restore_backup {

// Adds a node to `node` for every directory and every name that holds "kiv-" among the
// entries of the folder `path`: directories green and selectable, other entries in the
// primary text colour and never highlighted. A listing that was cut ends with a line that
// says so ("Listing stopped at 100,000 entries"), never highlighted either.
void AddChildren(tui::TreeNode& node, const std::string& path, const FolderListing& listing);
// Adds the line "Cannot read: <reason>" to `node`, a folder that the server would not list: in
// the secondary text colour, never highlighted.
void AddUnreadable(tui::TreeNode& node, const std::string& reason);
// Lists `path`, up to `cap` entries, and adds its children to `node`. False, and nothing
// added, when the folder cannot be listed.
bool LoadChildren(tui::TreeNode& node, const std::string& path, size_t cap = kMaxListedEntries);

// The browser's root node: the mount point, in red, with no reference.
std::shared_ptr<tui::TreeNode> MakeRootNode();

// What Enter on a node does at once: nothing on the root, a loaded node collapses or
// expands. Any other node's folder must be listed first: its path is returned.
std::optional<std::string> SelectNode(tui::TreeNode& node);

// What the browser's tree and buttons do; the restore sequence provides them.
struct BrowserActions {
  std::function<void(const std::shared_ptr<tui::TreeNode>&)> select;  // Enter on a node
  // "Restore", with the folder of the highlighted node (ending with "/").
  std::function<void(const std::string&)> restore;
  std::function<void()> cancel;
};

// The browser's widgets.
struct Browser {
  std::shared_ptr<tui::Grid> grid;  // the screen's root
  std::shared_ptr<tui::TreeView> tree;
  std::shared_ptr<tui::Form> buttons;  // "Restore" and "Cancel"
};

// Builds the browser around a tree whose root is `root`.
Browser BuildBrowser(std::shared_ptr<tui::TreeNode> root, BrowserActions actions);

// The browser's key filter: Tab goes from the tree to "Restore", to "Cancel" and back to the
// tree. In the tree, "/" and "?" open the search prompt in the bottom border, and the highlight
// goes to the next (previous) folder shown whose name holds the text; "n" and "N" repeat it the
// same way and the other. Every other key, and every key while none of the browser's widgets
// has the focus, passes unchanged.
tui::KeyFilter MakeBrowserFilter(tui::Application& app, const Browser& browser);

}  // namespace restore_backup

#endif  // RESTORE_BACKUP_BROWSER_H_
