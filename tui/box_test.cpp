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

TEST(BoxTest, StatusStandsRightInTheTopBorderAndGivesWayToTheTitle) {
  struct Case {
    std::string name;
    int width;
    std::string title;
    Align align;
    std::string status;
    std::string top;
  };
  const Case cases[] = {
      {"beside the title", 24, "Title", Align::kLeft, "ended", "┌Title───────── ended ─┐"},
      {"no title", 12, "", Align::kLeft, "ended", "┌── ended ─┐"},
      {"centred title", 24, "Title", Align::kCenter, "ended", "┌────────Title─ ended ─┐"},
      {"exactly fits", 14, "Title", Align::kLeft, "abc", "┌Title─ abc ─┐"},
      {"cut", 14, "Title", Align::kLeft, "abcd", "┌Title─ ab… ─┐"},
      {"one cell left", 12, "Title", Align::kLeft, "abc", "┌Title─ … ─┐"},
      {"no room", 11, "Title", Align::kLeft, "abc", "┌Title────┐"},
      {"long title wins", 12, "0123456789AB", Align::kLeft, "abc", "┌012345678…┐"},
      {"wide characters", 16, "T", Align::kLeft, "日本語", "┌T──── 日本語 ─┐"},
      {"wide characters cut", 12, "T", Align::kLeft, "日本語", "┌T─ 日本… ─┐"},
      {"tiny box", 2, "", Align::kLeft, "abc", "┌┐"},
  };

  for (const Case& c : cases) {
    Canvas canvas(c.width, 3);
    Box box;
    box.SetRect(canvas.Bounds());
    box.SetBorder(true);
    box.SetTitle(c.title);
    box.SetTitleAlign(c.align);
    box.SetStatus(c.status);
    box.Draw(canvas);
    EXPECT_EQ(canvas.Row(0), c.top) << c.name;
  }
}

TEST(BoxTest, StatusTakesTheTitleColourAndCanBeCleared) {
  Canvas canvas(20, 3);
  Box box;
  box.SetRect(canvas.Bounds());
  box.SetBorder(true);
  box.SetStatus("on");
  box.Draw(canvas);
  EXPECT_EQ(canvas.Row(0), "┌───────────── on ─┐");
  EXPECT_EQ(canvas.At(15, 0).style, StyleFor(Role::kTitle));
  box.SetStatus("");
  box.Draw(canvas);
  EXPECT_EQ(canvas.Row(0), "┌──────────────────┐");
}

}  // namespace
}  // namespace tui
