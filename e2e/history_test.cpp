// How a job ended and what it printed, kept, with the real GNU screen, job scripts and backup
// servers in a lab of its own: the progress screen's border and the menu's last-run lines for
// a job that ends with 0, with 3 and by a signal, also when the program was quit before the end
// and started again; the history screen and a failed run's log, read after the next backup
// began; a full or read-only /var/log, which does not stop a job; a restore that could not start.
#include <gtest/gtest.h>
#include <regex.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "e2e/cases.h"
#include "e2e/harness.h"
#include "e2e/lab.h"
#include "e2e/process.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using e2e::operator<<;

constexpr int kRed = 9;
constexpr int kWhite = 15;
constexpr char kHistoryFolder[] = "/var/log/halvory-backup";
// Quits, the program is started again once /tmp/again exists.
constexpr char kTwoRuns[] =
    "halvory-backup; until [ -e /tmp/again ]; do sleep 0.05; done; exec halvory-backup";

std::string TrimRight(const std::string& text) {
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

// The state in a screen's top border, after the title's line cells, up to its closing blank;
// nothing when the border holds none.
std::optional<std::string> BorderState(const Screen& s) {
  const std::string row = s.Row(0);
  for (const std::string end : {" ═══╗", " ═▲═╗"}) {
    if (!row.ends_with(end)) continue;
    const std::string inside = row.substr(0, row.size() - end.size());
    const size_t at = inside.rfind("═ ");
    if (at == std::string::npos) return std::nullopt;
    return inside.substr(at + std::string("═ ").size());
  }
  return std::nullopt;
}

// The colour of the first character of the top border's state.
int BorderStateColour(const Screen& s, const std::string& state) {
  // The state ends a blank and three border cells before the right edge; it is ASCII.
  const int first = s.Columns() - 5 - static_cast<int>(state.size());
  return s.Cell(first, 0).fg;
}

// Whether all of `text` matches `pattern`, an extended regular expression in which \d stands
// for a digit. POSIX's regex, not std::regex: GCC 12 warns falsely inside std::regex's
// automaton when the tests are built with sanitizers.
bool Matches(const std::string& text, const std::string& pattern) {
  std::string extended = "^(";
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern.compare(i, 2, "\\d") == 0) {
      extended += "[0-9]";
      ++i;
    } else {
      extended += pattern[i];
    }
  }
  extended += ")$";
  regex_t compiled;
  if (regcomp(&compiled, extended.c_str(), REG_EXTENDED | REG_NOSUB) != 0) {
    ADD_FAILURE() << "not a pattern: " << pattern;
    return false;
  }
  const bool matched = regexec(&compiled, text.c_str(), 0, nullptr, 0) == 0;
  regfree(&compiled);
  return matched;
}

// How a backup ends: how the test ends it, the border's words for it, and the menu's.
struct Ending {
  std::string name;
  int exit_status;  // with the hold released; -1: killed by SIGKILL instead
  std::string border;
  std::string menu;
  bool failed;
};

const std::vector<Ending> kEndings = {
    {"ExitStatus0", 0, R"(ended at \d\d:\d\d:\d\d after \d+s)",
     R"(Last backup: ended \d{4}-\d\d-\d\d \d\d:\d\d after \d+s)", false},
    {"ExitStatus3", 3, R"(failed at \d\d:\d\d:\d\d after \d+s \(exit status 3\))",
     R"(Last backup: failed \d{4}-\d\d-\d\d \d\d:\d\d after \d+s \(exit status 3\))", true},
    {"Signal", -1, R"(failed at \d\d:\d\d:\d\d after \d+s \(killed by signal 9\))",
     R"(Last backup: failed \d{4}-\d\d-\d\d \d\d:\d\d after \d+s \(killed by signal 9\))", true},
};

