// The job's state at a glance, with the real GNU screen and job scripts in a lab of its own: the
// progress screen's top border while the job runs and once it has ended, the server and the
// running jobs under the menu's entries, the note left on the shell after "Quit", and the CPU
// that the idle program uses meanwhile.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "e2e/harness.h"
#include "e2e/lab.h"

namespace e2e {
namespace {

// The local time of day as the program shows it.
std::string Clock(std::time_t when, const char* format = "%H:%M:%S") {
  std::tm local{};
  localtime_r(&when, &local);
  char text[16];
  std::strftime(text, sizeof text, format, &local);
  return text;
}

// Whether `shown` is the clock text of a moment from `from` to `to` (a start time is known to
// the whole second of the boot time only, so one second earlier counts too).
bool ShownBetween(const std::string& shown, std::time_t from, std::time_t to) {
  for (std::time_t t = from - 1; t <= to; ++t) {
    if (Clock(t) == shown) return true;
  }
  return false;
}

// Processor time of a host process in clock ticks: user and system, from /proc/PID/stat.
long long CpuTicks(pid_t pid) {
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  std::istringstream fields(stat.substr(stat.rfind(')') + 1));
  std::string field;
  long long utime = 0;
  long long stime = 0;
  for (int number = 3; number < 14; ++number) fields >> field;
  fields >> utime >> stime;
  return utime + stime;
}

// Ticks the program uses over 10 seconds in which nothing changes on its screen.
long long IdleTicks(const Lab& lab) {
  const pid_t pid = lab.ProgramPid();
  const long long before = CpuTicks(pid);
  sleep(10);
  return CpuTicks(pid) - before;
}

class GlanceTest : public testing::Test {
 protected:
  void Start(LabOptions options = {}) {
    options.env.push_back("LAB_LINES=2");
    options.env.push_back("LAB_DELAY=0.05");
    lab_ = std::make_unique<Lab>(options);
    ASSERT_TRUE(Term().WaitForText("(q) Quit"));
  }
  PtySession& Term() { return lab_->Term(); }
  void Hold(const std::string& job) { std::ofstream(lab_->HostPath(LabRecord(job + ".hold"))); }
  void Release(const std::string& job) {
    std::filesystem::remove(lab_->HostPath(LabRecord(job + ".hold")));
  }
  // "Create Backup", then "Create" with the boxes as they are.
  void CreateBackup() {
    Term().Type(U'c');
    ASSERT_TRUE(Term().WaitForText("Choose item(s) to Backup"));
    for (int i = 0; i < 7; ++i) Term().Press(Key::kDown);
    Term().Press(Key::kEnter);
  }
  // The progress screen's state in its top border, from after `lead` (" running since ",
  // " ended at ") to its closing blank; nothing when the border holds no such state. The state
  // ends a line cell before the scroll marks' column, which holds a line or a mark.
  static std::optional<std::string> State(const Screen& s, const std::string& lead,
                                          std::string& row) {
    row = s.Row(0);
    for (const std::string end : {" ═══╗", " ═▲═╗"}) {
      if (!row.ends_with(end)) continue;
      const size_t at = row.rfind(lead);
      if (at == std::string::npos) return std::nullopt;
      return row.substr(at + lead.size(), row.size() - end.size() - (at + lead.size()));
    }
    return std::nullopt;
  }

  // Waits for "running since" in the top border; the clock it shows then, with the border's row
  // in `row`, or nothing when it did not come.
  std::optional<std::string> WaitForRunningSince(std::string& row);
  // Waits for "ended at" in the top border; the clock and the seconds it shows then, with the
  // border's row in `row`, or nothing when it did not come.
  std::optional<std::pair<std::string, long long>> WaitForEndedAt(std::string& row);

