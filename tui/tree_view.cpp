#include "tui/tree_view.h"

#include <algorithm>

namespace tui {

namespace {

constexpr char kBranch[] = "├──";
constexpr char kLastBranch[] = "└──";
constexpr char kThrough[] = "│  ";
constexpr char kPast[] = "   ";
// A move far enough to reach either end of any tree.
constexpr int kFar = 1 << 30;

bool FindPath(const std::shared_ptr<TreeNode>& from, const std::shared_ptr<TreeNode>& node,
              std::vector<std::shared_ptr<TreeNode>>& path) {
  path.push_back(from);
  if (from == node) return true;
  for (const auto& child : from->Children()) {
    if (FindPath(child, node, path)) return true;
  }
  path.pop_back();
  return false;
}

}  // namespace

void TreeView::SetRoot(std::shared_ptr<TreeNode> root) {
  root_ = std::move(root);
  current_ = root_;
  offset_ = 0;
  show_current_ = true;
}

void TreeView::SetCurrentNode(std::shared_ptr<TreeNode> node) {
  current_ = std::move(node);
  show_current_ = true;
}

std::vector<std::shared_ptr<TreeNode>> TreeView::GetPath(
    const std::shared_ptr<TreeNode>& node) const {
  std::vector<std::shared_ptr<TreeNode>> path;
  if (root_ && node) FindPath(root_, node, path);
  return path;
}

std::vector<TreeView::Row> TreeView::VisibleRows() const {
  std::vector<Row> rows;
  if (!root_) return rows;
  rows.push_back({root_, ""});
  // Depth first; each entry of the stack is a node whose children come next, with the lines
  // that stand in front of them.
  struct Pending {
    const TreeNode* parent;
    size_t next;
    std::string indent;
  };
  std::vector<Pending> stack;
  if (root_->Expanded()) stack.push_back({root_.get(), 0, ""});
  while (!stack.empty()) {
    Pending& top = stack.back();
    const auto& children = top.parent->Children();
    if (top.next >= children.size()) {
      stack.pop_back();
      continue;
    }
    const std::shared_ptr<TreeNode>& child = children[top.next++];
    const bool last = top.next == children.size();
    rows.push_back({child, top.indent + (last ? kLastBranch : kBranch)});
    if (child->Expanded() && child->HasChildren()) {
      std::string indent = top.indent + (last ? kPast : kThrough);
      stack.push_back({child.get(), 0, std::move(indent)});
    }
  }
  return rows;
}

bool TreeView::MoveTo(const std::vector<Row>& rows, int from, int step) {
  for (int i = from; i >= 0 && i < static_cast<int>(rows.size()); i += step) {
    if (rows[i].node->Selectable()) {
      const bool moved = rows[i].node != current_;
      current_ = rows[i].node;
      return moved;
    }
  }
  return false;
}

bool TreeView::Move(const std::vector<Row>& rows, int delta) {
  const int count = static_cast<int>(rows.size());
  int index = -1;
  for (int i = 0; i < count; ++i) {
    if (rows[i].node == current_) index = i;
  }
  // A highlight that is hidden or not selectable goes to the first node that can take it.
  if (index < 0 || !current_->Selectable()) return MoveTo(rows, 0, 1);
  const int step = delta > 0 ? 1 : -1;
  const int target = std::clamp(index + delta, 0, count - 1);
  // A jump that lands past the last selectable node stops at the nearest one before it.
  return MoveTo(rows, target, step) || MoveTo(rows, target, -step);
}

int TreeView::KeyDelta(const Key& key) const {
  switch (key.code) {
    case KeyCode::kUp:
    case KeyCode::kLeft:
      return -1;
    case KeyCode::kDown:
    case KeyCode::kRight:
      return 1;
    case KeyCode::kPageUp:
      return -std::max(InnerRect().h, 1);
    case KeyCode::kPageDown:
      return std::max(InnerRect().h, 1);
    case KeyCode::kHome:
      return -kFar;
    case KeyCode::kEnd:
      return kFar;
    case KeyCode::kRune:
      switch (key.ch) {
        case U'k':
          return -1;
        case U'j':
          return 1;
        case U'g':
          return -kFar;
        case U'G':
          return kFar;
        default:
          return 0;
      }
    default:
      return 0;
  }
}

bool TreeView::HandleKey(const Key& key, const FocusFn&) {
  if (!root_) return false;
  if (key.Is(KeyCode::kEnter) || key.IsRune(U' ')) {
    const std::shared_ptr<TreeNode> node = current_;
    if (node && selected_) selected_(node);
    return true;
  }
  const int delta = KeyDelta(key);
  if (delta == 0) return false;
  const std::vector<Row> rows = VisibleRows();
  if (Move(rows, delta)) {
    show_current_ = true;
  } else {
    // Nowhere to move the highlight: scroll, to show what lies beyond it.
    show_current_ = false;
    offset_ = std::clamp(offset_ + delta, 0, static_cast<int>(rows.size()));
  }
  return true;
}

void TreeView::Draw(Canvas& canvas) {
  DrawFrame(canvas);
  out_of_view_ = {};
  DrawRows(canvas);
  DrawScrollMarks(canvas);
}

void TreeView::DrawRows(Canvas& canvas) {
  const Rect inner = InnerRect();
  if (inner.Empty() || !root_) return;
  const std::vector<Row> rows = VisibleRows();
  const int count = static_cast<int>(rows.size());
  if (show_current_) {
    for (int i = 0; i < count; ++i) {
      if (rows[i].node != current_) continue;
      offset_ = std::clamp(offset_, i - inner.h + 1, i);
    }
  }
  offset_ = std::clamp(offset_, 0, std::max(count - inner.h, 0));
  out_of_view_ = {offset_ > 0, offset_ + inner.h < count};

  ClipScope clip(canvas, inner);
  const Style lines_style = StyleFor(Role::kGraphics);
  const uint8_t base = StyleFor(Role::kBackground).bg;
  for (int i = offset_; i < count && i - offset_ < inner.h; ++i) {
    const int y = inner.y + i - offset_;
    const TreeNode& node = *rows[i].node;
    const int used = canvas.Put(inner.x, y, rows[i].lines, lines_style, inner.w);
    const Style style = rows[i].node == current_ ? Style{base, node.Color(), kAttrNone}
                                                 : Style{node.Color(), base, kAttrNone};
    canvas.Put(inner.x + used, y, node.Text(), style, inner.w - used);
  }
}

}  // namespace tui
