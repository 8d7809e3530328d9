// "Restore Backup" from the menu to the restore script's output, in a lab of its own: real
// rclone mounts over FUSE against the lab's FTP and SFTP servers, the browser and its keys, the
// item selection with the mirroring warning, "Cancel", the launch under GNU screen and joining
// a restore that runs.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/cases.h"
#include "e2e/harness.h"
#include "e2e/lab.h"
#include "e2e/restore_fixture.h"

namespace e2e::restore {
namespace {

using e2e::operator<<;

// The whole walk over each server: the tree, a folder's items, "All" and the script.
struct WalkCase {
  std::string name;
  std::vector<std::string> lab_args;
  std::string label;  // written into backup.cfg in place of the lab's, when not empty
};

class RestoreWalkTest : public RestoreTest, public testing::WithParamInterface<WalkCase> {};

TEST_P(RestoreWalkTest, FromTheMenuToTheScript) {
  LabOptions options;
  options.lab_args = GetParam().lab_args;
  Start(options);
  if (!GetParam().label.empty()) {
    const fs::path cfg = lab_->HostPath("/opt/vestrol/backup.cfg");
    std::string text = ReadFile(cfg);
    text.replace(0, text.find(']') + 1, "[" + GetParam().label + "]");
    std::ofstream(cfg) << text;
  }
  ASSERT_TRUE(OpenBrowser());

  const Screen tree = Term().Snapshot();
  const std::vector<std::string> rows = {"/tmp/kiv-bkp-storage", "├──2026-11-24_0300",
                                         "├──2026-12-01_0300",   "├──2026-12-08_0300",
                                         "└──kiv-backup.log",    ""};
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(TrimRight(tree.Text(kTreeLeft, kTreeTop + i, 70)), rows[i]) << tree.Dump();
  }
  struct Colour {
    int x, y, fg, bg;
  };
  for (const Colour& c :
       {Colour{kTreeLeft, kTreeTop, kBlack, kRed}, Colour{kTreeLeft, kTreeTop + 1, kWhite, kBlack},
        Colour{kTreeLeft + 3, kTreeTop + 1, kGreen, kBlack},
        Colour{kTreeLeft + 3, kTreeTop + 3, kGreen, kBlack},
        Colour{kTreeLeft + 3, kTreeTop + 4, kWhite, kBlack}, Colour{40, 3, kWhite, kBlack}}) {
    EXPECT_EQ(tree.Cell(c.x, c.y).fg, c.fg) << c.x << "," << c.y << "\n" << tree.Dump();
    EXPECT_EQ(tree.Cell(c.x, c.y).bg, c.bg) << c.x << "," << c.y;
  }

  // The "kiv-" file is passed over: from the last folder Down stays, and Up goes back.
  ASSERT_TRUE(HighlightDown("2026-12-08_0300"));
  Term().Press(Key::kDown);
  Term().Press(Key::kUp);
  ASSERT_TRUE(WaitForHighlight("2026-12-01_0300"));
  Term().Press(Key::kDown);
  ASSERT_TRUE(WaitForHighlight("2026-12-08_0300"));

  // Enter lists the folder below it; Enter again collapses it.
  Term().Press(Key::kEnter);
  const std::vector<std::string> listed = {"│  ├──customs",  "│  ├──images",   "│  ├──labs",
                                           "│  ├──tmp-lab1", "│  └──tmp-lab2", "└──kiv-backup.log"};
  ASSERT_TRUE(Term().WaitFor(
      [&](const Screen& s) {
        for (size_t i = 0; i < listed.size(); ++i) {
          if (TrimRight(s.Text(kTreeLeft, kTreeTop + 4 + i, 70)) != listed[i]) return false;
        }
        return true;
      },
      "the folder's entries"));
  Term().Press(Key::kEnter);
  ASSERT_TRUE(Term().WaitFor(
      [](const Screen& s) {
        return TrimRight(s.Text(kTreeLeft, kTreeTop + 4, 70)) == "└──kiv-backup.log";
      },
      "the folder collapsed"));

  ASSERT_TRUE(OpenSelection());
  const std::vector<std::string> labels = {"All", "customs",  "database", "image",
                                           "lab", "tmp-lab1", "tmp-lab2", "mirroring"};
  const Screen form = Term().Snapshot();
  for (const std::string& label : labels)
    EXPECT_EQ(Box(form, label).mark, " ") << label << form.Dump();

