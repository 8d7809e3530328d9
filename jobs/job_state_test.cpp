/*
 * Checks how a job's process is recognised and followed: the texts of its times, the parsing of
 * /proc text, the choice among processes that run the same script, and the wait for an end.
 * Parsing and choice work on literal strings and ProcessInfo values, so they need no running job.
 * The waits use real forked children held through pidfds. The fixture fixes the time zone first,
 * because ClockText prints local time.
 */
#include "jobs/job_state.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

namespace jobs {
namespace {

// Clock texts in a fixed zone, whatever the machine's.
class JobStateTest : public testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    // localtime_r need not read TZ again by itself, so the new zone is loaded here.
    tzset();
  }
};

TEST_F(JobStateTest, TimesAndDurations) {
  // 2026-12-16 14:02:11 UTC
  const std::time_t start = 1797429731;
  // 1797429731 leaves 50531 seconds after whole days of 86400: 14 * 3600 + 2 * 60 + 11.
  EXPECT_EQ(ClockText(start), "14:02:11");
  EXPECT_EQ(ClockText(start, false), "14:02");
  EXPECT_EQ(RunningSinceText(start), "running since 14:02:11");
  EXPECT_EQ(JoinedText("backup", start),
            "Joined the backup running since 14:02:11: your choice was not started");
  EXPECT_EQ(RunningSinceShortText(start), "since 14:02:11");

  struct Case {
    long long seconds;
    std::string text;
  };
  // 59 and 60, and 3599 and 3600, lie on either side of a change of unit. Hours never turn into
  // days: 90061 is 25 * 3600 + 61. A negative span is raised to 0.
  const Case cases[] = {{0, "0s"},           {59, "59s"},          {60, "1m00s"},
                        {725, "12m05s"},     {3599, "59m59s"},     {3600, "1h00m00s"},
                        {10925, "3h02m05s"}, {90061, "25h01m01s"}, {-5, "0s"}};
  for (const Case& c : cases) {
    EXPECT_EQ(DurationText(std::chrono::seconds(c.seconds)), c.text) << c.seconds;
  }
}

TEST_F(JobStateTest, ProcFiles) {
  struct Case {
    std::string name;
    std::string stat;
    std::optional<long long> ticks;
    std::optional<int> ppid;
  };
  // Follows the state, field 3: 2060 is field 4, the numbers 1 to 17 are fields 5 to 21, and 4242
  // is field 22, the start time.
  const std::string tail = " 2060 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 4242 19 20\n";
  // Fields are counted from the last ')': from the first one, "(a) 7 (c) S" would give 7 as the
  // state and "(c)" as the parent. A line cut short still gives the fields it has, and 99999999999
  // fits a long long but not an int.
  const Case cases[] = {
      {"plain", "2061 (kiv_backup.sh) S" + tail, 4242, 2060},
      {"name with blanks and parentheses", "2061 (a) 7 (c) S" + tail, 4242, 2060},
      {"cut short", "2061 (kiv_backup.sh) S 2060 1 2", std::nullopt, 2060},
      {"parent beyond a pid", "2061 (kiv_backup.sh) S 99999999999", std::nullopt, std::nullopt},
      {"no name", "2061 S" + tail, std::nullopt, std::nullopt},
      {"empty", "", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StartTicks(c.stat), c.ticks) << c.name;
    EXPECT_EQ(ParentPid(c.stat), c.ppid) << c.name;
  }

  struct Script {
    std::string cmdline;
    bool runs;
    std::vector<std::string> arguments;
  };
  using namespace std::string_literals;
  // The s suffix keeps the NUL bytes, where a plain literal would end at the first. Only NUL parts
  // words, so blanks, newlines and an empty last argument survive. A script in the third word,
  // after -c, does not count.
  const Script scripts[] = {
      {"/opt/vestrol/scripts/kiv_backup.sh\0-lab\0"s, true, {"-lab"}},
      {"/bin/bash\0/opt/vestrol/scripts/kiv_backup.sh\0-lab\0-path\0/a b\nc/\0"s,
       true,
       {"-lab", "-path", "/a b\nc/"}},
      {"/bin/bash\0/opt/vestrol/scripts/kiv_backup.sh\0-lab\0\0"s, true, {"-lab", ""}},
      {"kiv_backup.sh\0"s, true, {}},
      {"/bin/bash\0-c\0kiv_backup.sh\0"s, false, {}},
      {"/tmp/kiv_backup.sh.evil\0"s, false, {}},
      {"/usr/bin/tail\0TAG=1\0/tmp/kiv-backup\0"s, false, {}},
      {""s, false, {}},
  };
  for (const Script& c : scripts) {
    EXPECT_EQ(RunsScript(c.cmdline, "kiv_backup.sh"), c.runs) << c.cmdline;
    EXPECT_EQ(ScriptArguments(c.cmdline, "kiv_backup.sh"), c.arguments) << c.cmdline;
  }

  EXPECT_EQ(BootTime("cpu  1 2 3\nbtime 1797400000\nprocesses 9\n"), 1797400000);
  // The blank after "btime" is part of the match, so btime_x is another key.
  EXPECT_EQ(BootTime("cpu  1 2 3\nbtime_x 5\n"), std::nullopt);
  EXPECT_EQ(BootTime(""), std::nullopt);
}

