/*
 * Gives keys readable names and recognises the byte sequences that stand for Home and End. Both
 * are plain lookups without state: a switch over the key code, and a table compared entry by
 * entry.
 */
#include "tui/key.h"

#include "text/utf8.h"

namespace tui {

std::string KeyName(const Key& key) {
  switch (key.code) {
    case KeyCode::kRune:
      return "'" + text::EncodeUtf8(key.ch) + "'";
    case KeyCode::kCtrl:
      // Relies on a lower-case letter in `ch`: 'c' becomes 'c' - 'a' + 'A' = 'C', giving "Ctrl-C".
      return std::string("Ctrl-") + static_cast<char>(key.ch - 'a' + 'A');
    case KeyCode::kEnter:
      return "Enter";
    case KeyCode::kTab:
      return "Tab";
    case KeyCode::kBacktab:
      return "Backtab";
    case KeyCode::kEsc:
      return "Esc";
    case KeyCode::kBackspace:
      return "Backspace";
    case KeyCode::kDelete:
      return "Delete";
    case KeyCode::kInsert:
      return "Insert";
    case KeyCode::kUp:
      return "Up";
    case KeyCode::kDown:
      return "Down";
    case KeyCode::kLeft:
      return "Left";
    case KeyCode::kRight:
      return "Right";
    case KeyCode::kHome:
      return "Home";
    case KeyCode::kEnd:
      return "End";
    case KeyCode::kPageUp:
      return "PageUp";
    case KeyCode::kPageDown:
      return "PageDown";
    case KeyCode::kFunction:
      return "F" + std::to_string(key.ch);
  }
  // Reached only by a value that is no enumerator, since every KeyCode returns above.
  return "?";
}

std::optional<Key> HomeOrEnd(std::string_view sequence) {
  struct Encoding {
    std::string_view sequence;
    KeyCode code;
  };
  static constexpr Encoding kEncodings[] = {
      {"[H", KeyCode::kHome},  {"[F", KeyCode::kEnd},   {"OH", KeyCode::kHome},
      {"OF", KeyCode::kEnd},   {"[1~", KeyCode::kHome}, {"[4~", KeyCode::kEnd},
      {"[7~", KeyCode::kHome}, {"[8~", KeyCode::kEnd},
  };
  for (const Encoding& encoding : kEncodings) {
    // The whole sequence has to match, so "[1;5H" or a bare "[" finds nothing.
    if (sequence == encoding.sequence) return Key::Named(encoding.code);
  }
  return std::nullopt;
}

}  // namespace tui
