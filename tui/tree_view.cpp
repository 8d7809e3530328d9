#include "tui/tree_view.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <string_view>

namespace tui {

namespace {

constexpr char kBranch[] = "├──";
constexpr char kLastBranch[] = "└──";
constexpr char kThrough[] = "│  ";
constexpr char kPast[] = "   ";
// A move far enough to reach either end of any tree.
constexpr int kFar = 1 << 30;

// Changes to the nodes of every tree, counted, so that a view finds in one comparison whether
// its rows may be out of date. Trees are filled on worker threads before they are shown.
std::atomic<uint64_t> tree_changes{0};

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

// The lines in front of the children of the node whose row begins with `lines`: below the
// root none; below any other node, its own lines with its branch turned into the line that
// goes on past it to its later siblings, or into blanks when it is the last.
std::string ChildIndent(std::string_view lines) {
  if (lines.empty()) return "";
  constexpr size_t kBranchSize = sizeof kBranch - 1;
  static_assert(sizeof kLastBranch == sizeof kBranch);
  std::string indent(lines.substr(0, lines.size() - kBranchSize));
  indent += lines.ends_with(kLastBranch) ? kPast : kThrough;
  return indent;
}

}  // namespace

void TreeNode::SetSelectable(bool selectable) {
  if (selectable_ == selectable) return;
  selectable_ = selectable;
  Changed();
}

void TreeNode::SetExpanded(bool expanded) {
  if (expanded_ == expanded) return;
  expanded_ = expanded;
  Changed();
}

void TreeNode::AddChild(std::shared_ptr<TreeNode> child) {
  children_.push_back(std::move(child));
  Changed();
}

void TreeNode::Changed() {
  ++revision_;
  tree_changes.fetch_add(1, std::memory_order_relaxed);
}

void TreeView::SetRoot(std::shared_ptr<TreeNode> root) {
  root_ = std::move(root);
  current_ = root_;
  offset_ = 0;
  show_current_ = true;
  Rebuild();
}

void TreeView::SetCurrentNode(std::shared_ptr<TreeNode> node) {
  current_ = std::move(node);
  show_current_ = true;
  Sync();
  const auto found = std::find_if(rows_.begin(), rows_.end(),
                                  [&](const Row& row) { return row.node == current_; });
  current_row_ = found == rows_.end() ? -1 : static_cast<int>(found - rows_.begin());
}

std::vector<std::shared_ptr<TreeNode>> TreeView::GetPath(
    const std::shared_ptr<TreeNode>& node) const {
  std::vector<std::shared_ptr<TreeNode>> path;
  if (root_ && node) FindPath(root_, node, path);
  return path;
}

void TreeView::AppendChildRows(const TreeNode& parent, int depth, std::string indent,
                               std::vector<Row>& rows) {
  if (!parent.Expanded()) return;
  // Depth first; each entry of the stack is a node whose children come next, with the lines
  // that stand in front of them.
  struct Pending {
    const TreeNode* parent;
    size_t next;
    int depth;
    std::string indent;
  };
  std::vector<Pending> stack;
  stack.push_back({&parent, 0, depth + 1, std::move(indent)});
  while (!stack.empty()) {
    Pending& top = stack.back();
    const auto& children = top.parent->Children();
    if (top.next >= children.size()) {
      stack.pop_back();
      continue;
    }
    const std::shared_ptr<TreeNode>& child = children[top.next++];
    const bool last = top.next == children.size();
    rows.push_back(
        {child, top.indent + (last ? kLastBranch : kBranch), top.depth, child->Revision()});
    if (child->Expanded() && child->HasChildren()) {
      std::string child_indent = top.indent + (last ? kPast : kThrough);
      stack.push_back({child.get(), 0, top.depth + 1, std::move(child_indent)});
    }
  }
}

void TreeView::Rebuild() {
  synced_ = tree_changes.load(std::memory_order_relaxed);
  rows_.clear();
  selectable_rows_.clear();
  current_row_ = -1;
  if (!root_) return;
  rows_.push_back({root_, "", 0, root_->Revision()});
  AppendChildRows(*root_, 0, "", rows_);
  for (int i = 0; i < static_cast<int>(rows_.size()); ++i) {
    if (rows_[i].node->Selectable()) selectable_rows_.push_back(i);
    if (rows_[i].node == current_) current_row_ = i;
  }
}

void TreeView::Sync() {
  const uint64_t changes = tree_changes.load(std::memory_order_relaxed);
  if (changes == synced_) return;
  synced_ = changes;
  // Rows made anew take in every change below them, so the scan passes over them unchanged.
  for (int i = 0; i < static_cast<int>(rows_.size()); ++i) {
    if (rows_[i].revision != rows_[i].node->Revision()) Refresh(i);
  }
}

void TreeView::Refresh(int row) {
  Row& changed = rows_[row];
  changed.revision = changed.node->Revision();
  UpdateSelectable(row);
  int end = row + 1;
  while (end < static_cast<int>(rows_.size()) && rows_[end].depth > changed.depth) ++end;
  std::vector<Row> below;
  AppendChildRows(*changed.node, changed.depth, ChildIndent(changed.lines), below);
  Splice(row + 1, end, std::move(below));
}

void TreeView::Splice(int begin, int end, std::vector<Row> rows) {
  const int added = static_cast<int>(rows.size());
  const int delta = added - (end - begin);

  const auto first = std::lower_bound(selectable_rows_.begin(), selectable_rows_.end(), begin);
  const auto past = std::lower_bound(first, selectable_rows_.end(), end);
  for (auto it = past; it != selectable_rows_.end(); ++it) *it += delta;
  std::vector<int> selectable;
  for (int i = 0; i < added; ++i) {
    if (rows[i].node->Selectable()) selectable.push_back(begin + i);
  }
  selectable_rows_.insert(selectable_rows_.erase(first, past), selectable.begin(),
                          selectable.end());

  if (current_row_ >= end) {
    current_row_ += delta;
  } else if (current_row_ >= begin || current_row_ < 0) {
    // The highlighted node was among the rows replaced, or hidden: it may show among the new.
    current_row_ = -1;
    for (int i = 0; i < added; ++i) {
      if (rows[i].node == current_) current_row_ = begin + i;
    }
  }

  // Only the rows past the changed ones move, and only once.
  const int kept = std::min(added, end - begin);
  std::move(rows.begin(), rows.begin() + kept, rows_.begin() + begin);
  if (delta < 0) {
    rows_.erase(rows_.begin() + begin + kept, rows_.begin() + end);
  } else {
    rows_.insert(rows_.begin() + end, std::make_move_iterator(rows.begin() + kept),
                 std::make_move_iterator(rows.end()));
  }
}

void TreeView::UpdateSelectable(int row) {
  const auto at = std::lower_bound(selectable_rows_.begin(), selectable_rows_.end(), row);
  const bool listed = at != selectable_rows_.end() && *at == row;
  if (rows_[row].node->Selectable() && !listed) {
    selectable_rows_.insert(at, row);
  } else if (!rows_[row].node->Selectable() && listed) {
    selectable_rows_.erase(at);
  }
}

int TreeView::NextSelectable(int from) const {
  const auto at = std::lower_bound(selectable_rows_.begin(), selectable_rows_.end(), from);
  return at == selectable_rows_.end() ? -1 : *at;
}

int TreeView::PreviousSelectable(int from) const {
  const auto at = std::upper_bound(selectable_rows_.begin(), selectable_rows_.end(), from);
  return at == selectable_rows_.begin() ? -1 : *(at - 1);
}

bool TreeView::MoveTo(int row) {
  if (row < 0) return false;
  const bool moved = rows_[row].node != current_;
  current_ = rows_[row].node;
  current_row_ = row;
  return moved;
}

bool TreeView::Move(int delta) {
  const int count = static_cast<int>(rows_.size());
  // A highlight that is hidden or not selectable goes to the first node that can take it.
  if (current_row_ < 0 || !current_->Selectable()) return MoveTo(NextSelectable(0));
  const int target = std::clamp(current_row_ + delta, 0, count - 1);
  // A jump that lands past the last selectable node stops at the nearest one before it.
  if (delta > 0) return MoveTo(NextSelectable(target)) || MoveTo(PreviousSelectable(target));
  return MoveTo(PreviousSelectable(target)) || MoveTo(NextSelectable(target));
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

SearchResult TreeView::Find(const TextPattern& pattern, bool forward) {
  if (!root_ || pattern.Empty()) return SearchResult::kNotFound;
  Sync();
  const auto holds = [&](int row) { return pattern.In(rows_[row].node->Text()); };
  // The selectable rows after the highlight's (before it), then those from the other end.
  const auto here =
      std::lower_bound(selectable_rows_.begin(), selectable_rows_.end(), std::max(current_row_, 0));
  const bool on_one = here != selectable_rows_.end() && *here == current_row_;
  const auto after = on_one ? here + 1 : here;
  int found = -1;
  SearchResult result = SearchResult::kFound;
  if (forward) {
    auto at = std::find_if(after, selectable_rows_.end(), holds);
    if (at == selectable_rows_.end()) {
      result = SearchResult::kWrapped;
      at = std::find_if(selectable_rows_.begin(), after, holds);
      if (at == after) return SearchResult::kNotFound;
    }
    found = *at;
  } else {
    const auto before = std::make_reverse_iterator(here);
    auto at = std::find_if(before, selectable_rows_.rend(), holds);
    if (at == selectable_rows_.rend()) {
      result = SearchResult::kWrapped;
      at = std::find_if(selectable_rows_.rbegin(), before, holds);
      if (at == before) return SearchResult::kNotFound;
    }
    found = *at;
  }
  MoveTo(found);
  show_current_ = true;
  return result;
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
  Sync();
  if (Move(delta)) {
    show_current_ = true;
  } else {
    // Nowhere to move the highlight: scroll, to show what lies beyond it.
    show_current_ = false;
    offset_ = std::clamp(offset_ + delta, 0, static_cast<int>(rows_.size()));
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
  Sync();
  const std::vector<Row>& rows = rows_;
  const int count = static_cast<int>(rows.size());
  if (show_current_ && current_row_ >= 0) {
    offset_ = std::clamp(offset_, current_row_ - inner.h + 1, current_row_);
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
