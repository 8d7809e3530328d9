#include "jobs/launch_tracer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "jobs/job_state.h"
#include "process/proc_file.h"

namespace jobs {
namespace {

namespace fs = std::filesystem;

// A stand-in job script that does as its first argument says, and a launch that starts it as
// GNU screen -md does: in a grandchild that the launch does not wait for, which starts the script
// once the launch has ended.
class LaunchTracerTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/halvory-launch-tracer-test-XXXXXX";
    dir_ = mkdtemp(pattern);
    script_ = dir_ / "fake_job.sh";
    std::ofstream(script_) << R"(#!/bin/sh
case $1 in
  exit) exit "$2" ;;
  signal) kill -"$2" $$; sleep 5 ;;
  stop) kill -STOP $$; exit 5 ;;
  usr1) trap 'exit 7' USR1; echo ready > "$2"; while :; do sleep 0.01; done ;;
  child) sleep 5 & echo $! > "$2"; wait ;;
esac
)";
    fs::permissions(script_, fs::perms::owner_all);
  }
  void TearDown() override { fs::remove_all(dir_); }

  LaunchCommand Launch(const std::string& arguments) const {
    return {
        .program = "/bin/sh",
        .args = {"sh", "-c", "( sleep 0.2; exec " + script_.string() + " " + arguments + " ) &"},
        .environment = {"PATH=/usr/bin:/bin"}};
  }
  TraceHooks Hooks(const std::function<void(int)>& started = nullptr) {
    return {.is_job =
                [](int pid) {
                  return RunsScript(
                      process::ReadProcRecords("/proc/" + std::to_string(pid) + "/cmdline", '\0')
                          .value_or(""),
                      "fake_job.sh");
                },
            .launched =
                [this](int wait_status) {
                  ++launched_;
                  launch_status_ = wait_status;
                },
            .job_started =
                [this, started](int pid, int parent) {
                  job_ = pid;
                  parent_ = parent;
                  if (started) started(pid);
                },
            .job_ended = [this](int wait_status) { ended_ = wait_status; }};
  }
  // Runs `act` on a thread of its own once `ready` holds, while the tracer waits.
  static std::thread Meanwhile(const std::function<bool()>& ready,
                               const std::function<void()>& act) {
    return std::thread([ready, act] {
      for (int i = 0; i < 3000 && !ready(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      act();
    });
  }

  fs::path dir_;
  fs::path script_;
  int launched_ = 0;
  int launch_status_ = -1;
  // Read by the test's own threads while the tracer, on the test's thread, sets it.
  std::atomic<int> job_ = 0;
  int parent_ = 0;
  std::optional<int> ended_;
};

TEST_F(LaunchTracerTest, SeesHowAJobThatOutlivesItsLaunchEnded) {
  struct Case {
    std::string arguments;
    bool exited;
    int code;
  };
  const Case cases[] = {{"exit 0", true, 0},
                        {"exit 3", true, 3},
                        {"signal KILL", false, SIGKILL},
                        {"signal TERM", false, SIGTERM}};
  for (const Case& c : cases) {
    launched_ = job_ = 0;
    launch_status_ = -1;
    ended_.reset();
    const TraceResult result = TraceLaunch(Launch(c.arguments), Hooks());
    EXPECT_TRUE(result.traced) << c.arguments;
    EXPECT_EQ(launched_, 1) << c.arguments;
    EXPECT_TRUE(WIFEXITED(launch_status_) && WEXITSTATUS(launch_status_) == 0) << c.arguments;
    EXPECT_GT(result.job, 0) << c.arguments;
    EXPECT_EQ(result.job, job_.load()) << c.arguments;
    EXPECT_GT(parent_, 0) << c.arguments;
    ASSERT_TRUE(result.wait_status) << c.arguments;
    EXPECT_EQ(ended_, result.wait_status) << c.arguments;
    if (c.exited) {
      ASSERT_TRUE(WIFEXITED(*result.wait_status)) << c.arguments;
      EXPECT_EQ(WEXITSTATUS(*result.wait_status), c.code) << c.arguments;
    } else {
      ASSERT_TRUE(WIFSIGNALED(*result.wait_status)) << c.arguments;
      EXPECT_EQ(WTERMSIG(*result.wait_status), c.code) << c.arguments;
    }
  }
}

// The job is traced from its first instruction: even a job that ends at once, before anyone
// could look for it, is seen.
TEST_F(LaunchTracerTest, AJobThatEndsAtOnceIsSeen) {
  const LaunchCommand at_once{.program = "/bin/sh",
                              .args = {"sh", "-c", "exec " + script_.string() + " exit 9 & exit"},
                              .environment = {"PATH=/usr/bin:/bin"}};
  for (int round = 0; round < 20; ++round) {
    const TraceResult result = TraceLaunch(at_once, Hooks());
    ASSERT_TRUE(result.wait_status) << round;
    ASSERT_TRUE(WIFEXITED(*result.wait_status)) << round;
    EXPECT_EQ(WEXITSTATUS(*result.wait_status), 9) << round;
  }
}

// Signals reach the job as they would untraced: one it catches, a stop and a continue.
TEST_F(LaunchTracerTest, SignalsGoOnToTheJob) {
  const fs::path ready = dir_ / "ready";
  std::thread sender =
      Meanwhile([&] { return fs::exists(ready) && job_ > 0; }, [&] { kill(job_, SIGUSR1); });
  TraceResult result = TraceLaunch(Launch("usr1 " + ready.string()), Hooks());
  sender.join();
  ASSERT_TRUE(result.wait_status);
  ASSERT_TRUE(WIFEXITED(*result.wait_status));
  EXPECT_EQ(WEXITSTATUS(*result.wait_status), 7);

  // Stopped, it stays stopped, as an untraced process would, until it is continued.
  job_ = 0;
  bool was_stopped = false;
  std::thread continuer = Meanwhile(
      [&] {
        if (job_ <= 0) return false;
        const std::string stat =
            process::ReadProcFile("/proc/" + std::to_string(job_) + "/stat").value_or("");
        const size_t close = stat.rfind(')');
        return close != std::string::npos && close + 2 < stat.size() &&
               (stat[close + 2] == 'T' || stat[close + 2] == 't');
      },
      [&] {
        // Still stopped a moment later: nothing continued it behind the job's back.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const std::string stat =
            process::ReadProcFile("/proc/" + std::to_string(job_) + "/stat").value_or("");
        const size_t close = stat.rfind(')');
        was_stopped = close != std::string::npos && close + 2 < stat.size() &&
                      (stat[close + 2] == 'T' || stat[close + 2] == 't');
        kill(job_, SIGCONT);
      });
  result = TraceLaunch(Launch("stop"), Hooks());
  continuer.join();
  EXPECT_TRUE(was_stopped);
  ASSERT_TRUE(result.wait_status);
  ASSERT_TRUE(WIFEXITED(*result.wait_status));
  EXPECT_EQ(WEXITSTATUS(*result.wait_status), 5);
}

// Only the job is traced: its children, and the launch's other processes, run untraced.
TEST_F(LaunchTracerTest, OnlyTheJobIsTraced) {
  const fs::path child_file = dir_ / "child";
  const auto tracer_of = [](int pid) {
    const std::string status =
        process::ReadProcFile("/proc/" + std::to_string(pid) + "/status").value_or("");
    const size_t at = status.find("TracerPid:");
    return at == std::string::npos ? -1 : std::stoi(status.substr(at + 10));
  };
  int job_tracer = -1;
  int child_tracer = -1;
  std::thread looker =
      Meanwhile([&] { return job_ > 0 && fs::exists(child_file) && fs::file_size(child_file) > 0; },
                [&] {
                  int child = 0;
                  std::ifstream(child_file) >> child;
                  job_tracer = tracer_of(job_);
                  child_tracer = tracer_of(child);
                  kill(child, SIGKILL);
                });
  const TraceResult result = TraceLaunch(Launch("child " + child_file.string()), Hooks());
  looker.join();
  EXPECT_EQ(job_tracer, getpid());
  EXPECT_EQ(child_tracer, 0);
  ASSERT_TRUE(result.wait_status);
  EXPECT_TRUE(WIFEXITED(*result.wait_status));
}

// A launch that fails says so: how it ended, and what it wrote to either stream.
TEST_F(LaunchTracerTest, ALaunchThatStartsNoJobEndsAndItsWordsAreKept) {
  const int output = open(dir_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  const int error = open(dir_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  ASSERT_GE(output, 0);
  ASSERT_GE(error, 0);
  const LaunchCommand other{
      .program = "/bin/sh",
      .args = {"sh", "-c", "(sleep 0.1; exec true) & echo refused; echo why >&2; exit 4"},
      .environment = {"PATH=/usr/bin:/bin"},
      .output_fd = output,
      .error_fd = error};
  const TraceResult result = TraceLaunch(other, Hooks());
  EXPECT_TRUE(result.traced);
  EXPECT_EQ(launched_, 1);
  ASSERT_TRUE(WIFEXITED(launch_status_));
  EXPECT_EQ(WEXITSTATUS(launch_status_), 4);
  EXPECT_EQ(result.job, 0);
  EXPECT_FALSE(result.wait_status);
  EXPECT_FALSE(ended_);
  const auto written = [](int fd) {
    char text[64] = {};
    return std::string(text, std::max<ssize_t>(pread(fd, text, sizeof text, 0), 0));
  };
  EXPECT_EQ(written(output), "refused\n");
  EXPECT_EQ(written(error), "why\n");
  close(output);
  close(error);
}

}  // namespace
}  // namespace jobs
