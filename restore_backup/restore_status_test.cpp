#include "restore_backup/restore_status.h"

#include <gtest/gtest.h>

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

TEST(RestoreStatusTest, StatusFormHoldsOneScrollableView) {
  const auto form = BuildStatusForm();
  EXPECT_TRUE(form->HasBorder());
  EXPECT_EQ(form->Title(), "Restore Backup");
  EXPECT_EQ(form->ButtonCount(), 0);
  ASSERT_EQ(form->ItemCount(), 1);
  const auto view = std::dynamic_pointer_cast<tui::TextView>(form->ItemAt(0));
  ASSERT_TRUE(view);
  EXPECT_EQ(view->Label(), "");
  EXPECT_EQ(view->GetText(), "");
  EXPECT_EQ(view->FieldWidth(), 0);
  EXPECT_EQ(view->FieldHeight(), 5);
  EXPECT_TRUE(view->Scrollable());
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

}  // namespace
}  // namespace restore_backup
