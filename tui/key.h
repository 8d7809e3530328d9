#ifndef TUI_KEY_H_
#define TUI_KEY_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tui {

// A named key, or kRune for a printable character. Control keys other than the named ones
// (Tab is Ctrl-I, Enter is Ctrl-M) are kCtrl with the lower-case letter in `ch`.
enum class KeyCode : uint8_t {
  kRune,
  kCtrl,
  kEnter,
  kTab,
  kBacktab,
  kEsc,
  kBackspace,
  kDelete,
  kInsert,
  kUp,
  kDown,
  kLeft,
  kRight,
  kHome,
  kEnd,
  kPageUp,
  kPageDown,
  kFunction,  // F1..F12, number in `ch`
};

enum Modifier : uint8_t { kModNone = 0, kModShift = 1, kModCtrl = 2, kModAlt = 4, kModMeta = 8 };

struct Key {
  KeyCode code = KeyCode::kRune;
  char32_t ch = 0;
  uint8_t mods = kModNone;

  static Key Rune(char32_t c) { return {KeyCode::kRune, c, kModNone}; }
  static Key Named(KeyCode code) { return {code, 0, kModNone}; }
  static Key Ctrl(char letter) { return {KeyCode::kCtrl, static_cast<char32_t>(letter), kModCtrl}; }

  bool Is(KeyCode c) const { return code == c; }
  bool IsRune(char32_t c) const { return code == KeyCode::kRune && ch == c; }
  bool IsCtrl(char letter) const {
    return code == KeyCode::kCtrl && ch == static_cast<char32_t>(letter);
  }
  bool operator==(const Key&) const = default;
};

// A readable name for test messages and debugging ("Enter", "Ctrl-C", "'x'").
std::string KeyName(const Key& key);

// Home or End, when `sequence` (what followed an Esc: "[" or "O", the parameters and the final
// byte) is one of the ways common terminals send them: CSI H and CSI F (xterm), SS3 H and SS3 F
// (xterm's application mode), CSI 1~ and CSI 4~ (PuTTY, screen, tmux, the Linux console), CSI 7~
// and CSI 8~ (rxvt). The terminal description names only one of them, and a terminal often
// sends another than its TERM says. Nothing for any other sequence, a Home or End with
// modifiers included.
std::optional<Key> HomeOrEnd(std::string_view sequence);

}  // namespace tui

#endif  // TUI_KEY_H_
