// Reading the log of a running backup job, with the real GNU screen and tail in a lab of its own:
// a search, its repeats and the jumps to error and warning lines in a log of 300,000 lines while
// the job goes on writing, what each leaves on screen and in the borders, and a view moved up
// that stays where it is and counts the lines that come meanwhile until End follows again.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/harness.h"
#include "e2e/lab.h"

namespace e2e {
namespace {

constexpr int kBlack = 0;
constexpr int kRed = 9;
constexpr int kYellow = 11;
constexpr int kWhite = 15;

// The log view on a terminal of 24 rows: under the top border and a blank row, 14 rows high. A
// line found is shown 3 rows below its top.
constexpr int kViewTop = 2;
constexpr int kViewRows = 14;
constexpr int kRevealedRow = kViewTop + 3;
constexpr int kBottomRow = 23;

// The log the job prints first: "entry 000001 ..." to "entry 300000 ...", each line numbered as
// it stands in the log, and these in place of the plain ones.
constexpr int kEntries = 300000;
struct Special {
  int entry;
  const char* text;
};
constexpr Special kSpecials[] = {
    {4, "note quokka-7 in lower case"},
    {6, "checkpoint Quokka-7 reached"},
    {50000, "Relay Marker at lab-0042"},
    {90000, "checkpoint Quokka-7 passed again"},
    {100000, "warning: disk slow on node-07"},
    {120000, "Relay Marker at lab-0077"},
    {150000, "rsync error: cannot stat labs/lab-0099"},
    {200000, "open labs/lab-0123: Permission denied"},
    {250000, "Relay Marker at lab-0101"},
};

// "entry 000042": how line 42 of the log begins.
std::string Entry(int entry) {
  char text[16];
  std::snprintf(text, sizeof text, "entry %06d", entry);
  return text;
}

std::string LogText() {
  std::string log;
  const Special* special = kSpecials;
  for (int entry = 1; entry <= kEntries; ++entry) {
    log += Entry(entry) + " ";
    if (special != std::end(kSpecials) && special->entry == entry) {
      log += special->text;
      ++special;
    } else {
      log += "copied labs/lab-" + std::to_string(entry % 9973) + "/disk.qcow2";
    }
    log += '\n';
  }
  return log;
}

// The row that shows `text`, or -1.
int RowOf(const Screen& s, const std::string& text) {
  for (int y = 0; y < s.Rows(); ++y) {
    if (s.Row(y).find(text) != std::string::npos) return y;
  }
  return -1;
}

// Whether the view shows the log's lines from 3 before `entry` on, with `entry` on the row where
// a line found is revealed. All of its rows are checked: a frame may reach the terminal in more
// than one piece.
bool Revealed(const Screen& s, int entry) {
  for (int row = 0; row < kViewRows; ++row) {
    if (s.Row(kViewTop + row).find(Entry(entry - (kRevealedRow - kViewTop) + row)) ==
        std::string::npos) {
      return false;
    }
  }
  return true;
}

// The rows of the log view.
std::vector<std::string> ViewRows(const Screen& s) {
  std::vector<std::string> rows;
  for (int y = kViewTop; y < kViewTop + kViewRows; ++y) rows.push_back(s.Row(y));
  return rows;
}

// Whether the cells of the first `text` on row `y` all pass `holds`.
bool AllCells(const Screen& s, int y, const std::string& text,
              const std::function<bool(const CellView&)>& holds) {
  const size_t at = y < 0 ? std::string::npos : s.Row(y).find(text);
  if (at == std::string::npos) return false;
  // Left of the log's ASCII text there is a border cell of three bytes.
  const int x = static_cast<int>(at) - 2;
  for (int i = 0; i < static_cast<int>(text.size()); ++i) {
    if (!holds(s.Cell(x + i, y))) return false;
  }
  return true;
}
bool Marked(const CellView& c) { return c.fg == kBlack && c.bg == kYellow; }
bool Unmarked(const CellView& c) { return c.bg != kYellow; }

// Where in `row` the text `before`, a clock (HH:MM:SS) and the text `after` stand one after the
// other: the offset after them, or nothing.
std::optional<size_t> AfterClock(const std::string& row, const std::string& before,
                                 const std::string& after) {
  constexpr std::string_view kClock = "dd:dd:dd";
  for (size_t at = row.find(before); at != std::string::npos; at = row.find(before, at + 1)) {
    const size_t clock = at + before.size();
    if (row.size() < clock + kClock.size()) return std::nullopt;
    bool is_clock = true;
    for (size_t i = 0; i < kClock.size(); ++i) {
      const char c = row[clock + i];
      is_clock = is_clock &&
                 (kClock[i] == 'd' ? std::isdigit(static_cast<unsigned char>(c)) != 0 : c == ':');
    }
    if (is_clock && row.compare(clock + kClock.size(), after.size(), after) == 0) {
      return clock + kClock.size() + after.size();
    }
  }
  return std::nullopt;
}

// The count of new lines in the top border's " running since HH:MM:SS, paused, 1,234 new lines ".
std::optional<long> PausedCount(const Screen& s) {
  const std::string border = s.Row(0);
  const std::optional<size_t> at = AfterClock(border, " running since ", ", paused, ");
  if (!at) return std::nullopt;
  const size_t end = border.find_first_not_of("0123456789,", *at);
  if (end == std::string::npos || end == *at || border.compare(end, 9, " new line") != 0) {
    return std::nullopt;
  }
  std::string digits = border.substr(*at, end - *at);
  std::erase(digits, ',');
  return std::stol(digits);
}

// Where the bottom border says the view stands: "line 1,234 of 5,678, 21%", its last line shown
// and the log's lines; nothing when it says none, or a percentage that does not follow from them.
struct Position {
  long last_shown, lines;
};
std::optional<Position> PositionShown(const Screen& s) {
  const std::string row = s.Row(kBottomRow);
  // Digits, grouped by commas that stand between digits.
  const auto number = [&](size_t& at) {
    const auto digit = [&](size_t i) {
      return i < row.size() && std::isdigit(static_cast<unsigned char>(row[i])) != 0;
    };
    std::string digits;
    while (digit(at) || (row[at] == ',' && digit(at + 1) && !digits.empty())) {
      if (row[at] != ',') digits += row[at];
      ++at;
    }
    return digits.empty() ? -1L : std::stol(digits);
  };
  size_t at = row.find(" line ");
  if (at == std::string::npos) return std::nullopt;
  at += 6;
  const long last_shown = number(at);
  if (row.compare(at, 4, " of ") != 0) return std::nullopt;
  at += 4;
  const long lines = number(at);
  if (row.compare(at, 2, ", ") != 0 || lines <= 0) return std::nullopt;
  at += 2;
  const long percent = number(at);
  if (row.compare(at, 2, "% ") != 0 || percent != last_shown * 100 / lines) return std::nullopt;
  return Position{last_shown, lines};
}

// The last progress line that the job wrote to its log so far: "step 123/" gives 123.
int LastStep(const Lab& lab) {
  const std::string log = ReadFile(lab.HostPath("/tmp/kiv-backup"));
  const size_t at = log.rfind("step ");
  return at == std::string::npos ? 0 : std::stoi(log.substr(at + 5));
}

class LogSearchTest : public testing::Test {
 protected:
  // A lab on a terminal `columns` wide whose backup job prints `out` first, then `conf`'s
  // progress lines, and keeps running after them; "Create Backup" started, its form left as it
  // opens.
  void StartJob(const std::string& out, const std::string& conf, int columns = 80) {
    LabOptions options;
    options.columns = columns;
    lab_ = std::make_unique<Lab>(options);
    ASSERT_TRUE(Term().WaitForText("(q) Quit"));
    std::ofstream(lab_->HostPath(LabRecord("kiv_backup.out")), std::ios::binary) << out;
    std::ofstream(lab_->HostPath(LabRecord("kiv_backup.conf"))) << conf;
    std::ofstream(lab_->HostPath(LabRecord("kiv_backup.hold")));
    Term().Type(U'c');
    ASSERT_TRUE(Term().WaitFor(
        [](const Screen& s) {
          return s.Contains("Choose item(s) to Backup") && s.Contains("Cancel");
        },
        "the selection form"));
    // From "All" down to "Create".
    for (int i = 0; i < 7; ++i) Term().Press(Key::kDown);
    Term().Press(Key::kEnter);
  }
  PtySession& Term() { return lab_->Term(); }

