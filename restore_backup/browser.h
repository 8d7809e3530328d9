#ifndef RESTORE_BACKUP_BROWSER_H_
#define RESTORE_BACKUP_BROWSER_H_

#include <functional>
#include <memory>
#include <string>

#include "restore_backup/storage.h"
#include "tui/application.h"
#include "tui/form.h"
#include "tui/grid.h"
#include "tui/tree_view.h"

namespace restore_backup {

// Lists `path` and adds a node to `node` for every directory and every name that holds
// "kiv-": directories green and selectable, other entries in the primary text colour and
// never highlighted. False, and nothing added, when the folder cannot be listed.
bool LoadChildren(tui::TreeNode& node, const std::string& path);

// The browser's root node: the mount point, in red, with no reference.
std::shared_ptr<tui::TreeNode> MakeRootNode();

// The browser's widgets.
struct Browser {
  std::shared_ptr<tui::Grid> grid;  // the screen's root
  std::shared_ptr<tui::TreeView> tree;
  std::shared_ptr<tui::Form> buttons;  // "Restore" and "Cancel"
};

// Builds the browser around a tree whose root is `root`, with its selection handler and its
// buttons. `mounted` says whether the storage is still mounted, asked before each listing.
Browser BuildBrowser(tui::Application& app, std::shared_ptr<tui::TreeNode> root,
                     std::function<bool()> mounted);

// What Enter on a node does: nothing on the root, a loaded node collapses or expands, any
// other node lists its folder. False when that listing failed.
bool SelectNode(tui::TreeNode& node);

// The browser's key filter: Tab goes from the tree to "Restore", to "Cancel" and back to the
// tree; every other key, and every key while none of the browser's widgets has the focus,
// passes unchanged.
tui::KeyFilter MakeTabFilter(tui::Application& app, const Browser& browser);

// The backup browser, on a worker thread once the storage is mounted: shows the mount point as
// a tree that is listed folder by folder.
void Select(tui::Application& app);

}  // namespace restore_backup

#endif  // RESTORE_BACKUP_BROWSER_H_
