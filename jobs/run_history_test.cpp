/*
 * Exercises Settled, LastRun, WaitForRunEnd and KeepUnseenRuns with records whose job and watcher
 * are real processes, either reaped or this test itself. The first two get records built in
 * memory, so they need no store. The others use a RunStore in a fresh temporary folder and run
 * only as root. Where a wait must block, this process stands in as the watcher: it stays alive, so
 * only an update of the record or a stop can end the wait.
 */
#include "jobs/run_history.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "jobs/job_state.h"

namespace jobs {
namespace {

namespace fs = std::filesystem;
using State = RunResult::State;

// A process that has ended and been reaped: its stamp names nothing that runs.
ProcessStamp Gone() {
  // The stamp is taken between fork and waitpid: until the child is reaped its id cannot pass to
  // another process. If no stamp could be had, the fallback still carries the child's id.
  const pid_t child = fork();
  if (child == 0) _exit(0);
  const std::optional<ProcessStamp> stamp = StampOf(child);
  waitpid(child, nullptr, 0);
  return stamp.value_or(ProcessStamp{child, 1});
}

// This process: it runs while the test does.
ProcessStamp Runs() { return StampOf(getpid()).value(); }

RunRecord Record(RunKind kind, std::time_t start, RunResult result, ProcessStamp job,
                 ProcessStamp watcher) {
  // The name follows from kind and start alone, so records of one kind need different starts to be
  // told apart. A running result leaves the record incomplete; a test that wants an ended but
  // incomplete one must clear the flag itself.
  return {.name = RunStem(kind, start) + kRecordSuffix,
          .kind = kind,
          .start = start,
          .result = result,
          .complete = result.state != State::kRunning,
          .job = job,
          .watcher = watcher,
          .boot_id = BootId()};
}

constexpr std::time_t kStart = 1797476405;

TEST(RunHistoryTest, ARunWhoseWatcherAndJobHaveGoneEndedUnseen) {
  struct Case {
    std::string name;
    RunRecord record;
    State state;
  };
  const RunResult running{State::kRunning, 0};
  // Both stamps name this live process, so the boot id alone decides the case: without that check
  // the run would read as still running.
  RunRecord other_boot = Record(RunKind::kBackup, kStart, running, Runs(), Runs());
  other_boot.boot_id = "an earlier boot";
  const Case cases[] = {
      {"watched", Record(RunKind::kBackup, kStart, running, Gone(), Runs()), State::kRunning},
      {"watcher gone, job runs", Record(RunKind::kBackup, kStart, running, Runs(), Gone()),
       State::kRunning},
      {"both gone", Record(RunKind::kBackup, kStart, running, Gone(), Gone()), State::kUnknown},
      {"an earlier boot", other_boot, State::kUnknown},
      {"ended", Record(RunKind::kBackup, kStart, {State::kExited, 3}, Gone(), Gone()),
       State::kExited},
  };
  for (const Case& c : cases) EXPECT_EQ(Settled(c.record).result.state, c.state) << c.name;
}

TEST(RunHistoryTest, TheLastRunOfAKindIsTheNewestThatHasEnded) {
  // The oldest record in the cases below, and what LastRun falls back to when it passes over a
  // newer backup.
  const RunRecord failed = Record(RunKind::kBackup, kStart, {State::kExited, 3}, Gone(), Gone());
  const RunRecord not_started =
      Record(RunKind::kRestore, kStart + 1, {State::kNotStarted, 0}, {}, {});
  const RunResult running{State::kRunning, 0};
  struct Case {
    std::string name;
    std::vector<RunRecord> records;  // newest first
    // The name of the record that LastRun should give, or nothing when it should give none.
    std::optional<std::string> backup;
    std::optional<std::string> restore;
  };
  const Case cases[] = {
      {"none", {}, std::nullopt, std::nullopt},
      {"one of each", {not_started, failed}, failed.name, not_started.name},
      {"a job that runs is passed over",
       {Record(RunKind::kBackup, kStart + 9, running, Runs(), Runs()), failed},
       failed.name,
       std::nullopt},
      {"a job its watcher is still starting is passed over",
       {Record(RunKind::kBackup, kStart + 9, running, {}, Runs()), failed},
       failed.name,
       std::nullopt},
      // Its end is being written down: nothing rather than the run before.
      {"a job that has ended, not yet written down",
       {Record(RunKind::kBackup, kStart + 9, running, Gone(), Runs()), failed},
       std::nullopt,
       std::nullopt},
      {"a job that ended unseen",
       {Record(RunKind::kBackup, kStart + 9, running, Gone(), Gone()), failed},
       RunStem(RunKind::kBackup, kStart + 9) + kRecordSuffix,
       std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<RunRecord> backup = LastRun(c.records, RunKind::kBackup);
    const std::optional<RunRecord> restore = LastRun(c.records, RunKind::kRestore);
    EXPECT_EQ(backup ? std::optional(backup->name) : std::nullopt, c.backup) << c.name;
    EXPECT_EQ(restore ? std::optional(restore->name) : std::nullopt, c.restore) << c.name;
  }
}

class RunHistoryStoreTest : public testing::Test {
 protected:
  void SetUp() override {
    // The skip leaves SetUp before top_ and store_ are set, and the test body is not run. TearDown
    // still is, hence its check for an empty path.
    if (geteuid() != 0) GTEST_SKIP() << "needs root (the store's folder is root's)";
    // An array rather than a pointer to a literal, because mkdtemp writes the final name over the
    // X characters.
    char pattern[] = "/tmp/halvory-run-history-test-XXXXXX";
    top_ = mkdtemp(pattern);
    store_ = std::make_unique<RunStore>(top_ / "halvory-backup");
    ASSERT_EQ(store_->Prepare(), "");
  }
  void TearDown() override {
    if (!top_.empty()) fs::remove_all(top_);
  }

  // Parent of the store's folder, with room beside it for a job's log; removed with all it holds
  // after each test.
  fs::path top_;
  std::unique_ptr<RunStore> store_;
};

// The progress screen's wait: how the job ended, once its watcher has written it down.
TEST_F(RunHistoryStoreTest, TheEndOfAJobIsWhatItsWatcherWritesDown) {
  const ProcessStamp job = Gone();
  RunRecord run = Record(RunKind::kBackup, kStart, {State::kRunning, 0}, job, Runs());
  // Added before the wait starts: with no record to find, WaitForRunEnd would answer "unknown" at
  // once.
  ASSERT_EQ(store_->Add(run), "");
  std::promise<void> waiting;
  std::future<std::optional<RunRecord>> ended = std::async(std::launch::async, [&] {
    // Says only that the thread has started, not that it blocks yet. Either order works, since
    // WaitForRunEnd sets up its folder watch before it lists the records.
    waiting.set_value();
    return WaitForRunEnd(*store_, RunKind::kBackup, job, true, std::stop_token());
  });
  waiting.get_future().wait();
  // Its result alone is not enough for a wait for the whole record.
  run.result = {State::kExited, 3};
  // Wakes the wait, which finds an ended but incomplete record and goes round again.
  ASSERT_EQ(store_->Update(run), "");
  run.complete = true;
  run.error_lines = 12;
  ASSERT_EQ(store_->Update(run), "");
  const std::optional<RunRecord> seen = ended.get();
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->result, (RunResult{State::kExited, 3}));
  // The count came with the second update, so the wait did not return on the first.
  EXPECT_EQ(seen->error_lines, 12u);

  // A job that another program started has no record: not known, at once.
  const std::optional<RunRecord> unknown =
      WaitForRunEnd(*store_, RunKind::kRestore, Gone(), false, std::stop_token());
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->result.state, State::kUnknown);
  // One whose watcher has gone without writing its end: not known either.
  const ProcessStamp lost_job = Gone();
  RunRecord lost = Record(RunKind::kRestore, kStart, {State::kRunning, 0}, lost_job, Gone());
  // With the watcher gone there is nothing to wait for: WaitForRunEnd reads the record once more
  // and Settled turns running into unknown.
  ASSERT_EQ(store_->Add(lost), "");
  EXPECT_EQ(
      WaitForRunEnd(*store_, RunKind::kRestore, lost_job, false, std::stop_token())->result.state,
      State::kUnknown);
  // A stop ends the wait.
  RunRecord waited = Record(RunKind::kBackup, kStart + 60, {State::kRunning, 0}, Gone(), Runs());
  // This run's watcher is the test itself and nobody updates the record, so without the stop the
  // wait would not end.
  ASSERT_EQ(store_->Add(waited), "");
  std::stop_source stop;
  std::future<std::optional<RunRecord>> stopped = std::async(std::launch::async, [&] {
    return WaitForRunEnd(*store_, RunKind::kBackup, waited.job, false, stop.get_token());
  });
  // May come before the wait has begun or while it blocks; the answer is nothing in both cases.
  stop.request_stop();
  EXPECT_FALSE(stopped.get());
}

// The next start of a kind writes down the runs whose end nobody saw, the newest with the log
// its job left.
TEST_F(RunHistoryStoreTest, UnseenRunsAreWrittenDownBeforeTheNextStart) {
  const fs::path log = top_ / "kiv-backup";
  // Two lines, one of them an error: the counts that the kept record must show below.
  std::ofstream(log) << "step 1\r\nERROR: cut off\r\n";
  fs::permissions(log, fs::perms::owner_read | fs::perms::owner_write);
  // A copy, so that the log path can point into the test's folder and the real job's log is left
  // alone.
  JobSpec job = BackupJob;
  job.log_file = log;
  RunRecord older = Record(RunKind::kBackup, kStart, {State::kRunning, 0}, Gone(), Gone());
  RunRecord newest = Record(RunKind::kBackup, kStart + 60, {State::kRunning, 0}, Gone(), Gone());
  // Its result written, its log not yet, when its watcher went.
  RunRecord ended = Record(RunKind::kBackup, kStart - 60, {State::kExited, 0}, Gone(), Gone());
  // Record() marks an ended run complete, and KeepUnseenRuns passes over complete records.
  ended.complete = false;
  RunRecord watched = Record(RunKind::kRestore, kStart, {State::kRunning, 0}, Gone(), Runs());
  for (RunRecord* run : {&older, &newest, &ended, &watched}) ASSERT_EQ(store_->Add(*run), "");

  EXPECT_EQ(KeepUnseenRuns(*store_, job), "");
  const std::optional<RunRecord> kept = store_->Read(newest.name);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->result.state, State::kUnknown);
  EXPECT_TRUE(kept->complete);
  EXPECT_EQ(kept->lines, 2u);
  EXPECT_EQ(kept->error_lines, 1u);
  EXPECT_FALSE(kept->log.empty());
  // The log that stands belongs to the newest run, so these two are completed without one. The
  // older becomes unknown, while the other keeps the exit status it already had.
  for (const RunRecord& run : {older, ended}) {
    const std::optional<RunRecord> read = store_->Read(run.name);
    ASSERT_TRUE(read) << run.name;
    EXPECT_TRUE(read->complete) << run.name;
    EXPECT_TRUE(read->log.empty()) << run.name;
    EXPECT_EQ(read->result.state,
              run.result.state == State::kExited ? State::kExited : State::kUnknown)
        << run.name;
  }
  // Another kind's run, still watched, is left alone.
  EXPECT_EQ(store_->Read(watched.name), watched);
}

}  // namespace
}  // namespace jobs