  std::unique_ptr<Lab> lab_;
};

// What a step types, and what the screen must show after it: the line found or jumped to on the
// row it is revealed at, or the view as it was; the note in the bottom border, or the hints; how
// the revealed line is drawn.
struct Step {
  std::string name;
  std::string keys;    // typed in turn; a search ends with Enter
  int entry;           // 0: the view stays as it was
  std::string note;    // empty: no note, the hints stand after the corner
  std::string marked;  // on the revealed line, drawn black on yellow
  int colour;          // of the revealed line's text: red errors, yellow warnings, else white
  std::string plain;   // elsewhere in view, drawn without the mark
};

TEST_F(LogSearchTest, SearchesAndJumpsInABigLogWhileTheJobWrites) {
  ASSERT_NO_FATAL_FAILURE(StartJob(LogText(), "LAB_LINES=100000\nLAB_DELAY=0.2\n"));
  // The whole log has come once the job's progress lines show.
  ASSERT_TRUE(Term().WaitForText("kiv_backup.sh: step 1/100000 working", milliseconds(120000)));
  const std::string wrapped = "search hit BOTTOM, continuing at TOP";
  const Step steps[] = {
      // From the end of the log, a search goes on at its top. Capitals are taken as written.
      {"search forward", "/Quokka-7\n", 6, wrapped, "Quokka-7", kWhite, "quokka-7"},
      {"next match", "n", 90000, "", "Quokka-7", kWhite, ""},
      {"next match past the end", "n", 6, wrapped, "Quokka-7", kWhite, ""},
      // Past the warning.
      {"next error", "e", 150000, "", "", kRed, ""},
      {"next error again", "e", 200000, "", "", kRed, ""},
      {"previous error", "E", 150000, "", "", kRed, ""},
      // Small letters: any case matches.
      {"search backward", "?relay marker\n", 120000, "", "Relay Marker", kWhite, ""},
      {"next match backward", "n", 50000, "", "Relay Marker", kWhite, ""},
      {"next match the other way", "N", 120000, "", "Relay Marker", kWhite, ""},
      {"previous warning", "W", 100000, "", "", kYellow, ""},
      {"no warning below", "w", 0, "No warning line below", "", kWhite, ""},
      {"no match", "/zebra crossing\n", 0, "Pattern not found: zebra crossing", "", kWhite, ""},
  };
  std::vector<std::string> before = ViewRows(Term().Snapshot());
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    for (const char c : step.keys) {
      if (c == '\n') {
        Term().Press(Key::kEnter);
      } else {
        Term().Type(static_cast<unsigned char>(c));
      }
    }
    const std::string bottom = " " + (step.note.empty() ? "PgUp/PgDn scroll" : step.note + " ");
    std::optional<Screen> seen;
    ASSERT_TRUE(Term().WaitFor(
        [&](const Screen& s) {
          const bool placed = step.entry == 0 ? ViewRows(s) == before : Revealed(s, step.entry);
          if (!placed || s.Text(2, kBottomRow, static_cast<int>(bottom.size())) != bottom ||
              !PausedCount(s)) {
            return false;
          }
          seen = s;
          return true;
        },
        step.name));
    const Screen& s = *seen;
    if (!step.marked.empty()) {
      EXPECT_TRUE(AllCells(s, kRevealedRow, step.marked, Marked)) << s.Dump();
    }
    if (step.entry != 0) {
      EXPECT_TRUE(AllCells(s, kRevealedRow, Entry(step.entry), [&](const CellView& c) {
        return c.fg == step.colour;
      })) << s.Dump();
    }
    if (!step.plain.empty()) {
      EXPECT_TRUE(AllCells(s, RowOf(s, step.plain), step.plain, Unmarked)) << s.Dump();
    }
    before = ViewRows(s);
  }

