#include "tui/text_view.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tui/markup.h"
#include "tui/theme.h"

namespace tui {
namespace {

using Position = TextView::ScrollPosition;

// Appends `lines` as whole lines, the one way text is added to a view after SetText.
void AddLines(TextView& view, const std::vector<std::string>& lines) {
  const std::vector<std::string_view> whole(lines.begin(), lines.end());
  view.AppendLines(whole);
}

// A scrollable view that fills an 80x24 canvas and follows `count` numbered lines.
class ViewTest : public testing::Test {
 protected:
  void SetUp() override { view_.SetRect(canvas_.Bounds()); }

  void AppendNumbered(int count, const std::string& suffix = "") {
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i) lines.push_back("line " + std::to_string(i) + suffix);
    AddLines(view_, lines);
  }
  void Press(const std::vector<Key>& keys) {
    for (const Key& key : keys) EXPECT_TRUE(view_.HandleKey(key, [](Widget*) {}));
  }
  std::string Row(int y) {
    view_.Draw(canvas_);
    const std::string row = canvas_.Row(y);
    return row.substr(0, row.find_last_not_of(' ') + 1);
  }

  Canvas canvas_{80, 24};
  TextView view_;
};

TEST_F(ViewTest, FollowsTheEndAsLinesArrive) {
  AppendNumbered(100);
  EXPECT_EQ(Row(0), "line 76");
  EXPECT_EQ(Row(23), "line 99");
  EXPECT_EQ(view_.GetScrollPosition(), (Position{76, 0, true}));
  AddLines(view_, {"line 100"});
  EXPECT_EQ(Row(23), "line 100");
  EXPECT_EQ(canvas_.At(0, 23).style, StyleFor(Role::kText));
}

TEST_F(ViewTest, ScrollKeys) {
  struct Case {
    std::string name;
    std::vector<Key> keys;
    Position position;
  };
  const Key up = Key::Named(KeyCode::kUp);
  const Key down = Key::Named(KeyCode::kDown);
  const Key page_up = Key::Named(KeyCode::kPageUp);
  const Key page_down = Key::Named(KeyCode::kPageDown);
  const Key home = Key::Named(KeyCode::kHome);
  const Key end = Key::Named(KeyCode::kEnd);
  const Case cases[] = {
      {"Up stops following", {up}, {75, 0, false}},
      {"k", {Key::Rune('k'), Key::Rune('k')}, {74, 0, false}},
      {"Down at the end keeps following", {down}, {76, 0, true}},
      {"Down back to the end does not follow", {up, Key::Rune('j')}, {76, 0, false}},
      {"Page Up", {page_up}, {52, 0, false}},
      {"Ctrl-B", {Key::Ctrl('b')}, {52, 0, false}},
      {"paging up stops at the first line", {page_up, page_up, page_up, page_up}, {0, 0, false}},
      {"Up at the first line", {home, up}, {0, 0, false}},
      {"Home", {home}, {0, 0, false}},
      {"g", {Key::Rune('g')}, {0, 0, false}},
      {"Page Down", {home, page_down}, {24, 0, false}},
      {"Ctrl-F", {home, Key::Ctrl('f'), down}, {25, 0, false}},
      {"paging down stops at the last page",
       {home, page_down, page_down, page_down, page_down},
       {76, 0, false}},
      {"End follows again", {home, end}, {76, 0, true}},
      {"G", {up, Key::Rune('G')}, {76, 0, true}},
  };
  AppendNumbered(100);
  for (const Case& c : cases) {
    view_.HandleKey(end, [](Widget*) {});
    Press(c.keys);
    EXPECT_EQ(view_.GetScrollPosition(), c.position) << c.name;
  }
  Press({home});
  EXPECT_EQ(Row(0), "line 0");
  Press({down});
  EXPECT_EQ(Row(0), "line 1");
}

// Moving up pauses following: lines that come meanwhile are counted and leave the view where it
// is, until End or G follows again.
TEST_F(ViewTest, MovingUpPausesFollowingUntilEnd) {
  struct Case {
    std::string name;
    std::vector<Key> keys;
    bool paused;
  };
  const Case cases[] = {
      {"Up", {Key::Named(KeyCode::kUp)}, true},
      {"Page Up", {Key::Named(KeyCode::kPageUp)}, true},
      {"Home", {Key::Named(KeyCode::kHome)}, true},
      {"g", {Key::Rune('g')}, true},
      {"Down at the end", {Key::Named(KeyCode::kDown)}, false},
      {"Up, then End", {Key::Named(KeyCode::kUp), Key::Named(KeyCode::kEnd)}, false},
      {"Home, then G", {Key::Rune('g'), Key::Rune('G')}, false},
  };
  for (const Case& c : cases) {
    view_.Clear();
    AppendNumbered(100);
    Press(c.keys);
    const Position before = view_.GetScrollPosition();
    AddLines(view_, {"line 100", "line 101"});
    EXPECT_EQ(view_.GetFollowing(), (TextView::Following{c.paused, c.paused ? 2u : 0u})) << c.name;
    if (c.paused) {
      EXPECT_EQ(view_.GetScrollPosition(), before) << c.name;
      view_.Follow();
      EXPECT_EQ(view_.GetFollowing(), TextView::Following{}) << c.name;
    }
    EXPECT_EQ(Row(23), "line 101") << c.name;
  }
  // A text that fits has nowhere to move up to: Up leaves it following.
  view_.Clear();
  AppendNumbered(3);
  Press({Key::Named(KeyCode::kUp), Key::Named(KeyCode::kHome)});
  EXPECT_FALSE(view_.GetFollowing().paused);
}

TEST_F(ViewTest, KeysForTheFormAreNotUsed) {
  AppendNumbered(30);
  for (const KeyCode code : {KeyCode::kTab, KeyCode::kBacktab, KeyCode::kEnter, KeyCode::kEsc}) {
    EXPECT_FALSE(view_.HandleKey(Key::Named(code), [](Widget*) {})) << KeyName(Key::Named(code));
  }
  EXPECT_FALSE(view_.HandleKey(Key::Rune('x'), [](Widget*) {}));
  EXPECT_TRUE(view_.TakesFocus());
}

TEST_F(ViewTest, ScrollsSideways) {
  const std::string digits = "0123456789";
  std::string wide;
  for (int i = 0; i < 10; ++i) wide += digits;
  AddLines(view_, {"short", wide});
  Press({Key::Named(KeyCode::kRight), Key::Rune('l'), Key::Rune('l')});
  EXPECT_EQ(Row(1), wide.substr(3, 80));
  EXPECT_EQ(Row(0), "rt");
  for (int i = 0; i < 30; ++i) Press({Key::Named(KeyCode::kRight)});
  EXPECT_EQ(view_.GetScrollPosition().column, 20);
  EXPECT_EQ(Row(1), wide.substr(20));
  Press({Key::Named(KeyCode::kLeft), Key::Rune('h')});
  EXPECT_EQ(view_.GetScrollPosition().column, 18);
  for (int i = 0; i < 30; ++i) Press({Key::Named(KeyCode::kLeft)});
  EXPECT_EQ(view_.GetScrollPosition().column, 0);
  Press({Key::Rune('l')});
  AddLines(view_, {"next"});
  EXPECT_EQ(view_.GetScrollPosition().column, 0);
}

// A log's pager marks the cut of a line at the right edge; 0 and $ go to the start of the lines
// and to the end of the longest one in view.
TEST_F(ViewTest, APagerMarksCutLinesAndGoesToTheirEnds) {
  const std::string wide(100, 'x');
  const std::string fits(80, 'y');
  AddLines(view_, {"short", wide, fits});
  // A view that is no pager cuts lines with no mark.
  EXPECT_EQ(Row(1), std::string(80, 'x'));
  view_.SetPager(true);
  EXPECT_EQ(Row(1), std::string(79, 'x') + ">");
  EXPECT_EQ(canvas_.At(79, 1).style, StyleFor(Role::kTextCut));
  EXPECT_EQ(canvas_.At(78, 1).style, StyleFor(Role::kText));
  EXPECT_EQ(Row(2), fits);
  Press({Key::Rune('$')});
  EXPECT_EQ(view_.GetScrollPosition().column, 20);
  EXPECT_EQ(Row(1), std::string(80, 'x'));
  EXPECT_EQ(Row(2), std::string(60, 'y'));
  Press({Key::Rune('0')});
  EXPECT_EQ(view_.GetScrollPosition().column, 0);
  // Nothing wider than the view: $ stays at the first column.
  view_.SetText("a\nb\n");
  Press({Key::Rune('$')});
  EXPECT_EQ(view_.GetScrollPosition().column, 0);
  // The keys are the pager's alone.
  view_.SetPager(false);
  for (const char32_t key : {U'0', U'$', U'S'}) {
    EXPECT_FALSE(view_.HandleKey(Key::Rune(key), [](Widget*) {}));
  }
}

// S wraps lines at the right edge, and the view then scrolls by rows: a line longer than the view
// is read row by row, and the end of the text shows its last rows.
TEST_F(ViewTest, APagerWrapsLinesAndScrollsByRows) {
  Canvas canvas(10, 4);
  view_.SetRect(canvas.Bounds());
  view_.SetPager(true);
  const auto rows = [&] {
    view_.Draw(canvas);
    std::vector<std::string> shown;
    for (int y = 0; y < 4; ++y) {
      std::string row = canvas.Row(y);
      shown.push_back(row.substr(0, row.find_last_not_of(' ') + 1));
    }
    return shown;
  };
  AddLines(view_, {"one", "0123456789abcdefghijklmnopqrstuvwxyz", "two", "three"});
  EXPECT_EQ(rows(), (std::vector<std::string>{"one", "012345678>", "two", "three"}));
  Press({Key::Rune('l')});
  Press({Key::Rune('S')});
  EXPECT_TRUE(view_.Wraps());
  // The end of the text: the long line's last rows, then the two short lines.
  EXPECT_EQ(rows(), (std::vector<std::string>{"klmnopqrst", "uvwxyz", "two", "three"}));
  EXPECT_EQ(view_.GetScrollPosition(), (Position{1, 0, true, 2}));
  EXPECT_EQ(view_.GetShown(), (TextView::Shown{4, false}));
  // Sideways keys have nothing to do.
  Press({Key::Rune('l'), Key::Rune('$')});
  EXPECT_EQ(view_.GetScrollPosition().column, 0);
  Press({Key::Named(KeyCode::kUp)});
  EXPECT_EQ(rows(), (std::vector<std::string>{"abcdefghij", "klmnopqrst", "uvwxyz", "two"}));
  EXPECT_TRUE(view_.GetFollowing().paused);
  Press({Key::Named(KeyCode::kPageUp)});
  EXPECT_EQ(rows(), (std::vector<std::string>{"one", "0123456789", "abcdefghij", "klmnopqrst"}));
  EXPECT_EQ(view_.GetShown(), (TextView::Shown{2, false}));
  Press({Key::Named(KeyCode::kDown), Key::Named(KeyCode::kDown)});
  EXPECT_EQ(view_.GetScrollPosition(), (Position{1, 0, false, 1}));
  // Paging down stops at the end of the text.
  Press({Key::Named(KeyCode::kPageDown), Key::Named(KeyCode::kPageDown)});
  EXPECT_EQ(view_.GetScrollPosition(), (Position{1, 0, false, 2}));
  Press({Key::Named(KeyCode::kHome)});
  EXPECT_EQ(view_.GetScrollPosition(), (Position{0, 0, false, 0}));
  // A line that comes while following shows at the end, below the rows before it.
  Press({Key::Named(KeyCode::kEnd)});
  AddLines(view_, {"four"});
  EXPECT_EQ(rows(), (std::vector<std::string>{"uvwxyz", "two", "three", "four"}));
  // A search's matches are marked on the rows they stand on.
  view_.SetMarked(TextPattern("jk"));
  Press({Key::Named(KeyCode::kHome), Key::Named(KeyCode::kDown)});
  EXPECT_EQ(rows()[1], "abcdefghij");
  EXPECT_EQ(canvas.At(9, 1).style, StyleFor(Role::kTextMatch));
  EXPECT_EQ(canvas.At(0, 2).style, StyleFor(Role::kTextMatch));
  EXPECT_EQ(canvas.At(1, 2).style, StyleFor(Role::kText));
  view_.SetMarked(TextPattern(""));
  Press({Key::Named(KeyCode::kEnd)});
  // S again cuts the lines, with the top line kept at the top.
  Press({Key::Named(KeyCode::kUp), Key::Named(KeyCode::kUp), Key::Rune('S')});
  EXPECT_FALSE(view_.Wraps());
  EXPECT_EQ(rows(), (std::vector<std::string>{"012345678>", "two", "three", "four"}));
  // Text that fits whole when wrapped.
  view_.SetText("ab\ncd\n");
  Press({Key::Rune('S')});
  EXPECT_EQ(view_.GetShown(), (TextView::Shown{2, true}));
  EXPECT_EQ(rows(), (std::vector<std::string>{"ab", "cd", "", ""}));
  EXPECT_EQ(view_.RowsOutOfView(), OutOfView{});
}

// A follower's own line goes in only while what it tells of is still so, judged under the lock.
TEST_F(ViewTest, AppendLinesWhileAppendsOnlyWhileItsConditionHolds) {
  const std::vector<std::string_view> note = {"note"};
  view_.AppendLinesWhile(note, [] { return false; });
  EXPECT_EQ(view_.LineCount(), 0u);
  view_.AppendLinesWhile(note, [] { return true; });
  EXPECT_EQ(view_.GetText(), "note\n");
}

TEST_F(ViewTest, MarkupInTheText) {
  view_.SetText("[red]warning[-] plain\n" + Escape("[red]literal"));
  EXPECT_EQ(Row(0), "warning plain");
  EXPECT_EQ(canvas_.At(0, 0).style.fg, kRed);
  EXPECT_EQ(canvas_.At(8, 0).style, StyleFor(Role::kText));
  EXPECT_EQ(Row(1), "[red]literal");
  view_.SetMarkup(false);
  EXPECT_EQ(Row(0), "[red]warning[-] plain");
}

TEST_F(ViewTest, SetTextAndClearReplaceEverything) {
  AppendNumbered(50);
  view_.SetText("one\ntwo\n");
  EXPECT_EQ(view_.LineCount(), 2u);
  EXPECT_EQ(view_.GetText(), "one\ntwo\n");
  EXPECT_EQ(view_.GetLine(1), "two");
  EXPECT_EQ(Row(0), "one");
  AddLines(view_, {"three", "four"});
  EXPECT_EQ(view_.GetText(), "one\ntwo\nthree\nfour\n");
  view_.Clear();
  EXPECT_EQ(view_.LineCount(), 0u);
  EXPECT_EQ(Row(0), "");
}

TEST(TextViewTest, HeadingTakesNoFocusAndShowsItsLabel) {
  Canvas canvas(80, 24);
  TextView heading;
  heading.SetScrollable(false);
  heading.SetLabel("Choose item(s) to Backup");
  heading.SetLabelWidth(25);
  EXPECT_EQ(heading.FieldHeight(), 5);
  heading.SetFieldHeight(3);
  EXPECT_EQ(heading.FieldHeight(), 3);
  heading.SetRect({1, 2, 60, 3});
  heading.SetText("first\nsecond\nthird\nfourth");
  heading.Draw(canvas);

  EXPECT_FALSE(heading.TakesFocus());
  EXPECT_FALSE(heading.HandleKey(Key::Named(KeyCode::kUp), [](Widget*) {}));
  EXPECT_EQ(canvas.Row(2).substr(0, 32), " Choose item(s) to Backup second");
  EXPECT_EQ(canvas.At(1, 2).style, StyleFor(Role::kLabel));
  EXPECT_EQ(canvas.At(26, 2).style, StyleFor(Role::kText));
  EXPECT_EQ(canvas.Row(4).substr(0, 32), std::string(26, ' ') + "fourth");
  EXPECT_EQ(canvas.Row(5), std::string(80, ' '));
}

TEST(TextViewTest, FieldWidthCutsLongLines) {
  Canvas canvas(20, 2);
  TextView view;
  view.SetFieldWidth(5);
  view.SetRect(canvas.Bounds());
  view.SetText("abcdefgh\n日本語");
  view.Draw(canvas);
  EXPECT_EQ(canvas.Row(0), "abcde" + std::string(15, ' '));
  EXPECT_EQ(canvas.Row(1), "日本" + std::string(16, ' '));

  // Outside a form the label column is as wide as the label.
  view.SetLabel("L:");
  view.Draw(canvas);
  EXPECT_EQ(canvas.Row(0), "L:abcde" + std::string(13, ' '));
}

TEST(TextViewTest, ManyThreadsAppendWhileTheViewIsDrawn) {
  constexpr int kWriters = 4;
  constexpr int kLinesEach = 3000;
  Canvas canvas(80, 24);
  TextView view;
  view.SetRect(canvas.Bounds());
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&view, w] {
      std::vector<std::string> batch;
      for (int i = 0; i < kLinesEach; ++i) {
        batch.push_back(std::to_string(w) + " " + std::to_string(i));
        // Half the writers append line by line, the others in batches.
        if (w % 2 == 0 || batch.size() == 7) {
          AddLines(view, batch);
          batch.clear();
        }
      }
      AddLines(view, batch);
    });
  }
  while (view.LineCount() < kWriters * kLinesEach) {
    view.Draw(canvas);
    view.HandleKey(Key::Named(KeyCode::kUp), [](Widget*) {});
    view.HandleKey(Key::Named(KeyCode::kRight), [](Widget*) {});
  }
  for (std::thread& writer : writers) writer.join();

  std::vector<int> next(kWriters, 0);
  for (size_t i = 0; i < view.LineCount(); ++i) {
    const std::string line = view.GetLine(i);
    const int w = line[0] - '0';
    ASSERT_EQ(line, std::to_string(w) + " " + std::to_string(next[w])) << i;
    ++next[w];
  }
  EXPECT_EQ(next, std::vector<int>(kWriters, kLinesEach));
}

