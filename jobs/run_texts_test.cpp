/*
 * Pins down the exact wording that run results, records and durations get in the menu, the history
 * and the log view. The tests are tables: a row holds an input built from the common start time
 * and the texts expected for it, and a loop compares them. The long and short forms of a text are
 * checked on the same row, so that they cannot drift apart unnoticed. The expected clock times
 * hold only in UTC, which the fixture sets before each test body runs.
 */
#include "jobs/run_texts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace jobs {
namespace {

using State = RunResult::State;

// Clock texts in a fixed zone, whatever the machine's.
class RunTextsTest : public testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    // The C library may keep using the zone it read earlier; this call makes it take the new TZ.
    tzset();
  }
};

// 2026-12-16 14:02:11 UTC
constexpr std::time_t kStart = 1797429731;

TEST_F(RunTextsTest, BorderOnceTheJobHasEnded) {
  struct Case {
    std::string name;
    RunResult result;
    std::time_t end;
    std::string text;
    std::string short_text;
  };
  // The first row's 725 seconds are 12 minutes and 5 seconds, which take 14:02:11 to 14:14:16. A
  // nonzero status and a signal both read as "failed", and only the long text tells them apart.
  // When the outcome is not known, the duration is left out as well.
  const Case cases[] = {
      {"status 0",
       {State::kExited, 0},
       kStart + 725,
       "ended at 14:14:16 after 12m05s",
       "ended 14:14:16"},
      {"status 3",
       {State::kExited, 3},
       kStart + 12,
       "failed at 14:02:23 after 12s (exit status 3)",
       "failed 14:02:23"},
      {"a signal",
       {State::kKilled, 9},
       kStart + 12,
       "failed at 14:02:23 after 12s (killed by signal 9)",
       "failed 14:02:23"},
      {"not known",
       {State::kUnknown, 0},
       kStart + 12,
       "ended at 14:02:23, exit status not known",
       "ended 14:02:23, not known"},
      // A watcher's record still running when its job is gone tells nothing either.
      {"still running",
       {State::kRunning, 0},
       kStart + 12,
       "ended at 14:02:23, exit status not known",
       "ended 14:02:23, not known"},
      // An end seen before the start that the boot time's whole seconds rounded: no time at all.
      {"end before start",
       {State::kExited, 0},
       kStart - 1,
       "ended at 14:02:10 after 0s",
       "ended 14:02:10"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EndedText(kStart, c.end, c.result), c.text) << c.name;
    // The short form takes no start time, so it can show only when the run ended, not how long it
    // took.
    EXPECT_EQ(EndedShortText(c.end, c.result), c.short_text) << c.name;
  }
}

TEST_F(RunTextsTest, MenuAndHistoryWords) {
  struct Case {
    std::string name;
    RunRecord record;
    std::string words;
    std::string line;
  };
  const auto run = [](RunKind kind, RunResult result, std::optional<std::time_t> end,
                      uint64_t errors = 0) {
    return RunRecord{
        .kind = kind, .start = kStart, .end = end, .result = result, .error_lines = errors};
  };
  // Built apart from the table because the helper takes no reason, and this line must end with
  // one.
  RunRecord not_started = run(RunKind::kRestore, {State::kNotStarted, 0}, std::nullopt);
  not_started.reason = "Unable to mount storage server — the server refused the login";
  // Times here are cut to the minute, not rounded: 41 minutes 5 seconds after 14:02:11 is
  // 14:43:16, shown as 14:43 after 41m. Error lines join the exit status inside one pair of
  // brackets, or stand alone there after status 0. An unknown outcome with no end seen falls back
  // to the start time.
  const Case cases[] = {
      {"status 0", run(RunKind::kRestore, {State::kExited, 0}, kStart + 180), "ended",
       "Last restore: ended 2026-12-16 14:05 after 3m"},
      {"status 0 with error lines", run(RunKind::kBackup, {State::kExited, 0}, kStart + 59, 1),
       "ended", "Last backup: ended 2026-12-16 14:03 after 59s (1 error line)"},
      {"status 3", run(RunKind::kBackup, {State::kExited, 3}, kStart + 41 * 60 + 5, 12),
       "failed (exit status 3)",
       "Last backup: failed 2026-12-16 14:43 after 41m (exit status 3, 12 error lines)"},
      {"a signal, hours", run(RunKind::kBackup, {State::kKilled, 15}, kStart + 10925, 1234),
       "failed (killed by signal 15)",
       "Last backup: failed 2026-12-16 17:04 after 3h02m (killed by signal 15, 1,234 error "
       "lines)"},
      {"not known, end seen", run(RunKind::kBackup, {State::kUnknown, 0}, kStart + 60),
       "exit status not known", "Last backup: ended 2026-12-16 14:03, exit status not known"},
      {"not known, end unseen", run(RunKind::kBackup, {State::kUnknown, 0}, std::nullopt),
       "exit status not known", "Last backup: started 2026-12-16 14:02, exit status not known"},
      {"not started", not_started, "not started",
       "Last restore: not started 2026-12-16 14:02: Unable to mount storage server — the server "
       "refused the login"},
      {"running", run(RunKind::kBackup, {State::kRunning, 0}, std::nullopt), "running",
       "Last backup: running since 2026-12-16 14:02"},
  };
  for (const Case& c : cases) {
    // Only the result goes in, so error lines cannot change these words: status 0 with one error
    // line still reads "ended".
    EXPECT_EQ(ResultWords(c.record.result), c.words) << c.name;
    EXPECT_EQ(LastRunLine(c.record), c.line) << c.name;
  }
}

