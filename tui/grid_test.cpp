/*
 * Checks the even split, the placement of items and the way focus and keys travel through a grid.
 * The tests share a two-item grid whose probes record their rectangles and keys. The focus test
 * brings its own small focus manager, because a grid only names the child that should get the
 * focus and leaves moving it to the caller.
 */
#include "tui/grid.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tui/theme.h"

namespace tui {
namespace {

// A leaf that keeps the keys it gets.
class Probe : public Widget {
 public:
  void Draw(Canvas& canvas) override { canvas.Fill(rect_, StyleFor(Role::kField)); }
  bool HandleKey(const Key& key, const FocusFn&) override {
    keys.push_back(key);
    return true;
  }
  std::vector<Key> keys;
};

TEST(GridTest, SplitsEvenlyWithTheLargerPartsLast) {
  struct Case {
    int size, count;
    std::vector<int> starts;
  };
  // For 2 in 3 the shares are 2 / 3 = 0, 2 / 2 = 1 and 1 / 1 = 1, so the empty part comes first. A
  // negative size counts as zero, and a count of zero gives the single start 0.
  const Case cases[] = {
      {22, 10, {0, 2, 4, 6, 8, 10, 12, 14, 16, 19, 22}},
      {20, 10, {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20}},
      {78, 1, {0, 78}},
      {2, 3, {0, 0, 1, 2}},
      {0, 2, {0, 0, 0}},
      {-4, 2, {0, 0, 0}},
      {5, 0, {0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SplitEvenly(c.size, c.count), c.starts) << c.size << "/" << c.count;
  }
}

// The backup browser's grid: one column, ten rows, the tree's frame in rows 0 to 8 and the
// button form in row 9.
struct BrowserGrid {
  BrowserGrid() {
    grid->SetBorder(true);
    grid->SetTitle("Restore Backup");
    grid->SetRows(10);
    grid->SetColumns(1);
    // The buttons are added before the tree, so a grid that gave the focus to its first item would
    // fail the focus test.
    grid->AddItem(buttons, 9, 0, 1, 1, false);
    grid->AddItem(tree, 0, 0, 9, 1, true);
  }
  std::shared_ptr<Grid> grid = std::make_shared<Grid>();
  std::shared_ptr<Probe> tree = std::make_shared<Probe>();
  std::shared_ptr<Probe> buttons = std::make_shared<Probe>();
};

TEST(GridTest, PlacesItemsOnEqualRows) {
  Canvas canvas(80, 24);
  BrowserGrid g;
  g.grid->SetRect(canvas.Bounds());
  g.grid->Draw(canvas);
  // The border leaves 22 rows for 10 parts: row 9 starts at 19 and ends at 22. The tree therefore
  // gets 19 rows from y 1, the buttons 3 rows from y 20.
  EXPECT_EQ(g.tree->GetRect(), (Rect{1, 1, 78, 19}));
  EXPECT_EQ(g.buttons->GetRect(), (Rect{1, 20, 78, 3}));
  // The length counts bytes: two line characters of 3 bytes each and 14 letters and blanks make
  // 20.
  EXPECT_EQ(canvas.Row(0).substr(0, 20), "┌Restore Backup─");
}

TEST(GridTest, FocusGoesToTheFocusTakingItemAndKeysToTheFocusedOne) {
  BrowserGrid g;
  // Moves the focus as the application does.
  Widget* focused = nullptr;
  FocusFn focus = [&](Widget* widget) {
    if (focused) focused->Blur();
    focused = nullptr;
    bool delegated = false;
    // A container calls back with its child, and the nested call records the child as focused. The
    // flag then keeps the outer call from overwriting it with the container.
    widget->Focus([&](Widget* child) {
      delegated = true;
      focus(child);
    });
    if (!delegated) focused = widget;
  };
  focus(g.grid.get());
  EXPECT_EQ(focused, g.tree.get());
  EXPECT_TRUE(g.grid->HasFocus());
  EXPECT_TRUE(g.grid->HandleKey(Key::Rune(U'x'), focus));
  EXPECT_EQ(g.tree->keys.size(), 1u);
  focus(g.buttons.get());
  EXPECT_TRUE(g.grid->HandleKey(Key::Rune(U'y'), focus));
  EXPECT_EQ(g.tree->keys.size(), 1u);
  EXPECT_EQ(g.buttons->keys, std::vector<Key>{Key::Rune(U'y')});
  g.buttons->Blur();
  EXPECT_FALSE(g.grid->HasFocus());
  EXPECT_FALSE(g.grid->HandleKey(Key::Rune(U'z'), focus));
}

TEST(GridTest, DrawsWhatFitsAtAnySize) {
  const std::pair<int, int> sizes[] = {{0, 0}, {1, 1}, {2, 2}, {3, 5}, {80, 3}, {4, 24}};
  for (const auto& [width, height] : sizes) {
    Canvas canvas(width, height);
    BrowserGrid g;
    g.grid->SetRect(canvas.Bounds());
    g.grid->Draw(canvas);
    const Rect inner = g.grid->InnerRect();
    for (const Rect& rect : {g.tree->GetRect(), g.buttons->GetRect()}) {
      EXPECT_GE(rect.w, 0);
      EXPECT_GE(rect.h, 0);
      if (!rect.Empty()) {
        EXPECT_EQ(rect.Intersect(inner), rect) << width << "x" << height;
      }
    }
    // The two items cover all ten rows, so their heights add up to the inner height even when some
    // rows are empty.
    EXPECT_EQ(g.tree->GetRect().h + g.buttons->GetRect().h, inner.h);
  }
}

}  // namespace
}  // namespace tui