  // End follows again: the border says no more of a pause, and the job's next line shows.
  const int written = LastStep(*lab_);
  Term().Press(Key::kEnd);
  const std::string next = "step " + std::to_string(written + 1) + "/100000";
  ASSERT_TRUE(Term().WaitFor(
      [&](const Screen& s) {
        return s.Contains(next) && s.Row(0).find("paused") == std::string::npos &&
               s.Row(0).find(" running since ") != std::string::npos;
      },
      "the view following the job's new lines"));
}

// Page Up on a running job: the view stays on the page it moved to while lines come in, and the
// border counts them once one has come, in full or, where it is short, in its short form; End
// follows again. The job has written all it will and runs on, and the lines come from here,
// appended to its log as the terminal's log would add them: a few, then a burst of a thousand at
// once, which reaches the follower in a few reads of many lines.
TEST_F(LogSearchTest, PageUpStaysWhileTheNewLinesAreCounted) {
  struct Case {
    std::string name;
    int columns;
    std::string state;                // the job's state before the pause's, up to its clock
    std::vector<std::string> paused;  // after 0, 1, 5 and 1,005 new lines; empty: nothing said
  };
  const Case cases[] = {
      {"wide",
       80,
       " running since ",
       {"", "paused, 1 new line", "paused, 5 new lines", "paused, 1,005 new lines"}},
      {"short border", 50, " since ", {"", "paused +1", "paused +5", "paused +1,005"}},
  };
  const std::string log = "/tmp/kiv-backup";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    for (int entry = 1; entry <= 50; ++entry) out += Entry(entry) + " copied\n";
    ASSERT_NO_FATAL_FAILURE(StartJob(out, "LAB_LINES=0\nLAB_DELAY=0\n", c.columns));
    ASSERT_TRUE(Term().WaitForText("kiv_backup.sh: started with"));
    Term().Press(Key::kPageUp);

    // The state with the count c.paused[figure], and the view as it was; the first time, with
    // lines hidden below it: the mark in the bottom border, which comes last in the frame.
    std::optional<Screen> shown;
    const auto counted = [&](size_t figure) {
      const std::string& paused = c.paused[figure];
      return Term().WaitFor(
          [&](const Screen& s) {
            // Before a line has come, the border goes on after the clock.
            if (!AfterClock(s.Row(0), c.state, paused.empty() ? " ═" : ", " + paused + " ")) {
              return false;
            }
            if (shown) return ViewRows(s) == ViewRows(*shown);
            if (s.Row(kBottomRow).find("▼") == std::string::npos) return false;
            shown = s;
            return true;
          },
          paused.empty() ? "the view moved, nothing said of a pause" : paused);
    };
    ASSERT_TRUE(counted(0));
    const std::optional<Position> up = PositionShown(*shown);
    ASSERT_TRUE(up) << shown->Dump();
    EXPECT_EQ(up->last_shown, up->lines - kViewRows) << shown->Dump();
    const auto append = [&](int from, int to) {
      std::string lines;
      for (int i = from; i <= to; ++i) lines += "new line " + std::to_string(i) + "\r\n";
      std::ofstream(lab_->HostPath(log), std::ios::binary | std::ios::app) << lines;
    };
    append(1, 1);
    ASSERT_TRUE(counted(1));
    append(2, 5);
    ASSERT_TRUE(counted(2));
    append(6, 1005);
    ASSERT_TRUE(counted(3));

    Term().Press(Key::kEnd);
    ASSERT_TRUE(Term().WaitFor(
        [&](const Screen& s) {
          const std::optional<Position> at = PositionShown(s);
          return s.Row(kViewTop + kViewRows - 1).find("new line 1005 ") != std::string::npos &&
                 s.Row(0).find("paused") == std::string::npos && at &&
                 at->last_shown == up->lines + 1005 && at->lines == up->lines + 1005;
        },
        "the view following to the last line, the position at its end"));
    lab_.reset();
  }
}