TEST_F(RunTextsTest, TheLogViewOfARun) {
  struct Case {
    std::string name;
    RunRecord record;
    std::string title, state, short_state;
  };
  const auto run = [](RunKind kind, RunResult result, std::optional<std::time_t> end) {
    return RunRecord{.kind = kind, .start = kStart, .end = end, .result = result};
  };
  // The title keeps the seconds of the start, unlike the last-run line. Without an end the state
  // has no clock time, except for a running job, which shows its start.
  const Case cases[] = {
      {"status 3", run(RunKind::kBackup, {State::kExited, 3}, kStart + 12),
       "Backup of 2026-12-16 14:02:11", "failed at 14:02:23 after 12s (exit status 3)",
       "failed 14:02:23"},
      {"status 0", run(RunKind::kRestore, {State::kExited, 0}, kStart + 12),
       "Restore of 2026-12-16 14:02:11", "ended at 14:02:23 after 12s", "ended 14:02:23"},
      {"end unseen", run(RunKind::kBackup, {State::kUnknown, 0}, std::nullopt),
       "Backup of 2026-12-16 14:02:11", "exit status not known", "not known"},
      {"not started", run(RunKind::kRestore, {State::kNotStarted, 0}, std::nullopt),
       "Restore of 2026-12-16 14:02:11", "not started", "not started"},
      {"running", run(RunKind::kBackup, {State::kRunning, 0}, std::nullopt),
       "Backup of 2026-12-16 14:02:11", "running since 14:02:11", "since 14:02:11"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RunTitle(c.record), c.title) << c.name;
    EXPECT_EQ(RunStateText(c.record), c.state) << c.name;
    EXPECT_EQ(RunStateShortText(c.record), c.short_state) << c.name;
  }
}

TEST_F(RunTextsTest, Spans) {
  struct Case {
    long long seconds;
    std::string text;
  };
  // Units that do not fit are dropped, never rounded up: 3599 seconds stay 59m, and 10925 seconds,
  // which are 3h 2m 5s, give 3h02m. Minutes after an hour take two digits, and a negative span
  // counts as zero.
  const Case cases[] = {{0, "0s"},     {59, "59s"},     {60, "1m"},       {2465, "41m"},
                        {3599, "59m"}, {3600, "1h00m"}, {10925, "3h02m"}, {-5, "0s"}};
  for (const Case& c : cases) {
    EXPECT_EQ(ShortDurationText(std::chrono::seconds(c.seconds)), c.text) << c.seconds;
  }
  EXPECT_EQ(DateTimeText(kStart), "2026-12-16 14:02");
  // Zero takes the plural, one the singular, and larger counts get a comma between thousands.
  EXPECT_EQ(ErrorLinesText(0), "0 error lines");
  EXPECT_EQ(WarningLinesText(1), "1 warning line");
  EXPECT_EQ(WarningLinesText(100000), "100,000 warning lines");
}

}  // namespace
}  // namespace jobs
