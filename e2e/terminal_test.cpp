// The program on hostile terminals, each case in a lab of its own: terminal types with fewer
// colours or none, sizes from one cell to 300x100, storms of resizes while a mount hangs and
// while a big log is replayed, and every way of ending that must give the terminal back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "e2e/cases.h"
#include "e2e/harness.h"
#include "e2e/lab.h"
#include "e2e/menu_view.h"

namespace e2e {
namespace {

using e2e::operator<<;

constexpr int kBlack = 0;
constexpr int kOlive = 3;
constexpr int kSilver = 7;
constexpr int kYellow = 11;
constexpr int kWhite = 15;

// The menu's rows at a size where every entry fits: the centred title, the entries below it.
std::vector<std::string> MenuRows(int columns, int rows) {
  const std::string title = "Halvory Main Menu";
  const int space = columns - 2 - static_cast<int>(title.size());
  std::vector<std::string> want(rows, "║" + std::string(columns - 2, ' ') + "║");
  want[0] = "╔" + Repeat("═", space / 2) + title + Repeat("═", space - space / 2) + "╗";
  for (int i = 0; i < 4; ++i) {
    const std::string text = "(" + std::string(1, kShortcuts[i]) + ") " + kEntries[i];
    want[EntryRow(i)] = "║" + text + std::string(columns - 2 - text.size(), ' ') + "║";
  }
  want[rows - 1] = MenuBottomRow(columns);
  return want;
}

// The rows under the entries may hold the menu's notes (the backup server, the running jobs),
// which the job state tests check: there, only the text column is fixed.
bool MenuShown(const Screen& s) {
  const std::vector<std::string> want = MenuRows(s.Columns(), s.Rows());
  const std::string note = "║    ";
  for (int y = 0; y < s.Rows(); ++y) {
    const bool under_entries = y > EntryRow(3) + 1 && y < s.Rows() - 1;
    if (under_entries && s.Row(y).rfind(note, 0) == 0 && s.Cell(s.Columns() - 1, y).text == "║") {
      continue;
    }
    if (s.Row(y) != want[y]) return false;
  }
  return true;
}

// A full-screen root's border, whole at the screen's size: corners, both side columns and the
// bottom row; the top row from its corner up to where the title starts.
bool BorderWhole(const Screen& s) {
  const int w = s.Columns();
  const int h = s.Rows();
  if (s.Cell(0, 0).text != "╔" || s.Cell(w - 1, 0).text != "╗" || s.Cell(0, h - 1).text != "╚" ||
      s.Cell(w - 1, h - 1).text != "╝") {
    return false;
  }
  for (int y = 1; y < h - 1; ++y) {
    if (s.Cell(0, y).text != "║" || s.Cell(w - 1, y).text != "║") return false;
  }
  // The bottom row is line but for the screen's key hints, " hint  hint ", from its third
  // column on, a log view's position after them (" line 1 of 9, 11% "), and a scroll mark in
  // its third column from the right.
  const auto past_text = [&](int from) {  // after the blank that a line cell follows
    int x = from + 1;
    while (x < w - 2 && !(s.Cell(x, h - 1).text == " " && s.Cell(x + 1, h - 1).text == "═")) ++x;
    return x + 1;
  };
  int x = s.Cell(2, h - 1).text == " " ? past_text(2) : 1;
  bool position = false;
  while (x < w - 1) {
    const std::string& cell = s.Cell(x, h - 1).text;
    if (cell == " " && !position) {
      position = true;
      x = past_text(x);
      continue;
    }
    if (cell != "═" && !(x == w - 3 && cell == "▼")) return false;
    ++x;
  }
  return true;
}

// A full-screen root with its left-aligned title, whole at the screen's size.
std::function<bool(const Screen&)> ScreenShown(const std::string& title, const std::string& text) {
  return [title, text](const Screen& s) {
    return BorderWhole(s) && s.Row(0).rfind("╔" + title + "═", 0) == 0 && s.Contains(text);
  };
}

struct Point {
  int x, y;
};

// What shows that each menu entry's screen is open at 80x24; and, on a form, a cell of the
// field that has the focus when it opens and one of a field that has not.
struct EntryScreen {
  char32_t shortcut;
  std::string title;
  std::string text;
  std::optional<std::pair<Point, Point>> focus;
};
const std::vector<EntryScreen> kScreens = {
    {U'e', "Server Configuration", "Remote Directory", std::nullopt},
    {U'c', "Create Backup", "Choose item(s) to Backup", std::pair{Point{39, 6}, Point{39, 12}}},
    {U'r', "Restore Backup", "Select Item to restore", std::nullopt},
};

bool LookAlike(const CellView& a, const CellView& b) {
  return a.fg == b.fg && a.bg == b.bg && a.bold == b.bold && a.reverse == b.reverse &&
         a.underline == b.underline;
}

// Whether the terminal type's colours show the highlight on the first entry: 16 colours as
// the theme has them, 8 colours with bright foregrounds bold, none with reverse video.
enum class Colours { k16, k8, kNone };

// Where the menu's highlight is, told apart by the colours (or attributes) that the terminal
// type allows; -1 when no entry, or more than one, looks highlighted.
int Highlighted(const Screen& s, Colours colours) {
  int found = -1;
  for (int i = 0; i < static_cast<int>(kEntries.size()); ++i) {
    const CellView& cell = s.Cell(kTextColumn, EntryRow(i));
    bool lit = false;
    switch (colours) {
      case Colours::k16:
        lit = cell.fg == kBlack && cell.bg == kWhite;
        break;
      case Colours::k8:
        lit = cell.fg == kBlack && cell.bg == kSilver;
        break;
      case Colours::kNone:
        lit = cell.reverse;
        break;
    }
    if (lit) {
      if (found >= 0) return -1;
      found = i;
    }
  }
  return found;
}

// The modes of a pseudo-terminal that nobody has touched yet.
termios FreshModes() {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios modes{};
  if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0) tcgetattr(master, &modes);
  if (master >= 0) close(master);
  return modes;
}

// The terminal's line discipline is back as a fresh terminal has it: lines, echo, signal keys,
// CR read as newline, output processing.
void ExpectModesOfAFreshTerminal(const termios& left) {
  const termios fresh = FreshModes();
  struct Flag {
    const char* name;
    tcflag_t termios::*field;
    tcflag_t bit;
  };
  for (const Flag& f :
       {Flag{"ICANON", &termios::c_lflag, ICANON}, Flag{"ECHO", &termios::c_lflag, ECHO},
        Flag{"ISIG", &termios::c_lflag, ISIG}, Flag{"ICRNL", &termios::c_iflag, ICRNL},
        Flag{"OPOST", &termios::c_oflag, OPOST}}) {
    EXPECT_NE(fresh.*f.field & f.bit, 0u) << f.name << " is off on a fresh terminal";
    EXPECT_EQ(left.*f.field & f.bit, fresh.*f.field & f.bit) << f.name;
  }
}

class TerminalTest : public testing::Test {
 protected:
  void Start(LabOptions options) { lab_ = std::make_unique<Lab>(options); }
  PtySession& Term() { return lab_->Term(); }