TEST(TextViewTest, EveryChangeRunsTheChangeFunctionOnceAfterIt) {
  TextView view;
  std::vector<size_t> seen;
  std::vector<Redraw> redraws;
  // The function may read the view: it runs outside the view's lock, after the change.
  view.SetChangedFunc([&](Redraw redraw) {
    seen.push_back(view.LineCount());
    redraws.push_back(redraw);
  });
  view.SetText("one\ntwo\n");
  AddLines(view, {"three"});
  AddLines(view, {"b", "c"});
  view.Clear();
  // Text that someone waits for asks for a draw now; changes wait for the next frame.
  view.ShowNow();
  EXPECT_EQ(seen, (std::vector<size_t>{2, 3, 5, 0, 0}));
  const Redraw next = Redraw::kNextFrame;
  EXPECT_EQ(redraws, (std::vector<Redraw>{next, next, next, next, Redraw::kNow}));
}

}  // namespace
}  // namespace tui

namespace tui {
namespace {

// 100 numbered lines in an 80x24 view, some of them holding "disk" in either case, an error
// and a warning; the view follows the end (lines 76 to 99 shown).
class SearchTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    std::vector<std::string> lines;
    for (int i = 0; i < 100; ++i) {
      std::string line = "line " + std::to_string(i);
      if (i == 10) line += " disk";
      if (i == 50) line += " Disk";
      if (i == 90) line += " disk";
      if (i == 30 || i == 60) line += " ERROR: copy failed";
      if (i == 40) line += " warning: slow";
      lines.push_back(line);
    }
    AddLines(view_, lines);
  }
  // The row that shows line `line`, or -1.
  int RowOf(size_t line) {
    const std::string shown = "line " + std::to_string(line);
    for (int y = 0; y < 24; ++y) {
      const std::string row = Row(y);
      if (row == shown || row.rfind(shown + " ", 0) == 0) return y;
    }
    return -1;
  }
};