  Term().Type(U' ');
  ASSERT_TRUE(Term().WaitFor(
      [&](const Screen& s) {
        for (size_t i = 0; i + 1 < labels.size(); ++i) {
          if (Box(s, labels[i]).mark != "X") return false;
        }
        return Box(s, "mirroring").mark == " ";
      },
      "every item on, mirroring off"));
  ASSERT_TRUE(PressRestoreFromAll());
  ASSERT_TRUE(WaitForStarts(1));
  EXPECT_EQ(ScriptArgs(), (std::vector<std::string>{"-All", "-customs", "-database", "-image",
                                                    "-lab", "-tmp-lab1", "-tmp-lab2", "-path",
                                                    "/tmp/kiv-bkp-storage/2026-12-08_0300/"}));
  EXPECT_EQ(ReadFile(Record("kiv_restore.cwd")), "/tmp\n");
  EXPECT_TRUE(Term().WaitForText("kiv_restore.sh: finished with status 0"));
  EXPECT_TRUE(Term().Snapshot().Row(0).find("Restore Backup") != std::string::npos);
  // A started restore leaves the storage mounted.
  EXPECT_TRUE(Mounted());
}

INSTANTIATE_TEST_SUITE_P(Servers, RestoreWalkTest,
                         testing::Values(WalkCase{"Ftp", {}, ""},
                                         WalkCase{"Sftp", {"--server", "sftp"}, ""},
                                         WalkCase{"FtpLabelWithBlanks", {}, "lab ftp 2"}),
                         CaseName());

// At 80x24 the item form of a folder with seven items holds its buttons below the screen: the
// bottom border marks that rows lie out of view, and Down reaches "Restore", which the form
// scrolls into view (the top border's mark then shows the rows above) and which, once its
// summary is answered with "Start", starts the restore.
TEST_F(RestoreTest, HiddenButtonsAreMarkedAndReached) {
  Start();
  ASSERT_TRUE(OpenBrowser());
  ASSERT_TRUE(HighlightDown("2026-12-08_0300"));
  ASSERT_TRUE(OpenSelection());
  constexpr int kMarkColumn = 77;
  const Screen opened = Term().Snapshot();
  EXPECT_EQ(opened.Cell(kMarkColumn, 23).text, "▼") << opened.Dump();
  EXPECT_EQ(opened.Cell(kMarkColumn, 0).text, "═") << opened.Dump();
  EXPECT_EQ(opened.Row(0).rfind("╔Restore Backup═", 0), 0u) << opened.Dump();
  EXPECT_FALSE(opened.Contains("Cancel")) << opened.Dump();

  // From "All" over the seven other boxes to "Restore".
  for (int i = 0; i < 8; ++i) Term().Press(Key::kDown);
  ASSERT_TRUE(Term().WaitFor(
      [](const Screen& s) {
        for (int y = 1; y < 23; ++y) {
          if (ButtonFocused(s, y, "Restore")) return s.Cell(kMarkColumn, 0).text == "▲";
        }
        return false;
      },
      "\"Restore\" focused on screen, the rows above marked"));
  Term().Press(Key::kEnter);
  ASSERT_TRUE(StartFromSummary());
  ASSERT_TRUE(WaitForStarts(1));
  EXPECT_EQ(ScriptArgs(),
            (std::vector<std::string>{"-path", "/tmp/kiv-bkp-storage/2026-12-08_0300/"}));
}

// Which of the browser's widgets has the focus: a button, or else the tree.
std::string BrowserFocus(const Screen& s) {
  for (const char* button : {"Restore", "Cancel"}) {
    if (ButtonFocused(s, kButtonRow, button)) return button;
  }
  return "tree";
}

// Tab goes from the tree to "Restore", "Cancel" and back; Backtab only between the buttons;
// "Cancel" unmounts and brings back the menu.
TEST_F(RestoreTest, BrowserKeysAndCancel) {
  Start();
  ASSERT_TRUE(OpenBrowser());
  struct Step {
    Key key;
    std::string focus;  // afterwards
    std::string node;   // highlighted afterwards
  };
  const Step steps[] = {
      {Key::kBacktab, "tree", kMountPoint},  // nothing: the Down after it shows it was handled
      {Key::kDown, "tree", "2026-11-24_0300"},      {Key::kTab, "Restore", "2026-11-24_0300"},
      {Key::kTab, "Cancel", "2026-11-24_0300"},     {Key::kTab, "tree", "2026-11-24_0300"},
      {Key::kDown, "tree", "2026-12-01_0300"},      {Key::kTab, "Restore", "2026-12-01_0300"},
      {Key::kBacktab, "Cancel", "2026-12-01_0300"}, {Key::kBacktab, "Restore", "2026-12-01_0300"},
      {Key::kDown, "Restore", "2026-12-01_0300"},   {Key::kTab, "Cancel", "2026-12-01_0300"},
      {Key::kTab, "tree", "2026-12-01_0300"},       {Key::kEnd, "tree", "2026-12-08_0300"},
      {Key::kTab, "Restore", "2026-12-08_0300"},    {Key::kTab, "Cancel", "2026-12-08_0300"},
  };
  for (const Step& step : steps) {
    Term().Press(step.key);
    ASSERT_TRUE(Term().WaitFor(
        [&](const Screen& s) {
          return BrowserFocus(s) == step.focus && HighlightedNode(s) == step.node;
        },
        step.focus + " focused and " + step.node + " highlighted"));
  }
  ASSERT_TRUE(Mounted());
  Term().Press(Key::kEnter);
  ASSERT_TRUE(WaitForMenu());
  EXPECT_FALSE(Mounted());
}

// Home and End as common terminals send them, whichever TERM they run under (here
// xterm-256color, whose description names only the application mode's): each End takes the
// highlight to the last folder, each Home back to the mount point.
TEST_F(RestoreTest, HomeAndEndInTheEncodingsOfCommonTerminals) {
  Start();
  ASSERT_TRUE(OpenBrowser());
  struct Encoding {
    std::string terminals;
    std::string home, end;
  };
  const Encoding encodings[] = {
      {"xterm, cursor keys in normal mode", "\x1b[H", "\x1b[F"},
      {"xterm, application mode", "\x1bOH", "\x1bOF"},
      {"PuTTY, screen, tmux, the Linux console", "\x1b[1~", "\x1b[4~"},
      {"rxvt", "\x1b[7~", "\x1b[8~"},
  };
  for (const Encoding& encoding : encodings) {
    SCOPED_TRACE(encoding.terminals);
    Term().SendBytes(encoding.end);
    ASSERT_TRUE(WaitForHighlight("2026-12-08_0300"));
    Term().SendBytes(encoding.home);
    ASSERT_TRUE(WaitForHighlight(kMountPoint));
  }
}

TEST_F(RestoreTest, CancelFromTheSelectionUnmounts) {
  Start();
  ASSERT_TRUE(OpenBrowser());
  ASSERT_TRUE(HighlightDown("2026-12-01_0300"));
  ASSERT_TRUE(OpenSelection());
  Term().Press(Key::kUp);  // Backtab: from "All" back to "Cancel"
  Term().Press(Key::kEnter);
  ASSERT_TRUE(WaitForMenu());
  EXPECT_FALSE(Mounted());
  EXPECT_FALSE(fs::exists(Record("kiv_restore.starts")));
}

// "Restore" on a folder that holds nothing to restore says so and what a backup folder holds;
// "OK" brings the browser back with the storage still mounted, and "Cancel" then unmounts.
TEST_F(RestoreTest, NothingRestorableIsExplainedInTheBrowser) {
  Start();
  ASSERT_TRUE(OpenBrowser());
  // The top folder, then a backup cut short ("labs" without its files.txt).
  for (const std::string& node : {std::string(kMountPoint), std::string("2026-11-24_0300")}) {
    ASSERT_TRUE(HighlightDown(node));
    Term().Press(Key::kTab);
    Term().Press(Key::kEnter);
    const std::string folder = node == kMountPoint ? std::string(kMountPoint) + "/"
                                                   : std::string(kMountPoint) + "/" + node + "/";
    ASSERT_TRUE(Term().WaitFor(
        [&](const Screen& s) {
          // The message wraps, and cuts a path longer than its lines.
          std::string text;
          for (int y = 0; y < s.Rows(); ++y) {
            for (const char c : s.Row(y)) {
              if (c != ' ' && static_cast<unsigned char>(c) < 0x80) text += c;
            }
          }
          return text.find("Nothingtorestorein" + folder + "Abackupfolder") != std::string::npos &&
                 text.find("database.gz") != std::string::npos;
        },
        "the message for " + folder));
    Term().Press(Key::kEnter);  // "OK"
    ASSERT_TRUE(Term().WaitFor(
        [&](const Screen& s) {
          return s.Contains("Select Item to restore") && !s.Contains("Nothing to restore");
        },
        "the browser again"));
    EXPECT_TRUE(Mounted()) << folder;
  }
  EXPECT_EQ(Term().Output().find("Choose item(s)"), std::string::npos);
  Term().Press(Key::kTab);  // from the tree to "Restore", then "Cancel"
  Term().Press(Key::kTab);
  Term().Press(Key::kEnter);
  ASSERT_TRUE(WaitForMenu());
  EXPECT_TRUE(Eventually([&] { return !Mounted(); }));
}

TEST_F(RestoreTest, MirroringWarningThenOk) {
  Start();
  ASSERT_TRUE(OpenBrowser());
  ASSERT_TRUE(HighlightDown("2026-12-01_0300"));
  ASSERT_TRUE(OpenSelection());
  for (int i = 0; i < 3; ++i) Term().Press(Key::kUp);  // "Cancel", "Restore", "mirroring"
  ASSERT_TRUE(Term().WaitFor([](const Screen& s) { return Box(s, "mirroring").focused; },
                             "mirroring focused"));
  Term().Type(U' ');
  ASSERT_TRUE(Term().WaitFor(
      [](const Screen& s) {
        for (const char* part : {"Warning !!!", "The script will destroy",
                                 "present on the selected", "If the mirror option is", "OK"}) {
          if (!s.Contains(part)) return false;
        }
        return !s.Contains("Choose item(s)");
      },
      "the warning in place of the form"));
  // Esc is dropped: "OK" is the only way back.
  Term().Press(Key::kEscape);
  Term().Press(Key::kEnter);
  ASSERT_TRUE(Term().WaitFor(
      [](const Screen& s) {
        const BoxView box = Box(s, "mirroring");
        return s.Contains("Choose item(s) to Restore") && box.mark == "X" && box.focused &&
               !s.Contains("Warning");
      },
      "the form back, mirroring on and focused"));
  EXPECT_EQ(Box(Term().Snapshot(), "All").mark, " ");
  Term().Press(Key::kDown);  // Tab: on to "Restore"
  Term().Press(Key::kEnter);
  ASSERT_TRUE(StartFromSummary());
  ASSERT_TRUE(WaitForStarts(1));
  EXPECT_EQ(ScriptArgs(), (std::vector<std::string>{"-mirroring", "-path",
                                                    "/tmp/kiv-bkp-storage/2026-12-01_0300/"}));
}

// A restore that runs is joined from the menu entry: its view begins with the command line
// that the entry builds (no items, an empty folder), and nothing is started again. With no
// selection there is no summary, and nothing says that a choice was not started.
TEST_F(RestoreTest, JoinsARunningRestore) {
  Start();
  std::ofstream(Record("kiv_restore.hold")).close();
  ASSERT_TRUE(OpenBrowser());
  ASSERT_TRUE(HighlightDown("2026-12-08_0300"));
  ASSERT_TRUE(OpenSelection());
  Term().Type(U' ');
  ASSERT_TRUE(PressRestoreFromAll());
  ASSERT_TRUE(WaitForStarts(1));
  ASSERT_TRUE(Term().WaitForText("kiv_restore.sh: step 3/3 working"));
  Term().Press(Key::kTab);
  Term().Press(Key::kEnter);  // "Back to main menu"
  ASSERT_TRUE(WaitForMenu());

  const uint64_t before = Term().BytesWritten();
  Term().Type(U'r');
  const std::string command = std::string(kPrefix) + " -path ''";
  ASSERT_TRUE(Term().WaitFor(
      [&](const Screen& s) {
        // The view is 75 columns wide; a line cut at its edge shows the mark in its last one.
        return s.Text(3, 2, 75) == command.substr(0, 74) + ">" &&
               s.Row(3).find("kiv_restore.sh: started with 9 argument(s)") != std::string::npos;
      },
      "the command line, then the log"));
  // The end of the command line, scrolled into view.
  for (int i = 0; i < 30; ++i) Term().Press(Key::kRight);
  ASSERT_TRUE(Term().WaitFor(
      [&](const Screen& s) {
        return TrimRight(s.Text(3, 2, 75)).ends_with("kiv_restore.sh -path ''");
      },
      "the command line's end"));
  fs::remove(Record("kiv_restore.hold"));
  EXPECT_TRUE(Term().WaitForText("finished with status 0"));
  EXPECT_EQ(Starts(), 1);
  EXPECT_EQ(Term().Output().find("Start restore?", before), std::string::npos);
  EXPECT_EQ(Term().Output().find("Joined the", before), std::string::npos);
}

// Enter typed twice on "Restore" before the next screen is up starts the script once: the second
// Enter waits for the summary, and answers it with "Start".
TEST_F(RestoreTest, RestorePressedTwiceStartsOnce) {
  Start();
  ASSERT_TRUE(OpenBrowser());
  ASSERT_TRUE(HighlightDown("2026-12-01_0300"));
  Term().Press(Key::kTab);
  Term().SendBytes("\r\r");
  ASSERT_TRUE(Term().WaitFor(
      [](const Screen& s) {
        return s.Contains("Choose item(s) to Restore") && Box(s, "All").focused;
      },
      "the selection form"));
  Term().Press(Key::kUp);
  Term().Press(Key::kUp);
  Term().SendBytes("\r\r");
  ASSERT_TRUE(WaitForStarts(1));
  // Once no restore runs any more, every start has been recorded.
  ASSERT_TRUE(Term().WaitForText("finished with status 0"));
  ASSERT_EQ(
      lab_->Enter({"sh", "-c", "while pidof -x kiv_restore.sh; do sleep 0.1; done"}).exit_status,
      0);
  EXPECT_EQ(Starts(), 1);
}

}  // namespace
}  // namespace e2e::restore
