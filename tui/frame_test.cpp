/*
 * Checks the frame's layout by drawing into a canvas and comparing both its rows and the rectangle
 * that the inner widget received. A probe widget fills its rectangle with a visible mark and
 * records keys, so placement and key routing can be read from it afterwards. Each test sets the
 * frame's rectangle before drawing, since the layout is computed only in Draw.
 */
#include "tui/frame.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tui/theme.h"

namespace tui {
namespace {

// A leaf that fills its rectangle with "#" and keeps the keys it gets.
class Probe : public Widget {
 public:
  void Draw(Canvas& canvas) override {
    for (int y = rect_.y; y < rect_.Bottom(); ++y) {
      for (int x = rect_.x; x < rect_.Right(); ++x) canvas.Put(x, y, "#", Style{});
    }
  }
  bool HandleKey(const Key& key, const FocusFn&) override {
    keys.push_back(key);
    return true;
  }
  std::vector<Key> keys;
};

// The backup browser's frame: two blank rows, the header, two blank rows, the widget, which
// ends two rows above the bottom edge; four blank columns on either side.
std::shared_ptr<Frame> BrowserFrame(std::shared_ptr<Widget> inner) {
  auto frame = std::make_shared<Frame>(std::move(inner));
  frame->SetBorders(2, 2, 2, 0, 4, 4);
  frame->AddText("Select Item to restore", true, Align::kCenter, kWhite);
  return frame;
}

TEST(FrameTest, HeaderAndSpacing) {
  Canvas canvas(80, 24);
  auto probe = std::make_shared<Probe>();
  auto frame = BrowserFrame(probe);
  frame->SetRect({1, 1, 78, 19});
  frame->Draw(canvas);
  // The top is 1 + 2 blank + 1 header + 2 spacing = 6, and the height is 19 - 2 - 2 - 3 = 12. The
  // four columns on either side turn x 1 into 5 and width 78 into 70.
  EXPECT_EQ(probe->GetRect(), (Rect{5, 6, 70, 12}));
  const std::string blank(80, ' ');
  EXPECT_EQ(canvas.Row(1), blank);
  EXPECT_EQ(canvas.Row(2), blank);
  // The text is 22 columns wide, centred in the 70 columns from x 5: 5 + (70 - 22) / 2 = 29.
  EXPECT_EQ(canvas.Row(3), std::string(29, ' ') + "Select Item to restore" + std::string(29, ' '));
  EXPECT_EQ(canvas.At(29, 3).style, (Style{kWhite, CurrentTheme().base_background, 0}));
  EXPECT_EQ(canvas.Row(4), blank);
  EXPECT_EQ(canvas.Row(5), blank);
  EXPECT_EQ(canvas.Row(6), std::string(5, ' ') + std::string(70, '#') + std::string(5, ' '));
  EXPECT_EQ(canvas.Row(17), canvas.Row(6));
  EXPECT_EQ(canvas.Row(18), blank);
  EXPECT_EQ(canvas.Row(19), blank);
}

TEST(FrameTest, FooterLinesGoUpFromTheBottom) {
  Canvas canvas(20, 10);
  auto probe = std::make_shared<Probe>();
  Frame frame(probe);
  frame.SetBorders(0, 1, 0, 1, 0, 0);
  frame.AddText("one", false, Align::kLeft, kYellow);
  frame.AddText("two", false, Align::kLeft, kYellow);
  frame.SetRect(canvas.Bounds());
  frame.Draw(canvas);
  EXPECT_EQ(canvas.Row(8).substr(0, 3), "one");
  EXPECT_EQ(canvas.Row(7).substr(0, 3), "two");
  // Ten rows less the blank bottom row, two footer lines and one spacing row leave six. With no
  // header there is no inset at the top.
  EXPECT_EQ(probe->GetRect(), (Rect{0, 0, 20, 6}));
}

TEST(FrameTest, PassesFocusAndKeysToItsWidget) {
  auto probe = std::make_shared<Probe>();
  Frame frame(probe);
  // Without focus the frame refuses the key before it reaches the probe, which would have accepted
  // it.
  EXPECT_FALSE(frame.HandleKey(Key::Rune(U'a'), nullptr));
  EXPECT_TRUE(probe->keys.empty());
  frame.Focus([](Widget* widget) { widget->Focus(nullptr); });
  EXPECT_TRUE(probe->HasFocus());
  EXPECT_TRUE(frame.HasFocus());
  EXPECT_TRUE(frame.HandleKey(Key::Rune(U'a'), nullptr));
  EXPECT_EQ(probe->keys, std::vector<Key>{Key::Rune(U'a')});
  probe->Blur();
  EXPECT_FALSE(frame.HasFocus());
}

TEST(FrameTest, DrawsWhatFitsAtAnySize) {
  struct Case {
    int width, height;
    bool room;  // for at least one cell of the widget
  };
  // The borders take 8 columns and 4 rows, the header and its spacing 3 more rows, so 9x8 is the
  // smallest size that leaves a cell. At 80x5 one row is left inside the borders and the header
  // takes it.
  const Case cases[] = {{0, 0, false}, {1, 1, false},  {8, 24, false}, {9, 8, true},
                        {9, 7, false}, {80, 5, false}, {3, 24, false}};
  for (const Case& c : cases) {
    Canvas canvas(c.width, c.height);
    auto probe = std::make_shared<Probe>();
    auto frame = BrowserFrame(probe);
    frame->SetRect(canvas.Bounds());
    frame->Draw(canvas);
    const Rect inner = probe->GetRect();
    EXPECT_EQ(!inner.Empty(), c.room) << c.width << "x" << c.height;
    if (c.room) {
      EXPECT_EQ(inner, (Rect{4, 5, c.width - 8, c.height - 7}));
    }
  }
}

}  // namespace
}  // namespace tui
