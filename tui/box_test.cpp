/*
 * Draws boxes of chosen sizes onto a Canvas held in memory and compares the rows, cell styles and
 * inner rectangles that result with expected ones. The usual path is to set the rectangle and the
 * border, add texts, call Draw, then read the top border from row 0 or the bottom border from the
 * last row. The tables pit widths against text lengths, with cases on both sides of a limit: a
 * text that just fits and one that is a column too long. Expected rows are literal pictures of the
 * border, so a layout shift of one column fails a case.
 */
#include "tui/box.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tui {
namespace {

// Overrides nothing, so the change of border on focus that is tested with it comes from Box
// itself.
class FocusableBox : public Box {};

// A box whose content has the rows out of view that a test gives it.
class ScrolledBox : public Box {
 public:
  explicit ScrolledBox(OutOfView out_of_view) : out_of_view_(out_of_view) {}
  OutOfView ContentOutOfView() const override { return out_of_view_; }
  void Draw(Canvas& canvas) override {
    // The frame goes first because the marks replace cells of its border line; drawn the other way
    // round, the line would cover them.
    DrawFrame(canvas);
    DrawScrollMarks(canvas);
  }

 private:
  OutOfView out_of_view_;
};

// Needed because the string constructor that repeats a character takes a single char, while "─" is
// three bytes in UTF-8. Zero or fewer times gives an empty string.
std::string Repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

TEST(BoxTest, TitleAlignmentAndCut) {
  struct Case {
    std::string name;
    std::string title;
    Align align;
    std::string top;
  };
  // Width 12 leaves 10 columns between the corners. Eleven characters become nine and "…".
  // Centring "Title" leaves five spare columns, two on the left and the odd one on the right. Of
  // the wide characters four take 8 columns; a fifth would need the last column, which belongs to
  // "…", so column 9 keeps the border line.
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
  // The second draw goes onto the same canvas, so the double lines must replace the single ones in
  // place.
  box.Draw(canvas);
  EXPECT_EQ(canvas.ToString(), "╔══╗\n║  ║\n╚══╝\n");
  // Focus shows in the shape of the lines alone; the colour stays that of an unfocused border.
  EXPECT_EQ(canvas.At(0, 0).style, StyleFor(Role::kBorder));
  // The border takes one cell on each side, so 4x3 leaves a 2x1 inside starting at (1, 1).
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
  // A cell inside the border: drawing the box also gives its inside the background style.
  EXPECT_EQ(canvas.At(5, 1).style, StyleFor(Role::kBackground));
  // Pins the theme's actual colours; the checks above compare with StyleFor and would follow a
  // changed theme.
  EXPECT_EQ(StyleFor(Role::kBorder), (Style{kWhite, kBlack, 0}));
}

TEST(BoxTest, HintsInTheBottomLine) {
  struct Case {
    std::string name;
    int width;
    std::string hints;
    std::string bottom;
  };
  const std::string hints = "Tab next  Enter press  Ctrl-C menu";
  // Hints get the width less 8 columns: "└─ " before them and " ───┘" after. "Tab next  Enter
  // press" takes 21, so it fits at 29, but at 28 the last hint goes and the line fills its place.
  // Hints are parted by two blanks; the single blank in "日本 語" does not split it. At width 10 two
  // columns remain, which gives "T…", and at 6 none do.
  const Case cases[] = {
      {"all fit at 80 columns", 80, hints,
       "└─ Tab next  Enter press  Ctrl-C menu " + Repeat("─", 41) + "┘"},
      {"whole hints left out from the end", 30, hints, "└─ Tab next  Enter press ────┘"},
      {"exactly fits before the mark's column", 29, "Tab next  Enter press",
       "└─ Tab next  Enter press ───┘"},
      {"one column short drops a hint", 28, "Tab next  Enter press",
       "└─ Tab next " + Repeat("─", 15) + "┘"},
      {"a first hint that does not fit is cut", 10, hints, "└─ T… ───┘"},
      {"no room at all", 6, hints, "└────┘"},
      {"wide characters", 16, "日本 語", "└─ 日本 語 ────┘"},
  };
  for (const Case& c : cases) {
    Canvas canvas(c.width, 3);
    Box box;
    box.SetRect(canvas.Bounds());
    box.SetBorder(true);
    box.SetHints(c.hints);
    box.Draw(canvas);
    EXPECT_EQ(canvas.Row(2), c.bottom) << c.name;
    // Hints must leave the top border alone: without a title it is a plain line between the
    // corners.
    EXPECT_EQ(canvas.Row(0), "┌" + Repeat("─", c.width - 2) + "┐") << c.name;
  }
  Canvas canvas(30, 3);
  Box box;
  box.SetRect(canvas.Bounds());
  box.SetBorder(true);
  box.SetHints(hints);
  box.Draw(canvas);
  // Column 3 holds the first character of the hints, after the corner, one line cell and a blank.
  EXPECT_EQ(canvas.At(3, 2).style, StyleFor(Role::kTitle));
}

TEST(BoxTest, NoteBeforeTheHints) {
  struct Case {
    std::string name;
    int width;
    std::string note;
    std::string bottom;
  };
  const std::string hints = "Tab next  Enter press";
  // The note takes 14 columns and is joined to the hints by " ─ ", 3 more. At width 34 the text
  // has 26 columns: note and first hint need 25, both hints 38, so the second goes. At 24 there
  // are 16, too few even for the joint, and the note stands alone. Unlike a first hint without a
  // note, a hint after a note is dropped rather than cut. At 12 the note itself is cut to 4
  // columns.
  const Case cases[] = {
      {"note, then every hint", 50, "Listing x… 3 s",
       "└─ Listing x… 3 s ─ Tab next  Enter press ───────┘"},
      {"hints give way from the end", 34, "Listing x… 3 s", "└─ Listing x… 3 s ─ Tab next ────┘"},
      {"no hint is cut: none fits whole", 24, "Listing x… 3 s", "└─ Listing x… 3 s ─────┘"},
      {"a note too long is cut", 12, "Listing x… 3 s", "└─ Lis… ───┘"},
      {"no room at all", 6, "Listing x… 3 s", "└────┘"},
      {"no note: the hints as ever", 34, "", "└─ Tab next  Enter press ────────┘"},
  };
  for (const Case& c : cases) {
    Canvas canvas(c.width, 3);
    Box box;
    box.SetRect(canvas.Bounds());
    box.SetBorder(true);
    box.SetTitle("T");
    box.SetHints(hints);
    box.SetNote(c.note);
    box.Draw(canvas);
    EXPECT_EQ(canvas.Row(2), c.bottom) << c.name;
    // The corners and the title never give way.
    EXPECT_EQ(canvas.Row(0).substr(0, std::string("┌T─").size()), "┌T─") << c.name;
    // Row returns UTF-8 bytes, so the corner is compared by its length in bytes, not as one
    // character.
    EXPECT_EQ(canvas.Row(0).substr(canvas.Row(0).size() - std::string("┐").size()), "┐") << c.name;
  }
}

// The position stands at the right end of the bottom border; the note goes before it, the hints
// take what lies between, and a prompt takes the whole line.
TEST(BoxTest, PositionStandsRightInTheBottomBorder) {
  struct Case {
    std::string name;
    int width;
    std::string note;
    std::string prompt;
    std::string bottom;
  };
  const auto line = [](int n) { return Repeat("─", n); };
  // The long position takes 16 columns and has to leave the same 8 columns of border around it as
  // the hints do. At width 23 that gives 15, so "5/90" is used, and at 7 neither form fits. With
  // the note at width 50, even the first hint would need at least 51 columns: 3 before the note,
  // 14 for it, 3 for the joint, 8 for the hint, 1 blank, 18 for the position with its blanks, and
  // 4 to close.
  const Case cases[] = {
      {"hints, then the position", 50, "", "",
       "└─ Tab next  Enter press " + line(3) + " line 5 of 90, 5% ───┘"},
      {"hints give way from the end", 40, "", "",
       "└─ Tab next " + line(6) + " line 5 of 90, 5% ───┘"},
      {"the short form where the whole does not fit", 23, "", "", "└─ Tab next ─ 5/90 ───┘"},
      {"left out where not even that fits", 7, "", "", "└─────┘"},
      {"after a note, before which the hints give way", 50, "Listing x… 3 s", "",
       "└─ Listing x… 3 s " + line(10) + " line 5 of 90, 5% ───┘"},
      {"a prompt takes the line", 30, "", "/x", "└─ /x" + std::string(21, ' ') + "───┘"},
  };
  for (const Case& c : cases) {
    Canvas canvas(c.width, 3);
    Box box;
    box.SetRect(canvas.Bounds());
    box.SetBorder(true);
    box.SetHints("Tab next  Enter press");
    box.SetNote(c.note);
    box.SetPosition("line 5 of 90, 5%", "5/90");
    // Set for the one case that has a prompt, so the other cases show the line with no prompt at
    // all.
    if (!c.prompt.empty()) box.SetPrompt(c.prompt, static_cast<int>(c.prompt.size()));
    box.Draw(canvas);
    EXPECT_EQ(canvas.Row(2), c.bottom) << c.name;
  }
}

TEST(BoxTest, ScrollMarksStandBesideTheRightCorner) {
  struct Case {
    std::string name;
    OutOfView out_of_view;
    std::string title;
    Align align;
    std::string hints;
    std::string top, bottom;
  };
  const auto line = [](int n) { return Repeat("─", n); };
  // The flags of OutOfView are above, then below. At width 13 the marks belong in column 10, with
  // one line cell between them and the corner. The upper mark also needs a line cell on its left:
  // a title of 8 columns ends in column 8 and leaves column 9 free, while one of 9 columns fills
  // it and the mark is left out. Centred, "0123456" starts at column 3 and reaches column 9 too.
  // Hints never compete with the lower mark, as their 5 columns end at column 7.
  const Case cases[] = {
      {"none", {}, "T", Align::kLeft, "", "┌T" + line(10) + "┐", "└" + line(11) + "┘"},
      {"above", {true, false}, "T", Align::kLeft, "", "┌T" + line(8) + "▲─┐", "└" + line(11) + "┘"},
      {"below", {false, true}, "T", Align::kLeft, "", "┌T" + line(10) + "┐", "└" + line(9) + "▼─┘"},
      {"both", {true, true}, "", Align::kLeft, "", "┌" + line(9) + "▲─┐", "└" + line(9) + "▼─┘"},
      {"a long title keeps its place",
       {true, true},
       "0123456789AB",
       Align::kLeft,
       "",
       "┌0123456789…┐",
       "└" + line(9) + "▼─┘"},
      {"a title up to the line cell left of the mark keeps it",
       {true, false},
       "012345678",
       Align::kLeft,
       "",
       "┌012345678──┐",
       "└" + line(11) + "┘"},
      {"a centred title that reaches it keeps it",
       {true, false},
       "0123456",
       Align::kCenter,
       "",
       "┌──0123456──┐",
       "└" + line(11) + "┘"},
      {"a title that ends before it",
       {true, false},
       "01234567",
       Align::kLeft,
       "",
       "┌01234567─▲─┐",
       "└" + line(11) + "┘"},
      {"a centred title clear of the mark stays",
       {true, false},
       "01234",
       Align::kCenter,
       "",
       "┌" + line(3) + "01234─▲─┐",
       "└" + line(11) + "┘"},
      {"hints end before the mark",
       {false, true},
       "",
       Align::kLeft,
       "Tab next  Enter press",
       "┌" + line(11) + "┐",
       "└─ Tab … ─▼─┘"},
  };
  for (const Case& c : cases) {
    Canvas canvas(13, 3);
    ScrolledBox box(c.out_of_view);
    box.SetRect(canvas.Bounds());
    box.SetBorder(true);
    box.SetTitle(c.title);
    box.SetTitleAlign(c.align);
    box.SetHints(c.hints);
    box.Draw(canvas);
    EXPECT_EQ(canvas.Row(0), c.top) << c.name;
    EXPECT_EQ(canvas.Row(2), c.bottom) << c.name;
    // The column follows from the width, 13 - 3, and stays the same even where a title keeps the
    // mark from being drawn.
    EXPECT_EQ(box.MarkColumn(), 10) << c.name;
  }
  // Without a border, the container around the box marks the rows.
  ScrolledBox plain({true, false});
  EXPECT_EQ(plain.RowsOutOfView(), (OutOfView{true, false}));
  plain.SetBorder(true);
  // Once the box has its own border to carry the marks, it reports no rows, so a container has
  // nothing to mark for it.
  EXPECT_EQ(plain.RowsOutOfView(), OutOfView{});
}

// Below three cells either way a box has no inside. Its border shows once both sides have two
// cells, with as much of the title as fits; smaller, the box is blank.
TEST(BoxTest, TinySizesHaveNoInsideAndDrawWhatFits) {
  struct Case {
    int width, height;
    std::vector<std::string> drawn;
  };
  const Case cases[] = {
      {2, 2, {"┌┐", "└┘"}},
      {2, 3, {"┌┐", "││", "└┘"}},
      {3, 2, {"┌…┐", "└─┘"}},
      {3, 3, {"┌…┐", "│ │", "└─┘"}},
  };
  // Tries all 16 sizes from 0x0 to 3x3, so the zero sizes are drawn as well.
  for (int w = 0; w < 4; ++w) {
    for (int h = 0; h < 4; ++h) {
      // Blank rows are the expectation unless the table names this size; with width 0 they are
      // empty strings.
      std::vector<std::string> drawn(static_cast<size_t>(h),
                                     std::string(static_cast<size_t>(w), ' '));
      for (const Case& c : cases) {
        if (c.width == w && c.height == h) drawn = c.drawn;
      }
      Canvas canvas(w, h);
      Box box;
      box.SetRect(canvas.Bounds());
      box.SetBorder(true);
      box.SetTitle("Title");
      box.Draw(canvas);
      std::vector<std::string> rows;
      for (int y = 0; y < h; ++y) rows.push_back(canvas.Row(y));
      EXPECT_EQ(rows, drawn) << w << "x" << h;
      // The inside is empty as soon as one side is below three cells, since the border takes two:
      // 3x2 has a border and a cut title but no inside.
      EXPECT_EQ(box.InnerRect().Empty(), w < 3 || h < 3) << w << "x" << h;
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
  // The status needs a line cell and a blank before it and " ───┐" after it. With "Title" on the
  // left that leaves the width less 13 columns: 3 at width 16, so "abc" fits and "abcd" is cut, 1
  // at 14, which holds just "…", and 0 at 13, where the status goes. A centred title has less room
  // on its right: at width 26 it ends in column 14, which leaves 4 columns.
  const Case cases[] = {
      {"beside the title", 26, "Title", Align::kLeft, "ended", "┌Title───────── ended ───┐"},
      {"no title", 14, "", Align::kLeft, "ended", "┌── ended ───┐"},
      {"centred title", 26, "Title", Align::kCenter, "ended", "┌─────────Title─ end… ───┐"},
      {"exactly fits", 16, "Title", Align::kLeft, "abc", "┌Title─ abc ───┐"},
      {"cut", 16, "Title", Align::kLeft, "abcd", "┌Title─ ab… ───┐"},
      {"one cell left", 14, "Title", Align::kLeft, "abc", "┌Title─ … ───┐"},
      {"no room", 13, "Title", Align::kLeft, "abc", "┌Title──────┐"},
      {"long title wins", 14, "0123456789ABCD", Align::kLeft, "abc", "┌0123456789A…┐"},
      {"wide characters", 18, "T", Align::kLeft, "日本語", "┌T──── 日本語 ───┐"},
      {"wide characters cut", 14, "T", Align::kLeft, "日本語", "┌T─ 日本… ───┐"},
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

// A job's state as a progress screen's border shows it: the long form where it fits, the short
// form where only that fits, the short form cut where not even that fits; the title stays whole.
TEST(BoxTest, StatusGivesWayToItsShortFormBeforeItIsCut) {
  const std::string running = "running since 16:16:10";
  const std::string since = "since 16:16:10";
  const std::string ended = "ended at 16:16:11 after 1s";
  const std::string ended_short = "ended 16:16:11";
  struct Case {
    std::string name;
    int width, height;
    std::string title;
    std::string status, short_status;
    std::string top;
  };
  // Beside "Create Backup", 13 columns, the status has the width less 21. The long form takes 22
  // and so needs width 43; the short one takes 14 and needs 35. At 34 the short form is cut to 13
  // columns, not the long one. An empty short form counts as none, and the long text is cut
  // instead.
  const Case cases[] = {
      {"long at 80x24", 80, 24, "Create Backup", running, since,
       "┌Create Backup" + Repeat("─", 38) + " running since 16:16:10 ───┐"},
      {"long ended at 80x24", 80, 24, "Restore Backup", ended, ended_short,
       "┌Restore Backup" + Repeat("─", 33) + " ended at 16:16:11 after 1s ───┐"},
      {"long just fits", 43, 3, "Create Backup", running, since,
       "┌Create Backup─ running since 16:16:10 ───┐"},
      {"short one column narrower", 42, 3, "Create Backup", running, since,
       "┌Create Backup" + Repeat("─", 8) + " since 16:16:10 ───┐"},
      {"short at 40x12", 40, 12, "Create Backup", running, since,
       "┌Create Backup────── since 16:16:10 ───┐"},
      {"short ended at 40x12", 40, 12, "Restore Backup", ended, ended_short,
       "┌Restore Backup───── ended 16:16:11 ───┐"},
      {"short just fits", 35, 3, "Create Backup", running, since,
       "┌Create Backup─ since 16:16:10 ───┐"},
      {"short cut one column narrower", 34, 3, "Create Backup", running, since,
       "┌Create Backup─ since 16:16:… ───┐"},
      {"short cut at 40x12", 40, 12, "Server Configuration", running, since,
       "┌Server Configuration─ since 16:16… ───┐"},
      {"no short form: the long one is cut", 40, 12, "Create Backup", running, "",
       "┌Create Backup─ running since 16:1… ───┐"},
  };
  for (const Case& c : cases) {
    Canvas canvas(c.width, c.height);
    Box box;
    box.SetRect(canvas.Bounds());
    box.SetBorder(true);
    box.SetTitle(c.title);
    box.SetStatus(c.status, c.short_status);
    box.Draw(canvas);
    EXPECT_EQ(canvas.Row(0), c.top) << c.name;
  }
}

// A folder named in the border: whole, its short form, then its end with "…" before it; the
// title stays whole.
TEST(BoxTest, StatusThatKeepsItsEndIsCutAtItsStart) {
  const std::string named = "site-a/2026-12-01_0300 on lab-ftp";
  const std::string folder = "site-a/2026-12-01_0300";
  struct Case {
    std::string name;
    int width;
    std::string short_status;
    std::string top;
  };
  // "Restore Backup" leaves the width less 22 columns. At 45 that is 23, enough for the 22 of the
  // folder. At 40 it is 18: "…" and the last 17 characters, so the date stays readable. At 23 the
  // single column goes to "…".
  const Case cases[] = {
      {"whole at 80", 80, folder,
       "┌Restore Backup" + Repeat("─", 26) + " site-a/2026-12-01_0300 on lab-ftp ───┐"},
      {"the short form where it fits", 45, folder, "┌Restore Backup── site-a/2026-12-01_0300 ───┐"},
      {"the short form's end at 40", 40, folder, "┌Restore Backup─ …a/2026-12-01_0300 ───┐"},
      {"no short form: the end of the long one", 40, "",
       "┌Restore Backup─ …1_0300 on lab-ftp ───┐"},
      {"one cell", 23, folder, "┌Restore Backup─ … ───┐"},
  };
  for (const Case& c : cases) {
    Canvas canvas(c.width, 3);
    Box box;
    box.SetRect(canvas.Bounds());
    box.SetBorder(true);
    box.SetTitle("Restore Backup");
    box.SetStatus(named, c.short_status);
    box.SetStatusKeepsEnd(true);
    box.Draw(canvas);
    EXPECT_EQ(canvas.Row(0), c.top) << c.name;
  }
}

// A warning in the bottom border takes the warning colour on the border's background; the
// blanks around it and the hints keep the border's own.
TEST(BoxTest, WarningNote) {
  Canvas canvas(40, 3);
  Box box;
  box.SetRect(canvas.Bounds());
  box.SetBorder(true);
  box.SetHints("Tab next");
  box.SetNote("Server not set", Role::kWarning);
  box.Draw(canvas);
  EXPECT_EQ(canvas.Row(2), "└─ Server not set ─ Tab next ──────────┘");
  EXPECT_EQ(canvas.At(3, 2).style, StyleFor(Role::kWarning));
  EXPECT_EQ(canvas.At(2, 2).style, StyleFor(Role::kTitle));
  // Column 21 lies in the hints, which start at column 20, after the note's 14 columns and the
  // joint.
  EXPECT_EQ(canvas.At(21, 2).style, StyleFor(Role::kTitle));
  // Without a role the note goes back to the title colour; the warning colour does not stick from
  // the earlier call.
  box.SetNote("Listing");
  box.Draw(canvas);
  EXPECT_EQ(canvas.At(3, 2).style, StyleFor(Role::kTitle));
}

TEST(BoxTest, StatusTakesTheTitleColourAndCanBeCleared) {
  Canvas canvas(20, 3);
  Box box;
  box.SetRect(canvas.Bounds());
  box.SetBorder(true);
  box.SetStatus("on");
  box.Draw(canvas);
  EXPECT_EQ(canvas.Row(0), "┌─────────── on ───┐");
  // The status ends before the closing " ───┐", which puts its first letter in column 13 of 20.
  EXPECT_EQ(canvas.At(13, 0).style, StyleFor(Role::kTitle));
  // An empty status also removes the blanks around it, so the line closes up.
  box.SetStatus("");
  box.Draw(canvas);
  EXPECT_EQ(canvas.Row(0), "┌──────────────────┐");
}

}  // namespace
}  // namespace tui