// A line wider than the view is cut with a mark in its last column; "$" shows its end, "0" its
// start again, and "S" wraps it onto the rows below, and back.
TEST_F(LogSearchTest, AWideLineIsCutWithAMarkAndWrapsOnS) {
  std::string wide = "wide:";
  for (int i = 0; wide.size() < 200; ++i) wide += static_cast<char>('a' + i % 26);
  std::string out;
  for (int entry = 1; entry <= 20; ++entry) out += Entry(entry) + " copied\n";
  out += wide + "\n" + Entry(21) + " copied\n";
  ASSERT_NO_FATAL_FAILURE(StartJob(out, "LAB_LINES=0\nLAB_DELAY=0\n"));
  // The view's 75 columns stand inside the border, the form's margin and its label column.
  constexpr int kLeft = 3;
  constexpr int kWidth = 75;
  const auto rows_from = [&](const Screen& s, int y) {
    std::string text;
    for (int x = kLeft; x < kLeft + kWidth; ++x) text += s.Cell(x, y).text;
    return text;
  };
  const auto wide_row = [&](const Screen& s) {
    for (int y = kViewTop; y < kViewTop + kViewRows; ++y) {
      if (s.Row(y).find("wide:") != std::string::npos) return y;
    }
    return -1;
  };
  std::optional<Screen> cut;
  ASSERT_TRUE(Term().WaitFor(
      [&](const Screen& s) {
        const int y = wide_row(s);
        if (y < 0 || rows_from(s, y) != wide.substr(0, kWidth - 1) + ">") return false;
        cut = s;
        return true;
      },
      "the wide line cut, with the mark in its last column"));
  const int y = wide_row(*cut);
  const CellView mark = cut->Cell(kLeft + kWidth - 1, y);
  const CellView text = cut->Cell(kLeft + kWidth - 2, y);
  EXPECT_TRUE(mark.reverse || (mark.fg == text.bg && mark.bg == text.fg)) << cut->Dump();

  Term().Type(U'$');
  ASSERT_TRUE(Term().WaitFor(
      [&](const Screen& s) { return rows_from(s, y) == wide.substr(wide.size() - kWidth); },
      "the wide line's end"));
  Term().Type(U'0');
  Term().Type(U'S');
  ASSERT_TRUE(Term().WaitFor(
      [&](const Screen& s) {
        const int at = wide_row(s);
        return at >= 0 && at + 2 < kViewTop + kViewRows &&
               rows_from(s, at) == wide.substr(0, kWidth) &&
               rows_from(s, at + 1) == wide.substr(kWidth, kWidth) &&
               rows_from(s, at + 2) ==
                   wide.substr(2 * kWidth) + std::string(3 * kWidth - wide.size(), ' ') &&
               s.Row(at + 3).find(Entry(21)) != std::string::npos;
      },
      "the wide line wrapped onto three rows"));
  Term().Type(U'S');
  ASSERT_TRUE(Term().WaitFor(
      [&](const Screen& s) {
        const int at = wide_row(s);
        return at >= 0 && rows_from(s, at) == wide.substr(0, kWidth - 1) + ">";
      },
      "the wide line cut again"));
}

}  // namespace
}  // namespace e2e