class HistoryTest : public testing::Test {
 protected:
  void Start(LabOptions options = {}) {
    options.env.push_back("LAB_LINES=2");
    options.env.push_back("LAB_DELAY=0.05");
    lab_ = std::make_unique<Lab>(options);
    ASSERT_TRUE(WaitForMenu());
  }
  PtySession& Term() { return lab_->Term(); }
  testing::AssertionResult WaitForMenu() {
    return Term().WaitFor(
        [](const Screen& s) {
          return s.Row(0).find("Halvory Main Menu") != std::string::npos &&
                 s.Row(7).find("(q) Quit") != std::string::npos;
        },
        "the menu");
  }
  void Configure(const std::string& conf) {
    std::ofstream(lab_->HostPath(LabRecord("kiv_backup.conf"))) << conf;
  }
  void Hold() { std::ofstream(lab_->HostPath(LabRecord("kiv_backup.hold"))); }
  // Ends the held backup as `ending` says.
  void End(const Ending& ending) {
    if (ending.exit_status < 0) {
      ASSERT_EQ(lab_->Enter({"pkill", "-KILL", "-x", "kiv_backup.sh"}).exit_status, 0);
    } else {
      fs::remove(lab_->HostPath(LabRecord("kiv_backup.hold")));
    }
  }
  // "Create Backup", then "Create" with the boxes as they are; waits for the job's start.
  void CreateBackup() {
    Term().Type(U'c');
    ASSERT_TRUE(Term().WaitForText("Choose item(s) to Backup"));
    for (int i = 0; i < 7; ++i) Term().Press(Key::kDown);
    Term().Press(Key::kEnter);
    ASSERT_TRUE(WaitForBorder(R"(running since \d\d:\d\d:\d\d)"));
  }
  testing::AssertionResult WaitForBorder(const std::string& pattern) {
    return Term().WaitFor(
        [&](const Screen& s) {
          const std::optional<std::string> state = BorderState(s);
          return state && Matches(*state, pattern);
        },
        "the border saying " + pattern);
  }
  // Waits until the menu's note in `row` reads as `pattern`.
  testing::AssertionResult WaitForNote(int row, const std::string& pattern) {
    return Term().WaitFor(
        [&](const Screen& s) {
          return s.Text(0, row, 5) == "║    " && Matches(TrimRight(s.Text(5, row, 74)), pattern);
        },
        "the menu's note " + pattern);
  }
  // Whether the history holds a complete record (its watcher has written the run down).
  bool RunWrittenDown() const {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(lab_->HostPath(kHistoryFolder), error)) {
      if (entry.path().extension() == ".run" &&
          ReadFile(entry.path()).find("\ncomplete yes\n") != std::string::npos) {
        return true;
      }
    }
    return false;
  }

  std::unique_ptr<Lab> lab_;
};

class EndingTest : public HistoryTest, public testing::WithParamInterface<Ending> {
 protected:
  // A backup that will end as the case says is started, and the program quits while it runs;
  // the lab starts the program again once /tmp/again exists.
  void QuitWhileTheJobRuns() {
    LabOptions options;
    options.command = {"sh", "-c", kTwoRuns};
    Start(options);
    Configure("LAB_EXIT=" + std::to_string(std::max(GetParam().exit_status, 0)) + "\n");
    Hold();
    CreateBackup();
    Term().Type(U'c', kCtrl);
    ASSERT_TRUE(WaitForMenu());
    Term().Type(U'q');
  }
};

// Watched on the progress screen to its end, then on the menu.
TEST_P(EndingTest, OnTheProgressScreenAndTheMenu) {
  const Ending& ending = GetParam();
  Start();
  Configure("LAB_EXIT=" + std::to_string(std::max(ending.exit_status, 0)) + "\n");
  Hold();
  CreateBackup();
  End(ending);
  ASSERT_TRUE(WaitForBorder(ending.border));
  const Screen ended = Term().Snapshot();
  EXPECT_EQ(BorderStateColour(ended, *BorderState(ended)), ending.failed ? kRed : kWhite)
      << ended.Dump();
  Term().Type(U'c', kCtrl);
  ASSERT_TRUE(WaitForMenu());
  EXPECT_TRUE(WaitForNote(10, "Backup server lab-ftp: FTP 127.0.0.1, backups"));
  EXPECT_TRUE(WaitForNote(11, ending.menu));
  EXPECT_EQ(TrimRight(Term().Snapshot().Text(1, 12, 78)), "");
}

