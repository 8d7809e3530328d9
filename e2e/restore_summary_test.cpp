// What the item selection says before a restore starts, in a lab of its own: the chosen folder
// in the selection's top border, the summary "Start restore?" that "Restore" opens ("Back" to
// the selection as it was, "Start" on to the restore as before), and the note on the progress
// screen when "Start" finds a restore running and joins it.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "e2e/job_texts.h"
#include "e2e/lab.h"
#include "e2e/restore_fixture.h"

namespace e2e::restore {
namespace {

constexpr char kFolder[] = "/tmp/kiv-bkp-storage/2026-12-08_0300/";
constexpr char kHead[] = "Backup folder: 2026-12-08_0300 Server: lab-ftp, 127.0.0.1 ";

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + " ";
  return text;
}

class RestoreSummaryTest : public RestoreTest {
 protected:
  // From the selection form's "Restore": the summary, whose lines (wrapped lines joined by a
  // blank, each line followed by one) are `text`, and whose focused button is `focus`.
  testing::AssertionResult WaitForSummary(const std::string& text, const std::string& focus) {
    return Term().WaitFor(
        [&](const Screen& s) {
          return Joined(SummaryLines(s)) == text && SummaryFocus(s) == focus;
        },
        "the summary \"" + text + "\", \"" + focus + "\" focused");
  }
  // The summary's text once it shows, with "Start" focused.
  std::string SummaryText() {
    std::string text;
    Term().WaitFor(
        [&](const Screen& s) {
          text = Joined(SummaryLines(s));
          return SummaryFocus(s) == "Start";
        },
        "the summary");
    return text;
  }
  // "Back" on the summary: the selection form again, "Restore" focused.
  testing::AssertionResult Back() {
    Term().Press(Key::kTab);
    Term().Press(Key::kEnter);
    return Term().WaitFor(
        [](const Screen& s) {
          if (s.Row(0).rfind("╔Restore Backup", 0) != 0 || s.Contains("Start restore?")) {
            return false;
          }
          for (int y = 1; y < s.Rows() - 1; ++y) {
            if (ButtonFocused(s, y, "Restore")) return true;
          }
          return false;
        },
        "the selection form, \"Restore\" focused");
  }
  // A job of the lab's, held running; the times it may have started at.
  void StartJobInLab(const std::string& job, const std::string& session, std::time_t& from,
                     std::time_t& to) {
    std::ofstream(Record(job + ".hold")).close();
    from = std::time(nullptr);
    ASSERT_EQ(lab_->Enter({"sh", "-c",
                           "cd /tmp && screen -L -Logfile /tmp/" + session + " -md -S " + session +
                               " /opt/vestrol/scripts/" + job + ".sh -lab -path elsewhere"})
                  .exit_status,
              0);
    ASSERT_TRUE(Eventually([&] { return !lab_->Enter({"pidof", "-x", job + ".sh"}).out.empty(); }));
    to = std::time(nullptr);
  }
};

// The summary's lines for what is ticked, "Back" to the selection unchanged, and "Start" with
// the arguments "Restore" gave the script before there was a summary.
TEST_F(RestoreSummaryTest, SaysWhatWillRunThenBackOrStart) {
  Start();
  ASSERT_TRUE(OpenBrowser());
  ASSERT_TRUE(HighlightDown("2026-12-08_0300"));
  ASSERT_TRUE(OpenSelection());

  // Nothing ticked.
  Term().Press(Key::kUp);
  Term().Press(Key::kUp);
  Term().Press(Key::kEnter);
  ASSERT_TRUE(WaitForSummary(std::string(kHead) +
                                 "No item chosen: the restore script gets the folder alone "
                                 "Mirroring: off ",
                             "Start"));
  const Screen summary = Term().Snapshot();
  EXPECT_FALSE(summary.Contains("Choose item(s)")) << summary.Dump();
  ASSERT_TRUE(Back());
  for (const char* label : {"All", "customs", "database", "tmp-lab1", "mirroring"}) {
    EXPECT_EQ(Box(Term().Snapshot(), label).mark, " ") << label;
  }

  // "database" and "tmp-lab1", from "Restore" up to them and down again.
  for (int i = 0; i < 3; ++i) Term().Press(Key::kUp);  // "mirroring", "tmp-lab2", "tmp-lab1"
  Term().Type(U' ');
  for (int i = 0; i < 3; ++i) Term().Press(Key::kUp);  // "lab", "image", "database"
  Term().Type(U' ');
  for (int i = 0; i < 6; ++i) Term().Press(Key::kDown);  // on to "Restore"
  Term().Press(Key::kEnter);
  ASSERT_TRUE(WaitForSummary(
      std::string(kHead) + "Items to restore: • database • tmp-lab1 Mirroring: off ", "Start"));
  ASSERT_TRUE(Back());

  // A backup that runs meanwhile is named.
  std::time_t from = 0;
  std::time_t to = 0;
  ASSERT_NO_FATAL_FAILURE(StartJobInLab("kiv_backup", "kiv-backup", from, to));
  Term().Press(Key::kEnter);
  const std::string with_backup = SummaryText();
  EXPECT_TRUE(SaysTimeWithin(with_backup,
                             std::string(kHead) +
                                 "Items to restore: • database • tmp-lab1 Mirroring: off "
                                 "A backup is running since ",
                             " ", from - 1, to))
      << with_backup;
  ASSERT_TRUE(Back());
  fs::remove(Record("kiv_backup.hold"));

  // Mirroring on: its warning first, then the summary says what it destroys, and "Back" has
  // the focus.
  Term().Press(Key::kUp);
  Term().Type(U' ');
  ASSERT_TRUE(Term().WaitForText("Warning !!!"));
  Term().Press(Key::kEnter);  // "OK"
  ASSERT_TRUE(Term().WaitFor([](const Screen& s) { return Box(s, "mirroring").mark == "X"; },
                             "mirroring on"));
  ASSERT_TRUE(Eventually([&] {
    return lab_->Enter({"pidof", "-x", "kiv_backup.sh"}).out.empty();
  }));
  Term().Press(Key::kDown);  // on to "Restore"
  Term().Press(Key::kEnter);
  ASSERT_TRUE(WaitForSummary(std::string(kHead) +
                                 "Items to restore: • database • tmp-lab1 Mirroring: ON — labs, "
                                 "configurations and images that are not in this backup will be "
                                 "destroyed ",
                             "Back"));
  Term().Press(Key::kTab);
  ASSERT_TRUE(WaitForSummary(std::string(kHead) +
                                 "Items to restore: • database • tmp-lab1 Mirroring: ON — labs, "
                                 "configurations and images that are not in this backup will be "
                                 "destroyed ",
                             "Start"));
  Term().Press(Key::kEnter);
  ASSERT_TRUE(WaitForStarts(1));
  EXPECT_EQ(ScriptArgs(),
            (std::vector<std::string>{"-database", "-tmp-lab1", "-mirroring", "-path", kFolder}));
  EXPECT_TRUE(Term().WaitForText("kiv_restore.sh: finished with status 0"));
}

// The chosen folder in the selection's top border, after the title, which stays whole: with
// its server where that fits, its name alone where only that fits, and its end after "…" where
// not even that fits.
TEST_F(RestoreSummaryTest, TheFolderIsNamedInTheBorder) {
  Start();
  fs::create_directories(Backups() / "site-a/2026-12-15_0300");
  std::ofstream(Backups() / "site-a/2026-12-15_0300/database.gz").close();
  struct Case {
    std::vector<std::string> path;  // the nodes down to the folder
    std::string wide;               // the top border at 80 columns
    std::string narrow;             // and at 40
  };
  const auto line = [](int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += "═";
    return text;
  };
  const Case cases[] = {
      {{"2026-12-08_0300"},
       "╔Restore Backup" + line(33) + " 2026-12-08_0300 on lab-ftp ═══╗",
       "╔Restore Backup════ 2026-12-08_0300 ═══╗"},
      {{"site-a", "2026-12-15_0300"},
       "╔Restore Backup" + line(26) + " site-a/2026-12-15_0300 on lab-ftp ═══╗",
       "╔Restore Backup═ …a/2026-12-15_0300 ═══╗"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wide);
    ASSERT_TRUE(OpenBrowser());
    for (size_t i = 0; i < c.path.size(); ++i) {
      ASSERT_TRUE(HighlightDown(c.path[i]));
      if (i + 1 < c.path.size()) Term().Press(Key::kEnter);
    }
    ASSERT_TRUE(OpenSelection());
    ASSERT_TRUE(Term().WaitFor([&](const Screen& s) { return s.Row(0) == c.wide; }, c.wide));
    Term().Resize(40, 12);
    ASSERT_TRUE(Term().WaitFor([&](const Screen& s) { return s.Row(0) == c.narrow; }, c.narrow));
    Term().Type(U'c', kCtrl);
    ASSERT_TRUE(Term().WaitFor(
        [](const Screen& s) { return s.Row(0).find("Halvory Main Menu") != std::string::npos; },
        "the menu at 40 columns"));
    Term().Resize(80, 24);
    ASSERT_TRUE(WaitForMenu());
    ASSERT_TRUE(Eventually([&] { return !Mounted(); }));
  }
}

// A restore that the lab starts while the selection is shown: the summary says that "Start"
// joins it, and the progress screen's bottom border says that it did, until the next key. No
// second restore starts.
TEST_F(RestoreSummaryTest, StartThatFindsARestoreRunningSaysItJoined) {
  Start();
  ASSERT_TRUE(OpenBrowser());
  ASSERT_TRUE(HighlightDown("2026-12-08_0300"));
  ASSERT_TRUE(OpenSelection());
  std::time_t from = 0;
  std::time_t to = 0;
  ASSERT_NO_FATAL_FAILURE(StartJobInLab("kiv_restore", "kiv-restore", from, to));
  Term().Press(Key::kUp);
  Term().Press(Key::kUp);
  Term().Press(Key::kEnter);
  const std::string said = SummaryText();
  EXPECT_TRUE(SaysTimeWithin(said,
                             std::string(kHead) +
                                 "No item chosen: the restore script gets the folder alone "
                                 "Mirroring: off A restore is running since ",
                             ": Start joins it instead ", from - 1, to))
      << said;
  Term().Press(Key::kEnter);  // "Start"
  std::string note;
  ASSERT_TRUE(Term().WaitFor(
      [&](const Screen& s) {
        note = BottomNote(s);
        return s.Row(0).rfind("╔Restore Backup", 0) == 0 && note.rfind("Joined", 0) == 0;
      },
      "the note in the bottom border"));
  EXPECT_TRUE(SaysTimeWithin(note, "Joined the restore running since ",
                             ": your choice was not started", from - 1, to))
      << note;
  Term().Press(Key::kDown);
  ASSERT_TRUE(Term().WaitFor(
      [](const Screen& s) { return s.Row(23).find("PgUp/PgDn scroll") != std::string::npos; },
      "the hints again"));
  EXPECT_EQ(Starts(), 1);
  EXPECT_EQ(ScriptArgs(), (std::vector<std::string>{"-lab", "-path", "elsewhere"}));
}

}  // namespace
}  // namespace e2e::restore
