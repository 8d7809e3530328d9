#include "jobs/job_screen.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/utf8.h"
#include "tui/null_terminal.h"
#include "tui/theme.h"

namespace jobs {
namespace {

// A terminal of a given size that shows nothing, for an application whose loop does not run.
class SizedTerminal : public tui::NullTerminal {
 public:
  SizedTerminal(int columns, int rows) : columns_(columns), rows_(rows) {}
  int Width() const override { return columns_; }
  int Height() const override { return rows_; }

 private:
  int columns_;
  int rows_;
};

// The progress screen of a backup opened on a terminal of the size, its view full of lines,
// drawn as the application draws a full-screen root.
struct ProgressFixture {
  ProgressFixture(int columns, int rows)
      : app(std::make_unique<SizedTerminal>(columns, rows)),
        screen(OpenJobScreen(app, BackupJob)),
        canvas(columns, rows) {
    std::string lines;
    for (int i = 1; i <= 30; ++i) lines += "line " + std::to_string(i) + "\n";
    screen.view->SetText(lines);
    screen.view->HandleKey(tui::Key::Named(tui::KeyCode::kHome), [](tui::Widget*) {});
  }
  const tui::Canvas& Draw() {
    screen.form->SetRect(canvas.Bounds());
    screen.form->Draw(canvas);
    return canvas;
  }

