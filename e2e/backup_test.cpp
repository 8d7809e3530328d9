// "Create Backup" from the menu to the backup script's output, with the real GNU screen and
// tail in a lab of its own: the form, the flags the script receives, the live log, leaving
// and joining a running job.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "e2e/job_texts.h"
#include "e2e/lab.h"

namespace e2e {
namespace {

constexpr int kBlack = 0;
constexpr int kYellow = 11;
constexpr int kBlue = 12;
constexpr int kWhite = 15;

// Focus order on the selection form: the heading takes none.
enum Element { kAll, kLabs, kDatabase, kImages, kTemplates, kTmp, kMirroring, kCreate, kCancel };

class BackupTest : public testing::Test {
 protected:
  // A lab whose job script prints `lines` progress lines quickly; with `hold` the job keeps
  // running after its last line until the test lets it go.
  void Start(int lines = 5, bool hold = false, LabOptions options = {}) {
    options.env.push_back("LAB_LINES=" + std::to_string(lines));
    options.env.push_back("LAB_DELAY=0.05");
    lab_ = std::make_unique<e2e::Lab>(options);
    ASSERT_TRUE(Term().WaitForText("(q) Quit"));
    if (hold) std::ofstream(TheLab().HostPath(LabRecord("kiv_backup.hold")));
  }
  PtySession& Term() { return lab_->Term(); }
  e2e::Lab& TheLab() { return *lab_; }

  // Opens the form and waits until all of it is drawn: a frame is written top to bottom, and
  // the buttons are the lowest cells that change from the menu's.
  void OpenSelection() {
    Term().Type(U'c');
    ASSERT_TRUE(Term().WaitFor(
        [](const Screen& s) {
          return s.Contains("Choose item(s) to Backup") && s.Contains("Cancel");
        },
        "the whole selection form"));
  }
  // Starts the job with the form's initial choice, waits for its last step of `lines` and goes
  // back to the menu, the job held running.
  void StartJobAndGoBack(int lines) {
    OpenSelection();
    MoveFocus(kAll, kCreate);
    Term().Press(Key::kEnter);
    const std::string last = std::to_string(lines);
    ASSERT_TRUE(Term().WaitForText("step " + last + "/" + last));
    Term().Press(Key::kTab);  // from the log view to "Back to main menu"
    Term().Press(Key::kEnter);
    ASSERT_TRUE(Term().WaitForText("(q) Quit"));
  }
  // Moves the focus from `from` to `to` with Down, which the form's filter turns into Tab.
  void MoveFocus(int from, int to) {
    for (int i = from; i < to; ++i) Term().Press(Key::kDown);
  }
  std::vector<std::string> ScriptArgs() {
    return Split(ReadFile(TheLab().HostPath(LabRecord("kiv_backup.args"))), '\n');
  }
  int Starts() {
    return static_cast<int>(
        Split(ReadFile(TheLab().HostPath(LabRecord("kiv_backup.starts"))), '\n').size());
  }
  std::string InLab(const std::string& command) {
    return TheLab().Enter({"sh", "-c", command}).out;
  }
  bool JobRuns() { return !InLab("pidof -x kiv_backup.sh").empty(); }
  bool FollowersRun() { return !InLab("pgrep -f '^tail TAG='").empty(); }

