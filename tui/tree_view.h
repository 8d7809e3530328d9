#ifndef TUI_TREE_VIEW_H_
#define TUI_TREE_VIEW_H_

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tui/box.h"
#include "tui/theme.h"

namespace tui {

// A node of a TreeView. Nodes are shared: the view and the program that fills the tree hold
// the same ones.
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
  void SetSelectable(bool selectable) { selectable_ = selectable; }
  // Whether its children show.
  bool Expanded() const { return expanded_; }
  void SetExpanded(bool expanded) { expanded_ = expanded; }

  void AddChild(std::shared_ptr<TreeNode> child) { children_.push_back(std::move(child)); }
  const std::vector<std::shared_ptr<TreeNode>>& Children() const { return children_; }
  bool HasChildren() const { return !children_.empty(); }

 private:
  std::string text_;
  uint8_t color_;
  std::optional<std::string> reference_;
  bool selectable_ = true;
  bool expanded_ = true;
  std::vector<std::shared_ptr<TreeNode>> children_;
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

  void Draw(Canvas& canvas) override;
  bool HandleKey(const Key& key, const FocusFn& focus) override;
  OutOfView ContentOutOfView() const override { return out_of_view_; }

 private:
  // A shown node with the lines in front of it.
  struct Row {
    std::shared_ptr<TreeNode> node;
    std::string lines;
  };

  std::vector<Row> VisibleRows() const;
  void DrawRows(Canvas& canvas);
  // Puts the highlight on the first selectable row from row `from` on, `step` rows at a time;
  // returns whether it moved.
  bool MoveTo(const std::vector<Row>& rows, int from, int step);
  // Moves the highlight `delta` rows, then on to the nearest selectable node; returns whether
  // it moved.
  bool Move(const std::vector<Row>& rows, int delta);
  // How far a key moves the highlight; 0 for keys that do not move it.
  int KeyDelta(const Key& key) const;

  std::shared_ptr<TreeNode> root_;
  std::shared_ptr<TreeNode> current_;
  SelectedFn selected_;
  int offset_ = 0;            // first row shown
  bool show_current_ = true;  // keep the highlight in view
  OutOfView out_of_view_;     // at the last drawing
};

}  // namespace tui

#endif  // TUI_TREE_VIEW_H_