TEST_F(SearchTest, FindsForwardAndBackwardAndGoesOnFromTheOtherEnd) {
  using Found = SearchResult;
  struct Step {
    std::string pattern;
    bool forward;
    Found found;
    size_t line;  // in view three rows below the top, when found
  };
  struct Case {
    std::string name;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      // From the end of the log, forward finds line 90 in view first.
      {"forward from the view", {{"disk", true, SearchResult::kFound, 90}}},
      {"forward again wraps to the top",
       {{"disk", true, SearchResult::kFound, 90}, {"disk", true, SearchResult::kWrapped, 10}}},
      {"then on",
       {{"disk", true, SearchResult::kFound, 90},
        {"disk", true, SearchResult::kWrapped, 10},
        {"disk", true, SearchResult::kFound, 50}}},
      {"a capital: only that case",
       {{"Disk", true, SearchResult::kWrapped, 50}, {"Disk", true, SearchResult::kWrapped, 50}}},
      {"backward from the view's bottom", {{"disk", false, SearchResult::kFound, 90}}},
      {"backward on",
       {{"disk", false, SearchResult::kFound, 90},
        {"disk", false, SearchResult::kFound, 50},
        {"disk", false, SearchResult::kFound, 10},
        {"disk", false, SearchResult::kWrapped, 90}}},
      {"not found", {{"nowhere", true, SearchResult::kNotFound, 0}}},
  };
  for (const Case& c : cases) {
    view_.Follow();
    Row(0);
    for (const Step& step : c.steps) {
      const Found found = view_.Search(TextPattern(step.pattern), step.forward)({});
      EXPECT_EQ(found, step.found) << c.name << ": " << step.pattern;
      if (found == SearchResult::kNotFound) {
        EXPECT_EQ(view_.GetScrollPosition(), (Position{76, 0, true})) << c.name;
        EXPECT_FALSE(view_.GetFollowing().paused) << c.name;
      } else {
        EXPECT_NE(RowOf(step.line), -1) << c.name << ": " << step.pattern;
        EXPECT_TRUE(view_.GetFollowing().paused) << c.name;
      }
    }
  }
}

