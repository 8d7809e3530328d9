#include "restore_backup/restore_status.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "restore_backup/test_support.h"
#include "text/utf8.h"
#include "tui/text_view.h"

namespace restore_backup {
namespace {

TEST(RestoreStatusTest, NotSetMessageKeepsItsBlank) {
  EXPECT_EQ(NotSetMessage("", ""), "Backup Server not Set ");
  EXPECT_EQ(NotSetMessage("", "backups"), "Backup Server not Set backups");
  EXPECT_EQ(NotSetMessage("lab", "/dir"), "Backup Server not Set lab/dir");
}

TEST(RestoreStatusTest, WhatTheHistoryKeepsOfARestoreNotStarted) {
  struct Case {
    std::string message, reason, kept;
  };
  const Case cases[] = {
      {kUnableToMount, "Reason: the server refused the login (user or password)",
       "Unable to mount storage server — the server refused the login (user or password)"},
      {kUnableToMount, "", "Unable to mount storage server"},
      {NotSetMessage("", ""), "", "Backup Server not Set"},
      {NotSetMessage("", "backups"), "", "Backup Server not Set backups"},
      {kListingFailed, "Reason: the remote directory does not exist",
       "Unable to read the backup server — the remote directory does not exist"},
      // The mount command's own first error line, as it came.
      {kUnableToMount, "mount helper error: fusermount3: No such file",
       "Unable to mount storage server — mount helper error: fusermount3: No such file"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NotStartedReason(c.message, c.reason), c.kept) << c.message << " / " << c.reason;
  }
}

// The rows of the status screen's view (rows 2 to 6) and the row under it, without the border
// and the blanks at their ends.
std::vector<std::string> ViewRows(const tui::Canvas& canvas) {
  std::vector<std::string> rows;
  for (int y = 2; y <= 7; ++y) {
    std::string row = canvas.Row(y);
    row = row.substr(std::string("║").size(), row.size() - 2 * std::string("║").size());
    row.erase(row.find_last_not_of(' ') + 1);
    rows.push_back(row);
  }
  return rows;
}

// The status screen: a border titled "Restore Backup" with its one hint, no buttons, and one
// view with no label and no text at first, as wide as the form, five rows high, which the keys
// scroll.
TEST(RestoreStatusTest, StatusFormHoldsOneScrollableView) {
  using testing_support::FramedRow;
  using testing_support::Repeated;
  auto app = testing_support::MakeApp();
  const auto form = BuildStatusForm();
  app->SetRoot(form, true);
  std::vector<std::string> empty = {"╔Restore Backup" + Repeated("═", 64) + "╗"};
  for (int y = 1; y < 23; ++y) empty.push_back(FramedRow(""));
  empty.push_back("╚═ Ctrl-C menu " + Repeated("═", 64) + "╝");
  const tui::Canvas shown = testing_support::Draw(*app);
  for (int y = 0; y < 24; ++y) EXPECT_EQ(shown.Row(y), empty[static_cast<size_t>(y)]) << y;

  // A status wider than the view: Right shows the rest of it, up to its end and no further.
  SetStatus(*form, "Unable to mount storage server " + std::string(60, 'x') + " end");
  EXPECT_EQ(ViewRows(testing_support::Draw(*app))[0],
            "  Unable to mount storage server " + std::string(44, 'x'));
  for (int i = 0; i < 20; ++i) testing_support::Press(*app, tui::Key::Named(tui::KeyCode::kRight));
  EXPECT_EQ(ViewRows(testing_support::Draw(*app))[0],
            "  age server " + std::string(60, 'x') + " end");

  // More lines than its five rows: the "▼" mark says so, and Down and End move through them.
  const auto view = std::dynamic_pointer_cast<tui::TextView>(form->ItemAt(0));
  ASSERT_TRUE(view);
  view->SetText("line 1\nline 2\nline 3\nline 4\nline 5\nline 6\nline 7");
  tui::Canvas canvas = testing_support::Draw(*app);
  EXPECT_EQ(ViewRows(canvas), (std::vector<std::string>{"  line 1", "  line 2", "  line 3",
                                                        "  line 4", "  line 5", ""}));
  EXPECT_TRUE(canvas.Row(23).ends_with("▼═╝")) << canvas.Row(23);
  testing_support::Press(*app, tui::Key::Named(tui::KeyCode::kDown));
  EXPECT_EQ(
      ViewRows(testing_support::Draw(*app)),
      (std::vector<std::string>{"  line 2", "  line 3", "  line 4", "  line 5", "  line 6", ""}));
  testing_support::Press(*app, tui::Key::Named(tui::KeyCode::kEnd));
  canvas = testing_support::Draw(*app);
  EXPECT_EQ(ViewRows(canvas), (std::vector<std::string>{"  line 3", "  line 4", "  line 5",
                                                        "  line 6", "  line 7", ""}));
  EXPECT_TRUE(canvas.Row(0).ends_with("▲═╗")) << canvas.Row(0);
}

// Text from the configuration shows exactly as written, and nothing in it acts on the
// terminal or reads as markup.
TEST(RestoreStatusTest, StatusShowsOutsideTextAsWritten) {
  struct Case {
    std::string name, remote_dir, shown;
  };
  const Case cases[] = {
      {"own text", "", "Backup Server not Set"},
      {"remote directory", "backups", "Backup Server not Set backups"},
      {"colour tag", "[red]x[-]", "Backup Server not Set [red]x[-]"},
      {"escaped-looking tag", "[red[]", "Backup Server not Set [red[]"},
      {"escape sequence", "a\x1b[31mb\x1b]0;title\x07", "Backup Server not Set ab"},
      {"invalid UTF-8", "a\xff", "Backup Server not Set a\xef\xbf\xbd"},
  };
  auto app = testing_support::MakeApp();
  for (const Case& c : cases) {
    const auto form = BuildStatusForm();
    SetStatus(*form, NotSetMessage("", c.remote_dir));
    app->SetRoot(form, true);
    const tui::Canvas canvas = testing_support::Draw(*app);
    const std::string want = "║  " + c.shown;  // border, margin, empty label column
    EXPECT_EQ(canvas.Row(2).substr(0, want.size()), want) << c.name << "\n" << canvas.ToString();
    EXPECT_EQ(canvas.At(3 + text::TextWidth(c.shown), 2).text, " ") << c.name;
    EXPECT_EQ(canvas.At(3, 2).style, tui::StyleFor(tui::Role::kText)) << c.name;
  }
}

// A reason stands on its own line under the message, as written: an outside program's text in
// it neither breaks the line nor reads as markup.
TEST(RestoreStatusTest, ReasonStandsOnTheLineUnderTheMessage) {
  auto app = testing_support::MakeApp();
  const auto form = BuildStatusForm();
  SetStatus(*form, kUnableToMount, "Reason: [red]no\nway\x1b[0m");
  app->SetRoot(form, true);
  const tui::Canvas canvas = testing_support::Draw(*app);
  EXPECT_EQ(canvas.Row(2).substr(0, std::string("║  ").size() + 30),
            "║  Unable to mount storage server")
      << canvas.ToString();
  const std::string reason = "║  Reason: [red]noway ";
  EXPECT_EQ(canvas.Row(3).substr(0, reason.size()), reason) << canvas.ToString();
  EXPECT_EQ(canvas.Row(4), "║" + std::string(78, ' ') + "║") << canvas.ToString();
}

// A reason too long for its row wraps onto the rows under it that the view has free, three at
// most, and ends with "…" only after those; again at the width of a new size.
TEST(RestoreStatusTest, LongReasonWrapsOntoTheFreeRows) {
  const std::string reason =
      "Reason: too many colons in address (Failed to create file system for \"lab-ftp:/backups\": "
      "NewFs: failed to make FTP connection to \"127.0.0.1:21:21\": dial tcp: address "
      "127.0.0.1:21:21)";
  auto app = testing_support::MakeApp();
  const auto form = BuildStatusForm();
  SetStatus(*form, kUnableToMount, reason);
  app->SetRoot(form, true);
  const auto shown = [](const tui::Canvas& canvas, int rows) {
    std::vector<std::string> lines;
    for (int y = 2; y < 2 + rows; ++y) {
      // Inside the border, without the blanks around the text.
      std::string row = canvas.Row(y);
      row = row.substr(std::string("║").size(), row.size() - 2 * std::string("║").size());
      const size_t start = row.find_first_not_of(' ');
      lines.push_back(start == std::string::npos
                          ? ""
                          : row.substr(start, row.find_last_not_of(' ') - start + 1));
    }
    return lines;
  };
  EXPECT_EQ(shown(testing_support::Draw(*app), 5),
            (std::vector<std::string>{
                "Unable to mount storage server",
                "Reason: too many colons in address (Failed to create file system for",
                "\"lab-ftp:/backups\": NewFs: failed to make FTP connection to",
                "\"127.0.0.1:21:21\": dial tcp: address 127.0.0.1:21:21)", ""}));

  tui::Canvas narrow(40, 12);
  form->SetRect(narrow.Bounds());
  form->Draw(narrow);
  EXPECT_EQ(shown(narrow, 5),
            (std::vector<std::string>{
                "Unable to mount storage server", "Reason: too many colons in address",
                "(Failed to create file system for", "\"lab-ftp:/backups\": NewFs: failed",
                "to make FTP connection to \"127.0.0…"}));
}

}  // namespace
}  // namespace restore_backup
