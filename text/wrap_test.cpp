#include "text/wrap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/utf8.h"

namespace text {
namespace {

TEST(WrapTest, WrapsAtBlanksAndCutsLongWords) {
  struct Case {
    std::string text;
    int width;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"one two three", 7, {"one two", "three"}},
      {"one two three", 13, {"one two three"}},
      {"a\n\nb", 5, {"a", "", "b"}},
      {"abcdefghij", 4, {"abcd", "efgh", "ij"}},
      {"ab abcdefgh", 4, {"ab", "abcd", "efgh"}},
      {"日本語 日本", 4, {"日本", "語", "日本"}},
      {"", 5, {""}},
      {"x  y", 0, {"x", "y"}},
  };
  for (const Case& c : cases) EXPECT_EQ(WrapText(c.text, c.width), c.lines) << c.text;
}

// A paragraph on at most `rows` lines: the last one takes the rest as far as it goes, with "…"
// where it stops; paragraphs that fit, and the other paragraphs, are as WrapText makes them.
TEST(WrapTest, KeepsEachParagraphToItsRows) {
  struct Case {
    std::string text;
    int width;
    int rows;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"one two three", 7, 2, {"one two", "three"}},
      {"one two three four", 7, 2, {"one two", "three…"}},
      {"one two three four", 7, 1, {"one tw…"}},
      // A word cut across rows goes on in the last row where the cut left it.
      {"abcdefghij", 4, 2, {"abcd", "efg…"}},
      {"ab  cdefgh ij", 5, 2, {"ab", "cdef…"}},
      {"Not connected\na b c d e f", 3, 2, {"Not", "co…", "a b", "c…"}},
      {"日本語 日本", 4, 2, {"日本", "語…"}},
      // No fewer than one row.
      {"one two", 3, 0, {"on…"}},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> lines = WrapText(c.text, c.width, c.rows);
    EXPECT_EQ(lines, c.lines) << c.text;
    for (const std::string& line : lines) EXPECT_LE(TextWidth(line), c.width) << c.text;
  }
}

TEST(WrapTest, CutsAtEitherEnd) {
  struct Case {
    std::string text;
    int width;
    std::string end_cut;
    std::string start_cut;
  };
  const Case cases[] = {
      {"2026-12-01_0300 on lab-ftp", 26, "2026-12-01_0300 on lab-ftp",
       "2026-12-01_0300 on lab-ftp"},
      {"2026-12-01_0300 on lab-ftp", 12, "2026-12-01_…", "…on lab-ftp"},
      {"日本語", 4, "日…", "…語"},
      {"日本語", 5, "日本…", "…本語"},
      // A combining mark goes with the character it belongs to.
      {"ae\u0301bc", 3, "ae\u0301…", "…bc"},
      {"ae\u0301b", 2, "a…", "…b"},
      {"abc", 1, "…", "…"},
      {"abc", 0, "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CutEnd(c.text, c.width), c.end_cut) << c.text << " " << c.width;
    EXPECT_EQ(CutStart(c.text, c.width), c.start_cut) << c.text << " " << c.width;
  }
}

}  // namespace
}  // namespace text