// The program quit while the job ran; the job ended while it was away. Started again, its menu
// says how.
TEST_P(EndingTest, OnTheMenuWhenTheProgramWasAway) {
  const Ending& ending = GetParam();
  ASSERT_NO_FATAL_FAILURE(QuitWhileTheJobRuns());
  ASSERT_TRUE(
      Term().WaitFor([&](const Screen&) { return lab_->ProgramPid() == 0; }, "the program gone"));
  End(ending);
  ASSERT_TRUE(Term().WaitFor([&](const Screen&) { return RunWrittenDown(); }, "the run kept"));
  std::ofstream(lab_->HostPath("/tmp/again"));
  ASSERT_TRUE(WaitForMenu());
  EXPECT_TRUE(WaitForNote(11, ending.menu));
}

// The program quit while the job ran and was started again while it still ran: joined, the job
// shows how it ended though this program did not start it.
TEST_P(EndingTest, OnTheProgressScreenOfAProgramStartedAgain) {
  const Ending& ending = GetParam();
  ASSERT_NO_FATAL_FAILURE(QuitWhileTheJobRuns());
  std::ofstream(lab_->HostPath("/tmp/again"));
  ASSERT_TRUE(WaitForNote(11, R"(Backup running since \d\d:\d\d: press c to watch)"));
  Term().Type(U'c');
  ASSERT_TRUE(WaitForBorder(R"(running since \d\d:\d\d:\d\d)"));
  End(ending);
  ASSERT_TRUE(WaitForBorder(ending.border));
}

INSTANTIATE_TEST_SUITE_P(Endings, EndingTest, testing::ValuesIn(kEndings), CaseName());

// A failed backup's log stays readable from the history once the next backup has started and
// emptied /tmp/kiv-backup.
TEST_F(HistoryTest, AFailedRunsLogIsReadFromTheHistoryAfterTheNextBackupBegan) {
  Start();
  Configure("LAB_EXIT=3\n");
  std::ofstream(lab_->HostPath(LabRecord("kiv_backup.out"))) << "ERROR: the disk is full\r\n";
  Hold();
  CreateBackup();
  End(kEndings[1]);
  ASSERT_TRUE(WaitForBorder(kEndings[1].border));
  // The next backup: it runs, with a log of its own.
  Configure("LAB_EXIT=0\n");
  fs::remove(lab_->HostPath(LabRecord("kiv_backup.out")));
  Hold();
  Term().Type(U'c', kCtrl);
  ASSERT_TRUE(WaitForMenu());
  CreateBackup();
  EXPECT_EQ(ReadFile(lab_->HostPath("/tmp/kiv-backup")).find("disk is full"), std::string::npos);

  Term().Type(U'c', kCtrl);
  ASSERT_TRUE(WaitForMenu());
  Term().Type(U'h');
  const std::string kind_start = R"(  backup  \d{4}-\d\d-\d\d \d\d:\d\d +)";
  ASSERT_TRUE(Term().WaitFor(
      [&](const Screen& s) {
        return s.Row(0).find("╔History═") == 0 &&
               Matches(TrimRight(s.Text(1, 2, 78)), kind_start + R"(-  running +- +-lab.*)") &&
               Matches(TrimRight(s.Text(1, 3, 78)),
                       kind_start + R"(\d+s  failed \(exit status 3\)  1 error line  -lab.*)");
      },
      "the history: the running backup, then the failed one"));
  Screen history = Term().Snapshot();
  // The newest run is highlighted; the failed one shows in the alert colour.
  EXPECT_EQ(history.Cell(3, 2).bg, kWhite) << history.Dump();
  EXPECT_EQ(history.Cell(3, 3).fg, kRed) << history.Dump();

  Term().Press(Key::kDown);
  Term().Press(Key::kEnter);
  ASSERT_TRUE(Term().WaitFor(
      [](const Screen& s) {
        const std::optional<std::string> state = BorderState(s);
        return s.Row(0).find("╔Backup of ") == 0 && state && Matches(*state, kEndings[1].border) &&
               s.Contains("ERROR: the disk is full") &&
               s.Contains("kiv_backup.sh: finished with status 3") && s.Contains("Back");
      },
      "the failed run's log"));
  // Back to the history, the failed run still highlighted; Ctrl-C to the menu.
  Term().Press(Key::kTab);
  Term().Press(Key::kEnter);
  ASSERT_TRUE(Term().WaitFor(
      [](const Screen& s) { return s.Row(0).find("╔History═") == 0 && s.Cell(3, 3).bg == kWhite; },
      "the history with the failed run highlighted"));
  Term().Type(U'c', kCtrl);
  EXPECT_TRUE(WaitForMenu());
}

