/*
 * Tests LineList on a 20x4 canvas by pressing keys and reading back the drawn rows, the styles and
 * the activated indexes. Fixture ties list, canvas and recorded activations together. Its Rows
 * draws before it reads, and that drawing also updates the list's scrolling and page size, so the
 * order of Press and Rows matters.
 */
#include "tui/line_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tui/canvas.h"
#include "tui/theme.h"

namespace tui {
namespace {

const FocusFn kNoFocus = [](Widget*) {};

// A list of `count` entries ("run 0", "run 1", ...; every third an alert) in a field of 20x4.
struct Fixture {
  explicit Fixture(int count) : canvas(20, 4) {
    std::vector<LineList::Entry> entries;
    // Entries 2, 5, 8 and so on are alerts.
    for (int i = 0; i < count; ++i) entries.push_back({"run " + std::to_string(i), i % 3 == 2});
    list.SetEntries(entries);
    list.SetFieldHeight(4);
    // The callback holds `this`, so a copied Fixture would record into the original.
    list.SetActivated([this](int index) { activated.push_back(index); });
    list.SetRect({0, 0, 20, 4});
  }
  std::vector<std::string> Rows() {
    list.Draw(canvas);
    std::vector<std::string> rows;
    for (int y = 0; y < 4; ++y) {
      const std::string row = canvas.Row(y);
      // In a blank row find_last_not_of returns npos, and npos + 1 wraps to 0, which gives an
      // empty string.
      rows.push_back(row.substr(0, row.find_last_not_of(' ') + 1));
    }
    return rows;
  }
  // Before the first Rows a page key moves by one entry only, as the list has not yet learnt its
  // height.
  void Press(const Key& key) { EXPECT_TRUE(list.HandleKey(key, kNoFocus)) << KeyName(key); }

  LineList list;
  Canvas canvas;
  std::vector<int> activated;
};

TEST(LineListTest, KeysMoveTheCurrentEntryAndTheRowsFollowIt) {
  Fixture f(10);
  EXPECT_EQ(f.Rows(), (std::vector<std::string>{"run 0", "run 1", "run 2", "run 3"}));
  EXPECT_EQ(f.list.RowsOutOfView(), (OutOfView{false, true}));
  struct Step {
    Key key;
    int current;
    std::string top;  // the first row shown
  };
  // The steps build on each other. From entry 2, Page Down goes to 2 + 4 = 6 with row 3 on top;
  // Ctrl-F would reach 10 and stops at 9. Page Up from 8 gives 4, above the top row 6, so the view
  // moves up to 4.
  const Step steps[] = {
      {Key::Named(KeyCode::kUp), 0, "run 0"},
      {Key::Named(KeyCode::kDown), 1, "run 0"},
      {Key::Rune('j'), 2, "run 0"},
      {Key::Named(KeyCode::kPageDown), 6, "run 3"},
      {Key::Ctrl('f'), 9, "run 6"},
      {Key::Named(KeyCode::kDown), 9, "run 6"},
      {Key::Rune('k'), 8, "run 6"},
      {Key::Named(KeyCode::kPageUp), 4, "run 4"},
      {Key::Ctrl('b'), 0, "run 0"},
      {Key::Named(KeyCode::kEnd), 9, "run 6"},
      {Key::Named(KeyCode::kHome), 0, "run 0"},
      {Key::Rune('G'), 9, "run 6"},
      {Key::Rune('g'), 0, "run 0"},
  };
  for (const Step& step : steps) {
    f.Press(step.key);
    EXPECT_EQ(f.list.Current(), step.current) << KeyName(step.key);
    EXPECT_EQ(f.Rows()[0], step.top) << KeyName(step.key);
  }
  f.Press(Key::Named(KeyCode::kEnd));
  f.Press(Key::Named(KeyCode::kEnter));
  EXPECT_EQ(f.activated, std::vector<int>{9});
  // Draws again, because RowsOutOfView changes only in Draw.
  f.Rows();
  EXPECT_EQ(f.list.RowsOutOfView(), (OutOfView{true, false}));
  // Keys it does not take go to the form.
  EXPECT_FALSE(f.list.HandleKey(Key::Named(KeyCode::kTab), kNoFocus));
  EXPECT_FALSE(f.list.HandleKey(Key::Rune('x'), kNoFocus));
}

TEST(LineListTest, TheCurrentEntryIsReversedOverTheRowAndAlertsShowAsSuch) {
  Fixture f(4);
  f.Press(Key::Named(KeyCode::kDown));
  f.Rows();
  EXPECT_EQ(f.canvas.At(0, 1).style, StyleFor(Role::kMenuHighlight));
  // Column 19 lies far beyond the text "run 1", so this checks the highlight over the full width.
  EXPECT_EQ(f.canvas.At(19, 1).style, StyleFor(Role::kMenuHighlight));
  EXPECT_EQ(f.canvas.At(0, 0).style, StyleFor(Role::kText));
  EXPECT_EQ(f.canvas.At(0, 2).style, StyleFor(Role::kStatusAlert));
  // Long lines are cut at the edge.
  f.list.SetEntries({{std::string(30, 'x'), false}});
  // Thirty characters in 20 columns leave 19 and the "…".
  EXPECT_EQ(f.Rows()[0], std::string(19, 'x') + "…");
}

TEST(LineListTest, AnEmptyListShowsItsTextAndTakesNoKeys) {
  Fixture f(0);
  f.list.SetEmptyText("No runs kept yet");
  EXPECT_EQ(f.Rows(), (std::vector<std::string>{"No runs kept yet", "", "", ""}));
  // Even Enter is refused, so the callback never gets an index into an empty list.
  EXPECT_FALSE(f.list.HandleKey(Key::Named(KeyCode::kEnter), kNoFocus));
  EXPECT_TRUE(f.activated.empty());
  // Fewer entries than before keep the current one among them.
  Fixture g(5);
  g.Press(Key::Named(KeyCode::kEnd));
  g.list.SetEntries({{"only", false}});
  // The current entry was 4 and is brought back to the only one left.
  EXPECT_EQ(g.list.Current(), 0);
}

}  // namespace
}  // namespace tui