TEST_F(JobStateTest, ChooseJobProcessTakesTheTopOfTheScriptsProcessTree) {
  // The script under its SCREEN session (2060, whose command line is not the script's, so no
  // candidate), started 50 seconds after boot at 100 ticks a second. Candidates are listed as
  // pidof prints them, newest first.
  const ProcessInfo script{.pid = 2061, .ppid = 2060, .start_ticks = 5000};
  struct Case {
    std::string name;
    std::vector<ProcessInfo> candidates;
    std::optional<int> job;
  };
  // The parent rule comes before start and id: 300 ties with 2061 on ticks and has the lower id,
  // yet loses because its parent is a candidate. An orphan with parent 1 is a top of its own.
  const Case cases[] = {
      {"the script alone", {script}, 2061},
      {"subshells forked in the same tick",
       {{.pid = 2063, .ppid = 2061, .start_ticks = 5000},
        {.pid = 2062, .ppid = 2061, .start_ticks = 5000},
        script},
       2061},
      {"subshells forked later in the same second",
       {{.pid = 2063, .ppid = 2061, .start_ticks = 5042},
        {.pid = 2062, .ppid = 2061, .start_ticks = 5001},
        script},
       2061},
      {"a pipeline's members and a subshell of one of them",
       {{.pid = 2066, .ppid = 2064, .start_ticks = 5003},
        {.pid = 2065, .ppid = 2061, .start_ticks = 5002},
        {.pid = 2064, .ppid = 2061, .start_ticks = 5002},
        script},
       2061},
      {"a subshell with a lower id, after the ids wrapped",
       {script, {.pid = 300, .ppid = 2061, .start_ticks = 5000}},
       2061},
      {"two independent scripts: the earlier start",
       {{.pid = 3001, .ppid = 3000, .start_ticks = 4999}, script},
       3001},
      {"two independent scripts: the earlier start, listed last",
       {{.pid = 3001, .ppid = 3000, .start_ticks = 5001}, script},
       2061},
      {"two independent scripts started in the same tick: the lower id",
       {script, {.pid = 1999, .ppid = 1998, .start_ticks = 5000}},
       1999},
      {"a subshell left running by a script that has ended",
       {{.pid = 2063, .ppid = 1, .start_ticks = 5001}},
       2063},
      {"none", {}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ChooseJobProcess(c.candidates), c.job) << c.name;
}

// A child that ends when its pipe is closed, watched through a pidfd.
struct Child {
  Child() {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    pid = fork();
    if (pid == 0) {
      // The child's own copy of the write end would keep its read from ever seeing the end of the
      // pipe.
      close(fds[1]);
      char byte;
      // _exit skips the exit handlers and buffered output copied from the test process.
      _exit(read(fds[0], &byte, 1) < 0 ? 1 : 0);
    }
    close(fds[0]);
    release = fds[1];
    process = WatchedProcess(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)), 0);
  }
  ~Child() {
    if (release >= 0) close(release);
    // Reaps the child, which ends only once the write end is closed; the other order would block
    // here.
    waitpid(pid, nullptr, 0);
  }
  void End() {
    close(release);
    // Keeps the destructor from closing a number that may by then belong to another descriptor.
    release = -1;
  }
  pid_t pid = 0;
  int release = -1;
  WatchedProcess process;
};

TEST_F(JobStateTest, WaitForEndTellsWhichProcessEndedOrThatItWasStopped) {
  Child first;
  // Forked while first's write end is open, so this child holds a copy of it: first sees its pipe
  // end only after second has ended. Hence second is ended first below, and destruction in reverse
  // order suits this too.
  Child second;
  // poll skips negative descriptors, so without a pidfd the waits below would hang.
  ASSERT_GE(first.process.Fd(), 0);
  ASSERT_GE(second.process.Fd(), 0);
  const std::vector<const WatchedProcess*> both{&first.process, &second.process};

  std::stop_source stop;
  // The stop may come before or during the wait; both must give nothing, as both children still
  // run.
  std::thread stopper([&stop] { stop.request_stop(); });
  EXPECT_EQ(WaitForEnd(both, stop.get_token()), std::nullopt);
  stopper.join();

  second.End();
  // An empty token can never stop the wait. The index is that in `both`, without the wake
  // descriptor that WaitForAny puts in front.
  EXPECT_EQ(WaitForEnd(both, std::stop_token()), 1u);
  first.End();
  // second's pidfd stays readable, so it is left out here; otherwise it could be the answer.
  EXPECT_EQ(WaitForEnd({&first.process}, std::stop_token()), 0u);
}

}  // namespace
}  // namespace jobs