// A line out of view is brought in a few rows below the top.
TEST_F(SearchTest, BringsALineOutOfViewInBelowTheTop) {
  EXPECT_EQ(view_.Search(TextPattern("Disk"), true)({}), SearchResult::kWrapped);
  EXPECT_EQ(RowOf(50), 3);
  EXPECT_EQ(view_.Search(TextPattern("line 1"), false)({}), SearchResult::kFound);
  EXPECT_EQ(RowOf(19), 3);
}

TEST_F(SearchTest, JumpsToErrorsAndWarningsAndColoursThem) {
  struct Case {
    LineKind kind;
    bool forward;
    std::vector<size_t> lines;  // where each jump lands, until none is left
  };
  const Case cases[] = {
      {LineKind::kError, false, {60, 30}},
      {LineKind::kWarning, false, {40}},
  };
  for (const Case& c : cases) {
    view_.Follow();
    for (const size_t line : c.lines) {
      ASSERT_EQ(view_.JumpTo(c.kind, c.forward)({}), SearchResult::kFound) << line;
      EXPECT_NE(RowOf(line), -1) << line;
    }
    const Position before = view_.GetScrollPosition();
    EXPECT_EQ(view_.JumpTo(c.kind, c.forward)({}), SearchResult::kNotFound);
    EXPECT_EQ(view_.GetScrollPosition(), before);
  }
  // Forward from the top.
  Press({Key::Rune('g')});
  ASSERT_EQ(view_.JumpTo(LineKind::kError, true)({}), SearchResult::kFound);
  EXPECT_EQ(RowOf(30), 3);
  ASSERT_EQ(view_.JumpTo(LineKind::kError, true)({}), SearchResult::kFound);
  EXPECT_EQ(RowOf(60), 3);

  EXPECT_EQ(canvas_.At(0, 3).style, StyleFor(Role::kText));
  view_.SetMarkErrors(true);
  Row(0);
  EXPECT_EQ(canvas_.At(0, 3).style, StyleFor(Role::kTextError));
  EXPECT_EQ(canvas_.At(0, 4).style, StyleFor(Role::kText));
  ASSERT_EQ(view_.JumpTo(LineKind::kWarning, false)({}), SearchResult::kFound);
  EXPECT_EQ(RowOf(40), 3);
  EXPECT_EQ(canvas_.At(0, 3).style, StyleFor(Role::kTextWarning));
  EXPECT_EQ(canvas_.At(0, 4).style, StyleFor(Role::kText));
}

