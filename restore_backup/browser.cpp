#include "restore_backup/browser.h"

#include <filesystem>
#include <thread>
#include <utility>

#include "lib/key_filters.h"
#include "lib/shell.h"
#include "restore_backup/mount_point.h"
#include "restore_backup/restore_selection.h"
#include "restore_backup/restore_status.h"
#include "tui/frame.h"
#include "tui/theme.h"

namespace restore_backup {

namespace fs = std::filesystem;

namespace {

constexpr char kHeader[] = "Select Item to restore";
constexpr int kGridRows = 10;
constexpr int kButtonRow = 9;

// Entries the browser shows besides the directories.
bool Kept(const FolderEntry& entry) {
  return entry.directory || entry.name.find("kiv-") != std::string::npos;
}

std::shared_ptr<tui::TreeNode> MakeEntryNode(const FolderEntry& entry, const std::string& folder) {
  auto node = std::make_shared<tui::TreeNode>(
      entry.name, entry.directory ? uint8_t{tui::kGreen} : tui::CurrentTheme().primary_text);
  node->SetReference((fs::path(folder) / entry.name).lexically_normal().string());
  node->SetSelectable(entry.directory);
  node->SetExpanded(true);
  return node;
}

std::shared_ptr<tui::Form> BuildButtons(tui::Application& app,
                                        const std::shared_ptr<tui::TreeView>& tree) {
  auto buttons = std::make_shared<tui::Form>();
  std::weak_ptr<tui::TreeView> weak_tree = tree;
  // The screen stays up until the next one replaces it: an Enter typed again meanwhile must
  // not start a second selection, nor unmount under the one that is on its way.
  auto pressed = std::make_shared<bool>(false);
  buttons->AddButton("Restore", [&app, weak_tree, pressed] {
    const std::shared_ptr<tui::TreeView> shown = weak_tree.lock();
    if (!shown || std::exchange(*pressed, true)) return;
    app.SetKeyFilter(lib::PassThroughFilter);
    std::thread(Restore, std::ref(app), shown).detach();
  });
  buttons->AddButton("Cancel", [&app, pressed] {
    if (std::exchange(*pressed, true)) return;
    app.SetKeyFilter(lib::PassThroughFilter);
    lib::RunCmd(kUnmountCommand);
    app.Stop();
  });
  return buttons;
}

}  // namespace

bool LoadChildren(tui::TreeNode& node, const std::string& path) {
  const std::optional<std::vector<FolderEntry>> entries = ListFolder(path);
  if (!entries) return false;
  for (const FolderEntry& entry : *entries) {
    if (Kept(entry)) node.AddChild(MakeEntryNode(entry, path));
  }
  return true;
}

std::shared_ptr<tui::TreeNode> MakeRootNode() {
  auto root = std::make_shared<tui::TreeNode>(kMountPoint, tui::kRed);
  root->SetSelectable(true);
  root->SetExpanded(true);
  return root;
}

bool SelectNode(tui::TreeNode& node) {
  if (!node.Reference()) return true;
  if (node.HasChildren()) {
    node.SetExpanded(!node.Expanded());
    return true;
  }
  return LoadChildren(node, *node.Reference());
}

Browser BuildBrowser(tui::Application& app, std::shared_ptr<tui::TreeNode> root,
                     std::function<bool()> mounted) {
  Browser browser;
  browser.tree = std::make_shared<tui::TreeView>();
  browser.tree->SetRoot(std::move(root));
  browser.tree->SetSelectedFunc(
      [&app, mounted = std::move(mounted)](const std::shared_ptr<tui::TreeNode>& node) {
        const bool lists = node->Reference() && !node->HasChildren();
        if ((lists && !mounted()) || !SelectNode(*node)) LeaveAfterListingFailure(app);
      });

  auto frame = std::make_shared<tui::Frame>(browser.tree);
  frame->SetBorders(2, 2, 2, 0, 4, 4);
  frame->AddText(kHeader, true, tui::Align::kCenter, tui::kWhite);

  browser.grid = std::make_shared<tui::Grid>();
  browser.grid->SetBorder(true);
  browser.grid->SetTitle("Restore Backup");
  browser.grid->SetTitleAlign(tui::Align::kLeft);
  browser.grid->SetRows(kGridRows);
  browser.grid->SetColumns(1);

  browser.buttons = BuildButtons(app, browser.tree);
  browser.grid->AddItem(browser.buttons, kButtonRow, 0, 1, 1, false);
  browser.grid->AddItem(frame, 0, 0, kButtonRow, 1, true);
  return browser;
}

tui::KeyFilter MakeTabFilter(tui::Application& app, const Browser& browser) {
  return [&app, tree = browser.tree,
          buttons = browser.buttons](const tui::Key& key) -> std::optional<tui::Key> {
    if (!key.Is(tui::KeyCode::kTab)) return key;
    if (tree->HasFocus()) {
      // The buttons take the focus where they had it; from "Cancel" the Tab itself moves it
      // on to "Restore".
      app.SetFocus(buttons.get());
      if (buttons->FocusedButton() == 0) return std::nullopt;
      return key;
    }
    if (buttons->HasFocus() && buttons->FocusedButton() == 1) app.SetFocus(tree.get());
    return key;
  };
}

void Select(tui::Application& app) {
  auto root = MakeRootNode();
  if (!StorageStillMounted() || !LoadChildren(*root, kMountPoint)) {
    LeaveAfterListingFailure(app);
    return;
  }
  const Browser browser = BuildBrowser(app, std::move(root), StorageStillMounted);
  app.SetKeyFilter(MakeTabFilter(app, browser));
  app.SetRoot(browser.grid, true);
  app.RequestRedrawAndWait();
}

}  // namespace restore_backup
