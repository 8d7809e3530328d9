#include "tui/key.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tui {
namespace {

// What followed the Esc of a sequence that ncurses could not match, from the terminals that send
// Home and End each their own way.
TEST(HomeOrEndTest, DecodesTheEncodingsOfCommonTerminals) {
  const std::optional<Key> home = Key::Named(KeyCode::kHome);
  const std::optional<Key> end = Key::Named(KeyCode::kEnd);
  const std::optional<Key> none;
  struct Case {
    std::string sequence;
    std::optional<Key> key;
  };
  const Case cases[] = {
      // xterm, its cursor keys in normal mode and in application mode
      {"[H", home},
      {"[F", end},
      {"OH", home},
      {"OF", end},
      // PuTTY, screen, tmux, the Linux console; rxvt
      {"[1~", home},
      {"[4~", end},
      {"[7~", home},
      {"[8~", end},
      // with modifiers (Ctrl-Home, Shift-End, ...): not these keys
      {"[1;5H", none},
      {"[1;2F", none},
      {"[7;5~", none},
      {"[4;2~", none},
      {"O5H", none},
      // other keys: Insert, Page Up, Up, F1, F4 of rxvt
      {"[2~", none},
      {"[5~", none},
      {"[A", none},
      {"OP", none},
      {"[14~", none},
      // a final byte in small letters, no introducer, nothing after it, nothing at all
      {"[h", none},
      {"H", none},
      {"[", none},
      {"", none},
  };
  for (const Case& c : cases) {
    const std::optional<Key> key = HomeOrEnd(c.sequence);
    EXPECT_EQ(key, c.key) << "Esc " << c.sequence << ": "
                          << (key ? KeyName(*key) : std::string("nothing"));
  }
}

}  // namespace
}  // namespace tui