  testing::AssertionResult WaitForMenu() { return Term().WaitFor(MenuShown, "the whole menu"); }

  std::unique_ptr<Lab> lab_;
};

// ---------------------------------------------------------------------------------------------
// Terminal types

struct TypeCase {
  std::string name;
  std::string term;
  Colours colours;
  std::vector<std::string> lab_args;
};

// A direct-colour terminal, as xterm-direct describes one: colour numbers from 8 up are RGB
// values. Compiled inside the lab into the system's own /etc/terminfo, made the lab's alone by a
// tmpfs over it (the program takes no TERMINFO of its caller's), which then runs the program on
// it.
const std::vector<std::string> kDirectColour = {
    "--", "sh", "-c",
    "cat > /tmp/direct.src <<'EOF'\n"
    "halvory-direct|direct-colour terminal,\n"
    "  colors#0x1000000, pairs#0x10000, RGB,\n"
    "  "
    "setaf=\\E[%?%p1%{8}%<%t3%p1%d%e38:2::%p1%{65536}%/%d:%p1%{256}%/%{255}%&%d:%p1%{255}%&%d%;m,\n"
    "  "
    "setab=\\E[%?%p1%{8}%<%t4%p1%d%e48:2::%p1%{65536}%/%d:%p1%{256}%/%{255}%&%d:%p1%{255}%&%d%;m,\n"
    "  use=xterm-256color,\n"
    "EOF\n"
    "mount -t tmpfs -o mode=755 lab-terminfo /etc/terminfo && "
    "tic -x -o /etc/terminfo /tmp/direct.src && TERM=halvory-direct exec \"$2\"",
    "direct"};

class TerminalTypeTest : public TerminalTest, public testing::WithParamInterface<TypeCase> {};

// The colours of the menu's parts under the terminal type, checked cell by cell: the border, the
// highlighted entry (its shortcut keeps the shortcuts' colour, its text is lit) and the others.
void ExpectMenuColours(const Screen& s, Colours colours) {
  struct Part {
    std::string what;
    int x0, x1, y;  // columns x0..x1 of row y
    int fg, bg;
    bool bold;
  };
  std::vector<Part> parts;
  switch (colours) {
    case Colours::k16:
      parts = {{"top border and title", 0, 79, 0, kWhite, kBlack, false},
               {"left border", 0, 0, 12, kWhite, kBlack, false},
               {"right border", 79, 79, 12, kWhite, kBlack, false},
               {"bottom border", 0, 79, 23, kWhite, kBlack, false},
               {"shortcut of the highlighted entry", 1, 4, EntryRow(0), kYellow, kBlack, false},
               {"highlighted entry text", 5, 22, EntryRow(0), kBlack, kWhite, false},
               {"shortcut", 1, 4, EntryRow(1), kYellow, kBlack, false},
               {"entry text", 5, 17, EntryRow(1), kWhite, kBlack, false},
               {"entry text of \"Quit\"", 5, 8, EntryRow(3), kWhite, kBlack, false}};
      break;
    case Colours::k8:
      // The palette folded onto its first eight colours; bright foregrounds become bold.
      parts = {{"border", 0, 79, 0, kSilver, kBlack, true},
               {"highlight", 5, 22, EntryRow(0), kBlack, kSilver, false},
               {"shortcut", 1, 4, EntryRow(1), kOlive, kBlack, true},
               {"entry", 5, 17, EntryRow(1), kSilver, kBlack, true}};
      break;
    case Colours::kNone:
      parts = {{"border", 0, 79, 0, kDefaultColor, kDefaultColor, false},
               {"highlight", 5, 22, EntryRow(0), kDefaultColor, kDefaultColor, false},
               {"entry", 5, 17, EntryRow(1), kDefaultColor, kDefaultColor, false}};
      break;
  }
  for (const Part& p : parts) {
    for (int x = p.x0; x <= p.x1; ++x) {
      const CellView& cell = s.Cell(x, p.y);
      EXPECT_EQ(cell.fg, p.fg) << p.what << " at " << x << "," << p.y << "\n" << s.Dump();
      EXPECT_EQ(cell.bg, p.bg) << p.what << " at " << x << "," << p.y;
      EXPECT_EQ(cell.bold, p.bold) << p.what << " at " << x << "," << p.y;
    }
  }
  // The highlight covers the entry's text only. Reverse video marks it, and only it, on a
  // terminal without colours; with colours, every other cell is on black, with nothing left in
  // the terminal's default colours.
  for (int y = 0; y < s.Rows(); ++y) {
    for (int x = 0; x < s.Columns(); ++x) {
      const bool in_highlight = y == EntryRow(0) && x >= 5 && x <= 22;
      const CellView& cell = s.Cell(x, y);
      EXPECT_EQ(cell.reverse, colours == Colours::kNone && in_highlight)
          << "at " << x << "," << y << "\n"
          << s.Dump();
      if (colours == Colours::kNone || in_highlight) continue;
      EXPECT_EQ(cell.bg, kBlack) << "at " << x << "," << y << "\n" << s.Dump();
      EXPECT_NE(cell.fg, kDefaultColor) << "at " << x << "," << y;
    }
  }
}

TEST_P(TerminalTypeTest, MenuScreensAndQuit) {
  LabOptions options;
  options.term = GetParam().term;
  options.lab_args = GetParam().lab_args;
  Start(options);
  const Colours colours = GetParam().colours;
  ASSERT_TRUE(Term().WaitFor(
      [colours](const Screen& s) { return MenuShown(s) && Highlighted(s, colours) == 0; },
      "the whole menu with its first entry highlighted"));
  ExpectMenuColours(Term().Snapshot(), colours);

  for (size_t i = 0; i < kScreens.size(); ++i) {
    const EntryScreen& screen = kScreens[i];
    SCOPED_TRACE(screen.title);
    Term().Type(screen.shortcut);
    ASSERT_TRUE(Term().WaitFor(ScreenShown(screen.title, screen.text), screen.title));
    if (screen.focus) {
      const Screen s = Term().Snapshot();
      const auto [focused, other] = *screen.focus;
      EXPECT_FALSE(LookAlike(s.Cell(focused.x, focused.y), s.Cell(other.x, other.y)))
          << "the focused field looks like the others\n"
          << s.Dump();
    }
    Term().Type(U'c', kCtrl);
    ASSERT_TRUE(Term().WaitFor(
        [&](const Screen& s) {
          return MenuShown(s) && Highlighted(s, colours) == static_cast<int>(i);
        },
        "the menu back, its entry highlighted"));
  }
  // The cursor keys as the type encodes them: Down from "Restore Backup" to "Quit".
  Term().Press(Key::kDown);
  ASSERT_TRUE(Term().WaitFor([colours](const Screen& s) { return Highlighted(s, colours) == 3; },
                             "\"Quit\" highlighted"));
  Term().Press(Key::kEnter);
  EXPECT_EQ(Term().WaitExit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Types, TerminalTypeTest,
                         testing::Values(TypeCase{"Xterm256", "xterm-256color", Colours::k16, {}},
                                         TypeCase{"Xterm", "xterm", Colours::k8, {}},
                                         TypeCase{"Linux", "linux", Colours::k8, {}},
                                         TypeCase{"Vt100", "vt100", Colours::kNone, {}},
                                         TypeCase{"DirectColour", "xterm-256color", Colours::k8,
                                                  kDirectColour}),
                         CaseName());

// A terminal type that is not set, has no description, or cannot move the cursor cannot show a
// full-screen UI: the program says why and ends with status 2, having written nothing and left
// the terminal as it was.
struct RefusedCase {
  std::string name;
  std::string term;  // empty: TERM not set
  std::string said;  // on standard error, after the program's name
};

class TerminalRefusedTypeTest : public TerminalTest,
                                public testing::WithParamInterface<RefusedCase> {};

TEST_P(TerminalRefusedTypeTest, EndsWithStatus2AndLeavesTheTerminalAlone) {
  LabOptions options;
  options.term = GetParam().term;
  options.stderr_to_pipe = true;
  Start(options);
  EXPECT_EQ(Term().WaitExit(), 2);
  EXPECT_EQ(Term().BytesWritten(), 0u) << testing::PrintToString(Term().Output());
  EXPECT_EQ(Term().Stderr(), "halvory-backup: " + GetParam().said + "\n");
  ExpectModesOfAFreshTerminal(Term().Modes());
}

INSTANTIATE_TEST_SUITE_P(
    Types, TerminalRefusedTypeTest,
    testing::Values(RefusedCase{"NoDescription", "no-such-terminal",
                                "no description for the terminal type 'no-such-terminal'"},
                    RefusedCase{"NoCursorAddressing", "dumb",
                                "the terminal type 'dumb' cannot move the cursor"},
                    RefusedCase{"TypeNotSet", "", "the terminal type is not set (TERM)"}),
    CaseName());

// ---------------------------------------------------------------------------------------------
// Sizes

// The top row of a full-screen root `columns` wide: the title in the space between the
// corners, left-aligned or centred, its last cell "…" when it is cut.
std::string TitleRow(const std::string& title, int columns, bool centred) {
  const int space = columns - 2;
  if (static_cast<int>(title.size()) > space) return "╔" + title.substr(0, space - 1) + "…╗";
  const int left = centred ? (space - static_cast<int>(title.size())) / 2 : 0;
  return "╔" + Repeat("═", left) + title + Repeat("═", space - left - title.size()) + "╗";
}

TEST(TerminalHelperTest, TitleRowPlacesAndCutsTheTitle) {
  struct Case {
    std::string title;
    int columns;
    bool centred;
    std::string row;
  };
  const Case cases[] = {
      {"abc", 7, false, "╔abc══╗"}, {"abc", 7, true, "╔═abc═╗"}, {"abc", 8, true, "╔═abc══╗"},
      {"abc", 5, true, "╔abc╗"},    {"abcd", 5, false, "╔ab…╗"}, {"abcd", 3, true, "╔…╗"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TitleRow(c.title, c.columns, c.centred), c.row) << c.title << " " << c.columns;
  }
}

struct SizeCase {
  std::string name;
  int columns;
  int rows;
};

class TerminalSizeTest : public TerminalTest, public testing::WithParamInterface<SizeCase> {
 protected:
  // Waits until the program has read every key typed so far: keys are handled in the order
  // read, so a resize made afterwards reaches it after them.
  testing::AssertionResult WaitForKeysRead() {
    return Term().WaitFor([this](const Screen&) { return Term().UnreadInput() == 0; },
                          "the keys read");
  }
  // At the case's size: the root titled `title` on screen, as far as a border fits.
  testing::AssertionResult WaitForTitle(const std::string& title, bool centred) {
    const SizeCase& c = GetParam();
    if (c.columns < 3 || c.rows < 2) return WaitForKeysRead();
    const std::string row = TitleRow(title, c.columns, centred);
    // The top row as drawn, but for a scroll mark in its third column from the right (a form
    // that does not fit shows one).
    const auto unmarked = [](const Screen& s) {
      std::string text;
      for (int x = 0; x < s.Columns(); ++x) {
        const std::string& cell = s.Cell(x, 0).text;
        text += x == s.Columns() - 3 && cell == "▲" ? "═" : cell;
      }
      return text;
    };
    return Term().WaitFor([row, unmarked](const Screen& s) { return unmarked(s) == row; },
                          "the top row " + row);
  }
};

TEST_P(TerminalSizeTest, EveryScreenOpensAndLeavesAndA80x24ResizeDrawsTheMenu) {
  const SizeCase& c = GetParam();
  LabOptions options;
  options.columns = c.columns;
  options.rows = c.rows;
  Start(options);
  // Keys typed before the program has taken the terminal would be echoed and held for a line.
  ASSERT_TRUE(Term().WaitFor([this](const Screen&) { return !(Term().Modes().c_lflag & ECHO); },
                             "the program to take the terminal"));
  ASSERT_TRUE(WaitForTitle("Halvory Main Menu", true));
  for (size_t i = 0; i < kScreens.size(); ++i) {
    const EntryScreen& screen = kScreens[i];
    SCOPED_TRACE(screen.title);
    // Built and drawn at the case's size, and seen whole there, or at 80x24 when it does not
    // fit. (A screen built on a large terminal keeps its margins when the terminal shrinks.)
    Term().Type(screen.shortcut);
    ASSERT_TRUE(WaitForTitle(screen.title, false));
    if (c.columns >= 80 && c.rows >= 24) {
      ASSERT_TRUE(Term().WaitFor(ScreenShown(screen.title, screen.text), screen.title));
    } else {
      ASSERT_TRUE(WaitForKeysRead());
      Term().Resize(80, 24);
      ASSERT_TRUE(Term().WaitFor(ScreenShown(screen.title, screen.text), screen.title));
      Term().Resize(c.columns, c.rows);
    }
    Term().Type(U'c', kCtrl);
    ASSERT_TRUE(WaitForTitle("Halvory Main Menu", true));
    ASSERT_TRUE(WaitForKeysRead());
  }
  Term().Resize(80, 24);
  ASSERT_TRUE(Term().WaitFor(
      [](const Screen& s) { return MenuShown(s) && Highlighted(s, Colours::k16) == 2; },
      "the whole menu at 80x24, \"Restore Backup\" highlighted"));
  Term().Type(U'q');
  EXPECT_EQ(Term().WaitExit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Sizes, TerminalSizeTest,
                         testing::Values(SizeCase{"OneCell", 1, 1}, SizeCase{"TwoByTwo", 2, 2},
                                         SizeCase{"ThreeByThree", 3, 3}, SizeCase{"OneRow", 80, 1},
                                         SizeCase{"OneColumn", 1, 24}, SizeCase{"TitleCut", 20, 6},
                                         SizeCase{"Huge", 300, 100}),
                         CaseName());

// At 40x12 what the screens add gives way, and the log takes the rows the terminal gives: the
// progress screen's state shortens ("since 16:16:10", "ended 16:16:11"), its log view reaches
// down to the row above its button, and the menu marks the running job's note, and then the last
// backup's line, that find no row with "▼".
TEST_F(TerminalTest, At40x12StateShortensLogFillsAndHiddenNotesAreMarked) {
  LabOptions options;
  options.columns = 40;
  options.rows = 12;
  options.env = {"LAB_LINES=12", "LAB_DELAY=0.05"};
  Start(options);
  // The server's note has the one row under the entries, and nothing is left out.
  const auto menu_with = [](bool marked) {
    return [marked](const Screen& s) {
      return s.Row(EntryRow(3)).rfind("║(q) Quit", 0) == 0 &&
             s.Row(10).rfind("║    Backup server lab-ftp: FTP 127.0.…║", 0) == 0 &&
             s.Cell(37, 11).text == (marked ? "▼" : "═") && s.Cell(39, 11).text == "╝";
    };
  };
  ASSERT_TRUE(Term().WaitFor(menu_with(false), "the menu with the server's note"));
  // The lab is ready once the menu shows: the job it starts keeps running until released.
  const std::filesystem::path hold = lab_->HostPath(LabRecord("kiv_backup.hold"));
  ASSERT_TRUE(std::ofstream(hold).good());
  Term().Type(U'c');
  ASSERT_TRUE(Term().WaitForText("Choose item(s) to Backup"));
  for (int i = 0; i < 7; ++i) Term().Press(Key::kDown);
  Term().Press(Key::kEnter);

  // The state between the title's line cells and the marks' column: "<lead> 16:16:10".
  const auto state_is = [](const std::string& lead) {
    return [lead](const Screen& s) {
      const std::string row = s.Row(0);
      const std::string before = "╔Create Backup" + Repeat("═", 6) + " " + lead + " ";
      if (row.rfind(before, 0) != 0) return false;
      const std::string clock = row.substr(before.size(), 8);
      for (size_t i = 0; i < clock.size(); ++i) {
        if (i % 3 == 2 ? clock[i] != ':' : std::isdigit(static_cast<unsigned char>(clock[i])) == 0)
          return false;
      }
      const std::string after = row.substr(before.size() + clock.size());
      return after == " ═══╗" || after == " ═▲═╗";
    };
  };
  ASSERT_TRUE(Term().WaitFor(state_is("since"), "the short state \"since\""));
  // The log's last six lines fill the rows from the margin down to the blank row over the button.
  ASSERT_TRUE(Term().WaitFor(
      [](const Screen& s) {
        for (int y = 2; y <= 7; ++y) {
          const std::string step = "kiv_backup.sh: step " + std::to_string(y + 5) + "/12 ";
          if (s.Text(3, y, static_cast<int>(step.size())) != step) return false;
        }
        return s.Row(8) == "║" + std::string(38, ' ') + "║" &&
               s.Row(9).rfind("║   Back to main menu ", 0) == 0 &&
               s.Row(10) == "║" + std::string(38, ' ') + "║";
      },
      "steps 7 to 12 on rows 2 to 7, the button on row 9"));

  // Back on the menu, the running backup's note has no row.
  Term().Press(Key::kTab);
  Term().Press(Key::kEnter);
  ASSERT_TRUE(Term().WaitFor(menu_with(true), "the menu marking the backup's note"));

  // Joined again, and ended.
  Term().Type(U'c');
  ASSERT_TRUE(Term().WaitFor(state_is("since"), "the joined job's short state"));
  std::filesystem::remove(hold);
  ASSERT_TRUE(Term().WaitFor(state_is("ended"), "the short state \"ended\""));
  // Back on the menu, the ended backup's last-run line has no row under the server's.
  Term().Type(U'c', kCtrl);
  ASSERT_TRUE(Term().WaitFor(menu_with(true), "the menu marking the last backup's line"));
}

// ---------------------------------------------------------------------------------------------
// Resize storms

constexpr int kFinalColumns = 100;
constexpr int kFinalRows = 30;
// The mount waits as long as the test wants; the replay of the log below takes well under a
// tenth of a second.
constexpr std::chrono::microseconds kSlowStorm{3000};
constexpr std::chrono::microseconds kFastStorm{200};

class TerminalStormTest : public TerminalTest {
 protected:
  // `count` resizes to sizes drawn from a fixed seed, a quarter of them tiny, `pause` apart so
  // that the program sees many of them one by one.
  void Storm(unsigned seed, int count, std::chrono::microseconds pause) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> kind(0, 3);
    std::uniform_int_distribution<int> tiny(1, 4);
    std::uniform_int_distribution<int> columns(1, 200);
    std::uniform_int_distribution<int> rows(1, 60);
    for (int i = 0; i < count; ++i) {
      if (kind(random) == 0) {
        Term().Resize(tiny(random), tiny(random));
      } else {
        Term().Resize(columns(random), rows(random));
      }
      std::this_thread::sleep_for(pause);
    }
  }
  // Runs a shell command inside the lab; its exit status.
  std::optional<int> InLab(const std::string& command) {
    return lab_->Enter({"sh", "-c", command}).exit_status;
  }
};

// The mount hangs while the lab's FTP server is stopped: the status screen takes the first
// half of the storm, the change to the browser the second.
TEST_F(TerminalStormTest, WhileTheStorageMounts) {
  Start({});
  ASSERT_TRUE(WaitForMenu());
  ASSERT_EQ(InLab(kStopFtpServer), 0);
  Term().Type(U'r');
  ASSERT_TRUE(Term().WaitFor(ScreenShown("Restore Backup", "Connection to Backup Server..."),
                             "the status screen"));
  Storm(1, 100, kSlowStorm);
  Term().Resize(kFinalColumns, kFinalRows);
  // The mount gives up after ten seconds: on a slow machine the failure may be shown instead.
  ASSERT_TRUE(Term().WaitFor(
      [](const Screen& s) {
        return ScreenShown("Restore Backup", "Connection to Backup Server...")(s) ||
               ScreenShown("Restore Backup", "Unable to mount storage server")(s);
      },
      "the status screen whole at 100x30"));
  ASSERT_EQ(InLab(kContinueFtpServer), 0);
  Storm(2, 100, kSlowStorm);
  Term().Resize(kFinalColumns, kFinalRows);
  ASSERT_TRUE(Term().WaitFor(
      [this](const Screen& s) {
        if (Term().Output().find("Unable to mount storage server") != std::string::npos) {
          return MenuShown(s);
        }
        return ScreenShown("Restore Backup", "Select Item to restore")(s) &&
               s.Contains("/tmp/kiv-bkp-storage");
      },
      "the browser whole at 100x30 (or, after a failed mount, the menu)"));
  Term().Type(U'c', kCtrl);
  ASSERT_TRUE(WaitForMenu());
  EXPECT_NE(lab_->ProgramPid(), 0);
}

// A running backup with a long log: joining it replays the log from its first line while the
// terminal changes size.
TEST_F(TerminalStormTest, WhileABigLogIsReplayed) {
  constexpr int kLines = 400000;
  Start({});
  ASSERT_TRUE(WaitForMenu());
  {
    std::ofstream log(lab_->HostPath("/tmp/kiv-backup"), std::ios::binary);
    for (int i = 1; i <= kLines; ++i) log << "log line " << i << " of the replay\n";
    std::ofstream(lab_->HostPath(LabRecord("kiv_backup.hold")));
  }
  ASSERT_EQ(InLab("screen -md -S kiv-backup /opt/vestrol/scripts/kiv_backup.sh"), 0);
  ASSERT_TRUE(Term().WaitFor([this](const Screen&) { return InLab("pidof -x kiv_backup.sh") == 0; },
                             "the backup job running"));
  // The log view takes its size from the terminal when it is built: 80x24 here. The replay
  // has only begun when the screen first shows, and the storm follows at once.
  Term().Type(U'c');
  ASSERT_TRUE(
      Term().WaitFor(ScreenShown("Create Backup", "Back to main menu"), "the progress screen"));
  Storm(3, 200, kFastStorm);
  Term().Resize(kFinalColumns, kFinalRows);
  const std::string last = "log line " + std::to_string(kLines) + " of the replay";
  ASSERT_TRUE(Term().WaitFor(ScreenShown("Create Backup", last),
                             "the progress screen whole at 100x30 with the last line"));
  const Screen s = Term().Snapshot();
  EXPECT_TRUE(s.Contains("Back to main menu")) << s.Dump();
  EXPECT_FALSE(s.Contains("log line " + std::to_string(kLines - 100) + " ")) << s.Dump();
  Term().Type(U'c', kCtrl);
  ASSERT_TRUE(WaitForMenu());
  EXPECT_NE(lab_->ProgramPid(), 0);
}

// ---------------------------------------------------------------------------------------------
// Ways of ending

// The private modes (CSI ? n h / l) that the output set and reset, in order: for one mode, its
// last state and whether it was ever set.
struct ModeHistory {
  bool ever_set = false;
  std::optional<bool> last;
};
ModeHistory PrivateMode(const std::string& output, int mode) {
  ModeHistory history;
  for (size_t pos = 0; (pos = output.find("\x1b[?", pos)) != std::string::npos;) {
    pos += 3;
    std::vector<int> params(1, 0);
    for (; pos < output.size(); ++pos) {
      const char c = output[pos];
      if (c >= '0' && c <= '9') {
        params.back() = params.back() * 10 + (c - '0');
      } else if (c == ';') {
        params.push_back(0);
      } else {
        break;
      }
    }
    if (pos >= output.size() || (output[pos] != 'h' && output[pos] != 'l')) continue;
    for (int p : params) {
      if (p != mode) continue;
      history.last = output[pos] == 'h';
      history.ever_set |= output[pos] == 'h';
    }
  }
  return history;
}

TEST(TerminalHelperTest, PrivateModeFollowsTheLastSequence) {
  struct Case {
    std::string output;
    int mode;
    bool ever_set;
    std::optional<bool> last;
  };
  const Case cases[] = {
      {"", 25, false, std::nullopt},
      {"\x1b[?1049h", 1049, true, true},
      {"\x1b[?1049hx\x1b[?1049l", 1049, true, false},
      {"\x1b[?12;25h\x1b[?25l", 25, true, false},
      {"\x1b[?25l\x1b[?12;25h", 25, true, true},
      {"\x1b[?1049l\x1b[?104h", 1049, false, false},
      {"\x1b[?25x\x1b[25h", 25, false, std::nullopt},
  };
  for (const Case& c : cases) {
    const ModeHistory h = PrivateMode(c.output, c.mode);
    EXPECT_EQ(h.ever_set, c.ever_set) << testing::PrintToString(c.output);
    EXPECT_EQ(h.last, c.last) << testing::PrintToString(c.output);
  }
}

// The program takes the terminal without a flash: it switches to the alternate screen once,
// never back before it ends, and never shows the cursor on the way to the menu.
TEST_F(TerminalTest, TakesTheTerminalWithoutAFlash) {
  Start({});
  ASSERT_TRUE(WaitForMenu());
  const std::string output = Term().Output();
  size_t entered = 0;
  for (size_t at = 0; (at = output.find("\x1b[?1049h", at)) != std::string::npos; ++at) {
    ++entered;
  }
  EXPECT_EQ(entered, 1u) << testing::PrintToString(output.substr(0, 400));
  EXPECT_EQ(PrivateMode(output, 1049).last, true);
  EXPECT_FALSE(PrivateMode(output, 25).ever_set) << testing::PrintToString(output.substr(0, 400));
  Term().Type(U'q');
  EXPECT_EQ(Term().WaitExit(), 0);
}

struct EndCase {
  std::string name;
  std::optional<char32_t> screen;  // a screen to open first
  int signal;                      // 0: "Quit" on the menu
  int status;
};

class TerminalEndTest : public TerminalTest, public testing::WithParamInterface<EndCase> {};

TEST_P(TerminalEndTest, GivesTheTerminalBack) {
  const EndCase& c = GetParam();
  Start({});
  ASSERT_TRUE(WaitForMenu());
  if (c.screen) {
    Term().Type(*c.screen);
    ASSERT_TRUE(Term().WaitFor([](const Screen& s) { return !MenuShown(s) && BorderWhole(s); },
                               "another screen"));
  }
  if (c.signal == 0) {
    Term().Type(U'q');
  } else {
    const pid_t pid = lab_->ProgramPid();
    ASSERT_NE(pid, 0);
    ASSERT_EQ(kill(pid, c.signal), 0);
  }
  ASSERT_EQ(Term().WaitExit(), c.status);

  ExpectModesOfAFreshTerminal(Term().Modes());
  const std::string output = Term().Output();
  const ModeHistory screen = PrivateMode(output, 1049);
  EXPECT_TRUE(screen.ever_set) << "the alternate screen was never used";
  EXPECT_EQ(screen.last, false) << "the alternate screen is left on";
  const ModeHistory cursor = PrivateMode(output, 25);
  EXPECT_EQ(cursor.last, true) << "the cursor is left hidden";
}

INSTANTIATE_TEST_SUITE_P(
    Ends, TerminalEndTest,
    testing::Values(EndCase{"Quit", std::nullopt, 0, 0},
                    EndCase{"SigtermOnTheMenu", std::nullopt, SIGTERM, 128 + SIGTERM},
                    EndCase{"SighupOnTheMenu", std::nullopt, SIGHUP, 128 + SIGHUP},
                    EndCase{"SigintOnTheMenu", std::nullopt, SIGINT, 128 + SIGINT},
                    EndCase{"SigtermOnTheServerForm", U'e', SIGTERM, 128 + SIGTERM},
                    EndCase{"SighupOnTheBackupSelection", U'c', SIGHUP, 128 + SIGHUP}),
    CaseName());

}  // namespace
}  // namespace e2e