  std::unique_ptr<e2e::Lab> lab_;
};

TEST_F(BackupTest, FormOpensWithItsInitialStatesAndTheFocusOnAll) {
  Start();
  OpenSelection();
  const Screen s = Term().Snapshot();
  EXPECT_EQ(s.Text(0, 0, 14), "╔Create Backup") << s.Dump();
  struct Box {
    std::string label;
    bool on;
  };
  const Box boxes[] = {{"All", false},
                       {"Labs backup", true},
                       {"Database backup", true},
                       {"Images backup", false},
                       {"Templates/Icons/Config-script backup", false},
                       {"Tmp Folders backup", false},
                       {"Mirroring", false}};
  // Label column: the widest label and one blank; fields start after it.
  const int field_x =
      2 + static_cast<int>(std::string("Templates/Icons/Config-script backup").size()) + 1;
  for (int i = 0; i < 7; ++i) {
    const int y = 6 + 2 * i;
    EXPECT_EQ(s.Text(2, y, static_cast<int>(boxes[i].label.size())), boxes[i].label) << s.Dump();
    const CellView& cell = s.Cell(field_x, y);
    EXPECT_EQ(cell.text, boxes[i].on ? "X" : " ") << boxes[i].label << "\n" << s.Dump();
    // The focused box ("All") is drawn blue on white, the others white on blue.
    EXPECT_EQ(cell.fg, i == 0 ? kBlue : kWhite) << boxes[i].label;
    EXPECT_EQ(cell.bg, i == 0 ? kWhite : kBlue) << boxes[i].label;
  }
}

TEST_F(BackupTest, CreateStartsTheScriptWithTheChosenFlags) {
  struct Case {
    std::string name;
    std::vector<int> toggles;  // elements toggled with the space bar, in focus order
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"initial choice", {}, {"-lab", "-database"}},
      {"every box",
       {kAll, kMirroring},
       {"-lab", "-database", "-image", "-tmp", "-customs", "-mirroring"}},
      {"only mirroring", {kLabs, kDatabase, kMirroring}, {"-mirroring"}},
      {"none", {kLabs, kDatabase}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start();
    OpenSelection();
    int at = kAll;
    for (int element : c.toggles) {
      MoveFocus(at, element);
      Term().Type(U' ');
      at = element;
    }
    MoveFocus(at, kCreate);
    Term().Press(Key::kEnter);
    ASSERT_TRUE(
        Term().WaitForText("started with " + std::to_string(c.args.size()) + " argument(s)"));
    EXPECT_EQ(ScriptArgs(), c.args);
    // Its lines appear as it prints them, up to the last.
    EXPECT_TRUE(Term().WaitForText("finished with status 0"));
    lab_.reset();
  }
}

TEST_F(BackupTest, BackLeavesTheJobRunningAndANewVisitJoinsIt) {
  Start(3, true);
  OpenSelection();
  MoveFocus(kAll, kCreate);
  Term().Press(Key::kEnter);
  ASSERT_TRUE(Term().WaitForText("step 3/3"));
  EXPECT_EQ(Starts(), 1);

  Term().Press(Key::kTab);  // from the log view to "Back to main menu"
  Term().Press(Key::kEnter);
  ASSERT_TRUE(Term().WaitForText("(q) Quit"));
  EXPECT_TRUE(JobRuns());
  EXPECT_FALSE(FollowersRun());

  // The log is replayed from its first line, nothing is emptied and no second job starts.
  Term().Type(U'c');
  ASSERT_TRUE(Term().WaitForText("step 3/3"));
  EXPECT_TRUE(Term().Snapshot().Contains("started with 2 argument(s)"));
  EXPECT_EQ(Starts(), 1);
  // A joined job's screen takes keys as a started one's does: the selection form's filter
  // went with the form, so Tab (not Down) moves the focus from the log view to the button.
  Term().Press(Key::kDown);
  Term().Press(Key::kTab);
  Term().Press(Key::kEnter);
  ASSERT_TRUE(Term().WaitForText("(q) Quit"));
  EXPECT_TRUE(JobRuns());
  EXPECT_FALSE(FollowersRun());
}

TEST_F(BackupTest, AFreshlyStartedProgramJoinsTheRunningJob) {
  // The lab runs the program twice in a row: "Quit" ends the first, the second starts at once.
  // The extra operands after sh's script are ignored by it.
  LabOptions options;
  options.lab_args = {"--", "sh", "-c", "halvory-backup; halvory-backup"};
  Start(2, true, options);
  ASSERT_NO_FATAL_FAILURE(StartJobAndGoBack(2));
  const uint64_t before = Term().BytesWritten();
  Term().Type(U'q');
  // Only a new program draws the menu's title again after "Quit".
  ASSERT_TRUE(Term().WaitFor(
      [&](const Screen& s) {
        return Term().Output().find("Halvory Main Menu", before) != std::string::npos &&
               s.Contains("(q) Quit");
      },
      "the second program's menu"));
  Term().Type(U'c');
  ASSERT_TRUE(Term().WaitForText("step 2/2"));
  EXPECT_TRUE(Term().Snapshot().Contains("started with 2 argument(s)"));
  EXPECT_EQ(Starts(), 1);
}

TEST_F(BackupTest, AJoinedJobThatEndsMeanwhileIsNotStartedAgain) {
  Start(2, true);
  ASSERT_NO_FATAL_FAILURE(StartJobAndGoBack(2));

  // Another start holds the start lock while "c" joins the running job, and the job ends
  // meanwhile: the join then shows the log as it stands and starts no job of its own.
  const std::string lock = "/run/halvory-backup/kiv-backup.lock";
  InLab("mkdir -p -m 700 /run/halvory-backup; touch /run/lock-held; umask 077; flock " + lock +
        " sh -c 'while [ -e /run/lock-held ]; do sleep 0.05; done' >/dev/null 2>&1 &");
  ASSERT_TRUE(Term().WaitFor(
      [&](const Screen&) { return InLab("flock -n " + lock + " true || echo held") == "held\n"; },
      "the lock held"));
  Term().Type(U'c');
  ASSERT_TRUE(Term().WaitForText("Back to main menu"));
  std::filesystem::remove(TheLab().HostPath(LabRecord("kiv_backup.hold")));
  ASSERT_TRUE(Term().WaitFor([&](const Screen&) { return !JobRuns(); }, "the job's end"));
  InLab("rm /run/lock-held");
  // The log shows once the join holds the lock (its follower starts only then); a start would
  // run before the join gives the lock up, so once the lock is ours the join is done.
  ASSERT_TRUE(Term().WaitForText("step 2/2"));
  ASSERT_EQ(TheLab().Enter({"flock", lock, "true"}).exit_status, 0);
  EXPECT_FALSE(JobRuns());
  EXPECT_EQ(InLab("screen -ls kiv-backup | grep -c kiv-backup"), "0\n");
  EXPECT_EQ(Starts(), 1);
  EXPECT_TRUE(Term().Snapshot().Contains("started with 2 argument(s)"));
}

// With no backup server set, the form's bottom border warns of it in yellow, and "Create" starts
// the script as ever: the script, not the program, decides where it writes.
TEST_F(BackupTest, CreateWithoutAServerWarnsAndStartsAllTheSame) {
  LabOptions options;
  options.lab_args = {"--server", "none"};
  Start(3, false, options);
  OpenSelection();
  const std::string warning =
      "╚═ Backup server not set: the script may not reach it (press e on the menu) ═══╝";
  ASSERT_TRUE(Term().WaitFor([&](const Screen& s) { return s.Row(23) == warning; }, warning));
  const Screen s = Term().Snapshot();
  EXPECT_EQ(s.Cell(3, 23).fg, kYellow) << s.Dump();
  EXPECT_EQ(s.Cell(3, 23).bg, kBlack) << s.Dump();
  EXPECT_EQ(s.Cell(2, 23).fg, kWhite) << s.Dump();
  MoveFocus(kAll, kCreate);
  Term().Press(Key::kEnter);
  ASSERT_TRUE(Term().WaitForText("started with 2 argument(s)"));
  EXPECT_EQ(ScriptArgs(), (std::vector<std::string>{"-lab", "-database"}));
}

// "Create" that finds a backup running, started since the form opened, joins it and says so in
// the progress screen's bottom border until the next key; the choice is not started.
TEST_F(BackupTest, CreateThatFindsABackupRunningSaysItJoined) {
  Start(3, true);
  OpenSelection();
  const std::time_t from = std::time(nullptr);
  ASSERT_EQ(TheLab()
                .Enter({"screen", "-L", "-Logfile", "/tmp/kiv-backup", "-md", "-S", "kiv-backup",
                        "/opt/vestrol/scripts/kiv_backup.sh", "-image"})
                .exit_status,
            0);
  ASSERT_TRUE(Term().WaitFor([&](const Screen&) { return JobRuns(); }, "the lab's backup"));
  const std::time_t to = std::time(nullptr);
  MoveFocus(kAll, kCreate);
  Term().Press(Key::kEnter);
  std::string note;
  ASSERT_TRUE(Term().WaitFor(
      [&](const Screen& s) {
        note = BottomNote(s);
        return note.rfind("Joined", 0) == 0;
      },
      "the note in the bottom border"));
  EXPECT_TRUE(SaysTimeWithin(note, "Joined the backup running since ",
                             ": your choice was not started", from - 1, to))
      << note;
  Term().Press(Key::kDown);
  ASSERT_TRUE(Term().WaitFor(
      [](const Screen& s) { return s.Row(23).find("PgUp/PgDn scroll") != std::string::npos; },
      "the hints again"));
  EXPECT_EQ(Starts(), 1);
  EXPECT_EQ(ScriptArgs(), std::vector<std::string>{"-image"});
}

TEST_F(BackupTest, CancelRunsNothingButTheRunningTest) {
  Start();
  OpenSelection();
  MoveFocus(kAll, kCancel);
  Term().Press(Key::kEnter);
  ASSERT_TRUE(Term().WaitForText("(q) Quit"));
  EXPECT_FALSE(std::filesystem::exists(TheLab().HostPath(LabRecord("kiv_backup.starts"))));
  EXPECT_FALSE(std::filesystem::exists(TheLab().HostPath("/tmp/kiv-backup")));
}

TEST_F(BackupTest, OutsideTextInTheLogShowsLiterallyAndSafely) {
  Start(1);
  const std::string long_line(200000, 'L');
  std::ofstream(TheLab().HostPath(LabRecord("kiv_backup.out")), std::ios::binary)
      << "tag [red]not red[-] end\r\n"
      << "\x1b[2J\x1b[H\x1b]0;retitled\x07title kept out\n"
      << "bar 10%\rbar 100%\n"
      << long_line << "\n"
      << "after the long line\n";
  OpenSelection();
  MoveFocus(kAll, kCreate);
  Term().Press(Key::kEnter);
  ASSERT_TRUE(Term().WaitForText("finished with status 0"));
  const Screen s = Term().Snapshot();
  EXPECT_TRUE(s.Contains("tag [red]not red[-] end")) << s.Dump();
  EXPECT_TRUE(s.Contains("title kept out")) << s.Dump();
  EXPECT_FALSE(s.Contains("retitled")) << s.Dump();
  EXPECT_TRUE(s.Contains("bar 100%")) << s.Dump();
  EXPECT_FALSE(s.Contains("bar 10%")) << s.Dump();
  EXPECT_TRUE(s.Contains("after the long line")) << s.Dump();
  // The border is still whole: nothing the script printed moved the cursor or cleared the
  // screen, and the CR of the CR LF line left no trace.
  EXPECT_EQ(s.Text(0, 0, 14), "╔Create Backup") << s.Dump();
  EXPECT_EQ(Term().Output().find("retitled"), std::string::npos);
}

}  // namespace
}  // namespace e2e
