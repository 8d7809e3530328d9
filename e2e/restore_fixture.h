#ifndef E2E_RESTORE_FIXTURE_H_
#define E2E_RESTORE_FIXTURE_H_

// What the "Restore Backup" end-to-end tests share: a lab of their own with the menu on screen,
// and readers of the restore's screens (the browser's tree and buttons, a form's checkboxes),
// of the mount and of what the lab's restore script recorded.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/harness.h"
#include "e2e/lab.h"
#include "e2e/menu_view.h"

namespace e2e::restore {

namespace fs = std::filesystem;

inline constexpr int kBlack = 0;
inline constexpr int kGreen = 2;
inline constexpr int kRed = 9;
inline constexpr int kYellow = 11;
inline constexpr int kBlue = 12;
inline constexpr int kWhite = 15;

inline constexpr char kMountPoint[] = "/tmp/kiv-bkp-storage";
inline constexpr char kPrefix[] =
    "screen -L -Logfile /tmp/kiv-restore -md -S kiv-restore /opt/vestrol/scripts/kiv_restore.sh";

// The browser at 80x24: the tree's rows and columns, and the row of its buttons.
inline constexpr int kTreeTop = 6;
inline constexpr int kTreeBottom = 17;
inline constexpr int kTreeLeft = 5;
inline constexpr int kButtonRow = 21;

inline std::string TrimRight(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// The text of the highlighted tree node: the cells drawn black on the node's own colour.
inline std::string HighlightedNode(const Screen& s) {
  for (int y = kTreeTop; y <= kTreeBottom; ++y) {
    std::string text;
    for (int x = kTreeLeft; x < s.Columns() - 5; ++x) {
      const CellView& cell = s.Cell(x, y);
      if (cell.fg == kBlack && (cell.bg == kGreen || cell.bg == kRed)) text += cell.text;
    }
    if (!text.empty()) return text;
  }
  return "";
}

// Whether the button labelled `label` on row `y` is drawn focused (blue on white).
inline bool ButtonFocused(const Screen& s, int y, const std::string& label) {
  const int width = static_cast<int>(label.size());
  for (int x = 0; x + width <= s.Columns(); ++x) {
    if (s.Text(x, y, width) == label) return s.Cell(x, y).fg == kBlue && s.Cell(x, y).bg == kWhite;
  }
  return false;
}

// A form's checkbox: what its cell shows ("X" or " ") and whether it is focused; "?" when the
// label is not on screen.
struct BoxView {
  std::string mark = "?";
  bool focused = false;
};
inline BoxView Box(const Screen& s, const std::string& label) {
  for (int y = 1; y < s.Rows() - 1; ++y) {
    if (s.Text(2, y, static_cast<int>(label.size()) + 1) != label + " ") continue;
    for (int x = 2 + static_cast<int>(label.size()); x < s.Columns() - 1; ++x) {
      const CellView& cell = s.Cell(x, y);
      if (cell.bg == kBlue || cell.bg == kWhite) return {cell.text, cell.bg == kWhite};
    }
  }
  return {};
}

// The summary "Start restore?": its text lines as the screen shows them (each trimmed, the
// blank rows and the buttons' row left out), and which of its buttons is drawn focused (black on
// white). Nothing, and "", while it is not on screen.
inline std::vector<std::string> SummaryLines(const Screen& s) {
  std::vector<std::string> lines;
  for (int y = 0; y < s.Rows(); ++y) {
    const int title = static_cast<int>(s.Row(y).find("Start restore?"));
    if (title < 0) continue;
    // The box's corners on that row, and its bottom line below them.
    int left = 0;
    while (left < s.Columns() && s.Cell(left, y).text != "╔" && s.Cell(left, y).text != "┌") {
      ++left;
    }
    int right = left + 1;
    while (right < s.Columns() && s.Cell(right, y).text != "╗" && s.Cell(right, y).text != "┐") {
      ++right;
    }
    for (int row = y + 1; row < s.Rows(); ++row) {
      const std::string& corner = s.Cell(left, row).text;
      if (corner == "╚" || corner == "└") break;
      std::string line = TrimRight(s.Text(left + 1, row, right - left - 1));
      line.erase(0, line.find_first_not_of(' '));
      if (!line.empty() && !line.starts_with("Start ")) lines.push_back(line);
    }
    break;
  }
  return lines;
}
inline std::string SummaryFocus(const Screen& s) {
  if (SummaryLines(s).empty()) return "";
  for (int y = 0; y < s.Rows(); ++y) {
    for (const std::string label : {"Start", "Back"}) {
      const int width = static_cast<int>(label.size());
      for (int x = 0; x + width <= s.Columns(); ++x) {
        if (s.Text(x, y, width) == label && s.Cell(x, y).fg == kBlack &&
            s.Cell(x, y).bg == kWhite) {
          return label;
        }
      }
    }
  }
  return "";
}

class RestoreTest : public testing::Test {
 protected:
  // A lab whose restore script prints a few lines quickly; the menu is on screen afterwards.
  void Start(LabOptions options = {}) {
    options.env.push_back("LAB_LINES=3");
    options.env.push_back("LAB_DELAY=0.05");
    lab_ = std::make_unique<Lab>(options);
    ASSERT_TRUE(Term().WaitFor(OnMenu, "the menu"));
  }
  PtySession& Term() { return lab_->Term(); }
  fs::path Backups() const { return lab_->StateDir() / "srv/backups"; }
  fs::path Record(const std::string& name) const { return lab_->HostPath(LabRecord(name)); }

  bool Mounted() const { return lab_->Enter({"mountpoint", "-q", kMountPoint}).exit_status == 0; }

  // Whether `done` comes true within `timeout` (for what the program does after a screen has
  // gone, such as an unmount).
  static bool Eventually(const std::function<bool()>& done,
                         std::chrono::seconds timeout = std::chrono::seconds(15)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
  }

  testing::AssertionResult WaitForMenu() { return Term().WaitFor(OnMenu, "the menu"); }

  // "Restore Backup" up to the browser with the root highlighted.
  testing::AssertionResult OpenBrowser() {
    Term().Type(U'r');
    return Term().WaitFor(
        [](const Screen& s) {
          return s.Row(3).find("Select Item to restore") != std::string::npos &&
                 HighlightedNode(s) == kMountPoint && FullyDrawn(s);
        },
        "the browser");
  }
  testing::AssertionResult WaitForHighlight(const std::string& node) {
    return Term().WaitFor([&](const Screen& s) { return HighlightedNode(s) == node; },
                          "\"" + node + "\" highlighted");
  }
  // Moves the highlight down onto `node`, one Down at a time, each one seen drawn before the
  // next.
  testing::AssertionResult HighlightDown(const std::string& node) {
    std::string current;
    auto highlighted = [&](const std::string& other) {
      return [&, other](const Screen& s) {
        current = HighlightedNode(s);
        return !current.empty() && current != other;
      };
    };
    if (!Term().WaitFor(highlighted(""), "a highlighted node")) return WaitForHighlight(node);
    for (int i = 0; i < 20 && current != node; ++i) {
      const std::string before = current;
      Term().Press(Key::kDown);
      if (!Term().WaitFor(highlighted(before), "the highlight to move from \"" + before + "\"")) {
        break;
      }
    }
    return WaitForHighlight(node);
  }
  // From the browser's tree: "Restore", and the selection form with "All" focused.
  testing::AssertionResult OpenSelection() {
    Term().Press(Key::kTab);
    Term().Press(Key::kEnter);
    return Term().WaitFor(
        [](const Screen& s) {
          return s.Contains("Choose item(s) to Restore") && Box(s, "All").focused && FullyDrawn(s);
        },
        "the selection form");
  }
  // From "All" on the selection form: "Restore" (Up is Backtab there, past "Cancel"), then
  // "Start" on the summary it shows.
  testing::AssertionResult PressRestoreFromAll() {
    Term().Press(Key::kUp);
    Term().Press(Key::kUp);
    Term().Press(Key::kEnter);
    return StartFromSummary();
  }
  // "Start" on the summary "Start restore?", wherever its focus is.
  testing::AssertionResult StartFromSummary() {
    std::string focus;
    if (!Term().WaitFor(
            [&](const Screen& s) {
              focus = SummaryFocus(s);
              return !focus.empty();
            },
            "the summary with a focused button")) {
      return testing::AssertionFailure() << "no summary";
    }
    if (focus == "Back") Term().Press(Key::kTab);
    Term().Press(Key::kEnter);
    return testing::AssertionSuccess();
  }

  // The restore script's starts so far, and the arguments of the last one.
  int Starts() const {
    return static_cast<int>(Split(ReadFile(Record("kiv_restore.starts")), '\n').size());
  }
  testing::AssertionResult WaitForStarts(int starts) {
    return Term().WaitFor([&](const Screen&) { return Starts() >= starts; },
                          "the restore script's start " + std::to_string(starts));
  }
  std::vector<std::string> ScriptArgs() const {
    return Split(ReadFile(Record("kiv_restore.argv")), '\0');
  }

  // The reason under the status message, as one text: it wraps onto the rows under its own.
  static std::string ReasonShown(const Screen& s) {
    std::string reason;
    for (int y = 3; y < 7; ++y) {
      std::string row = TrimRight(s.Text(1, y, 78));
      row.erase(0, row.find_first_not_of(' '));
      if (row.empty()) continue;
      if (!reason.empty()) reason += ' ';
      reason += row;
    }
    return reason;
  }

  // The status screen shows `message`, with `reason` under it (wrapped as it needs) when one is
  // given, and then the menu comes back by itself.
  void ExpectMessageThenMenu(const std::string& message,
                             const std::optional<std::string>& reason = std::nullopt) {
    EXPECT_TRUE(MessageThenMenu(
        Term(),
        [&](const Screen& s) {
          return s.Row(0).find("Restore Backup") != std::string::npos &&
                 TrimRight(s.Text(1, 2, 78)) == "  " + message &&
                 (!reason || ReasonShown(s) == *reason);
        },
        "\"" + message + "\"" + (reason ? " and \"" + *reason + "\"" : "") +
            " on the status screen"));
  }

  std::unique_ptr<Lab> lab_;
};

}  // namespace e2e::restore

#endif  // E2E_RESTORE_FIXTURE_H_
