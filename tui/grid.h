#ifndef TUI_GRID_H_
#define TUI_GRID_H_

#include <memory>
#include <vector>

#include "tui/box.h"

namespace tui {

// Widgets placed on rows and columns that share the inner area evenly (rows further down and
// columns further right take the rows and columns left over). The focus goes to the item added
// as the focus-taking one; keys go to whichever item holds the focus.
class Grid : public Box {
 public:
  // The number of rows and of columns; the grid has at least as many as its items reach.
  void SetRows(int rows) { rows_ = rows; }
  void SetColumns(int columns) { columns_ = columns; }
  void AddItem(std::shared_ptr<Widget> widget, int row, int column, int row_span, int column_span,
               bool takes_focus);

  void Draw(Canvas& canvas) override;
  bool HandleKey(const Key& key, const FocusFn& focus) override;
  void Focus(const FocusFn& delegate) override;
  bool HasFocus() const override;
  OutOfView ContentOutOfView() const override { return out_of_view_; }

 private:
  struct Item {
    std::shared_ptr<Widget> widget;
    int row, column, row_span, column_span;
    bool takes_focus;
  };

  void DrawItems(Canvas& canvas);

  std::vector<Item> items_;
  int rows_ = 0;
  int columns_ = 0;
  OutOfView out_of_view_;  // of the items, at the last drawing
};

// Splits `size` cells into `count` parts as evenly as it goes, the larger parts last; returns
// where each part starts, relative to 0, with `size` at the end.
std::vector<int> SplitEvenly(int size, int count);

}  // namespace tui

#endif  // TUI_GRID_H_
