/*
 * Lays widgets out on evenly split rows and columns and routes focus and keys among them. Draw
 * recomputes every item's rectangle through SplitEvenly, paints the items, then gathers how much
 * of them is out of view for ContentOutOfView. Focus is asked of the items themselves, so
 * HandleKey finds its target by searching for the item that has it.
 */
#include "tui/grid.h"

#include <algorithm>

namespace tui {

std::vector<int> SplitEvenly(int size, int count) {
  std::vector<int> starts{0};
  int remaining = std::max(size, 0);
  // Each part takes its share of what is left, so the remainder drifts to the end: 22 in 10 gives
  // eight parts of 2, then 6 / 2 = 3 and 3. A count of zero or less leaves just the start 0.
  for (int parts = count; parts > 0; --parts) {
    const int part = remaining / parts;
    starts.push_back(starts.back() + part);
    remaining -= part;
  }
  return starts;
}

void Grid::AddItem(std::shared_ptr<Widget> widget, int row, int column, int row_span,
                   int column_span, bool takes_focus) {
  items_.push_back({std::move(widget), std::max(row, 0), std::max(column, 0), std::max(row_span, 1),
                    std::max(column_span, 1), takes_focus});
}

void Grid::Draw(Canvas& canvas) {
  DrawFrame(canvas);
  DrawItems(canvas);
  // Collected after DrawItems, which sets the rectangles. Items without any cell are passed over,
  // as they were not drawn.
  out_of_view_ = {};
  for (const Item& item : items_) {
    if (!item.widget->GetRect().Empty()) out_of_view_ |= item.widget->RowsOutOfView();
  }
  DrawScrollMarks(canvas);
}

void Grid::DrawItems(Canvas& canvas) {
  const Rect inner = InnerRect();
  int rows = rows_;
  int columns = columns_;
  // The split must reach the end of every span, because row + row_span and column + column_span
  // are used as indexes into the starts below.
  for (const Item& item : items_) {
    rows = std::max(rows, item.row + item.row_span);
    columns = std::max(columns, item.column + item.column_span);
  }
  const std::vector<int> ys = SplitEvenly(inner.h, rows);
  const std::vector<int> xs = SplitEvenly(inner.w, columns);
  ClipScope clip(canvas, inner);
  Widget* focused = nullptr;
  for (const Item& item : items_) {
    const Rect rect{inner.x + xs[item.column], inner.y + ys[item.row],
                    xs[item.column + item.column_span] - xs[item.column],
                    ys[item.row + item.row_span] - ys[item.row]};
    item.widget->SetRect(rect);
    if (item.widget->HasFocus()) {
      focused = item.widget.get();
    } else if (!rect.Empty()) {
      item.widget->Draw(canvas);
    }
  }
  // The focused item last, so that what it opens lies over its neighbours.
  if (focused && !focused->GetRect().Empty()) focused->Draw(canvas);
}

bool Grid::HandleKey(const Key& key, const FocusFn& focus) {
  for (const Item& item : items_) {
    if (item.widget->HasFocus()) return item.widget->HandleKey(key, focus);
  }
  return false;
}

void Grid::Focus(const FocusFn& delegate) {
  for (const Item& item : items_) {
    if (item.takes_focus) {
      delegate(item.widget.get());
      return;
    }
  }
  // With no focus-taking item the grid takes the focus itself, which is why HasFocus looks at its
  // own flag as well.
  Widget::Focus(delegate);
}

bool Grid::HasFocus() const {
  if (focused_) return true;
  return std::any_of(items_.begin(), items_.end(),
                     [](const Item& item) { return item.widget->HasFocus(); });
}

}  // namespace tui