  tui::Application app;
  JobScreen screen;
  tui::Canvas canvas;
};

// A row of the form without its right border and the blanks before it.
std::string Trimmed(const std::string& row) {
  const std::string border = "║";
  const std::string inside =
      row.ends_with(border) ? row.substr(0, row.size() - border.size()) : row;
  return inside.substr(0, inside.find_last_not_of(' ') + 1);
}

// The view takes the terminal's rows less 10 from 24 rows on; on a smaller terminal, the rows
// above the button up to the 14 it has at 24 rows, so that no band of free rows stays under the
// button while the view is short of them.
TEST(JobScreenTest, ViewTakesTheRowsThatTheTerminalGives) {
  struct Case {
    std::string name;
    int columns, rows;
    int view_rows;
  };
  const Case cases[] = {
      {"80x24: rows less 10", 80, 24, 14},
      {"80x30: rows less 10", 80, 30, 20},
      {"40x12: the rows above the button", 40, 12, 6},
      {"80x20: the rows above the button", 80, 20, 14},
      {"80x22: as at 24 rows", 80, 22, 14},
      {"40x8", 40, 8, 2},
  };
  for (const Case& c : cases) {
    ProgressFixture progress(c.columns, c.rows);
    const tui::Canvas& canvas = progress.Draw();
    // Inside the border and the margin: the view's lines from row 2, a blank row, the button.
    for (int i = 0; i < c.view_rows; ++i) {
      EXPECT_EQ(Trimmed(canvas.Row(2 + i)), "║  line " + std::to_string(i + 1))
          << c.name << " row " << 2 + i;
    }
    const int button = 2 + c.view_rows + 1;
    EXPECT_EQ(Trimmed(canvas.Row(button - 1)), "║") << c.name;
    EXPECT_EQ(Trimmed(canvas.Row(button)), "║   Back to main menu") << c.name;
  }
}

// The job's state stands whole where the border has room, short where only that fits, and cut
// where not even that fits; the title never gives way. A paused view adds the lines that came
// meanwhile, once one came.
TEST(JobScreenTest, StateInTheTopBorderShortensBeforeItIsCut) {
  setenv("TZ", "UTC", 1);
  tzset();
  const std::time_t start = 1797437770;  // 2026-12-16 16:16:10 UTC
  using State = RunResult::State;
  struct Case {
    std::string name;
    int columns, rows;
    std::optional<std::time_t> end;
    std::string state;  // the top row after the title's line cells
    size_t paused = 0;  // lines appended after the view was paused, if not 0
    bool pause = false;
    RunResult result = {State::kExited, 0};
  };
  const Case cases[] = {
      {"running at 80x24", 80, 24, std::nullopt, " running since 16:16:10 ═══╗"},
      {"ended at 80x24", 80, 24, start + 1, " ended at 16:16:11 after 1s ═══╗"},
      {"running at 40x12", 40, 12, std::nullopt, " since 16:16:10 ═══╗"},
      {"ended at 40x12", 40, 12, start + 1, " ended 16:16:11 ═══╗"},
      {"running at 30x12", 30, 12, std::nullopt, " since 16… ═══╗"},
      {"running and paused at 80x24", 80, 24, std::nullopt,
       " running since 16:16:10, paused, 1,234 new lines ═▲═╗", 1234, true},
      {"running and paused at 50x12", 50, 12, std::nullopt, " since 16:16:10, paused +1 ═▲═╗", 1,
       true},
      {"running and paused with nothing new", 80, 24, std::nullopt, " running since 16:16:10 ═▲═╗",
       0, true},
      {"ended and paused with nothing new", 80, 24, start + 1, " ended at 16:16:11 after 1s ═▲═╗",
       0, true},
      {"ended and paused with lines that came", 80, 24, start + 1,
       " ended at 16:16:11 after 1s, paused, 2 new lines ═▲═╗", 2, true},
      {"failed at 80x24",
       80,
       24,
       start + 12,
       " failed at 16:16:22 after 12s (exit status 3) ═══╗",
       0,
       false,
       {State::kExited, 3}},
      {"killed at 80x24",
       80,
       24,
       start + 12,
       " failed at 16:16:22 after 12s (killed by signal 9) ═══╗",
       0,
       false,
       {State::kKilled, 9}},
      {"failed at 40x12",
       40,
       12,
       start + 12,
       " failed 16:16:22 ═══╗",
       0,
       false,
       {State::kExited, 3}},
      {"not known at 80x24",
       80,
       24,
       start + 12,
       " ended at 16:16:22, exit status not known ═══╗",
       0,
       false,
       {State::kUnknown, 0}},
  };
  for (const Case& c : cases) {
    ProgressFixture progress(c.columns, c.rows);
    ShowJobState(*progress.screen.form, start, c.end, c.result);
    if (c.pause) {
      progress.screen.view->HandleKey(tui::Key::Named(tui::KeyCode::kEnd), [](tui::Widget*) {});
      progress.screen.view->HandleKey(tui::Key::Named(tui::KeyCode::kUp), [](tui::Widget*) {});
      const std::vector<std::string_view> lines(c.paused, "new");
      progress.screen.view->AppendLines(lines);
    }
    const tui::Canvas& drawn = progress.Draw();
    const std::string top = drawn.Row(0);
    EXPECT_EQ(top.rfind("╔Create Backup═", 0), 0u) << c.name << ": " << top;
    EXPECT_TRUE(top.ends_with(c.state)) << c.name << ": " << top;
    EXPECT_EQ(text::TextWidth(top), c.columns) << c.name << ": " << top;
    // A failure shows in the theme's alert colours, the blanks around it as the border.
    const int first = c.columns - text::TextWidth(c.state) + 1;
    const tui::Style state_style = c.result.Failed() ? tui::StyleFor(tui::Role::kStatusAlert)
                                                     : tui::StyleFor(tui::Role::kTitle);
    EXPECT_EQ(drawn.At(first, 0).style, state_style) << c.name;
    EXPECT_EQ(drawn.At(first - 1, 0).style, tui::StyleFor(tui::Role::kTitle)) << c.name;
  }
}

// A pause has nothing to say while the whole log fits in the view: no line is out of sight.
TEST(JobScreenTest, APauseSaysNothingWhileTheWholeLogFits) {
  setenv("TZ", "UTC", 1);
  tzset();
  const std::time_t start = 1797437770;  // 2026-12-16 16:16:10 UTC
  ProgressFixture progress(80, 24);
  ShowJobState(*progress.screen.form, start, std::nullopt, {});
  progress.screen.view->HandleKey(tui::Key::Named(tui::KeyCode::kEnd), [](tui::Widget*) {});
  progress.screen.view->HandleKey(tui::Key::Named(tui::KeyCode::kUp), [](tui::Widget*) {});
  const std::vector<std::string_view> lines(2, "new");
  progress.screen.view->AppendLines(lines);
  const std::string paused = progress.Draw().Row(0);
  EXPECT_TRUE(paused.ends_with(", paused, 2 new lines ═▲═╗")) << paused;
  // The terminal grows to 60 rows: the view's 50 hold all 32 lines.
  progress.screen.view->SetFieldHeight(50);
  progress.canvas = tui::Canvas(80, 60);
  const std::string fits = progress.Draw().Row(0);
  EXPECT_TRUE(fits.ends_with(" running since 16:16:10 ═══╗")) << fits;
}

// The bottom border says where the view stands, by the last line it shows, in its short form
// where the border is short, and nothing while the whole log fits.
TEST(JobScreenTest, BottomBorderSaysWhereTheViewStands) {
  struct Case {
    std::string name;
    int columns, rows;
    tui::KeyCode key;
    std::string end;  // how the bottom row ends; empty: it shows no position
  };
  const Case cases[] = {
      {"at the top", 80, 24, tui::KeyCode::kHome, " line 14 of 30, 46% ═▼═╝"},
      {"at the end", 80, 24, tui::KeyCode::kEnd, " line 30 of 30, 100% ═══╝"},
      {"short border", 25, 24, tui::KeyCode::kHome, " 14/30 ═▼═╝"},
      {"the whole log fits", 80, 50, tui::KeyCode::kHome, ""},
  };
  for (const Case& c : cases) {
    ProgressFixture progress(c.columns, c.rows);
    progress.screen.view->HandleKey(tui::Key::Named(c.key), [](tui::Widget*) {});
    const std::string bottom = progress.Draw().Row(c.rows - 1);
    if (c.end.empty()) {
      EXPECT_EQ(bottom.find(" of 30"), std::string::npos) << c.name << ": " << bottom;
    } else {
      EXPECT_TRUE(bottom.ends_with(c.end)) << c.name << ": " << bottom;
    }
  }
}

}  // namespace
}  // namespace jobs
