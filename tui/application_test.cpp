#include "tui/application.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace tui {
namespace {

// A terminal in memory: tests push events into it and read what was presented.
class FakeTerminal : public Terminal {
 public:
  FakeTerminal() {
    int fds[2];
    EXPECT_EQ(pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
    read_fd_ = fds[0];
    write_fd_ = fds[1];
  }
  ~FakeTerminal() override {
    close(read_fd_);
    close(write_fd_);
  }

  void Push(const TerminalEvent& event) {
    {
      std::lock_guard lock(mutex_);
      events_.push_back(event);
    }
    [[maybe_unused]] const ssize_t n = write(write_fd_, "x", 1);
  }
  void PushKey(const Key& key) { Push({TerminalEvent::Kind::kKey, key, 0}); }

  bool Start(std::string* error) override {
    if (fail_start_) {
      *error = "no terminal";
      return false;
    }
    ++starts_;
    return true;
  }
  void Stop() override { ++stops_; }
  std::vector<int> PollFds() const override { return {read_fd_}; }
  bool ReadEvents(std::vector<TerminalEvent>& events, std::string*) override {
    char buffer[64];
    while (read(read_fd_, buffer, sizeof buffer) > 0) {
    }
    std::lock_guard lock(mutex_);
    events.insert(events.end(), events_.begin(), events_.end());
    events_.clear();
    return true;
  }
  int Width() const override { return 20; }
  int Height() const override { return 4; }
  void Clear() override {}
  void Present(const Canvas& canvas) override {
    std::lock_guard lock(mutex_);
    shown_ = canvas.Row(0);
  }
  std::string Shown() {
    std::lock_guard lock(mutex_);
    return shown_;
  }

  bool fail_start_ = false;
  std::atomic<int> starts_ = 0;
  std::atomic<int> stops_ = 0;

 private:
  int read_fd_;
  int write_fd_;
  std::mutex mutex_;
  std::vector<TerminalEvent> events_;
  std::string shown_;
};

// A leaf that shows its label and records the keys it receives.
class Recorder : public Widget {
 public:
  explicit Recorder(std::string label) : label_(std::move(label)) {}
  void Draw(Canvas& canvas) override { canvas.Put(rect_.x, rect_.y, label_, Style{}); }
  bool HandleKey(const Key& key, const FocusFn&) override {
    keys.push_back(key);
    if (on_key) on_key(key);
    return true;
  }
  std::vector<Key> keys;
  std::function<void(const Key&)> on_key;

 private:
  std::string label_;
};

struct AppFixture {
  AppFixture() {
    auto owned = std::make_unique<FakeTerminal>();
    terminal = owned.get();
    app = std::make_unique<Application>(std::move(owned));
    root = std::make_shared<Recorder>("root");
    app->SetRoot(root, true);
  }
  FakeTerminal* terminal;
  std::unique_ptr<Application> app;
  std::shared_ptr<Recorder> root;
};

TEST(ApplicationTest, KeyFilterAndCtrlC) {
  struct Case {
    std::string name;
    KeyFilter filter;
    std::vector<Key> typed;
    std::vector<Key> received;
  };
  const Key ctrl_c = Key::Ctrl('c');
  const auto drop_x = [](const Key& k) -> std::optional<Key> {
    if (k.IsRune(U'x')) return std::nullopt;
    return k;
  };
  const auto c_to_y = [](const Key& k) -> std::optional<Key> {
    if (k.IsCtrl('c')) return Key::Rune(U'y');
    return k;
  };
  const Case cases[] = {
      {"no filter: keys reach the root, ctrl-c stops",
       nullptr,
       {Key::Rune(U'a'), ctrl_c},
       {Key::Rune(U'a')}},
      {"a dropped key never arrives",
       drop_x,
       {Key::Rune(U'x'), Key::Rune(U'a'), ctrl_c},
       {Key::Rune(U'a')}},
      {"a changed ctrl-c is an ordinary key",
       c_to_y,
       {ctrl_c, Key::Rune(U'a'), Key::Rune(U'q')},
       {Key::Rune(U'y'), Key::Rune(U'a')}},
  };
  for (const Case& c : cases) {
    AppFixture f;
    f.app->SetKeyFilter(c.filter);
    // 'q' stops the run from inside the handler, as a screen's button does.
    f.root->on_key = [&](const Key& k) {
      if (k.IsRune(U'q')) f.app->Stop();
    };
    for (const Key& key : c.typed) f.terminal->PushKey(key);
    const auto result = f.app->Run();
    EXPECT_EQ(result.end, Application::RunEnd::kStopped) << c.name;
    std::vector<Key> received = f.root->keys;
    if (!received.empty() && received.back().IsRune(U'q')) received.pop_back();
    EXPECT_EQ(received, c.received) << c.name;
    EXPECT_EQ(f.terminal->starts_, 1) << c.name;
    EXPECT_EQ(f.terminal->stops_, 1) << c.name;
  }
}

TEST(ApplicationTest, KeysAfterAStopWaitForTheNextRun) {
  AppFixture f;
  f.terminal->PushKey(Key::Ctrl('c'));
  f.terminal->PushKey(Key::Rune(U'a'));
  f.app->Run();
  EXPECT_TRUE(f.root->keys.empty());
  f.terminal->PushKey(Key::Ctrl('c'));
  f.app->Run();
  ASSERT_EQ(f.root->keys.size(), 1u);
  EXPECT_EQ(f.root->keys[0], Key::Rune(U'a'));
}

TEST(ApplicationTest, FailingTerminalEndsTheRunWithItsError) {
  AppFixture f;
  f.terminal->fail_start_ = true;
  const auto result = f.app->Run();
  EXPECT_EQ(result.end, Application::RunEnd::kFailed);
  EXPECT_EQ(result.error, "no terminal");
}

TEST(ApplicationTest, SignalEndsTheRun) {
  AppFixture f;
  f.terminal->Push({TerminalEvent::Kind::kSignal, {}, 15});
  const auto result = f.app->Run();
  EXPECT_EQ(result.end, Application::RunEnd::kSignal);
  EXPECT_EQ(result.signal, 15);
  EXPECT_EQ(f.terminal->stops_, 1);
}

TEST(ApplicationTest, StopWithoutARunDoesNothing) {
  AppFixture f;
  f.app->Stop();
  std::thread stopper([&] {
    f.app->RequestRedrawAndWait();
    f.app->Stop();
  });
  // The run must not end from the early Stop: only the worker's stop after its draw ends it.
  const auto result = f.app->Run();
  stopper.join();
  EXPECT_EQ(result.end, Application::RunEnd::kStopped);
  EXPECT_GE(f.app->DrawCount(), 1u);
}

TEST(ApplicationTest, EachRedrawRequestReturnsAfterADrawThatFollowedIt) {
  AppFixture f;
  std::atomic<bool> done = false;
  std::vector<std::thread> workers;
  std::atomic<int> violations = 0;
  constexpr int kWorkers = 6;
  constexpr int kRequests = 50;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&] {
      for (int i = 0; i < kRequests; ++i) {
        const uint64_t before = f.app->DrawCount();
        f.app->RequestRedrawAndWait();
        if (f.app->DrawCount() <= before) ++violations;
      }
    });
  }
  std::thread stopper([&] {
    for (auto& w : workers) w.join();
    done = true;
    f.app->Stop();
  });
  f.app->Run();
  stopper.join();
  EXPECT_TRUE(done);
  EXPECT_EQ(violations, 0);
  // Requests that wait together share a draw.
  EXPECT_LT(f.app->DrawCount(), static_cast<uint64_t>(kWorkers * kRequests));
}

