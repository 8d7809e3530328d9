// The job's state at a glance, with the real GNU screen and job scripts in a lab of its own: the
// progress screen's top border while the job runs and once it has ended, the server and the
// running jobs under the menu's entries, the note left on the shell after "Quit", and the CPU
// that the idle program uses meanwhile.
#include <gtest/gtest.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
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
  // What the progress screen's top border shows after its title.
  static std::smatch Status(const Screen& s, const std::regex& pattern, std::string& row) {
    row = s.Row(0);
    std::smatch match;
    std::regex_search(row, match, pattern);
    return match;
  }

  std::unique_ptr<Lab> lab_;
};

const std::regex kRunning(" running since (\\d\\d:\\d\\d:\\d\\d) ═╗$");
const std::regex kEnded(" ended at (\\d\\d:\\d\\d:\\d\\d) after (\\d+)s ═╗$");

TEST_F(GlanceTest, ProgressScreenShowsWhenTheJobStartedAndWhenItEnded) {
  Start();
  Hold("kiv_backup");
  const std::time_t asked = std::time(nullptr);
  CreateBackup();
  ASSERT_TRUE(Term().WaitFor(
      [](const Screen& s) {
        std::string row;
        return !Status(s, kRunning, row).empty();
      },
      "running since"));
  const std::time_t seen = std::time(nullptr);
  std::string row;
  const std::smatch running = Status(Term().Snapshot(), kRunning, row);
  ASSERT_FALSE(running.empty());
  EXPECT_TRUE(ShownBetween(running[1], asked, seen)) << row;
  EXPECT_EQ(row.rfind("╔Create Backup═", 0), 0u) << row;

  // Nothing ticks while the job runs quietly: the state stays as it was, and the program waits
  // without using the processor.
  ASSERT_TRUE(Term().WaitForText("step 2/2"));
  const long long ticks = IdleTicks(*lab_);
  RecordProperty("idle_ticks_progress_screen", std::to_string(ticks));
  std::cout << "progress screen idle over 10 s: " << ticks << " ticks\n";
  EXPECT_EQ(Term().Snapshot().Row(0), row);

  const std::time_t released = std::time(nullptr);
  Release("kiv_backup");
  ASSERT_TRUE(Term().WaitFor(
      [](const Screen& s) {
        std::string ended_row;
        return !Status(s, kEnded, ended_row).empty();
      },
      "ended at"));
  const std::time_t ended_seen = std::time(nullptr);
  const std::smatch ended = Status(Term().Snapshot(), kEnded, row);
  ASSERT_FALSE(ended.empty());
  EXPECT_TRUE(ShownBetween(ended[1], released, ended_seen)) << row;
  // The span runs from the start shown before to the end shown now.
  const long long span = std::stoll(ended[2]);
  EXPECT_GE(span, released - seen - 1) << row;
  EXPECT_LE(span, ended_seen - asked + 1) << row;
  // The log itself is as before: the job's last line comes, with nothing about its end.
  EXPECT_TRUE(Term().WaitForText("finished with status 0"));
}

}  // namespace
}  // namespace e2e
