// "Restore Backup" from the menu to the restore script's output, in a lab of its own: real
// rclone mounts over FUSE against the lab's FTP and SFTP servers, the browser, the item
// selection, the launch under GNU screen, the status messages, names from a hostile backup
// server, and a server that goes away.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/cases.h"
#include "e2e/harness.h"
#include "e2e/lab.h"
#include "e2e/process.h"

namespace e2e {
namespace {

using e2e::operator<<;
namespace fs = std::filesystem;

constexpr int kBlack = 0;
constexpr int kGreen = 2;
constexpr int kRed = 9;
constexpr int kBlue = 12;
constexpr int kWhite = 15;

constexpr char kMountPoint[] = "/tmp/kiv-bkp-storage";
constexpr char kPrefix[] =
    "screen -L -Logfile /tmp/kiv-restore -md -S kiv-restore /opt/vestrol/scripts/kiv_restore.sh";

// The browser at 80x24: the tree's rows and columns, and the row of its buttons.
constexpr int kTreeTop = 6;
constexpr int kTreeBottom = 17;
constexpr int kTreeLeft = 5;
constexpr int kButtonRow = 21;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t end; (end = text.find(separator, start)) != std::string::npos; start = end + 1) {
    parts.push_back(text.substr(start, end - start));
  }
  return parts;
}

