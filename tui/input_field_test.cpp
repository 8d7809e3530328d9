/*
 * Feeds InputField key by key through HandleKey and checks the text, the cursor and the cells it
 * draws. Type, Keys and Then build the key sequences, and the tables run each case on a fresh
 * field, so no case depends on another. Cursor positions in the text are byte offsets, while those
 * on the canvas are columns, so a multi-byte or wide character counts differently in the two. The
 * drawing tests set label width, rectangle and focus before Draw, since these decide where the
 * field starts and whether the cursor shows.
 */
#include "tui/input_field.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tui/theme.h"

namespace tui {
namespace {

// Makes one key per code point, not per byte: U"äß€" gives three keys, though the field then holds
// seven bytes. Control characters become kRune keys too, which is how the tables offer the field
// characters it must refuse.
std::vector<Key> Type(const std::u32string& text) {
  std::vector<Key> keys;
  for (char32_t ch : text) keys.push_back(Key::Rune(ch));
  return keys;
}

std::vector<Key> Keys(std::initializer_list<KeyCode> codes) {
  std::vector<Key> keys;
  for (KeyCode code : codes) keys.push_back(Key::Named(code));
  return keys;
}

// Takes `first` by value and appends to that copy, so the keys of `second` are pressed after all
// of those in `first`.
std::vector<Key> Then(std::vector<Key> first, const std::vector<Key>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

TEST(InputFieldTest, EditsAtTheCursor) {
  struct Case {
    std::string name;
    std::string initial;
    std::vector<Key> keys;
    std::string text;
    // Counted in bytes: "äß€" takes 2 + 2 + 3 = 7, and a Backspace at its end removes the three
    // bytes of "€" and leaves 4.
    size_t cursor;
  };
  const Case cases[] = {
      {"typing appends", "", Type(U"abc"), "abc", 3},
      {"typing after the initial text", "ab", Type(U"c"), "abc", 3},
      {"typing inserts at the cursor", "abc",
       Then(Keys({KeyCode::kLeft, KeyCode::kLeft}), Type(U"X")), "aXbc", 2},
      {"backspace deletes before the cursor", "abc", Keys({KeyCode::kLeft, KeyCode::kBackspace}),
       "ac", 1},
      {"backspace at the start does nothing", "abc", Keys({KeyCode::kHome, KeyCode::kBackspace}),
       "abc", 0},
      {"delete removes under the cursor", "abc", Keys({KeyCode::kHome, KeyCode::kDelete}), "bc", 0},
      {"delete at the end does nothing", "abc", Keys({KeyCode::kDelete}), "abc", 3},
      {"home then end", "abc", Keys({KeyCode::kHome, KeyCode::kEnd}), "abc", 3},
      {"right stops at the end", "ab", Keys({KeyCode::kRight}), "ab", 2},
      {"left stops at the start", "a", Keys({KeyCode::kLeft, KeyCode::kLeft}), "a", 0},
      {"multi-byte characters", "", Type(U"äß€"), "äß€", 7},
      {"backspace removes a whole character", "äß€", Keys({KeyCode::kBackspace}), "äß", 4},
      {"left steps over a whole character", "€x",
       Then(Keys({KeyCode::kLeft, KeyCode::kLeft}), Type(U"a")), "a€x", 1},
      {"wide characters", "", Type(U"日本"), "日本", 6},
      {"control characters are not typed", "", Type(U"a\x01\x7f"), "a", 1},
  };
  for (const Case& c : cases) {
    InputField field("", c.initial);
    // The result is not checked here, because the table also holds characters that type nothing,
    // such as U'\x01'; the text and cursor alone decide.
    for (const Key& key : c.keys) field.HandleKey(key, nullptr);
    EXPECT_EQ(field.GetText(), c.text) << c.name;
    EXPECT_EQ(field.CursorPosition(), c.cursor) << c.name;
  }
}

// Several rows start with two Lefts in "abc def", which take the cursor from 7 to 5, between "d"
// and "e". Ctrl-U then leaves "ef" with the cursor at 0, and Ctrl-K leaves "abc d" with the cursor
// still at 5.
TEST(InputFieldTest, LineEditingKeys) {
  struct Case {
    std::string name;
    std::string initial;
    std::vector<Key> keys;
    std::string text;
    size_t cursor;
  };
  const Key left = Key::Named(KeyCode::kLeft);
  const Case cases[] = {
      {"ctrl-a goes to the start", "abc", {Key::Ctrl('a'), Key::Rune(U'X')}, "Xabc", 1},
      {"ctrl-e goes to the end",
       "abc",
       {Key::Ctrl('a'), Key::Ctrl('e'), Key::Rune(U'X')},
       "abcX",
       4},
      {"ctrl-u deletes to the start", "abc def", {left, left, Key::Ctrl('u')}, "ef", 0},
      {"ctrl-k deletes to the end", "abc def", {left, left, Key::Ctrl('k')}, "abc d", 5},
      {"ctrl-k at the end does nothing", "abc", {Key::Ctrl('k')}, "abc", 3},
      {"ctrl-w deletes the word before the cursor", "abc def", {Key::Ctrl('w')}, "abc ", 4},
      {"ctrl-w takes the blanks after the word too", "abc def  ", {Key::Ctrl('w')}, "abc ", 4},
      {"ctrl-w inside a word deletes its start", "abc def", {left, Key::Ctrl('w')}, "abc f", 4},
      {"ctrl-w twice", "abc def", {Key::Ctrl('w'), Key::Ctrl('w')}, "", 0},
      {"ctrl-w at the start does nothing", "abc", {Key::Ctrl('a'), Key::Ctrl('w')}, "abc", 0},
      {"ctrl-w over multi-byte characters", "x äß€", {Key::Ctrl('w')}, "x ", 2},
      {"ctrl-u over wide characters", "日本", {left, Key::Ctrl('u')}, "本", 0},
  };
  for (const Case& c : cases) {
    InputField field("", c.initial);
    // A line-editing key counts as handled even when it changes nothing, as Ctrl-K at the end or
    // Ctrl-W at the start; otherwise it would be passed on to the form.
    for (const Key& key : c.keys) EXPECT_TRUE(field.HandleKey(key, nullptr)) << c.name;
    EXPECT_EQ(field.GetText(), c.text) << c.name;
    EXPECT_EQ(field.CursorPosition(), c.cursor) << c.name;
  }
}

// The replacing applies to the first edit only: in "new" the "n" takes the place of the stored
// value, and "e" and "w" are then inserted as usual. Moving the cursor first does not use it up,
// so a character typed in the middle still replaces everything.
TEST(InputFieldTest, ReplaceOnEditReplacesTheWholeValueOnce) {
  struct Case {
    std::string name;
    std::vector<Key> keys;
    std::string text;
  };
  const Key left = Key::Named(KeyCode::kLeft);
  const Case cases[] = {
      {"nothing typed keeps the value", {}, "0bscur3d"},
      {"moving keeps the value", {left, Key::Ctrl('a'), Key::Named(KeyCode::kEnd)}, "0bscur3d"},
      {"a character replaces it", Type(U"x"), "x"},
      {"only the first edit replaces", Type(U"new"), "new"},
      {"after moving, a character still replaces it", {left, left, Key::Rune(U'x')}, "x"},
      {"backspace empties it", {Key::Named(KeyCode::kBackspace)}, ""},
      {"delete at the end empties it", {Key::Named(KeyCode::kDelete)}, ""},
      {"delete after home empties it",
       {Key::Named(KeyCode::kHome), Key::Named(KeyCode::kDelete)},
       ""},
      {"ctrl-u empties it", {Key::Ctrl('u')}, ""},
      {"ctrl-k at the end empties it", {Key::Ctrl('k')}, ""},
      {"ctrl-w empties it", {Key::Ctrl('w')}, ""},
      {"emptied, then typed", {Key::Named(KeyCode::kBackspace), Key::Rune(U'p')}, "p"},
      {"after a replace, backspace deletes one character",
       {Key::Rune(U'a'), Key::Rune(U'b'), Key::Named(KeyCode::kBackspace)},
       "a"},
      {"a key that is not typed replaces nothing", {Key::Rune(U'\x01')}, "0bscur3d"},
      {"form keys replace nothing",
       {Key::Named(KeyCode::kTab), Key::Named(KeyCode::kEnter)},
       "0bscur3d"},
  };
  for (const Case& c : cases) {
    InputField field("", "0bscur3d");
    field.SetMaskChar(U'*');
    field.SetReplaceOnEdit(true);
    // Tab, Enter and U'\x01' are among the keys, so the result is left unchecked; what matters is
    // that they leave the value and the cursor alone.
    for (const Key& key : c.keys) field.HandleKey(key, nullptr);
    EXPECT_EQ(field.GetText(), c.text) << c.name;
    // Each row ends with the cursor after the text, so the table has no cursor column. The row
    // that only moves finishes with End for this reason; a new row that stops elsewhere would need
    // its own expected position.
    EXPECT_EQ(field.CursorPosition(), c.text.size()) << c.name;
  }
}

// A false result tells the caller that the key is still free for the form. The text is compared
// once at the end, which covers all the keys before it.
TEST(InputFieldTest, LeavesFormKeysAndModifiedCharactersAlone) {
  InputField field("", "abc");
  for (KeyCode code : {KeyCode::kTab, KeyCode::kBacktab, KeyCode::kEnter, KeyCode::kEsc,
                       KeyCode::kUp, KeyCode::kDown, KeyCode::kPageDown}) {
    EXPECT_FALSE(field.HandleKey(Key::Named(code), nullptr)) << KeyName(Key::Named(code));
  }
  EXPECT_FALSE(field.HandleKey(Key::Ctrl('b'), nullptr));
  EXPECT_FALSE(field.HandleKey(Key::Ctrl('c'), nullptr));
  // Esc as a character rather than as the named key: it is a control character, so it must not be
  // inserted either.
  EXPECT_FALSE(field.HandleKey(Key::Rune(U'\x1b'), nullptr));
  // Built member by member because Key::Rune always sets kModNone. Code and character are those of
  // a plain "x", so only `mods` can make the field refuse it.
  EXPECT_FALSE(field.HandleKey(Key{KeyCode::kRune, U'x', kModAlt}, nullptr));
  EXPECT_EQ(field.GetText(), "abc");
}

TEST(InputFieldTest, KeepsTheTextByteForByte) {
  // The literal is split because a hex escape takes in every hex digit that follows, and "b" would
  // become part of "\xff".
  const std::string invalid =
      "a\xff"
      "b";
  InputField field("", invalid);
  EXPECT_EQ(field.GetText(), invalid);
  // Left goes from byte 3 to byte 2, over "b"; Backspace then removes the invalid byte by itself
  // and must not take the "a" before it.
  field.HandleKey(Key::Named(KeyCode::kLeft), nullptr);
  field.HandleKey(Key::Named(KeyCode::kBackspace), nullptr);
  EXPECT_EQ(field.GetText(), "ab");
}

// The field covers columns 2 to 6, and the cursor needs a column of its own after the text.
// "abcde" with the cursor at its end therefore takes six columns, so one scrolls out and "bcde "
// remains, with the cursor at 2 + 4 = 6. "日本" is two characters of two columns each, which puts
// the cursor at column 6 as well.
TEST(InputFieldTest, DrawsTheFieldAndScrollsToTheCursor) {
  struct Case {
    std::string name;
    std::string text;
    char32_t mask;
    std::vector<Key> keys;
    std::string shown;  // the label "L " and the five columns of the field
    int cursor_x;
  };
  const Case cases[] = {
      {"short text", "abc", 0, {}, "L abc  ", 5},
      {"text as wide as the field leaves room for the cursor", "abcde", 0, {}, "L bcde ", 6},
      {"long text shows its end", "abcdefgh", 0, {}, "L efgh ", 6},
      {"home scrolls back", "abcdefgh", 0, Keys({KeyCode::kHome}), "L abcde", 2},
      {"moving right from the start keeps the view", "abcdefgh", 0,
       Keys({KeyCode::kHome, KeyCode::kRight, KeyCode::kRight}), "L abcde", 4},
      {"password mask", "secret", U'*', Keys({KeyCode::kHome}), "L *****", 2},
      {"password mask, short", "pw", U'*', {}, "L **   ", 4},
      {"wide characters", "日本", 0, {}, "L 日本 ", 6},
  };
  for (const Case& c : cases) {
    Canvas canvas(10, 1);
    InputField field("L", c.text, 5);
    field.SetLabelWidth(2);
    field.SetMaskChar(c.mask);
    field.SetRect({0, 0, 10, 1});
    // Without the focus the field shows no cursor, and the cursor checks below would fail.
    field.Focus(nullptr);
    field.Draw(canvas);  // scrolls to the end first, as the field is first shown
    // As on screen, the field is drawn after every key.
    for (const Key& key : c.keys) {
      field.HandleKey(key, nullptr);
      field.Draw(canvas);
    }
    // Compares only as many bytes as `shown` has, which leaves out the canvas columns to the right
    // of the field.
    EXPECT_EQ(canvas.Row(0).substr(0, c.shown.size()), c.shown) << c.name;
    EXPECT_TRUE(canvas.CursorVisible()) << c.name;
    EXPECT_EQ(canvas.CursorX(), c.cursor_x) << c.name;
    // Masking and scrolling affect only what is drawn; the stored text stays as it was.
    EXPECT_EQ(field.GetText(), c.text) << c.name;
  }
}

TEST(InputFieldTest, ColoursAndCursorOnlyWhileFocused) {
  Canvas canvas(80, 24);
  InputField field("Name", "v", 20);
  field.SetLabelWidth(6);
  field.SetRect({2, 3, 76, 1});
  field.Draw(canvas);
  // The label starts at column 2 and is given 6 columns, so the field runs from 8 to 8 + 20 - 1 =
  // 27. Column 28 is still inside the item's rectangle but no longer part of the field, so it
  // keeps the default style.
  EXPECT_EQ(canvas.At(2, 3).style, StyleFor(Role::kLabel));
  EXPECT_EQ(canvas.At(8, 3).style, StyleFor(Role::kField));
  EXPECT_EQ(canvas.At(27, 3).style, StyleFor(Role::kField));
  EXPECT_EQ(canvas.At(28, 3).style, Style{});
  EXPECT_FALSE(canvas.CursorVisible());
  field.Focus(nullptr);
  field.Draw(canvas);
  // Focus leaves the field's colours as they were and adds the cursor, at column 9 after the
  // single character "v".
  EXPECT_EQ(canvas.At(8, 3).style, StyleFor(Role::kField));
  EXPECT_TRUE(canvas.CursorVisible());
  EXPECT_EQ(canvas.CursorX(), 9);
  EXPECT_EQ(canvas.CursorY(), 3);
}

// No label width is set, so the field begins right after the two columns of "ab". It ends with the
// rectangle at column 11, not with the canvas, which goes on to 19.
TEST(InputFieldTest, FieldWidthZeroTakesAllThatIsLeft) {
  Canvas canvas(20, 1);
  InputField field("ab", "x");
  field.SetRect({0, 0, 12, 1});
  field.Draw(canvas);
  EXPECT_EQ(canvas.At(2, 0).style, StyleFor(Role::kField));
  EXPECT_EQ(canvas.At(11, 0).style, StyleFor(Role::kField));
  EXPECT_EQ(canvas.At(12, 0).style, Style{});
}

}  // namespace
}  // namespace tui
