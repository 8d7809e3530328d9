#ifndef TUI_TREE_VIEW_H_
#define TUI_TREE_VIEW_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tui/box.h"
#include "tui/text_search.h"
#include "tui/theme.h"

namespace tui {

// A node of a TreeView. Nodes are shared: the view and the program that fills the tree hold
// the same ones, and a view finds the program's changes by itself.
class TreeNode {
 public:
  explicit TreeNode(std::string text, uint8_t color = CurrentTheme().primary_text)
      : text_(std::move(text)), color_(color) {}

  const std::string& Text() const { return text_; }
  uint8_t Color() const { return color_; }
  // Free for the program's use; the view never looks at it (a file path, say).
  const std::optional<std::string>& Reference() const { return reference_; }
  void SetReference(std::optional<std::string> reference) { reference_ = std::move(reference); }
  // Whether the highlight may rest on the node.
  bool Selectable() const { return selectable_; }
  void SetSelectable(bool selectable);
  // Whether its children show.
  bool Expanded() const { return expanded_; }
  void SetExpanded(bool expanded);

  void AddChild(std::shared_ptr<TreeNode> child);
  const std::vector<std::shared_ptr<TreeNode>>& Children() const { return children_; }
  bool HasChildren() const { return !children_.empty(); }

  // Goes up with every change of the selectable or expanded flag and with every child added.
  uint64_t Revision() const { return revision_; }

 private:
  std::string text_;
  uint8_t color_;
  std::optional<std::string> reference_;
  bool selectable_ = true;
  bool expanded_ = true;
  std::vector<std::shared_ptr<TreeNode>> children_;
  uint64_t revision_ = 0;

  void Changed();
};

// Shows a tree, the root on the first row and each child below its parent, indented, joined by
// lines (├── └── │). One selectable node is highlighted: Up and Down (k and j, Left and Right)
// move the highlight to the previous or next shown node that is selectable, Home (g) and End
// (G) to the first and last, Page Up and Page Down by a screenful; where the highlight cannot
// move, the view scrolls. Enter (or the space bar) runs the selected function with the
// highlighted node; the view itself neither expands nor collapses anything.
class TreeView : public Box {
 public:
  using SelectedFn = std::function<void(const std::shared_ptr<TreeNode>&)>;

  // Makes `root` the tree and its highlighted node.
  void SetRoot(std::shared_ptr<TreeNode> root);
  void SetCurrentNode(std::shared_ptr<TreeNode> node);
  const std::shared_ptr<TreeNode>& GetCurrentNode() const { return current_; }
  // The nodes from the root down to `node`, both included; empty when it is not in the tree.
  std::vector<std::shared_ptr<TreeNode>> GetPath(const std::shared_ptr<TreeNode>& node) const;
  void SetSelectedFunc(SelectedFn selected) { selected_ = std::move(selected); }
  // Moves the highlight to the next shown node (`forward`, or the one before) that can take it
  // and whose text holds `pattern`, going on from the other end past the last; it stays where it
  // was when there is none. Only what shows is searched: nothing is expanded or listed.
  SearchResult Find(const TextPattern& pattern, bool forward);

  void Draw(Canvas& canvas) override;
  bool HandleKey(const Key& key, const FocusFn& focus) override;
  OutOfView ContentOutOfView() const override { return out_of_view_; }

 private:
  // A shown node with the lines in front of it.
  struct Row {
    std::shared_ptr<TreeNode> node;
    std::string lines;
    int depth;          // 0 for the root
    uint64_t revision;  // the node's, when this row and those of its children were made
  };

  // Appends the rows of what shows below `parent`, whose depth is `depth` and whose children
  // have `indent` in front of their lines.
  static void AppendChildRows(const TreeNode& parent, int depth, std::string indent,
                              std::vector<Row>& rows);
  // Makes the rows anew from the root.
  void Rebuild();
  // Brings the rows up to date with the nodes: each shown node that changed has the rows
  // below it made anew.
  void Sync();
  void Refresh(int row);
  // Replaces rows [begin, end) by `rows`, keeping the highlight's row.
  void Splice(int begin, int end, std::vector<Row> rows);
  // Keeps selectable_rows_ right for row `row`, which does not move.
  void UpdateSelectable(int row);
  // The first selectable row from `from` on, the last up to `from`; -1 when there is none.
  int NextSelectable(int from) const;
  int PreviousSelectable(int from) const;
  // Puts the highlight on row `row` (none when -1); returns whether it moved.
  bool MoveTo(int row);
  void DrawRows(Canvas& canvas);
  // Moves the highlight `delta` rows, then on to the nearest selectable node; returns whether
  // it moved.
  bool Move(int delta);
  // How far a key moves the highlight; 0 for keys that do not move it.
  int KeyDelta(const Key& key) const;

  std::shared_ptr<TreeNode> root_;
  std::shared_ptr<TreeNode> current_;
  SelectedFn selected_;
  int offset_ = 0;            // first row shown
  bool show_current_ = true;  // keep the highlight in view
  // What shows, kept between keys and draws so that they cost what the screen shows, not what
  // the tree holds; made anew below a node only when it changes.
  std::vector<Row> rows_;
  std::vector<int> selectable_rows_;  // in order
  int current_row_ = -1;              // the highlighted node's row; -1 while it is hidden
  uint64_t synced_ = 0;               // the count of tree changes that rows_ take in
  OutOfView out_of_view_;             // at the last drawing
};

}  // namespace tui

#endif  // TUI_TREE_VIEW_H_
