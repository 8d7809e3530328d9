/*
 * Builds the screen on which a folder below the mount point is picked: a tree above two buttons,
 * with a key filter that moves the focus between them. The tree holds only what has been listed so
 * far. SelectNode either toggles a node or hands back the path stored as its reference, and
 * AddChildren or AddUnreadable then puts the result of the listing under that node. A node without
 * a reference, such as the root or a message line, asks for no listing.
 */
#include "restore_backup/browser.h"

#include <filesystem>
#include <utility>

#include "restore_backup/restore_selection.h"
#include "screens/key_hints.h"
#include "screens/search_prompt.h"
#include "storage_tool/paths.h"
#include "text/grouped_number.h"
#include "text/sanitize.h"
#include "tui/frame.h"
#include "tui/theme.h"

namespace restore_backup {

namespace fs = std::filesystem;

namespace {

constexpr char kHeader[] = "Select Item to restore";
constexpr int kGridRows = 10;
// Also the number of rows the tree's frame spans: it fills rows 0 to 8, which leaves row 9 to the
// buttons.
constexpr int kButtonRow = 9;

// Entries the browser shows besides the directories.
bool Kept(const FolderEntry& entry) {
  // The match is case-sensitive and may be anywhere in the name: "old-kiv-1" is kept, "KIV-1" is
  // not.
  return entry.directory || entry.name.find("kiv-") != std::string::npos;
}

std::shared_ptr<tui::TreeNode> MakeEntryNode(const FolderEntry& entry, const std::string& folder) {
  auto node = std::make_shared<tui::TreeNode>(entry.name, entry.directory
                                                              ? tui::CurrentTheme().tree_folder
                                                              : tui::CurrentTheme().primary_text);
  // The full path, which SelectNode later returns for listing. Normalizing works on the text
  // alone: "/a/./b" and "c" give "/a/b/c", and symbolic links are not resolved.
  node->SetReference((fs::path(folder) / entry.name).lexically_normal().string());
  node->SetSelectable(entry.directory);
  // Expanded while still empty, so children show as soon as they are added and the next Enter
  // collapses them.
  node->SetExpanded(true);
  return node;
}

// The line at the end of a listing that was cut, with no reference: Enter on it does nothing.
std::shared_ptr<tui::TreeNode> MakeCutNode(size_t entries) {
  auto node = std::make_shared<tui::TreeNode>(
      "Listing stopped at " + text::GroupedNumber(entries) + " entries",
      tui::CurrentTheme().secondary_text);
  node->SetSelectable(false);
  return node;
}

}  // namespace

void AddChildren(tui::TreeNode& node, const std::string& path, const FolderListing& listing) {
  for (const FolderEntry& entry : listing.entries) {
    if (Kept(entry)) node.AddChild(MakeEntryNode(entry, path));
  }
  // The count is of the entries read, before Kept drops some, so it can be higher than the number
  // of lines shown.
  if (listing.cut) node.AddChild(MakeCutNode(listing.entries.size()));
}

// The added line counts as a child, so a later Enter on the folder toggles it in SelectNode and
// does not ask for a new listing.
void AddUnreadable(tui::TreeNode& node, const std::string& reason) {
  auto line = std::make_shared<tui::TreeNode>("Cannot read: " + text::SanitizeLine(reason),
                                              tui::CurrentTheme().secondary_text);
  line->SetSelectable(false);
  node.AddChild(std::move(line));
}

// Children are appended to those already there, so a second call for the same node would show each
// entry twice.
bool LoadChildren(tui::TreeNode& node, const std::string& path, size_t cap) {
  const std::optional<FolderListing> listing = ListFolder(path, cap);
  if (!listing) return false;
  AddChildren(node, path, *listing);
  return true;
}

std::shared_ptr<tui::TreeNode> MakeRootNode() {
  auto root =
      std::make_shared<tui::TreeNode>(storage_tool::kMountPoint, tui::CurrentTheme().tree_root);
  root->SetSelectable(true);
  root->SetExpanded(true);
  return root;
}

// Having children is what marks a folder as loaded. One whose listing added no line therefore
// returns its path again on every Enter.
std::optional<std::string> SelectNode(tui::TreeNode& node) {
  if (!node.Reference()) return std::nullopt;
  if (node.HasChildren()) {
    node.SetExpanded(!node.Expanded());
    return std::nullopt;
  }
  return *node.Reference();
}

Browser BuildBrowser(std::shared_ptr<tui::TreeNode> root, BrowserActions actions) {
  Browser browser;
  browser.tree = std::make_shared<tui::TreeView>();
  browser.tree->SetRoot(std::move(root));
  browser.tree->SetSelectedFunc(std::move(actions.select));

  auto frame = std::make_shared<tui::Frame>(browser.tree);
  frame->SetBorders(2, 2, 2, 0, 4, 4);
  frame->AddText(kHeader, true, tui::Align::kCenter, tui::CurrentTheme().title);

  browser.grid = std::make_shared<tui::Grid>();
  browser.grid->SetBorder(true);
  browser.grid->SetTitle("Restore Backup");
  browser.grid->SetTitleAlign(tui::Align::kLeft);
  browser.grid->SetHints(screens::kBrowserHints);
  browser.grid->SetRows(kGridRows);
  browser.grid->SetColumns(1);

  browser.buttons = std::make_shared<tui::Form>();
  // The tree lives as long as the grid that holds the buttons.
  browser.buttons->AddButton("Restore",
                             [tree = browser.tree.get(), restore = std::move(actions.restore)] {
                               // The path is worked out when the button is pressed, so it follows
                               // the highlight at that moment.
                               restore(FolderPath(tree->GetPath(tree->GetCurrentNode())));
                             });
  browser.buttons->AddButton("Cancel", std::move(actions.cancel));
  browser.grid->AddItem(browser.buttons, kButtonRow, 0, 1, 1, false);
  browser.grid->AddItem(frame, 0, 0, kButtonRow, 1, true);
  return browser;
}

tui::KeyFilter MakeBrowserFilter(tui::Application& app, const Browser& browser) {
  auto search = std::make_shared<screens::ScreenSearch>(
      *browser.grid,
      [tree = browser.tree.get()](const tui::TextPattern& pattern, bool forward) -> tui::Look {
        // What is listed is in memory: the look runs at once, on the UI thread.
        return [tree, pattern, forward](const tui::LookProgress&) {
          return tree->Find(pattern, forward);
        };
      });
  // Holding the tree here keeps the raw pointer inside the search valid. The application is held
  // by reference and must outlive the filter.
  return [&app, search, tree = browser.tree,
          buttons = browser.buttons](const tui::Key& key) -> std::optional<tui::Key> {
    // The search comes first, so while its prompt is open even a Tab is offered to it before it
    // can move the focus.
    if ((search->PromptOpen() || tree->HasFocus()) && search->HandleKey(key)) return std::nullopt;
    if (!key.Is(tui::KeyCode::kTab)) return key;
    if (tree->HasFocus()) {
      // The buttons take the focus where they had it; from "Cancel" the Tab itself moves it
      // on to "Restore".
      app.SetFocus(buttons.get());
      // With "Restore" focused, the focus change was the whole step; passing the Tab on would move
      // to "Cancel" at once.
      if (buttons->FocusedButton() == 0) return std::nullopt;
      return key;
    }
    if (buttons->HasFocus() && buttons->FocusedButton() == 1) app.SetFocus(tree.get());
    return key;
  };
}

}  // namespace restore_backup