TEST(ApplicationTest, RequestsBetweenRunsAreServedByALaterRun) {
  AppFixture f;
  constexpr int kRounds = 20;
  std::atomic<int> served = 0;
  std::vector<std::thread> workers;
  for (int round = 0; round < kRounds; ++round) {
    workers.emplace_back([&] {
      f.app->RequestRedrawAndWait();
      ++served;
    });
    // Some requests come while no run is active, some during the short run below.
    if (round % 2 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    f.terminal->PushKey(Key::Ctrl('c'));
    f.app->Run();
  }
  std::thread stopper([&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (served < kRounds && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A stop before the run has begun would be ignored: a served request shows it has.
    f.app->RequestRedrawAndWait();
    f.app->Stop();
  });
  f.app->Run();
  stopper.join();
  EXPECT_EQ(served, kRounds);
  for (auto& w : workers) w.join();
}

TEST(ApplicationTest, WorkerReplacesTheRootAndItIsDrawn) {
  AppFixture f;
  auto second = std::make_shared<Recorder>("second");
  std::thread worker([&] {
    f.app->SetRoot(second, true);
    f.app->RequestRedrawAndWait();
    EXPECT_EQ(f.terminal->Shown().substr(0, 6), "second");
    f.app->Stop();
  });
  f.app->Run();
  worker.join();
  EXPECT_EQ(f.app->Focused(), second.get());
}

TEST(ApplicationTest, HandlerMayReplaceTheRootThatIsRunningIt) {
  AppFixture f;
  std::weak_ptr<Recorder> first = f.root;
  auto second = std::make_shared<Recorder>("second");
  f.root->on_key = [&](const Key&) {
    f.app->SetRoot(second, true);
    f.root.reset();
    // The replaced root is still alive while its handler runs.
    EXPECT_FALSE(first.expired());
  };
  f.terminal->PushKey(Key::Rune(U'a'));
  f.terminal->PushKey(Key::Rune(U'b'));
  f.terminal->PushKey(Key::Ctrl('c'));
  f.app->Run();
  EXPECT_TRUE(first.expired());
  ASSERT_EQ(second->keys.size(), 1u);
  EXPECT_EQ(second->keys[0], Key::Rune(U'b'));
}

TEST(ApplicationTest, IdleLoopSleeps) {
  AppFixture f;
  std::thread stopper([&] {
    // The first draw shows that the run has begun; then nothing happens for a while.
    while (f.app->DrawCount() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    f.app->Stop();
  });
  f.app->Run();
  stopper.join();
  // One draw at the start; nothing changed afterwards, so nothing more was drawn.
  EXPECT_EQ(f.app->DrawCount(), 1u);
}

}  // namespace
}  // namespace tui
