#include "screens/search_prompt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tui/canvas.h"

namespace screens {
namespace {

using tui::Key;
using tui::KeyCode;

std::vector<Key> Typed(const std::string& text) {
  std::vector<Key> keys;
  for (const char c : text) keys.push_back(Key::Rune(static_cast<char32_t>(c)));
  return keys;
}

// The prompt edits as an input field does, shows itself in the box's bottom border in place of
// the hints, and closes on Enter (submitted) or Esc, Ctrl-G and Backspace on nothing (closed).
TEST(SearchPromptTest, EditsShowsAndCloses) {
  const Key left = Key::Named(KeyCode::kLeft);
  const Key backspace = Key::Named(KeyCode::kBackspace);
  struct Case {
    std::string name;
    std::vector<Key> keys;  // after the prompt opens
    SearchPrompt::Outcome outcome;
    std::string text;
  };
  auto with = [](std::vector<Key> keys, const std::vector<Key>& more) {
    keys.insert(keys.end(), more.begin(), more.end());
    return keys;
  };
  const Case cases[] = {
      {"typed", with(Typed("disk"), {Key::Named(KeyCode::kEnter)}),
       SearchPrompt::Outcome::kSubmitted, "disk"},
      {"edited in the middle",
       with(Typed("dsk"), {left, left, Key::Rune('i'), Key::Named(KeyCode::kEnter)}),
       SearchPrompt::Outcome::kSubmitted, "disk"},
      {"Ctrl-W", with(Typed("disk full"), {Key::Ctrl('w'), Key::Named(KeyCode::kEnter)}),
       SearchPrompt::Outcome::kSubmitted, "disk "},
      {"Ctrl-U", with(Typed("disk"), {Key::Ctrl('u'), Key::Rune('x'), Key::Named(KeyCode::kEnter)}),
       SearchPrompt::Outcome::kSubmitted, "x"},
      {"Esc", with(Typed("disk"), {Key::Named(KeyCode::kEsc)}), SearchPrompt::Outcome::kClosed,
       "disk"},
      {"Ctrl-G", with(Typed("disk"), {Key::Ctrl('g')}), SearchPrompt::Outcome::kClosed, "disk"},
      {"Backspace on nothing", with(Typed("d"), {backspace, backspace}),
       SearchPrompt::Outcome::kClosed, ""},
  };
  for (const Case& c : cases) {
    tui::Box box;
    box.SetBorder(true);
    box.SetHints("Tab next");
    box.SetRect({0, 0, 30, 4});
    SearchPrompt prompt(box);
    prompt.Open('?');
    EXPECT_TRUE(prompt.Backward()) << c.name;
    SearchPrompt::Outcome outcome = SearchPrompt::Outcome::kEditing;
    for (const Key& key : c.keys) {
      ASSERT_TRUE(prompt.IsOpen()) << c.name;
      outcome = prompt.HandleKey(key);
    }
    EXPECT_EQ(outcome, c.outcome) << c.name;
    EXPECT_FALSE(prompt.IsOpen()) << c.name;
    EXPECT_FALSE(box.HasPrompt()) << c.name;
    EXPECT_EQ(prompt.Text(), c.text) << c.name;
  }
}

TEST(SearchPromptTest, StandsInTheBorderWithTheCursor) {
  tui::Box box;
  box.SetBorder(true);
  box.SetHints("Tab next");
  box.SetRect({0, 0, 30, 4});
  SearchPrompt prompt(box);
  prompt.Open('/');
  for (const Key& key : Typed("disk")) prompt.HandleKey(key);
  prompt.HandleKey(Key::Named(KeyCode::kLeft));
  tui::Canvas canvas(30, 4);
  box.Draw(canvas);
  EXPECT_EQ(canvas.Row(3).substr(0, canvas.Row(3).find("disk") + 4), "└─ /disk");
  EXPECT_EQ(canvas.Row(3).find("Tab next"), std::string::npos);
  EXPECT_TRUE(canvas.CursorVisible());
  EXPECT_EQ(canvas.CursorX(), 3 + 4);  // on the "k"
  EXPECT_EQ(canvas.CursorY(), 3);
  prompt.HandleKey(Key::Named(KeyCode::kEsc));
  box.Draw(canvas);
  EXPECT_NE(canvas.Row(3).find("Tab next"), std::string::npos);
}

}  // namespace
}  // namespace screens

namespace screens {
namespace {

// The screen's search takes "/", "?", "n" and "N" and every key while its prompt is open, but
// never Ctrl-C, which closes the prompt and goes on to the screen.
TEST(ScreenSearchTest, TakesItsKeysButNeverCtrlC) {
  tui::Box box;
  std::vector<std::pair<std::string, bool>> searched;
  ScreenSearch search(box, [&](const tui::TextPattern& pattern, bool forward) {
    searched.emplace_back(pattern.Text(), forward);
    return tui::SearchResult::kNotFound;
  });
  EXPECT_FALSE(search.HandleKey(Key::Rune('n')));  // nothing searched yet
  EXPECT_TRUE(search.HandleKey(Key::Rune('?')));
  EXPECT_TRUE(search.HandleKey(Key::Rune('x')));
  EXPECT_TRUE(search.HandleKey(Key::Named(KeyCode::kEnter)));
  EXPECT_EQ(box.Note(), "Pattern not found: x");
  EXPECT_TRUE(search.HandleKey(Key::Rune('n')));
  EXPECT_TRUE(search.HandleKey(Key::Rune('N')));
  EXPECT_EQ(searched,
            (std::vector<std::pair<std::string, bool>>{{"x", false}, {"x", false}, {"x", true}}));
  EXPECT_FALSE(search.HandleKey(Key::Rune('j')));
  EXPECT_EQ(box.Note(), "");
  EXPECT_TRUE(search.HandleKey(Key::Rune('/')));
  EXPECT_FALSE(search.HandleKey(Key::Ctrl('c')));
  EXPECT_FALSE(search.PromptOpen());
  EXPECT_FALSE(box.HasPrompt());
}

}  // namespace
}  // namespace screens
