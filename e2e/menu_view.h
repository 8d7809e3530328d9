#ifndef E2E_MENU_VIEW_H_
#define E2E_MENU_VIEW_H_

// The main menu as the end-to-end tests read it: its entries and shortcuts, and where entry i's
// text begins (a border, then "(x) ") on a screen where every entry fits.

#include <string>
#include <vector>

namespace e2e {

inline const std::vector<std::string> kEntries = {"Edit Backup Server", "Create Backup",
                                                  "Restore Backup", "Quit"};
inline constexpr char kShortcuts[] = "ecrq";
inline constexpr int kTextColumn = 5;

inline int EntryRow(int index) { return 1 + 2 * index; }

inline std::string Repeat(const std::string& s, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += s;
  return out;
}

// The menu's bottom border on a screen wide enough for all its key hints.
inline constexpr char kMenuHints[] = "Up/Down move  Enter open  e/c/r/q open  h history";
inline std::string MenuBottomRow(int columns) {
  const int hints = static_cast<int>(sizeof(kMenuHints)) - 1;
  return "╚═ " + std::string(kMenuHints) + " " + Repeat("═", columns - 5 - hints) + "╝";
}

}  // namespace e2e

#endif  // E2E_MENU_VIEW_H_
