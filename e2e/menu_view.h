#ifndef E2E_MENU_VIEW_H_
#define E2E_MENU_VIEW_H_

// The main menu as the end-to-end tests read it: its entries and shortcuts, and where entry i's
// text begins (a border, then "(x) ") on a screen where every entry fits; and a message that
// gives way to the menu by itself.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/harness.h"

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

// A full-screen root is drawn top to bottom: once the bottom-right corner is there, all of it
// is.
inline bool FullyDrawn(const Screen& s) {
  return s.Cell(s.Columns() - 1, s.Rows() - 1).text == "╝";
}

// The whole menu at 80x24.
inline bool OnMenu(const Screen& s) {
  return s.Row(0).find("Halvory Main Menu") != std::string::npos &&
         s.Row(EntryRow(3)).find("(q) Quit") != std::string::npos && FullyDrawn(s);
}

// A message that stands until the program itself brings the menu back: the screen shows
// `message` (`what` names it), then the menu comes with no key pressed, and the program still
// runs. The message stands for a while only, so it is looked for in all that was shown. How long
// it stands is a figure of bench/failure_bench.
inline testing::AssertionResult MessageThenMenu(PtySession& term,
                                                const std::function<bool(const Screen&)>& message,
                                                std::string_view what) {
  if (testing::AssertionResult shown =
          term.WaitForShown({message, OnMenu}, std::string(what) + ", then the menu");
      !shown) {
    return shown;
  }
  if (!term.Running()) return testing::AssertionFailure() << "the program ended after " << what;
  return testing::AssertionSuccess();
}

}  // namespace e2e

#endif  // E2E_MENU_VIEW_H_