  // Starts a job in the lab as another program would, under its screen session, with `conf`
  // as its NAME.conf; it keeps running until released.
  void StartJobInLab(const std::string& job, const std::string& session,
                     const std::string& conf = "LAB_LINES=1\nLAB_DELAY=0\n") {
    std::ofstream(lab_->HostPath(LabRecord(job + ".conf"))) << conf;
    Hold(job);
    const std::string log = "/tmp/" + session;
    ASSERT_EQ(lab_->Enter({"screen", "-L", "-Logfile", log, "-md", "-S", session,
                           "/opt/vestrol/scripts/" + job + ".sh"})
                  .exit_status,
              0);
    ASSERT_TRUE(Term().WaitFor([&](const Screen&) { return JobRuns(job); }, job + " running"));
  }
  bool JobRuns(const std::string& job) {
    return !lab_->Enter({"pidof", "-x", job + ".sh"}).out.empty();
  }
  // The menu's rows under its entries, as drawn at 80 columns.
  static std::string NoteRow(const std::string& text) {
    return "║    " + text + std::string(74 - text.size(), ' ') + "║";
  }
  testing::AssertionResult WaitForNotes(const std::vector<std::string>& notes) {
    return Term().WaitFor(
        [&](const Screen& s) {
          for (size_t i = 0; i < notes.size(); ++i) {
            if (s.Row(10 + static_cast<int>(i)) != NoteRow(notes[i])) return false;
          }
          return s.Row(10 + static_cast<int>(notes.size())) == NoteRow("");
        },
        "the notes under the menu");
  }

