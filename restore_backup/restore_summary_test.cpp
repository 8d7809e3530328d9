/*
 * Checks the summary from its parts up to the box on screen. The first tests compare the strings
 * of FolderName, FolderOnServer, MakePlan and SummaryText exactly, so a change of wording in the
 * summary has to be made here too. The later ones build the box, send it keys through a test
 * application, and look at which callback ran or at the rows drawn on a canvas of their own size.
 */
#include "restore_backup/restore_summary.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "jobs/job_state.h"
#include "restore_backup/test_support.h"
#include "tui/canvas.h"

namespace restore_backup {
namespace {

// The first two folders lie below the mount point and keep their path there, without the closing
// slash and with the blank in "site a". The last three are the mount point itself, where the name
// comes from the remote directory alone.
TEST(RestoreSummaryTest, FolderNames) {
  struct Case {
    std::string folder;
    std::string remote_dir;
    std::string name;
  };
  const Case cases[] = {
      {"/tmp/kiv-bkp-storage/2026-12-01_0300/", "backups", "2026-12-01_0300"},
      {"/tmp/kiv-bkp-storage/site a/2026-12-01_0300/", "backups", "site a/2026-12-01_0300"},
      {"/tmp/kiv-bkp-storage/", "backups", "/backups"},
      {"/tmp/kiv-bkp-storage/", "/srv/b/", "/srv/b"},
      {"/tmp/kiv-bkp-storage/", "", "/"},
  };
  for (const Case& c : cases) EXPECT_EQ(FolderName(c.folder, c.remote_dir), c.name) << c.folder;
  EXPECT_EQ(FolderOnServer("2026-12-01_0300", "lab-ftp"), "2026-12-01_0300 on lab-ftp");
}

// Runs MakePlan and SummaryText together: the ticked labels go in, the whole text comes out.
// `head` stands before every expected text, and `off` or `on` is the mirroring line, which ends
// the text unless a job is running.
TEST(RestoreSummaryTest, Lines) {
  const std::vector<std::string> items = {"customs", "database", "image", "lab", "tmp-lab1"};
  const std::string head = "Backup folder: 2026-12-01_0300\nServer: lab-ftp, 127.0.0.1\n";
  const std::string off = "Mirroring: off";
  const std::string on =
      "Mirroring: ON — labs, configurations and images that are not in this backup will be "
      "destroyed";
  // One time serves both the plan and the expected text, so the clock moving on during the test
  // cannot make them differ.
  const std::time_t since = std::time(nullptr);
  struct Case {
    std::string name;
    std::vector<std::string> checked;
    bool backup_runs = false;
    bool restore_runs = false;
    std::string text;
  };
  // "All" is ticked in the second case but gets no bullet, as it is not among `items`. An empty
  // choice reads differently with and without mirroring: "No item chosen" when nothing is ticked,
  // "Items to restore: none" when mirroring is ticked alone.
  const Case cases[] = {
      {"items in their order",
       {"database", "tmp-lab1"},
       false,
       false,
       head + "Items to restore:\n• database\n• tmp-lab1\n" + off},
      {"All with mirroring",
       {"All", "customs", "database", "image", "lab", "tmp-lab1", "mirroring"},
       false,
       false,
       head + "Items to restore:\n• customs\n• database\n• image\n• lab\n• tmp-lab1\n" + on},
      {"nothing ticked",
       {},
       false,
       false,
       head + "No item chosen: the restore script gets the folder alone\n" + off},
      {"mirroring alone", {"mirroring"}, false, false, head + "Items to restore: none\n" + on},
      {"a backup running",
       {"lab"},
       true,
       false,
       head + "Items to restore:\n• lab\n" + off + "\nA backup is running since " +
           jobs::ClockText(since)},
      {"a restore running",
       {"lab"},
       false,
       true,
       head + "Items to restore:\n• lab\n" + off + "\nA restore is running since " +
           jobs::ClockText(since) + ": Start joins it instead"},
  };
  for (const Case& c : cases) {
    RestorePlan plan = MakePlan(items, c.checked);
    // MakePlan leaves these fields empty, so they are set here, as are the job times in the cases
    // that need them.
    plan.folder = "2026-12-01_0300";
    plan.label = "lab-ftp";
    plan.address = "127.0.0.1";
    if (c.backup_runs) plan.backup_since = since;
    if (c.restore_runs) plan.restore_since = since;
    EXPECT_EQ(SummaryText(plan), c.text) << c.name;
  }
}

// Names from the server and the configuration show as written, with nothing in them acting on
// the terminal.
TEST(RestoreSummaryTest, OutsideTextAsWritten) {
  RestorePlan plan;
  // The whole title sequence, from \x1b to \x07, disappears, while "[red]" stays because it is
  // plain text here. The newline in the label is dropped, which joins "lab" and "ftp" on one line.
  plan.folder = "a\x1b]2;x\x07[red]b";
  plan.label = "lab\nftp";
  plan.items = {"tmp-\x1b[31mred"};
  // The address was left empty, so the server line ends after the label, without a comma.
  EXPECT_EQ(SummaryText(plan),
            "Backup folder: a[red]b\nServer: labftp\nItems to restore:\n• tmp-red\n"
            "Mirroring: off");
}

// "Start" has the focus, "Back" with mirroring on; Esc answers as "Back".
TEST(RestoreSummaryTest, ButtonsAndFocus) {
  struct Case {
    std::string name;
    bool mirroring;
    // The keys are pressed in this order on a fresh box; one Tab moves the focus from either
    // button to the other.
    std::vector<tui::Key> keys;
    std::string answered;
  };
  const tui::Key enter = tui::Key::Named(tui::KeyCode::kEnter);
  const Case cases[] = {
      {"Enter starts", false, {enter}, "start"},
      {"Enter goes back with mirroring on", true, {enter}, "back"},
      {"Tab to Back", false, {tui::Key::Named(tui::KeyCode::kTab), enter}, "back"},
      {"Tab to Start with mirroring on",
       true,
       {tui::Key::Named(tui::KeyCode::kTab), enter},
       "start"},
      {"Esc goes back", false, {tui::Key::Named(tui::KeyCode::kEsc)}, "back"},
  };
  for (const Case& c : cases) {
    RestorePlan plan;
    plan.mirroring = c.mirroring;
    std::string answered;
    // Both callbacks append to the same string, so a box that answered twice, or with both
    // buttons, would fail the comparison too.
    const auto summary = BuildSummary(
        plan, [&] { answered += "start"; }, [&] { answered += "back"; });
    EXPECT_EQ(summary->Title(), "Start restore?");
    const auto app = testing_support::MakeApp();
    app->SetRoot(summary, false);
    for (const tui::Key& key : c.keys) testing_support::Press(*app, key);
    EXPECT_EQ(answered, c.answered) << c.name;
  }
}

// A long list of items on a small terminal: the box draws what fits, left-aligned, and marks the
// rows out of view, which Page Down brings in.
TEST(RestoreSummaryTest, LongListOnASmallTerminal) {
  RestorePlan plan;
  plan.folder = "2026-12-01_0300";
  plan.label = "lab-ftp";
  // Thirty items make 34 lines of text with the folder, server, heading and mirroring lines, far
  // more than twelve rows can show.
  for (int i = 0; i < 30; ++i) plan.items.push_back("tmp-lab" + std::to_string(i));
  const auto summary = BuildSummary(
      plan, [] {}, [] {});
  const auto app = testing_support::MakeApp();
  app->SetRoot(summary, false);
  // The box is drawn straight onto a small canvas instead of through the application, which here
  // only delivers the keys.
  tui::Canvas canvas(40, 12);
  summary->SetRect(canvas.Bounds());
  summary->Draw(canvas);
  EXPECT_EQ(summary->GetRect(), canvas.Bounds());
  EXPECT_EQ(canvas.Row(0).rfind("╔Start restore?═", 0), 0u) << canvas.ToString();
  EXPECT_EQ(canvas.Row(2).rfind("║ Backup folder: 2026-12-01_0300", 0), 0u) << canvas.ToString();
  // The marks sit in column 37 of 40, two columns in from the corner: "▼" in the bottom border
  // while rows follow below, "▲" in the top border once rows are hidden above.
  EXPECT_EQ(canvas.At(37, 11).text, "▼") << canvas.ToString();
  testing_support::Press(*app, tui::Key::Named(tui::KeyCode::kPageDown));
  summary->Draw(canvas);
  EXPECT_EQ(canvas.At(37, 0).text, "▲") << canvas.ToString();
  EXPECT_EQ(canvas.Row(2).rfind("║ ", 0), 0u) << canvas.ToString();
  // Even at sizes with no room for text, down to a width of zero, the box must stay inside the
  // canvas: its rectangle cut to the canvas has to equal the rectangle itself.
  for (int width : {0, 1, 5, 10, 20}) {
    tui::Canvas tiny(width, 4);
    summary->SetRect(tiny.Bounds());
    summary->Draw(tiny);
    EXPECT_EQ(summary->GetRect().Intersect(tiny.Bounds()), summary->GetRect()) << width;
  }
}

}  // namespace
}  // namespace restore_backup