std::string TrimRight(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

bool OnMenu(const Screen& s) {
  return s.Row(0).find("Halvory Main Menu") != std::string::npos &&
         s.Row(7).find("(q) Quit") != std::string::npos;
}

// The text of the highlighted tree node: the cells drawn black on the node's own colour.
std::string HighlightedNode(const Screen& s) {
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
bool ButtonFocused(const Screen& s, int y, const std::string& label) {
  const size_t at = s.Row(y).find(label);
  if (at == std::string::npos) return false;
  // Columns before the label: everything on the row before it is one column per cell but the
  // border, which takes three bytes.
  const int x = static_cast<int>(at) - 2;
  return s.Cell(x, y).fg == kBlue && s.Cell(x, y).bg == kWhite;
}

// A form's checkbox: what its cell shows ("X" or " ") and whether it is focused; "?" when the
// label is not on screen.
struct BoxView {
  std::string mark = "?";
  bool focused = false;
};
BoxView Box(const Screen& s, const std::string& label) {
  for (int y = 1; y < s.Rows() - 1; ++y) {
    if (s.Text(2, y, static_cast<int>(label.size()) + 1) != label + " ") continue;
    for (int x = 2 + static_cast<int>(label.size()); x < s.Columns() - 1; ++x) {
      const CellView& cell = s.Cell(x, y);
      if (cell.bg == kBlue || cell.bg == kWhite) return {cell.text, cell.bg == kWhite};
    }
  }
  return {};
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
  fs::path Record(const std::string& name) const {
    return lab_->HostPath("/opt/vestrol/lab/" + name);
  }

  bool Mounted() const { return lab_->Enter({"mountpoint", "-q", kMountPoint}).exit_status == 0; }

  testing::AssertionResult WaitForMenu() { return Term().WaitFor(OnMenu, "the menu"); }

  // "Restore Backup" up to the browser with the root highlighted.
  testing::AssertionResult OpenBrowser() {
    Term().Type(U'r');
    return Term().WaitFor(
        [](const Screen& s) {
          return s.Row(3).find("Select Item to restore") != std::string::npos &&
                 HighlightedNode(s) == kMountPoint;
        },
        "the browser");
  }
  testing::AssertionResult WaitForHighlight(const std::string& node) {
    return Term().WaitFor([&](const Screen& s) { return HighlightedNode(s) == node; },
                          "\"" + node + "\" highlighted");
  }
  // Moves the highlight down onto `node`, one Down at a time.
  testing::AssertionResult HighlightDown(const std::string& node) {
    for (int i = 0; i < 20; ++i) {
      if (HighlightedNode(Term().Snapshot()) == node) return testing::AssertionSuccess();
      const std::string before = HighlightedNode(Term().Snapshot());
      Term().Press(Key::kDown);
      if (!Term().WaitFor([&](const Screen& s) { return HighlightedNode(s) != before; },
                          "the highlight to move from \"" + before + "\"")) {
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
          return s.Contains("Choose item(s) to Restore") && Box(s, "All").focused;
        },
        "the selection form");
  }
  // From "All" on the selection form: "Restore" (Up is Backtab there, past "Cancel").
  void PressRestoreFromAll() {
    Term().Press(Key::kUp);
    Term().Press(Key::kUp);
    Term().Press(Key::kEnter);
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

  // The status screen shows `message` alone, and 3 seconds later the menu comes back.
  void ExpectMessageThenMenu(const std::string& message) {
    ASSERT_TRUE(Term().WaitFor(
        [&](const Screen& s) {
          return s.Row(0).find("Restore Backup") != std::string::npos &&
                 TrimRight(s.Text(1, 2, 78)) == "  " + message;
        },
        "\"" + message + "\" on the status screen"));
    const auto shown = std::chrono::steady_clock::now();
    ASSERT_TRUE(WaitForMenu());
    EXPECT_GE(std::chrono::steady_clock::now() - shown, std::chrono::seconds(2));
    EXPECT_TRUE(Term().Running());
  }

  std::unique_ptr<Lab> lab_;
};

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
  PressRestoreFromAll();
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

TEST_F(RestoreTest, NothingRestorableGoesBackToTheMenuUnmounted) {
  Start();
  ASSERT_TRUE(OpenBrowser());
  ASSERT_TRUE(HighlightDown("2026-11-24_0300"));  // "labs" without its files.txt
  Term().Press(Key::kTab);
  Term().Press(Key::kEnter);
  ASSERT_TRUE(WaitForMenu());
  EXPECT_FALSE(Mounted());
  EXPECT_EQ(Term().Output().find("Choose item(s)"), std::string::npos);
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
      [](const Screen& s) { return s.Contains("Warning !!!") && !s.Contains("Choose item(s)"); },
      "the warning in place of the form"));
  const Screen warning = Term().Snapshot();
  for (const char* part :
       {"The script will destroy", "present on the selected", "If the mirror option is", "OK"}) {
    EXPECT_TRUE(warning.Contains(part)) << part << warning.Dump();
  }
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
  ASSERT_TRUE(WaitForStarts(1));
  EXPECT_EQ(ScriptArgs(), (std::vector<std::string>{"-mirroring", "-path",
                                                    "/tmp/kiv-bkp-storage/2026-12-01_0300/"}));
}

// A restore that runs is joined from the menu entry: its view begins with the command line
// that the entry builds (no items, an empty folder), and nothing is started again.
TEST_F(RestoreTest, JoinsARunningRestore) {
  Start();
  std::ofstream(Record("kiv_restore.hold")).close();
  ASSERT_TRUE(OpenBrowser());
  ASSERT_TRUE(HighlightDown("2026-12-08_0300"));
  ASSERT_TRUE(OpenSelection());
  Term().Type(U' ');
  PressRestoreFromAll();
  ASSERT_TRUE(WaitForStarts(1));
  ASSERT_TRUE(Term().WaitForText("kiv_restore.sh: step 3/3 working"));
  Term().Press(Key::kTab);
  Term().Press(Key::kEnter);  // "Back to main menu"
  ASSERT_TRUE(WaitForMenu());

  Term().Type(U'r');
  const std::string command = std::string(kPrefix) + " -path ''";
  ASSERT_TRUE(Term().WaitFor(
      [&](const Screen& s) {
        return s.Text(3, 2, 75) == command.substr(0, 75) &&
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
}

// The status screen's messages, each followed by the menu 3 seconds later.
TEST_F(RestoreTest, NoServerConfigured) {
  LabOptions options;
  options.lab_args = {"--server", "none"};
  Start(options);
  Term().Type(U'r');
  ExpectMessageThenMenu("Backup Server not Set");
  EXPECT_FALSE(Mounted());
}

TEST_F(RestoreTest, ExistingMountIsRefusedAndLeftAlone) {
  Start();
  ASSERT_EQ(lab_->Enter({"sh", "-c",
                         "mkdir -p /tmp/kiv-bkp-storage && mount -t tmpfs other "
                         "/tmp/kiv-bkp-storage && echo kept > /tmp/kiv-bkp-storage/mine"})
                .exit_status,
            0);
  Term().Type(U'r');
  ExpectMessageThenMenu("Storage allready mounted");
  EXPECT_EQ(lab_->Enter({"cat", "/tmp/kiv-bkp-storage/mine"}).out, "kept\n");
  EXPECT_EQ(lab_->Enter({"pidof", "rclone"}).out, "");
}

// A server that refuses the login: 10 checks a second apart, then the message.
TEST_F(RestoreTest, UnableToMountWhenTheLoginIsRefused) {
  Start();
  const CommandResult obscured = RunCommand({"/usr/bin/rclone", "obscure", "wrong password"},
                                            DefaultEnvironment(""), kDefaultTimeout);
  ASSERT_EQ(obscured.exit_status, 0);
  const fs::path cfg = lab_->HostPath("/opt/vestrol/backup.cfg");
  std::string text = ReadFile(cfg);
  const size_t pass = text.find("pass = ");
  ASSERT_NE(pass, std::string::npos);
  text.replace(pass, text.find('\n', pass) - pass,
               "pass = " + TrimRight(obscured.out.substr(0, obscured.out.find('\n'))));
  std::ofstream(cfg) << text;

  Term().Type(U'r');
  ASSERT_TRUE(Term().WaitForText("Connection to Backup Server..."));
  const auto connecting = std::chrono::steady_clock::now();
  ExpectMessageThenMenu("Unable to mount storage server");
  EXPECT_GE(std::chrono::steady_clock::now() - connecting, std::chrono::seconds(12));
  EXPECT_FALSE(Mounted());
}

// A listing that fails: the one-line message, the menu 3 seconds later, the program running.
TEST_F(RestoreTest, ServerGoneWhileBrowsing) {
  Start();
  ASSERT_TRUE(OpenBrowser());
  ASSERT_EQ(lab_->Enter({"sh", "-c", "kill $(cat /run/lab/state/ftp.pid)"}).exit_status, 0);
  ASSERT_TRUE(HighlightDown("2026-12-01_0300"));
  Term().Press(Key::kEnter);
  ExpectMessageThenMenu("Unable to read the backup server");
  EXPECT_NE(lab_->ProgramPid(), 0);
  EXPECT_FALSE(Mounted());
  // The menu still works.
  Term().Press(Key::kDown);
  EXPECT_TRUE(Term().WaitFor([](const Screen& s) { return s.Cell(5, 7).bg == kWhite; },
                             "\"Quit\" highlighted"));
}

// Over SFTP a folder that the server may not read fails to list (the FTP server shows it
// empty instead).
TEST_F(RestoreTest, UnreadableFolderOnRestore) {
  LabOptions options;
  options.lab_args = {"--server", "sftp"};
  Start(options);
  fs::permissions(Backups() / "2026-12-01_0300", fs::perms::none);
  ASSERT_TRUE(OpenBrowser());
  ASSERT_TRUE(HighlightDown("2026-12-01_0300"));
  Term().Press(Key::kTab);
  Term().Press(Key::kEnter);
  ExpectMessageThenMenu("Unable to read the backup server");
  EXPECT_FALSE(Mounted());
}

TEST_F(RestoreTest, UnreadableStorageWhenTheBrowserOpens) {
  LabOptions options;
  options.lab_args = {"--server", "sftp"};
  Start(options);
  fs::permissions(Backups(), fs::perms::none);
  Term().Type(U'r');
  ExpectMessageThenMenu("Unable to read the backup server");
  EXPECT_FALSE(Mounted());
}

// Names from a hostile backup server, as folders on the way to the backup and as items in it:
// each reaches the script as one unchanged argument (as the mount shows it), nothing in them
// runs, and nothing in them reaches the terminal as a control.
struct HostileCase {
  std::string name;
  std::vector<std::string> lab_args;
  std::vector<std::string> chain;  // folders, each inside the one before; the last is the backup
  std::vector<std::string> items;  // the tmp- items the mount shows readable, in byte order
};

const std::vector<std::string> kPrintable = {"$(touch pwned-dollar)", "-rf",    "[red]tag",
                                             "`touch pwned-tick`;x",  "a b  c", "it's \"q\""};
const std::string kEsc = "esc\x1b]2;pwned\x07x";
const std::string kInvalid = "bad\xff\xfeutf8";

// How the tree shows a name: controls left out, invalid UTF-8 as U+FFFD.
std::string Shown(const std::string& name) {
  if (name == kEsc) return "esc]2;pwnedx";
  if (name == kInvalid) return "bad\xef\xbf\xbd\xef\xbf\xbdutf8";
  return name;
}

std::vector<std::string> WithPrefix(const std::string& prefix, std::vector<std::string> names) {
  for (std::string& name : names) name = prefix + name;
  return names;
}

class HostileNamesTest : public RestoreTest, public testing::WithParamInterface<HostileCase> {};

TEST_P(HostileNamesTest, ReachTheScriptUnchangedAndShowSafely) {
  const HostileCase& c = GetParam();
  LabOptions options;
  options.lab_args = c.lab_args;
  options.lab_args.push_back("--no-samples");
  Start(options);
  fs::path folder = Backups();
  std::string inside = kMountPoint;
  for (const std::string& name : c.chain) {
    folder /= name;
    inside += "/" + name;
  }
  fs::create_directories(folder);
  std::ofstream(folder / "database.gz").close();
  std::vector<std::string> every = kPrintable;
  every.insert(every.end(), {kEsc, kInvalid});
  for (const std::string& name : every) {
    fs::create_directories(folder / ("tmp-" + name));
    std::ofstream(folder / ("tmp-" + name) / "files.txt").close();
  }

  ASSERT_TRUE(OpenBrowser());
  for (const std::string& name : c.chain) {
    ASSERT_TRUE(HighlightDown(Shown(name)));
    Term().Press(Key::kEnter);
  }
  ASSERT_TRUE(Term().WaitForText("──tmp-[red]tag"));
  ASSERT_TRUE(OpenSelection());
  EXPECT_EQ(Box(Term().Snapshot(), "tmp-[red]tag").mark, " ") << Term().Snapshot().Dump();
  Term().Type(U' ');
  ASSERT_TRUE(Term().WaitFor([](const Screen& s) { return Box(s, "All").mark == "X"; }, "All on"));
  PressRestoreFromAll();
  ASSERT_TRUE(WaitForStarts(1));

  // What the mount shows: the items whose files.txt it can read.
  const CommandResult found = lab_->Enter({"find", inside, "-mindepth", "2", "-maxdepth", "2",
                                           "-name", "files.txt", "-printf", "%h\\0"});
  std::vector<std::string> readable;
  for (const std::string& path : Split(found.out, '\0'))
    readable.push_back(path.substr(inside.size() + 1));
  std::sort(readable.begin(), readable.end());
  ASSERT_EQ(readable, WithPrefix("tmp-", c.items));

  std::vector<std::string> want = {"-All", "-database"};
  for (const std::string& item : c.items) want.push_back("-tmp-" + item);
  want.push_back("-path");
  want.push_back(inside + "/");
  EXPECT_EQ(ScriptArgs(), want);

  ASSERT_TRUE(Term().WaitForText("finished with status 0"));
  EXPECT_EQ(lab_->Enter({"find", "/", "/tmp", "/root", "/opt/vestrol/lab",
                         fs::current_path().string(), "-maxdepth", "1", "-name", "pwned*"})
                .out,
            "");
  const std::string output = Term().Output();
  EXPECT_EQ(output.find("\x1b]"), std::string::npos);
  EXPECT_EQ(output.find('\x07'), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Servers, HostileNamesTest,
    testing::Values(
        // The FTP server cannot serve a name with an escape or invalid UTF-8 (the mount shows
        // them changed and cannot open them): those are no items there.
        HostileCase{"Ftp", {}, kPrintable, kPrintable},
        HostileCase{"Sftp",
                    {"--server", "sftp"},
                    {"$(touch pwned-dollar)", "-rf", "[red]tag", "`touch pwned-tick`;x", "a b  c",
                     "it's \"q\"", kEsc, kInvalid},
                    {"$(touch pwned-dollar)", "-rf", "[red]tag", "`touch pwned-tick`;x", "a b  c",
                     kInvalid, kEsc, "it's \"q\""}}),
    CaseName());

// Enter typed twice on "Restore" before the next screen is up starts the script once.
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
}  // namespace e2e