  std::unique_ptr<Lab> lab_;
};

// "14:02:11".
bool IsClock(const std::string& text) {
  if (text.size() != 8) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (i % 3 == 2 ? text[i] != ':' : std::isdigit(static_cast<unsigned char>(text[i])) == 0) {
      return false;
    }
  }
  return true;
}

// "running since 14:02:11": the clock.
std::optional<std::string> RunningSince(const std::optional<std::string>& state) {
  if (!state || !IsClock(*state)) return std::nullopt;
  return state;
}

// "ended at 14:14:16 after 725s": the clock and the seconds.
std::optional<std::pair<std::string, long long>> EndedAt(const std::optional<std::string>& state) {
  const std::string after = " after ";
  if (!state || state->size() < 8 + after.size() + 2 || !IsClock(state->substr(0, 8)) ||
      state->compare(8, after.size(), after) != 0 || !state->ends_with("s")) {
    return std::nullopt;
  }
  const std::string seconds = state->substr(8 + after.size(), state->size() - 9 - after.size());
  if (!std::all_of(seconds.begin(), seconds.end(),
                   [](unsigned char c) { return std::isdigit(c) != 0; })) {
    return std::nullopt;
  }
  return std::make_pair(state->substr(0, 8), std::stoll(seconds));
}

std::optional<std::string> GlanceTest::WaitForRunningSince(std::string& row) {
  const bool shown = Term().WaitFor(
      [](const Screen& s) {
        std::string running_row;
        return RunningSince(State(s, " running since ", running_row)).has_value();
      },
      "running since");
  if (!shown) return std::nullopt;
  return RunningSince(State(Term().Snapshot(), " running since ", row));
}

std::optional<std::pair<std::string, long long>> GlanceTest::WaitForEndedAt(std::string& row) {
  const bool shown = Term().WaitFor(
      [](const Screen& s) {
        std::string ended_row;
        return EndedAt(State(s, " ended at ", ended_row)).has_value();
      },
      "ended at");
  if (!shown) return std::nullopt;
  return EndedAt(State(Term().Snapshot(), " ended at ", row));
}

TEST_F(GlanceTest, ProgressScreenShowsWhenTheJobStartedAndWhenItEnded) {
  Start();
  Hold("kiv_backup");
  const std::time_t asked = std::time(nullptr);
  CreateBackup();
  std::string row;
  const std::optional<std::string> running = WaitForRunningSince(row);
  const std::time_t seen = std::time(nullptr);
  ASSERT_TRUE(running.has_value());
  EXPECT_TRUE(ShownBetween(*running, asked, seen)) << row;
  EXPECT_EQ(row.rfind("╔Create Backup═", 0), 0u) << row;

  // Nothing ticks while the job runs quietly: the state stays as it was, and the program waits
  // without using the processor.
  ASSERT_TRUE(Term().WaitForText("step 2/2"));
  const long long ticks = IdleTicks(*lab_);
  RecordProperty("idle_ticks_progress_screen", std::to_string(ticks));
  std::cout << "progress screen idle over 10 s: " << ticks << " ticks\n";
  // A sleeping process is charged nothing, however busy the machine; a timer or a polling loop
  // would be (a frame's wake-up 60 times a second costs tens of ticks here).
  EXPECT_LE(ticks, 2);
  EXPECT_EQ(Term().Snapshot().Row(0), row);

  const std::time_t released = std::time(nullptr);
  Release("kiv_backup");
  const std::optional<std::pair<std::string, long long>> ended = WaitForEndedAt(row);
  const std::time_t ended_seen = std::time(nullptr);
  ASSERT_TRUE(ended.has_value());
  EXPECT_TRUE(ShownBetween(ended->first, released, ended_seen)) << row;
  // The span runs from the start shown before to the end shown now.
  const long long span = ended->second;
  EXPECT_GE(span, released - seen - 1) << row;
  EXPECT_LE(span, ended_seen - asked + 1) << row;
  // The log itself is as before: the job's last line comes, with nothing about its end.
  EXPECT_TRUE(Term().WaitForText("finished with status 0"));
}

// A job script forks subshells in its first second ("( )", "$( )", pipelines): copies of it,
// with its command line, that the running test finds beside it and that most often start in
// the same second. The border follows the script itself: it says "ended at" once the job has
// ended, not when its subshells do. Started by the program, the running test may see the
// script before its subshells; joined while they run, it sees them too (and started by another
// program, the job has no watcher to tell how it ended).
TEST_F(GlanceTest, ProgressScreenFollowsTheScriptNotItsSubshells) {
  // After the subshells, the steps take three seconds more: long enough for an end taken from
  // a subshell to show, and for its clock to be told from the job's own.
  const std::string conf = "LAB_SUBSHELLS=1\nLAB_LINES=3\nLAB_DELAY=1\n";
  for (const bool joined : {false, true}) {
    SCOPED_TRACE(joined ? "joined" : "started");
    Start();
    const std::filesystem::path subshells_hold =
        lab_->HostPath(LabRecord("kiv_backup.subshells.hold"));
    if (joined) {
      std::ofstream{subshells_hold};
      StartJobInLab("kiv_backup", "kiv-backup", conf);
      // The script and its three subshells, until they are let go.
      ASSERT_TRUE(Term().WaitFor(
          [&](const Screen&) {
            return Split(lab_->Enter({"pidof", "-x", "kiv_backup.sh"}).out, ' ').size() >= 3;
          },
          "the subshells running"));
      Term().Type(U'c');
    } else {
      std::ofstream(lab_->HostPath(LabRecord("kiv_backup.conf"))) << conf;
      Hold("kiv_backup");
      CreateBackup();
    }
    std::string row;
    const std::optional<std::string> running = WaitForRunningSince(row);
    ASSERT_TRUE(running.has_value());
    std::filesystem::remove(subshells_hold);

    // The subshells have all ended (the script records them then), and the job goes on.
    ASSERT_TRUE(Term().WaitForText("kiv_backup.sh: step 3/3 working"));
    EXPECT_EQ(Split(ReadFile(lab_->HostPath(LabRecord("kiv_backup.subshells"))), '\n').size(), 3u);
    ASSERT_TRUE(JobRuns("kiv_backup"));
    EXPECT_EQ(RunningSince(State(Term().Snapshot(), " running since ", row)), running) << row;

    const std::time_t released = std::time(nullptr);
    Release("kiv_backup");
    ASSERT_TRUE(Term().WaitForText("finished with status 0"));
    if (joined) {
      // Started by another program, the job has no watcher: how it ended is not known, only
      // when.
      const std::string unknown = ", exit status not known";
      ASSERT_TRUE(Term().WaitFor(
          [&](const Screen& s) {
            std::string ended_row;
            const std::optional<std::string> state = State(s, " ended at ", ended_row);
            return state && state->size() == 8 + unknown.size() && state->ends_with(unknown) &&
                   IsClock(state->substr(0, 8));
          },
          "ended at, exit status not known"));
      const std::optional<std::string> state = State(Term().Snapshot(), " ended at ", row);
      ASSERT_TRUE(state.has_value());
      EXPECT_TRUE(ShownBetween(state->substr(0, 8), released, std::time(nullptr))) << row;
    } else {
      const std::optional<std::pair<std::string, long long>> ended = WaitForEndedAt(row);
      const std::time_t ended_seen = std::time(nullptr);
      ASSERT_TRUE(ended.has_value());
      EXPECT_TRUE(ShownBetween(ended->first, released, ended_seen)) << row;
      // The steps alone take three seconds (less one that whole-second clocks may lose).
      EXPECT_GE(ended->second, 2) << row;
    }
    lab_.reset();
  }
}

TEST_F(GlanceTest, MenuShowsTheBackupServer) {
  struct Case {
    std::string server;
    std::string note;
  };
  const Case cases[] = {
      {"none", "Backup server not set: press e"},
      {"ftp", "Backup server lab-ftp: FTP 127.0.0.1, backups"},
      {"sftp", "Backup server lab-sftp: SFTP 127.0.0.1, backups"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.server);
    LabOptions options;
    options.lab_args = {"--server", c.server};
    Start(options);
    EXPECT_TRUE(WaitForNotes({c.note}));
    lab_.reset();
  }
}

TEST_F(GlanceTest, MenuShowsTheRunningJobsUntilTheyEnd) {
  LabOptions options;
  options.lab_args = {"--server", "none"};
  Start(options);
  ASSERT_TRUE(WaitForNotes({"Backup server not set: press e"}));
  const std::time_t asked = std::time(nullptr);
  StartJobInLab("kiv_backup", "kiv-backup");
  StartJobInLab("kiv_restore", "kiv-restore");
  // Read again each time the menu is shown.
  Term().Type(U'c', kCtrl);
  ASSERT_TRUE(Term().WaitFor(
      [&](const Screen& s) {
        return s.Row(11).find("Backup running since") != std::string::npos &&
               s.Row(12).find("Restore running since") != std::string::npos;
      },
      "both jobs under the menu"));
  const Screen shown = Term().Snapshot();
  const std::time_t seen = std::time(nullptr);
  // Each job's start, to the minute, as the menu shows it.
  auto started_in_time = [&](int row, const std::string& job, char key) {
    for (std::time_t t = asked - 1; t <= seen; ++t) {
      const std::string text = job + " running since " + Clock(t, "%H:%M") + ": press " +
                               std::string(1, key) + " to watch";
      if (shown.Row(row) == NoteRow(text)) return true;
    }
    return false;
  };
  EXPECT_TRUE(started_in_time(11, "Backup", 'c')) << shown.Dump();
  EXPECT_TRUE(started_in_time(12, "Restore", 'r')) << shown.Dump();

  // The menu waits for the jobs without using the processor.
  const long long ticks = IdleTicks(*lab_);
  RecordProperty("idle_ticks_menu", std::to_string(ticks));
  std::cout << "menu idle over 10 s, two jobs watched: " << ticks << " ticks\n";
  EXPECT_LE(ticks, 2);
  EXPECT_EQ(Term().Snapshot().Row(11), shown.Row(11));

  // A job that ends leaves the menu's notes at once, with no visit in between.
  Release("kiv_backup");
  const std::string restore_row = shown.Row(12);
  ASSERT_TRUE(Term().WaitFor(
      [&](const Screen& s) { return s.Row(11) == restore_row && s.Row(12) == NoteRow(""); },
      "the restore alone under the server"));
  Release("kiv_restore");
  EXPECT_TRUE(WaitForNotes({"Backup server not set: press e"}));
}

TEST_F(GlanceTest, QuitNamesTheJobsThatStillRun) {
  struct Case {
    std::string name;
    std::vector<std::string> jobs;
    std::vector<std::string> notes;
  };
  const Case cases[] = {
      {"none", {}, {}},
      {"backup", {"kiv_backup"}, {"A backup is still running in screen session kiv-backup"}},
      {"both",
       {"kiv_backup", "kiv_restore"},
       {"A backup is still running in screen session kiv-backup",
        "A restore is still running in screen session kiv-restore"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start();
    for (const std::string& job : c.jobs)
      StartJobInLab(job, job == "kiv_backup" ? "kiv-backup" : "kiv-restore");
    Term().Type(U'q');
    ASSERT_EQ(Term().WaitExit(), 0);
    // After the terminal was given back: the last bytes, after the UI's own.
    const std::string output = Term().Output();
    std::string expected;
    for (const std::string& note : c.notes) expected += note + "\r\n";
    EXPECT_EQ(output.substr(output.size() - expected.size()), expected);
    EXPECT_EQ(output.find("still running") == std::string::npos, c.notes.empty());
    lab_.reset();
  }
}

}  // namespace
}  // namespace e2e
