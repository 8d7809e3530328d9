#include "tui/markup.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tui/theme.h"

namespace tui {
namespace {

constexpr Style kBase{kWhite, kBlack, kAttrNone};

// Draws a line onto a fresh canvas row and returns the canvas.
Canvas Drawn(std::string_view line, int offset = 0, int width = 40, bool markup = true) {
  Canvas canvas(40, 1);
  DrawMarkupLine(canvas, 0, 0, line, offset, width, kBase, markup);
  return canvas;
}

std::string Shown(std::string_view line, int offset = 0, int width = 40) {
  std::string row = Drawn(line, offset, width).Row(0);
  return row.substr(0, row.find_last_not_of(' ') + 1);
}

TEST(MarkupTest, EscapeClosesEveryTagLikeRun) {
  struct Case {
    std::string text;
    std::string escaped;
  };
  const Case cases[] = {
      {"[red]", "[red[]"},
      {"[red[]", "[red[[]"},
      {"[red[[[]", "[red[[[[]"},
      {"[red:blue:b]error", "[red:blue:b[]error"},
      {"x[a]y[b[[]z", "x[a[]y[b[[[]z"},
      {"[a[b]", "[a[b[]"},
      {"[[red]]", "[[red[]]"},
      {"[-]", "[-[]"},
      {"[#\"_,;:-. 09Az]", "[#\"_,;:-. 09Az[]"},
      {"[]", "[]"},
      {"[[]]", "[[]]"},
      {"[red", "[red"},
      {"red]", "red]"},
      {"[日本]", "[日本]"},
      {"[a\tb]", "[a\tb]"},
      {"[a]b]", "[a[]b]"},
      {"plain text", "plain text"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Escape(c.text), c.escaped) << c.text;
    EXPECT_EQ(MarkupPlainText(c.escaped), c.text) << c.text;
    std::string appended = "[a";
    EscapeInto(c.text, appended);
    EXPECT_EQ(appended, "[a" + c.escaped) << c.text;
  }
}

TEST(MarkupTest, EscapedColourTagShowsLiterallyInTheBaseStyle) {
  const Canvas canvas = Drawn(Escape("[red]error[-]"));
  EXPECT_EQ(canvas.Row(0).substr(0, 13), "[red]error[-]");
  for (int x = 0; x < 13; ++x) EXPECT_EQ(canvas.At(x, 0).style, kBase) << x;
}

TEST(MarkupTest, TagsAreHiddenAndSetTheStyle) {
  struct Case {
    std::string markup;
    std::string shown;
    Style style_of_b;  // the style of the "b" in the line
  };
  const Case cases[] = {
      {"a[red]b", "ab", {kRed, kBlack, kAttrNone}},
      {"a[RED]b", "ab", {kRed, kBlack, kAttrNone}},
      {"a[12]b", "ab", {kBlue, kBlack, kAttrNone}},
      {"a[red:navy]b", "ab", {kRed, kNavy, kAttrNone}},
      {"a[:navy]b", "ab", {kWhite, kNavy, kAttrNone}},
      {"a[::bu]b", "ab", {kWhite, kBlack, kAttrBold | kAttrUnderline}},
      {"a[red:navy:r]b", "ab", {kRed, kNavy, kAttrReverse}},
      {"[red:navy:b]a[-]b", "ab", kBase},
      {"[red:navy]a[-:]b", "ab", {kWhite, kNavy, kAttrNone}},
      {"[red:navy]a[:-]b", "ab", {kRed, kBlack, kAttrNone}},
      {"[red]a[nosuchcolour]b", "ab", {kRed, kBlack, kAttrNone}},
      {"a[16]b", "ab", kBase},
      {"a[red:navy:x]b", "ab", kBase},
      {"a[red:navy:b:u]b", "ab", kBase},
      {"a[red[]b", "a[red]b", kBase},
      {"a[red[[]b", "a[red[]b", kBase},
      {"a[ ]b", "ab", kBase},
      {"a[]b", "a[]b", kBase},
      {"a[日]b", "a[日]b", kBase},
  };
  for (const Case& c : cases) {
    const Canvas canvas = Drawn(c.markup);
    EXPECT_EQ(Shown(c.markup), c.shown) << c.markup;
    EXPECT_EQ(MarkupPlainText(c.markup), c.shown) << c.markup;
    const size_t b = c.shown.rfind('b');
    EXPECT_EQ(canvas.At(static_cast<int>(b), 0).style, c.style_of_b) << c.markup;
  }
}

TEST(MarkupTest, OffsetAndWidthCutTheShownText) {
  struct Case {
    std::string line;
    int offset;
    int width;
    std::string shown;
    int used;
  };
  const Case cases[] = {
      {"abcdef", 0, 3, "abc", 3},
      {"abcdef", 2, 3, "cde", 3},
      {"abcdef", 6, 3, "", 0},
      {"[red]ab[blue]cdef", 1, 3, "bcd", 3},
      {"ab[red[]cd", 2, 5, "[red]", 5},
      {"日本語", 1, 4, " 本", 3},
      {"日本語", 0, 3, "日", 2},
      {"e\u0301xyz", 0, 2, "e\u0301x", 2},
      {"e\u0301xyz", 1, 2, "xy", 2},
      {"a\tb\177c", 0, 10, "abc", 3},
      {"bad \xff byte", 0, 20, "bad \uFFFD byte", 10},
  };
  for (const Case& c : cases) {
    Canvas canvas(40, 1);
    EXPECT_EQ(DrawMarkupLine(canvas, 0, 0, c.line, c.offset, c.width, kBase), c.used) << c.line;
    EXPECT_EQ(Shown(c.line, c.offset, c.width), c.shown) << c.line;
  }
}

TEST(MarkupTest, PlainModeShowsTagsAsWritten) {
  EXPECT_EQ(Drawn("[red]a", 0, 40, false).Row(0).substr(0, 6), "[red]a");
  EXPECT_EQ(Drawn("[red]a", 0, 40, false).At(5, 0).style, kBase);
}

TEST(MarkupTest, WiderThanCountsShownColumns) {
  EXPECT_FALSE(MarkupWiderThan("[red]abc", 3));
  EXPECT_TRUE(MarkupWiderThan("[red]abc", 2));
  EXPECT_TRUE(MarkupWiderThan("[red]abc", 5, false));
  EXPECT_TRUE(MarkupWiderThan("日本", 3));
  EXPECT_FALSE(MarkupWiderThan("", 0));
}

// Lines wrapped at a width: what each row shows, and how many rows the line takes.
TEST(MarkupTest, WrappedLinesFillRowsAndKeepWideCharactersWhole) {
  struct Case {
    std::string name;
    std::string line;
    int width;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {"empty", "", 4, {""}},
      {"fits exactly", "abcd", 4, {"abcd"}},
      {"one more", "abcde", 4, {"abcd", "e"}},
      {"tags take no room", "[red]abcd[-]ef", 4, {"abcd", "ef"}},
      {"escaped tag", "ab[x[]", 4, {"ab[x", "]"}},
      {"a wide character that would cross the edge begins the next row", "abc日本", 4,
       {"abc", "日本"}},
      {"a combining mark stays with its character", "abcdéf", 4, {"abcd", "éf"}},
      {"controls take no room", "a	bcde", 4, {"abcd", "e"}},
      {"width 1 and a wide character", "a日b", 1, {"a", "", "b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MarkupRows(c.line, c.width), c.rows.size());
    for (size_t first = 0; first < c.rows.size(); ++first) {
      Canvas canvas(10, 4);
      DrawMarkupWrapped(canvas, 1, 0, c.line, c.width, first, 4, kBase);
      for (size_t row = 0; row < 4; ++row) {
        std::string shown = canvas.Row(static_cast<int>(row)).substr(1);
        shown.erase(shown.find_last_not_of(' ') + 1);
        const size_t index = first + row;
        EXPECT_EQ(shown, index < c.rows.size() ? c.rows[index] : "") << "row " << index;
      }
    }
  }
  // Drawing stops at the rows asked for.
  Canvas canvas(10, 4);
  DrawMarkupWrapped(canvas, 0, 0, "abcdefghij", 3, 1, 2, kBase);
  EXPECT_EQ(canvas.Row(0).substr(0, 3), "def");
  EXPECT_EQ(canvas.Row(1).substr(0, 3), "ghi");
  EXPECT_EQ(canvas.Row(2).substr(0, 3), "   ");
  EXPECT_EQ(MarkupWidth("[red]ab日[x[]"), 7);
}

// Ranges of what a wrapped line shows are drawn in the marked style, across rows and tags.
TEST(MarkupTest, WrappedLinesDrawMarkedRangesInTheirStyle) {
  constexpr Style kMarked{kBlack, kYellow, kAttrNone};
  struct Case {
    std::string name;
    std::string line;
    std::vector<std::pair<size_t, size_t>> ranges;
    std::vector<std::string> marks;  // per row: 'm' for a marked cell, '.' for another
  };
  const Case cases[] = {
      {"across a row's end", "abcdefghij", {{2, 6}}, {"..mm", "mm..", ".."}},
      {"two ranges", "abcdefghij", {{0, 1}, {8, 10}}, {"m...", "....", "mm"}},
      {"bytes of what shows, tags left out", "[red]ab[-]cdef", {{1, 3}}, {".mm.", ".."}},
      {"a wide character", "ab日cd", {{2, 5}}, {"..mm", ".."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Canvas canvas(10, 4);
    DrawMarkupWrapped(canvas, 0, 0, c.line, 4, 0, 4, kBase, true, {c.ranges, kMarked});
    for (size_t row = 0; row < c.marks.size(); ++row) {
      std::string marks;
      for (size_t x = 0; x < c.marks[row].size(); ++x) {
        marks += canvas.At(static_cast<int>(x), static_cast<int>(row)).style == kMarked ? 'm' : '.';
      }
      EXPECT_EQ(marks, c.marks[row]) << "row " << row;
    }
  }
}

// Random text built from the pieces that matter to the grammar: brackets, tag characters and
// characters that end a tag-like run, UTF-8 of every width, invalid bytes and controls.
std::string RandomText(std::mt19937& random) {
  static const std::string_view kPieces[] = {
      "[",  "[",  "[",    "]",    "]",        "[]",   "][", "a",   "Z",  "0",  " ", "_",
      ",",  ";",  ":",    "-",    ".",        "#",    "\"", "red", "[-", "日", "é", "\u0301",
      "\t", "\n", "\x1b", "\xff", "\xe2\x82", "\x80", "/",  "{",   "(",  "|",  "x"};
  std::uniform_int_distribution<size_t> length(0, 30);
  std::uniform_int_distribution<size_t> piece(0, std::size(kPieces) - 1);
  std::string text;
  for (size_t n = length(random); n > 0; --n) text += kPieces[piece(random)];
  return text;
}

TEST(MarkupTest, EscapedTextShowsExactlyAsWritten) {
  std::mt19937 random(20261215);
  std::uniform_int_distribution<int> offsets(0, 12);
  for (int i = 0; i < 20000; ++i) {
    const std::string text = RandomText(random);
    const std::string escaped = Escape(text);
    ASSERT_EQ(MarkupPlainText(escaped), text) << escaped;

    Canvas expected(120, 1);
    Canvas actual(120, 1);
    expected.Put(0, 0, text, kBase);
    DrawMarkupLine(actual, 0, 0, escaped, 0, 120, kBase);
    ASSERT_EQ(actual.Row(0), expected.Row(0)) << escaped;
    for (int x = 0; x < actual.Width(); ++x) ASSERT_EQ(actual.At(x, 0), expected.At(x, 0));

    const int offset = offsets(random);
    Canvas plain(30, 1);
    Canvas shifted(30, 1);
    DrawMarkupLine(plain, 0, 0, text, offset, 30, kBase, false);
    DrawMarkupLine(shifted, 0, 0, escaped, offset, 30, kBase);
    ASSERT_EQ(shifted.Row(0), plain.Row(0)) << escaped << " from column " << offset;
  }
}

TEST(MarkupTest, LongRunsAreHandledInOnePass) {
  const std::string long_tag = "[" + std::string(200000, 'a') + "]";
  EXPECT_EQ(MarkupPlainText(Escape(long_tag)), long_tag);
  EXPECT_EQ(MarkupPlainText(long_tag), "");
  const std::string brackets(200000, '[');
  EXPECT_EQ(Escape(brackets), brackets);
  EXPECT_EQ(MarkupPlainText(brackets), brackets);
  const std::string unclosed = "[" + std::string(200000, 'a');
  EXPECT_EQ(Shown(unclosed, 0, 5), "[aaaa");
}

}  // namespace
}  // namespace tui
