/*
 * Checks the list from outside: a fixture joins a canvas and a bordered menu, and the tests feed
 * it keys, draw it and compare rows, colours, the current entry or the actions that ran. Offsets
 * are trimmed while drawing, so tests that resize or scroll draw again before they look at the
 * canvas. Expected positions follow from one layout: a border cell, four shortcut columns, then
 * the text, with two rows to an entry.
 */
#include "tui/list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tui {
namespace {

using Entries = std::vector<std::pair<std::string, char32_t>>;
// The texts are 18, 13 and 4 columns wide. With the shortcut columns and the border the widest
// needs 24, so the default width of 30 cuts nothing.
const Entries kThreeEntries = {
    {"Edit Backup Server", U'e'}, {"Create Backup", U'c'}, {"Quit", U'q'}};

// The actions hold a pointer to the fixture, so it must stay where it was built: a copy's entries
// would still record into the first one. A test that replaces the canvas must also call SetRect,
// or the list keeps its former size.
struct MenuFixture {
  explicit MenuFixture(int width = 30, int height = 12, const Entries& entries = kThreeEntries)
      : canvas(width, height) {
    list.SetBorder(true);
    list.SetTitle("Menu");
    list.SetTitleAlign(Align::kCenter);
    for (const auto& [text, key] : entries) {
      list.AddEntry({text, "", key, [this, text] { activated.push_back(text); }});
    }
    list.SetRect(canvas.Bounds());
    list.Focus([](Widget*) {});
  }
  void Press(const Key& key) {
    list.HandleKey(key, [](Widget*) {});
  }
  std::string Draw() {
    list.Draw(canvas);
    return canvas.ToString();
  }

