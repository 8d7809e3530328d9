#include "tui/box.h"

#include <gtest/gtest.h>

namespace tui {
namespace {

class FocusableBox : public Box {};

TEST(BoxTest, TitleAlignmentAndCut) {
  struct Case {
    std::string name;
    std::string title;
    Align align;
    std::string top;
  };
  const Case cases[] = {
      {"left", "Title", Align::kLeft, "┌Title─────┐"},
      {"centred", "Title", Align::kCenter, "┌──Title───┐"},
      {"exactly fits", "0123456789", Align::kLeft, "┌0123456789┐"},
      {"cut with ellipsis", "0123456789A", Align::kLeft, "┌012345678…┐"},
      {"cut when centred", "0123456789AB", Align::kCenter, "┌012345678…┐"},
      {"wide characters cut", "日本語日本語", Align::kLeft, "┌日本語日─…┐"},
  };
  for (const Case& c : cases) {
    Canvas canvas(12, 3);
    Box box;
    box.SetRect(canvas.Bounds());
    box.SetBorder(true);
    box.SetTitle(c.title);
    box.SetTitleAlign(c.align);
    box.Draw(canvas);
    EXPECT_EQ(canvas.Row(0), c.top) << c.name;
  }
}

TEST(BoxTest, BorderIsDoubleWhileFocused) {
  Canvas canvas(4, 3);
  FocusableBox box;
  box.SetRect(canvas.Bounds());
  box.SetBorder(true);
  box.Draw(canvas);
  EXPECT_EQ(canvas.ToString(), "┌──┐\n│  │\n└──┘\n");
  box.Focus([](Widget*) {});
  box.Draw(canvas);
  EXPECT_EQ(canvas.ToString(), "╔══╗\n║  ║\n╚══╝\n");
  EXPECT_EQ(canvas.At(0, 0).style, StyleFor(Role::kBorder));
  EXPECT_EQ(box.InnerRect(), (Rect{1, 1, 2, 1}));
}

TEST(BoxTest, TitleAndBorderColours) {
  Canvas canvas(10, 3);
  Box box;
  box.SetRect(canvas.Bounds());
  box.SetBorder(true);
  box.SetTitle("T");
  box.Draw(canvas);
  EXPECT_EQ(canvas.At(1, 0).style, StyleFor(Role::kTitle));
  EXPECT_EQ(canvas.At(5, 1).style, StyleFor(Role::kBackground));
  EXPECT_EQ(StyleFor(Role::kBorder), (Style{kWhite, kBlack, 0}));
}

TEST(BoxTest, TinySizesDrawWithoutBorder) {
  for (int w = 0; w < 3; ++w) {
    for (int h = 0; h < 3; ++h) {
      Canvas canvas(w, h);
      Box box;
      box.SetRect(canvas.Bounds());
      box.SetBorder(true);
      box.SetTitle("Title");
      box.Draw(canvas);
      EXPECT_TRUE(box.InnerRect().Empty() || (w > 2 && h > 2));
    }
  }
}

}  // namespace
}  // namespace tui