// A /var/log that cannot keep the history: the progress screen says so and the job runs.
struct Refusal {
  std::string name;
  std::string arrange;  // run in the lab before the backup
  std::string note;
};

class RefusalTest : public HistoryTest, public testing::WithParamInterface<Refusal> {};

TEST_P(RefusalTest, IsToldAndTheJobRunsAllTheSame) {
  const Refusal& refusal = GetParam();
  Start();
  ASSERT_EQ(lab_->Enter({"sh", "-c", refusal.arrange}).exit_status, 0);
  Term().Type(U'c');
  ASSERT_TRUE(Term().WaitForText("Choose item(s) to Backup"));
  for (int i = 0; i < 7; ++i) Term().Press(Key::kDown);
  Term().Press(Key::kEnter);
  ASSERT_TRUE(Term().WaitFor(
      [&](const Screen& s) { return s.Row(23).find("╚═ " + refusal.note + " ") == 0; },
      "the note in the bottom border"));
  ASSERT_TRUE(Term().WaitForText("kiv_backup.sh: finished with status 0"));
  EXPECT_EQ(ReadFile(lab_->HostPath(LabRecord("kiv_backup.args"))), "-lab\n-database\n");
  // Nothing was written down, so how it ended is not known here.
  EXPECT_TRUE(WaitForBorder(R"(ended at \d\d:\d\d:\d\d, exit status not known)"));
}

INSTANTIATE_TEST_SUITE_P(
    VarLog, RefusalTest,
    testing::Values(Refusal{"ReadOnly", "mount -o remount,bind,ro /var/log",
                            "History not kept: /var/log/halvory-backup: Read-only file system"},
                    Refusal{"Full",
                            "mount -t tmpfs -o size=64k lab-full /var/log && "
                            "mkdir -m 700 /var/log/halvory-backup && "
                            "{ dd if=/dev/zero of=/var/log/fill bs=4k 2>/dev/null; true; }",
                            "History not kept: /var/log/halvory-backup: No space left on device"}),
    CaseName());

// A restore that could not mount the backup server: its message and reason stand as before, and
// they are kept as a run that never started, which the menu and the history show.
TEST_F(HistoryTest, ARestoreThatCouldNotStartLeavesATrace) {
  Start();
  const CommandResult obscured =
      lab_->Enter({"/opt/vestrol/scripts/rclone", "obscure", "wrong password"});
  ASSERT_EQ(obscured.exit_status, 0) << obscured.err;
  const fs::path cfg = lab_->HostPath("/opt/vestrol/backup.cfg");
  std::string text = ReadFile(cfg);
  const size_t at = text.find("pass = ");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, text.find('\n', at) - at,
               "pass = " + TrimRight(obscured.out.substr(0, obscured.out.find('\n'))));
  std::ofstream(cfg) << text;

  Term().Type(U'r');
  ASSERT_TRUE(Term().WaitForText("Reason: the server refused the login (user or password)"));
  ASSERT_TRUE(WaitForMenu());
  EXPECT_TRUE(WaitForNote(
      11, R"(Last restore: not started \d{4}-\d\d-\d\d \d\d:\d\d: Unable to mount storage .*…)"));

  Term().Type(U'h');
  ASSERT_TRUE(Term().WaitFor(
      [](const Screen& s) {
        return Matches(
            TrimRight(s.Text(1, 2, 78)),
            R"(  restore  \d{4}-\d\d-\d\d \d\d:\d\d  -  not started  -  Unable to mount .*)");
      },
      "the restore in the history"));
  Term().Press(Key::kEnter);
  EXPECT_TRUE(Term().WaitFor(
      [](const Screen& s) {
        return s.Row(0).find("╔Restore of ") == 0 && BorderState(s) == "not started" &&
               s.Contains(
                   "Restore not started: Unable to mount storage server — the server refused");
      },
      "the run's reason in its view"));
}

}  // namespace
}  // namespace e2e
