/*
 * Checks how a DropDown reacts to keys, when it runs its selected function, and where it draws the
 * field and the list. Most tests use Fixture, a focused drop-down with FTP current, and press keys
 * through it; its calls record each run of the function as "text/index". The drawing tests place
 * the item with SetLabelWidth and SetRect before Draw, then compare rows and single cell styles on
 * a canvas.
 */
#include "tui/drop_down.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tui/theme.h"

namespace tui {
namespace {

struct Fixture {
  Fixture() {
    // The function captures this, so the fixture must stay at one address while the drop-down is
    // in use.
    drop_down.SetOptions({"FTP", "SFTP", "Samba"}, [this](const std::string& text, int index) {
      calls.push_back(text + "/" + std::to_string(index));
    });
    drop_down.SetCurrentOption(0);
    // Setting the first option has just recorded "FTP/0"; clearing it leaves only what the test
    // itself causes.
    calls.clear();
    drop_down.Focus(nullptr);
  }
  bool Press(const Key& key) { return drop_down.HandleKey(key, nullptr); }

  DropDown drop_down{"Protocol"};
  std::vector<std::string> calls;
};

TEST(DropDownTest, InitialOptionFiresTheCallbackOnce) {
  DropDown drop_down;
  std::vector<std::string> calls;
  drop_down.SetOptions({"FTP", "SFTP"}, [&](const std::string& text, int index) {
    calls.push_back(text + "/" + std::to_string(index));
  });
  // Setting the options alone makes none current and runs nothing.
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(drop_down.CurrentOption(), -1);
  EXPECT_EQ(drop_down.CurrentText(), "");
  drop_down.SetCurrentOption(1);
  EXPECT_EQ(calls, std::vector<std::string>{"SFTP/1"});
  EXPECT_EQ(drop_down.CurrentText(), "SFTP");
  // Past the end of two options, so neither the current option nor the record may change.
  drop_down.SetCurrentOption(5);
  EXPECT_EQ(calls.size(), 1u);
  EXPECT_EQ(drop_down.CurrentOption(), 1);
}

TEST(DropDownTest, OpeningChoosingAndTyping) {
  const Key enter = Key::Named(KeyCode::kEnter);
  const Key esc = Key::Named(KeyCode::kEsc);
  const Key up = Key::Named(KeyCode::kUp);
  const Key down = Key::Named(KeyCode::kDown);
  const Key tab = Key::Named(KeyCode::kTab);
  const Key backtab = Key::Named(KeyCode::kBacktab);
  const Key backspace = Key::Named(KeyCode::kBackspace);
  struct Case {
    std::string name;
    std::vector<Key> keys;
    bool open;
    // Checked only while the list is open; the cases that end closed just carry 0 here.
    int highlighted;  // when open
    std::vector<std::string> calls;
    int current;
  };
  // Indexes are 0 for FTP, 1 for SFTP and 2 for Samba. Typing "s" finds SFTP because it comes
  // before Samba, and "sa" moves on to Samba. In the case with "x", "sx" matches nothing, so the
  // "x" is dropped and the "a" after it still makes "sa".
  const Case cases[] = {
      {"enter opens on the current option", {enter}, true, 0, {}, 0},
      {"down opens", {down}, true, 0, {}, 0},
      {"space opens", {Key::Rune(U' ')}, true, 0, {}, 0},
      {"down moves in the open list", {enter, down}, true, 1, {}, 0},
      {"tab moves down", {enter, tab, tab}, true, 2, {}, 0},
      {"backtab moves up and wraps", {enter, backtab}, true, 2, {}, 0},
      {"up wraps", {enter, up}, true, 2, {}, 0},
      {"down wraps", {enter, down, down, down}, true, 0, {}, 0},
      {"enter chooses and closes", {enter, down, enter}, false, 0, {"SFTP/1"}, 1},
      {"enter on the current option still reports it", {enter, enter}, false, 0, {"FTP/0"}, 0},
      {"esc closes without choosing", {enter, down, esc}, false, 0, {}, 0},
      {"a character opens and finds", {Key::Rune(U's')}, true, 1, {}, 0},
      {"typing narrows", {Key::Rune(U's'), Key::Rune(U'a')}, true, 2, {}, 0},
      {"case does not matter", {Key::Rune(U'S'), Key::Rune(U'A')}, true, 2, {}, 0},
      {"a character that matches nothing is dropped",
       {Key::Rune(U's'), Key::Rune(U'x'), Key::Rune(U'a')},
       true,
       2,
       {},
       0},
      {"backspace takes a character back",
       {Key::Rune(U's'), Key::Rune(U'a'), backspace},
       true,
       1,
       {},
       0},
      {"typed then chosen", {Key::Rune(U's'), Key::Rune(U'a'), enter}, false, 0, {"Samba/2"}, 2},
      {"typing in the open list", {enter, Key::Rune(U'f')}, true, 0, {}, 0},
  };
  for (const Case& c : cases) {
    // A new fixture for each case, so no open list or typed prefix carries over.
    Fixture f;
    // Each key must be reported as used, even a character that matches nothing.
    for (const Key& key : c.keys) EXPECT_TRUE(f.Press(key)) << c.name << " " << KeyName(key);
    EXPECT_EQ(f.drop_down.IsOpen(), c.open) << c.name;
    if (c.open) {
      EXPECT_EQ(f.drop_down.Highlighted(), c.highlighted) << c.name;
    }
    EXPECT_EQ(f.calls, c.calls) << c.name;
    EXPECT_EQ(f.drop_down.CurrentOption(), c.current) << c.name;
  }
}

TEST(DropDownTest, ClosedLeavesFormKeysAlone) {
  Fixture f;
  // Up is among them although Down is not: of these two arrows, only Down opens a closed list.
  for (KeyCode code : {KeyCode::kTab, KeyCode::kBacktab, KeyCode::kEsc, KeyCode::kUp}) {
    EXPECT_FALSE(f.Press(Key::Named(code))) << KeyName(Key::Named(code));
  }
  EXPECT_FALSE(f.drop_down.IsOpen());
  // Open, it keeps every key.
  f.Press(Key::Named(KeyCode::kEnter));
  // These keys do nothing in the list but must still count as used.
  for (KeyCode code : {KeyCode::kLeft, KeyCode::kPageDown, KeyCode::kDelete}) {
    EXPECT_TRUE(f.Press(Key::Named(code))) << KeyName(Key::Named(code));
  }
  EXPECT_TRUE(f.drop_down.IsOpen());
}

TEST(DropDownTest, LosingTheFocusClosesTheList) {
  Fixture f;
  f.Press(Key::Named(KeyCode::kEnter));
  f.drop_down.Blur();
  EXPECT_FALSE(f.drop_down.IsOpen());
  // Closing by loss of focus is not a choice, so the selected function must not run.
  EXPECT_TRUE(f.calls.empty());
}

TEST(DropDownTest, DrawsClosedField) {
  struct Case {
    std::string name;
    bool focused;
    Role field;
  };
  for (const Case& c :
       {Case{"unfocused", false, Role::kField}, Case{"focused", true, Role::kFieldFocused}}) {
    Canvas canvas(80, 24);
    DropDown drop_down("Server Protocol");
    // An empty selected function is allowed: SetCurrentOption tests it before the call.
    drop_down.SetOptions({"FTP", "SFTP"}, nullptr);
    drop_down.SetCurrentOption(0);
    drop_down.SetLabelWidth(16);
    // The rect starts at column 2 and the label takes 16 columns, so the field begins at column
    // 18. "SFTP" makes it four wide, up to column 21, and column 22 keeps the default style
    // although the rect goes on.
    drop_down.SetRect({2, 2, 76, 1});
    if (c.focused) drop_down.Focus(nullptr);
    drop_down.Draw(canvas);
    // The field is as wide as the longest option.
    EXPECT_EQ(canvas.Row(2).substr(0, 24), "  Server Protocol FTP   ") << c.name;
    EXPECT_EQ(canvas.At(2, 2).style, StyleFor(Role::kLabel)) << c.name;
    EXPECT_EQ(canvas.At(18, 2).style, StyleFor(c.field)) << c.name;
    EXPECT_EQ(canvas.At(21, 2).style, StyleFor(c.field)) << c.name;
    EXPECT_EQ(canvas.At(22, 2).style, Style{}) << c.name;
  }
}

TEST(DropDownTest, DrawsOpenListAndTypedCharacters) {
  Canvas canvas(80, 24);
  Fixture f;
  // One column more than "Protocol" needs, so the field and the list both start at column 9.
  // "Samba" makes them five wide, up to column 13.
  f.drop_down.SetLabelWidth(9);
  f.drop_down.SetRect({0, 5, 80, 1});
  f.Press(Key::Rune(U's'));
  f.drop_down.Draw(canvas);
  // The field shows the "s" as typed and the rest of the option found; the list opens below.
  EXPECT_EQ(canvas.Row(5).substr(0, 14), "Protocol sFTP ");
  EXPECT_EQ(canvas.At(9, 5).style, StyleFor(Role::kDropDownTyped));
  // The item has the focus, but while the list is open its field is drawn in the unfocused style.
  EXPECT_EQ(canvas.At(10, 5).style, StyleFor(Role::kField));
  EXPECT_EQ(canvas.Row(6).substr(0, 15), "         FTP   ");
  EXPECT_EQ(canvas.Row(7).substr(0, 15), "         SFTP  ");
  EXPECT_EQ(canvas.Row(8).substr(0, 15), "         Samba ");
  EXPECT_EQ(canvas.At(9, 6).style, StyleFor(Role::kDropDownList));
  EXPECT_EQ(canvas.At(13, 6).style, StyleFor(Role::kDropDownList));
  // The typed "s" highlighted SFTP, the second row of the list, across the list's full width.
  EXPECT_EQ(canvas.At(9, 7).style, StyleFor(Role::kDropDownCurrent));
  EXPECT_EQ(canvas.At(13, 7).style, StyleFor(Role::kDropDownCurrent));
  EXPECT_EQ(canvas.At(14, 7).style, Style{});
}

TEST(DropDownTest, ListOpensUpwardsWhenThereIsMoreRoomAbove) {
  Canvas canvas(20, 6);
  Fixture f;
  f.drop_down.SetLabelWidth(1);
  // Row 4 of 6 leaves one row below the field and four above. The three options therefore take
  // rows 1 to 3, ending right above the field, and row 5 stays blank.
  f.drop_down.SetRect({0, 4, 20, 1});
  f.Press(Key::Named(KeyCode::kEnter));
  f.drop_down.Draw(canvas);
  EXPECT_EQ(canvas.Row(1).substr(0, 6), " FTP  ");
  EXPECT_EQ(canvas.Row(2).substr(0, 6), " SFTP ");
  EXPECT_EQ(canvas.Row(3).substr(0, 6), " Samba");
  EXPECT_EQ(canvas.Row(5), std::string(20, ' '));
}

TEST(DropDownTest, ListScrollsWhenItDoesNotFit) {
  Canvas canvas(20, 3);
  Fixture f;
  f.drop_down.SetLabelWidth(1);
  // The field is on the top row, so there is no room above and the list must make do with the two
  // rows below.
  f.drop_down.SetRect({0, 0, 20, 1});
  f.Press(Key::Named(KeyCode::kEnter));
  // The highlight goes to index 2, which two rows starting at FTP would not show. The list scrolls
  // by one, so SFTP comes first and Samba is on the last row.
  f.Press(Key::Named(KeyCode::kEnd));
  f.drop_down.Draw(canvas);
  EXPECT_EQ(canvas.Row(1).substr(0, 6), " SFTP ");
  EXPECT_EQ(canvas.Row(2).substr(0, 6), " Samba");
  EXPECT_EQ(canvas.At(1, 2).style, StyleFor(Role::kDropDownCurrent));
}

}  // namespace
}  // namespace tui
