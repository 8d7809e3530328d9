/*
 * Drives a small Canvas through Put, Fill, PutChar and ClipScope, then reads the result back with
 * Row, At and ToString. Put's return value is checked beside the cells because it can count
 * columns that were never drawn. Expected rows are padded with spaces to the canvas's full width.
 */
#include "tui/canvas.h"

#include <gtest/gtest.h>

#include "text/sanitize.h"

namespace tui {
namespace {

TEST(CanvasTest, PutDrawsTextClippedToWidthAndEdge) {
  struct Case {
    std::string name;
    int x;
    std::string text;
    int max_width;
    std::string row;
    int used;
  };
  const Case cases[] = {
      {"plain", 1, "abc", 10, " abc      ", 3},
      {"cut by max width", 0, "abcdef", 4, "abcd      ", 4},
      {"cut by the edge, columns counted past it", 8, "abcdef", 10, "        ab", 6},
      {"wide character whole", 0, "日本", 10, "日本      ", 4},
      {"wide character that does not fit is left out", 0, "a日", 2, "a         ", 1},
      {"controls skipped", 0, "a\x1b[2Jb\x07\x7f", 10, "a[2Jb     ", 5},
      {"invalid utf-8 shows replacement", 0,
       "a\xff"
       "b",
       10,
       "a\xEF\xBF\xBD"
       "b       ",
       3},
      {"combining mark joins its base", 0, "e\xCC\x81x", 10, "e\xCC\x81x        ", 2},
      {"format characters skipped", 0, "a\u202Eb\u200Bc\u2067\uFEFF", 10, "abc       ", 3},
      {"format character after a base joins nothing", 0, "e\u200D\u2028", 10, "e         ", 1},
  };
  for (const Case& c : cases) {
    Canvas canvas(10, 1);
    // The count includes columns past the canvas's edge but not those past max_width: "abcdef" at
    // x 8 draws only "ab" yet gives 6, while a max_width of 4 gives 4.
    EXPECT_EQ(canvas.Put(c.x, 0, c.text, Style{}, c.max_width), c.used) << c.name;
    EXPECT_EQ(canvas.Row(0), c.row) << c.name;
  }
}

TEST(CanvasTest, OverwritingHalfOfAWideCharacterBlanksTheOtherHalf) {
  Canvas canvas(4, 1);
  canvas.Put(0, 0, "日", Style{});
  // Column 1 holds the second half of the character put at column 0, so column 0 must turn blank.
  canvas.Put(1, 0, "x", Style{});
  EXPECT_EQ(canvas.Row(0), " x  ");
  canvas.Put(2, 0, "本", Style{});
  // This time the first half is replaced, and column 3 is the one blanked.
  canvas.Put(2, 0, "y", Style{});
  EXPECT_EQ(canvas.Row(0), " xy ");
}

TEST(CanvasTest, ClipScopeLimitsDrawingAndRestores) {
  Canvas canvas(6, 2);
  {
    ClipScope clip(canvas, Rect{1, 0, 3, 1});
    canvas.Put(0, 0, "abcdef", Style{});
    canvas.Fill(Rect{0, 0, 6, 2}, Style{1, 2, 0});
    canvas.Put(0, 0, "abcdef", Style{});
  }
  EXPECT_EQ(canvas.Row(0), " bcd  ");
  EXPECT_EQ(canvas.At(0, 0).style, Style{});
  // The last Put ran after the Fill, so nothing of the fill's 1 and 2 is left here.
  EXPECT_EQ(canvas.At(1, 0).style, (Style{15, 0, 0}));
  EXPECT_EQ(canvas.At(1, 1).style, Style{});
  canvas.Put(0, 1, "abcdef", Style{});
  EXPECT_EQ(canvas.Row(1), "abcdef");
}

TEST(CanvasTest, ZeroSizedCanvasTakesEverything) {
  Canvas canvas(0, 0);
  // No cell exists, but the text still counts its three columns.
  EXPECT_EQ(canvas.Put(0, 0, "abc", Style{}), 3);
  canvas.Fill(Rect{-5, -5, 20, 20}, Style{});
  canvas.PutChar(-1, -1, U'x', 1, Style{});
  EXPECT_EQ(canvas.ToString(), "");
}

// A sanitised line thousands of columns wide is clipped at the canvas's edge.
TEST(CanvasTest, LongSanitisedLineIsClipped) {
  const std::string wide_word = std::string(5000, 'x') + "日\t|";
  Canvas canvas(80, 1);
  canvas.Put(0, 0, text::SanitizeLine(wide_word), Style{});
  EXPECT_EQ(canvas.Row(0), std::string(80, 'x'));
}

}  // namespace
}  // namespace tui