  Canvas canvas;
  List list;
  std::vector<std::string> activated;
};

TEST(ListTest, DrawsEntriesWithShortcutsAndBlankSecondLines) {
  MenuFixture menu(30, 9);
  EXPECT_EQ(menu.Draw(),
            "╔════════════Menu════════════╗\n"
            "║(e) Edit Backup Server      ║\n"
            "║                            ║\n"
            "║(c) Create Backup           ║\n"
            "║                            ║\n"
            "║(q) Quit                    ║\n"
            "║                            ║\n"
            "║                            ║\n"
            "╚════════════════════════════╝\n");
}

// Column 0 is the border, 1 to 4 hold the shortcut and the text starts at 5, so its 18 letters end
// at 22. Rows 1 and 3 are the text rows of the first two entries.
TEST(ListTest, Colours) {
  MenuFixture menu;
  menu.Draw();
  const Canvas& c = menu.canvas;
  EXPECT_EQ(c.At(1, 1).style, StyleFor(Role::kMenuShortcut));    // "("
  EXPECT_EQ(c.At(3, 1).style, StyleFor(Role::kMenuShortcut));    // ")"
  EXPECT_EQ(c.At(5, 1).style, StyleFor(Role::kMenuHighlight));   // "E" of the current entry
  EXPECT_EQ(c.At(22, 1).style, StyleFor(Role::kMenuHighlight));  // its last letter
  EXPECT_EQ(c.At(23, 1).style, StyleFor(Role::kBackground));     // past the text
  EXPECT_EQ(c.At(5, 3).style, StyleFor(Role::kMenuEntry));
  EXPECT_EQ(StyleFor(Role::kMenuHighlight), (Style{kBlack, kWhite, 0}));
  EXPECT_EQ(StyleFor(Role::kMenuShortcut), (Style{kYellow, kBlack, 0}));
}

// Each case starts at the first of three entries. Up and Left wrap from there to 2, while the page
// keys step by the inner height of ten and are clamped. Shortcuts match the exact character, so
// "C" is not "c".
TEST(ListTest, NavigationKeys) {
  struct Case {
    std::string name;
    std::vector<Key> keys;
    int current;
  };
  const Case cases[] = {
      {"down", {Key::Named(KeyCode::kDown)}, 1},
      {"tab", {Key::Named(KeyCode::kTab)}, 1},
      {"down wraps", {Key::Named(KeyCode::kEnd), Key::Named(KeyCode::kDown)}, 0},
      {"up wraps", {Key::Named(KeyCode::kUp)}, 2},
      {"backtab wraps", {Key::Named(KeyCode::kBacktab)}, 2},
      {"end", {Key::Named(KeyCode::kEnd)}, 2},
      {"home", {Key::Named(KeyCode::kEnd), Key::Named(KeyCode::kHome)}, 0},
      {"page down stops at the last", {Key::Named(KeyCode::kPageDown)}, 2},
      {"page up stops at the first", {Key::Named(KeyCode::kEnd), Key::Named(KeyCode::kPageUp)}, 0},
      {"right as down when nothing is cut", {Key::Named(KeyCode::kRight)}, 1},
      {"left as up when not shifted", {Key::Named(KeyCode::kLeft)}, 2},
      {"esc does nothing", {Key::Named(KeyCode::kEsc)}, 0},
      {"upper-case shortcut does nothing", {Key::Rune(U'C')}, 0},
      {"other letters do nothing", {Key::Rune(U'x')}, 0},
  };
  for (const Case& c : cases) {
    MenuFixture menu;
    menu.Draw();
    for (const Key& key : c.keys) menu.Press(key);
    EXPECT_EQ(menu.list.Current(), c.current) << c.name;
    EXPECT_TRUE(menu.activated.empty()) << c.name;
  }
}

// Keys work before the first draw, as handling them needs nothing that drawing sets. A single
// recorded text shows that the action ran once.
TEST(ListTest, ActivationByEnterSpaceAndShortcut) {
  struct Case {
    std::string name;
    Key key;
    int current;
    std::string activated;
  };
  const Case cases[] = {
      {"enter", Key::Named(KeyCode::kEnter), 0, "Edit Backup Server"},
      {"space", Key::Rune(U' '), 0, "Edit Backup Server"},
      {"shortcut highlights, then acts", Key::Rune(U'c'), 1, "Create Backup"},
      {"last shortcut", Key::Rune(U'q'), 2, "Quit"},
  };
  for (const Case& c : cases) {
    MenuFixture menu;
    menu.Press(c.key);
    EXPECT_EQ(menu.list.Current(), c.current) << c.name;
    ASSERT_EQ(menu.activated.size(), 1u) << c.name;
    EXPECT_EQ(menu.activated[0], c.activated) << c.name;
  }
}

TEST(ListTest, RightShiftsCutTextsAndLeftShiftsBack) {
  MenuFixture menu(16, 9);  // 10 columns for the texts: "Edit Backup Server" is cut
  menu.Draw();
  EXPECT_EQ(menu.canvas.Row(1), "║(e) Edit Backu║");
  menu.Press(Key::Named(KeyCode::kRight));
  menu.Draw();
  EXPECT_EQ(menu.list.Current(), 0);
  EXPECT_EQ(menu.canvas.Row(1), "║(e) it Backup ║");
  EXPECT_EQ(menu.canvas.Row(3), "║(c) eate Backu║");
  // The four presses give 2, 4, 6 and 8. At 6 the widest text still needs 12 columns where there
  // are 10; at 8 it needs exactly 10, so the next press moves down.
  for (int i = 0; i < 3; ++i) menu.Press(Key::Named(KeyCode::kRight));
  EXPECT_EQ(menu.list.HorizontalOffset(), 8);  // "Edit Backup Server" is 18 columns
  menu.Press(Key::Named(KeyCode::kRight));     // nothing is cut any more: acts as Down
  EXPECT_EQ(menu.list.Current(), 1);

  // Wider, the texts need less of the shift, and at full width none.
  for (const auto& [width, row] : std::vector<std::pair<int, std::string>>{
           {20, "║(e)  Backup Server║"}, {30, "║(e) Edit Backup Server      ║"}}) {
    // Four presses store a shift of 8 with no draw between. The draw at the new size then trims
    // it: width 20 leaves 14 columns for the 18-column text, so 4 remains, and width 30 leaves 24,
    // so none remains.
    MenuFixture shifted(16, 9);
    for (int i = 0; i < 4; ++i) shifted.Press(Key::Named(KeyCode::kRight));
    shifted.canvas = Canvas(width, 9);
    shifted.list.SetRect(shifted.canvas.Bounds());
    shifted.Draw();
    EXPECT_EQ(shifted.canvas.Row(1), row) << width;
  }
  EXPECT_EQ(menu.list.HorizontalOffset(), 8);
  menu.Press(Key::Named(KeyCode::kLeft));
  EXPECT_EQ(menu.list.HorizontalOffset(), 6);
  EXPECT_EQ(menu.list.Current(), 1);
  for (int i = 0; i < 3; ++i) menu.Press(Key::Named(KeyCode::kLeft));
  EXPECT_EQ(menu.list.HorizontalOffset(), 0);
  menu.Press(Key::Named(KeyCode::kLeft));  // not shifted: acts as Up
  EXPECT_EQ(menu.list.Current(), 0);
}

// Two inner rows hold one entry, so End scrolls to offset 2. After growing, ten inner rows hold
// five entries, and the draw caps the offset at 0, since three entries need no scrolling.
TEST(ListTest, ScrollsToKeepTheCurrentEntryVisible) {
  MenuFixture menu(30, 4);  // room for one entry
  menu.Press(Key::Named(KeyCode::kEnd));
  menu.Draw();
  EXPECT_EQ(menu.canvas.Row(1), "║(q) Quit                    ║");

  // Grown back to where every entry fits, the list shows them all again from the first.
  menu.canvas = Canvas(30, 12);
  menu.list.SetRect(menu.canvas.Bounds());
  menu.Draw();
  EXPECT_EQ(menu.canvas.Row(1), "║(e) Edit Backup Server      ║");
  EXPECT_EQ(menu.canvas.Row(5), "║(q) Quit                    ║");
}

// Four inner rows hold two entries. At offset 0 the third lies below; End moves the offset to 1,
// which puts the first above and nothing below. A mark takes the second cell from the corner.
TEST(ListTest, ScrollMarksShowEntriesOutOfView) {
  MenuFixture menu(30, 6);  // room for two entries
  menu.Draw();
  // A box character takes several bytes in UTF-8, so the std::string constructor that repeats one
  // char cannot build the border.
  const auto line = [](int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += "═";
    return out;
  };
  EXPECT_EQ(menu.canvas.Row(0), "╔" + line(12) + "Menu" + line(12) + "╗");
  EXPECT_EQ(menu.canvas.Row(5), "╚" + line(26) + "▼═╝");
  menu.Press(Key::Named(KeyCode::kEnd));
  menu.Draw();
  EXPECT_EQ(menu.canvas.Row(0), "╔" + line(12) + "Menu" + line(10) + "▲═╗");
  EXPECT_EQ(menu.canvas.Row(5), "╚" + line(28) + "╝");
}

std::vector<std::string> Rows(const Canvas& canvas) {
  std::vector<std::string> rows;
  for (int y = 0; y < canvas.Height(); ++y) rows.push_back(canvas.Row(y));
  return rows;
}

// At every size down to nothing the list draws what fits, and Right and Page Down still move
// on: no border below two cells either way, then the title and the entries cut, and the "▼"
// mark once it has room.
TEST(ListTest, TinySizesDrawWhatFits) {
  // At 4x4 the inside is 2 by 2, narrower than the shortcut columns, so Right shifts the texts
  // unseen, and Page Down adds the inner height of 2 and reaches Quit. At 4x3 it adds 1 and
  // reaches Create Backup. At widths 5 to 7 the title covers the cell of the upper mark, so the
  // top row stays the same after scrolling.
  struct Case {
    int width, height;
    std::vector<std::string> drawn;
    std::vector<std::string> after_keys;  // Right, then Page Down
  };
  const Case cases[] = {
      {2, 2, {"╔╗", "╚╝"}, {"╔╗", "╚╝"}},
      {2, 3, {"╔╗", "║║", "╚╝"}, {"╔╗", "║║", "╚╝"}},
      {2, 4, {"╔╗", "║║", "║║", "╚╝"}, {"╔╗", "║║", "║║", "╚╝"}},
      {3, 2, {"╔…╗", "╚═╝"}, {"╔…╗", "╚═╝"}},
      {3, 3, {"╔…╗", "║(║", "╚═╝"}, {"╔…╗", "║(║", "╚═╝"}},
      {3, 4, {"╔…╗", "║(║", "║ ║", "╚═╝"}, {"╔…╗", "║(║", "║ ║", "╚═╝"}},
      {4, 2, {"╔M…╗", "╚══╝"}, {"╔M…╗", "╚══╝"}},
      {4, 3, {"╔M…╗", "║(e║", "╚══╝"}, {"╔M…╗", "║(c║", "╚══╝"}},
      {4, 4, {"╔M…╗", "║(e║", "║  ║", "╚══╝"}, {"╔M…╗", "║(q║", "║  ║", "╚══╝"}},
      {5, 2, {"╔Me…╗", "╚═══╝"}, {"╔Me…╗", "╚═══╝"}},
      {5, 3, {"╔Me…╗", "║(e)║", "╚═▼═╝"}, {"╔Me…╗", "║(c)║", "╚═▼═╝"}},
      {5, 4, {"╔Me…╗", "║(e)║", "║   ║", "╚═▼═╝"}, {"╔Me…╗", "║(q)║", "║   ║", "╚═══╝"}},
      {6, 2, {"╔Menu╗", "╚════╝"}, {"╔Menu╗", "╚════╝"}},
      {6, 3, {"╔Menu╗", "║(e) ║", "╚══▼═╝"}, {"╔Menu╗", "║(c) ║", "╚══▼═╝"}},
      {6, 4, {"╔Menu╗", "║(e) ║", "║    ║", "╚══▼═╝"}, {"╔Menu╗", "║(q) ║", "║    ║", "╚════╝"}},
      {7, 2, {"╔Menu═╗", "╚═════╝"}, {"╔Menu═╗", "╚═════╝"}},
      {7, 3, {"╔Menu═╗", "║(e) E║", "╚═══▼═╝"}, {"╔Menu═╗", "║(c) e║", "╚═══▼═╝"}},
      {7,
       4,
       {"╔Menu═╗", "║(e) E║", "║     ║", "╚═══▼═╝"},
       {"╔Menu═╗", "║(q) i║", "║     ║", "╚═════╝"}},
  };
  // Runs all 40 sizes from 0x0 to 7x4. The table covers the 18 with both sides at least 2; a size
  // with no case there is expected blank before and after the keys.
  for (int w = 0; w < 8; ++w) {
    for (int h = 0; h < 5; ++h) {
      // Without room for the border: blank.
      std::vector<std::string> drawn(static_cast<size_t>(h),
                                     std::string(static_cast<size_t>(w), ' '));
      std::vector<std::string> after_keys = drawn;
      for (const Case& c : cases) {
        if (c.width == w && c.height == h) {
          drawn = c.drawn;
          after_keys = c.after_keys;
        }
      }
      MenuFixture menu(w, h);
      menu.Draw();
      EXPECT_EQ(Rows(menu.canvas), drawn) << w << "x" << h;
      menu.Press(Key::Named(KeyCode::kRight));
      menu.Press(Key::Named(KeyCode::kPageDown));
      menu.Draw();
      EXPECT_EQ(Rows(menu.canvas), after_keys) << w << "x" << h;
    }
  }
}

// Rows 1 to 6 hold the entries and row 7 stays blank, so notes start at row 8. Height 12 leaves
// rows 8 to 10 for them, height 10 only row 8 and height 9 none. At width 20 the texts have 14
// columns: 13 characters and the "…".
TEST(ListTest, NotesTakeTheFreeRowsUnderTheEntries) {
  struct Case {
    std::string name;
    int width, height;
    std::vector<std::string> rows;  // the inner rows under the entries, borders left out
  };
  const Case cases[] = {
      {"all fit", 30, 12, {"", "    Backup server lab: FTP h", "    running since 14:02", ""}},
      {"cut to the width", 20, 12, {"", "    Backup server…", "    running since…", ""}},
      {"only the rows that are free", 30, 10, {"", "    Backup server lab: FTP h"}},
      {"no free row", 30, 9, {""}},
  };
  for (const Case& c : cases) {
    MenuFixture menu(c.width, c.height);
    menu.list.SetNotes({"Backup server lab: FTP h", "running since 14:02"});
    menu.Draw();
    for (size_t i = 0; i < c.rows.size(); ++i) {
      const std::string row = menu.canvas.Row(7 + static_cast<int>(i));
      const std::string want = "║" + c.rows[i];
      EXPECT_EQ(row.substr(0, want.size()), want) << c.name << " row " << 7 + i;
    }
    // The entries stay where they were.
    EXPECT_EQ(menu.canvas.Row(5).substr(0, 11), "║(q) Quit") << c.name;
  }
}

// The main menu's four entries with the server and two running jobs under them: notes that find
// no row give way to the "▼" mark, and the last entry is still reached.
TEST(ListTest, NotesLeftOutAreMarkedBelow) {
  // Four entries fill rows 1 to 8, so notes start at row 10: at height 12 just one fits, at height
  // 11 none.
  const Entries four = {{"Edit Backup Server", U'e'},
                        {"Create Backup", U'c'},
                        {"Restore Backup", U'r'},
                        {"Quit", U'q'}};
  const std::vector<std::string> notes = {"Backup server lab-ftp: FTP 127.0.0.1, backups",
                                          "Backup running since 16:16: press c to watch",
                                          "Restore running since 16:17: press r to watch"};
  const auto line = [](int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += "═";
    return out;
  };
  struct Case {
    std::string name;
    int width, height;
    int notes;
    std::vector<Key> keys;
    int shown;  // notes on screen
    bool marked;
  };
  // At 40x9 three of the four entries fit and End scrolls by one, so no entry lies below the view;
  // the mark there comes from the note alone. In the other marked cases every entry shows.
  const Case cases[] = {
      {"all fit at 80x24", 80, 24, 3, {}, 3, false},
      {"the server alone fits at 40x12", 40, 12, 1, {}, 1, false},
      {"a running job left out at 40x12", 40, 12, 2, {}, 1, true},
      {"both jobs left out at 40x12", 40, 12, 3, {}, 1, true},
      {"no row for any note", 40, 11, 1, {}, 0, true},
      {"entries scrolled away to the last", 40, 9, 1, {Key::Named(KeyCode::kEnd)}, 0, true},
  };
  for (const Case& c : cases) {
    MenuFixture menu(c.width, c.height, four);
    menu.list.SetNotes({notes.begin(), notes.begin() + c.notes});
    for (const Key& key : c.keys) menu.Press(key);
    const std::string screen = menu.Draw();
    for (int i = 0; i < c.notes; ++i) {
      // What shows of a note before any cut: the row less its borders, the shortcut columns
      // and the "…".
      const std::string lead = notes[i].substr(0, c.width - 7);
      // The lead is cut in bytes, which equal columns here as the notes are plain ASCII. At width
      // 40 it is 33 of the 34 text columns.
      EXPECT_EQ(screen.find(lead) != std::string::npos, i < c.shown) << c.name << " note " << i;
    }
    const std::string bottom = menu.canvas.Row(c.height - 1);
    EXPECT_EQ(bottom, "╚" + line(c.width - 4) + (c.marked ? "▼" : "═") + "═╝") << c.name;
  }
}

TEST(ListTest, NotesNeverShowWhileEntriesAreScrolledAway) {
  // Three inner rows show the two rows of Quit and one free row, which the note must not take.
  MenuFixture menu(30, 5);
  menu.list.SetNotes({"note"});
  menu.Press(Key::Named(KeyCode::kEnd));
  EXPECT_EQ(menu.Draw().find("note"), std::string::npos);
  EXPECT_NE(menu.canvas.ToString().find("Quit"), std::string::npos);
}

}  // namespace
}  // namespace tui
