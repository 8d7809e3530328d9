/*
 * Runs the form screens' key filter over a table of keys, each with the key expected back,
 * covering the dropped key, the two translated ones and a range that must come through as typed.
 */
#include "screens/key_filters.h"

#include <gtest/gtest.h>

namespace screens {
namespace {

using tui::Key;
using tui::KeyCode;

TEST(KeyFiltersTest, NavKeyFilter) {
  // Spelled out field by field because the filter sets the character and modifiers itself: Up
  // typed with character 0 and Shift must come back as Backtab with a blank and no modifiers.
  const Key blank_tab{KeyCode::kTab, U' ', tui::kModNone};
  const Key blank_backtab{KeyCode::kBacktab, U' ', tui::kModNone};
  struct Case {
    std::string name;
    Key in;
    // Empty when the filter must drop the key.
    std::optional<Key> out;
  };
  const Case cases[] = {
      {"esc dropped", Key::Named(KeyCode::kEsc), std::nullopt},
      {"up becomes backtab", Key::Named(KeyCode::kUp), blank_backtab},
      {"shifted up loses its modifiers", Key{KeyCode::kUp, 0, tui::kModShift}, blank_backtab},
      {"down becomes tab", Key::Named(KeyCode::kDown), blank_tab},
      {"ctrl-c unchanged", Key::Ctrl('c'), Key::Ctrl('c')},
      {"tab unchanged", Key::Named(KeyCode::kTab), Key::Named(KeyCode::kTab)},
      {"enter unchanged", Key::Named(KeyCode::kEnter), Key::Named(KeyCode::kEnter)},
      {"letter unchanged", Key::Rune(U'j'), Key::Rune(U'j')},
      {"left unchanged", Key::Named(KeyCode::kLeft), Key::Named(KeyCode::kLeft)},
      {"page down unchanged", Key::Named(KeyCode::kPageDown), Key::Named(KeyCode::kPageDown)},
      // The line-editing keys reach the fields.
      {"home unchanged", Key::Named(KeyCode::kHome), Key::Named(KeyCode::kHome)},
      {"end unchanged", Key::Named(KeyCode::kEnd), Key::Named(KeyCode::kEnd)},
      {"ctrl-a unchanged", Key::Ctrl('a'), Key::Ctrl('a')},
      {"ctrl-e unchanged", Key::Ctrl('e'), Key::Ctrl('e')},
      {"ctrl-u unchanged", Key::Ctrl('u'), Key::Ctrl('u')},
      {"ctrl-k unchanged", Key::Ctrl('k'), Key::Ctrl('k')},
      {"ctrl-w unchanged", Key::Ctrl('w'), Key::Ctrl('w')},
  };
  for (const Case& c : cases) {
    // A mismatch is reported with the case's name, and the remaining cases still run.
    EXPECT_EQ(NavKeyFilter(c.in), c.out) << c.name;
  }
}

}  // namespace
}  // namespace screens