// What the lines show is searched: an escaped tag reads as written, and a line that only holds
// an error word inside another word is passed over by the jumps.
TEST_F(ViewTest, SearchesWhatTheLinesShow) {
  std::vector<std::string> lines(100, "plain");
  lines[5] = Escape("copy [red] done");
  lines[20] = "terrorism and fileserver found nothing";
  lines[40] = "rsync: file not found";
  AddLines(view_, lines);
  EXPECT_EQ(view_.Search(TextPattern("[red]"), true)({}), SearchResult::kWrapped);
  EXPECT_EQ(Row(3), "copy [red] done");
  EXPECT_EQ(view_.Search(TextPattern("red[]"), true)({}), SearchResult::kNotFound);
  ASSERT_EQ(view_.JumpTo(LineKind::kError, true)({}), SearchResult::kFound);
  EXPECT_EQ(Row(3), "rsync: file not found");
  EXPECT_EQ(view_.JumpTo(LineKind::kError, true)({}), SearchResult::kNotFound);
  EXPECT_EQ(view_.JumpTo(LineKind::kError, false)({}), SearchResult::kNotFound);
}

// A look through a long log goes a block of lines at a time and says how far it has come
// between blocks; it stops when asked to or when the text is set anew, with the view left where
// it was.
TEST_F(ViewTest, LongLooksGoInBlocksAndStop) {
  std::vector<std::string> lines(300'000, "plain");
  lines[10] = "needle";
  lines[250'000] = "copy failed: error";
  AddLines(view_, lines);
  Row(0);
  const Position end = view_.GetScrollPosition();

  std::vector<size_t> done;
  size_t total = 0;
  const auto record = [&](size_t part, size_t of) {
    done.push_back(part);
    total = of;
    return true;
  };
  // Backward from the end: the whole log is the search's, before and after where it starts.
  EXPECT_EQ(view_.Search(TextPattern("needle"), false)(record), SearchResult::kFound);
  EXPECT_EQ(done, (std::vector<size_t>{65'536, 131'072, 196'608, 262'144}));
  EXPECT_EQ(total, 300'000u);
  EXPECT_EQ(Row(3), "needle");

  // A jump goes only from after the match in view (line 10) to the end.
  Press({Key::Rune('g')});
  done.clear();
  EXPECT_EQ(view_.JumpTo(LineKind::kError, true)(record), SearchResult::kFound);
  EXPECT_EQ(done, (std::vector<size_t>{65'536, 131'072, 196'608}));
  EXPECT_EQ(total, 300'000u - 11);
  EXPECT_EQ(Row(3), "copy failed: error");

  view_.Follow();
  EXPECT_EQ(view_.Search(TextPattern("needle"), false)([](size_t, size_t) { return false; }),
            SearchResult::kStopped);
  EXPECT_EQ(view_.GetScrollPosition(), end);
  EXPECT_FALSE(view_.GetFollowing().paused);

  const auto set_anew = [&](size_t, size_t) {
    view_.SetText("needle\n");
    return true;
  };
  EXPECT_EQ(view_.Search(TextPattern("needle"), false)(set_anew), SearchResult::kStopped);
  EXPECT_EQ(view_.LineCount(), 1u);
  EXPECT_FALSE(view_.GetFollowing().paused);
}

TEST_F(SearchTest, MarksEveryMatchInView) {
  view_.SetMarked(TextPattern("disk"));
  view_.Search(TextPattern("Disk"), false)({});
  const int row = RowOf(50);
  ASSERT_NE(row, -1);
  for (int x = 0; x < 14; ++x) {
    EXPECT_EQ(canvas_.At(x, row).style, StyleFor(x >= 8 && x < 12 ? Role::kTextMatch : Role::kText))
        << x;
  }
  EXPECT_EQ(canvas_.At(8, RowOf(51)).style, StyleFor(Role::kText));
}

}  // namespace
}  // namespace tui
