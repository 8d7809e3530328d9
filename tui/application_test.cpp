#include "tui/application.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "tui/fake_terminal.h"

namespace tui {
namespace {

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

// A leaf that shows a number, which another thread may change at any time.
class Number : public Widget {
 public:
  void Draw(Canvas& canvas) override {
    canvas.Put(rect_.x, rect_.y, std::to_string(value.load()), Style{});
  }
  std::atomic<int> value = 0;
};

// Whether the terminal's top row shows `value`, and nothing else.
bool Shows(FakeTerminal& terminal, int value) {
  const std::string row = terminal.Shown();
  return row.substr(0, row.find_last_not_of(' ') + 1) == std::to_string(value);
}

struct AppFixture {
  explicit AppFixture(Application::Clock clock = Application::SteadyNowNs) {
    auto owned = std::make_unique<FakeTerminal>();
    terminal = owned.get();
    app = std::make_unique<Application>(std::move(owned), std::move(clock));
    root = std::make_shared<Recorder>("root");
    token = app->Open({root});
  }
  // Waits, up to ten seconds, for `done` while another thread runs the loop.
  static bool WaitFor(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  FakeTerminal* terminal;
  std::unique_ptr<Application> app;
  std::shared_ptr<Recorder> root;
  ScreenToken token;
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
    f.app->Open({.root = f.root, .filter = c.filter});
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

TEST(ApplicationTest, AScreensFilterGoesWithIt) {
  AppFixture f;
  const auto drop_all = [](const Key&) -> std::optional<Key> { return std::nullopt; };
  f.app->Open({.root = f.root, .filter = drop_all});
  auto next = std::make_shared<Recorder>("next");
  f.app->Open({next});
  f.terminal->PushKey(Key::Rune(U'a'));
  f.terminal->PushKey(Key::Ctrl('c'));
  f.app->Run();
  ASSERT_EQ(next->keys.size(), 1u);
  EXPECT_EQ(next->keys[0], Key::Rune(U'a'));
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
  // The run must not end from the early Stop: only the posted one ends it.
  f.app->Post([&] { f.app->Stop(); });
  const auto result = f.app->Run();
  EXPECT_EQ(result.end, Application::RunEnd::kStopped);
  EXPECT_GE(f.app->DrawCount(), 1u);
}

TEST(ApplicationTest, PostedTasksRunOnTheUiThreadInOrder) {
  AppFixture f;
  constexpr int kWorkers = 4;
  constexpr int kTasks = 200;
  std::vector<std::vector<int>> ran(kWorkers);
  std::atomic<int> off_thread = 0;
  const std::thread::id ui = std::this_thread::get_id();
  // Tasks posted before the run wait for it.
  std::vector<int> early;
  f.app->Post([&] { early.push_back(1); });
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&, w] {
      for (int i = 0; i < kTasks; ++i) {
        f.app->Post([&, w, i] {
          if (std::this_thread::get_id() != ui) ++off_thread;
          ran[w].push_back(i);
        });
      }
    });
  }
  std::thread stopper([&] {
    for (auto& w : workers) w.join();
    f.app->Post([&] { f.app->Stop(); });
  });
  f.app->Run();
  stopper.join();
  EXPECT_EQ(early, std::vector<int>{1});
  EXPECT_EQ(off_thread, 0);
  std::vector<int> in_order(kTasks);
  for (int i = 0; i < kTasks; ++i) in_order[i] = i;
  for (int w = 0; w < kWorkers; ++w) EXPECT_EQ(ran[w], in_order) << w;
}

TEST(ApplicationTest, AResultReachesOnlyTheScreenThatIsStillOpen) {
  enum class Then { kNothing, kAnotherScreenOpens, kTheRunEnds };
  struct Case {
    std::string name;
    Then then;
    bool delivered;
  };
  const Case cases[] = {
      {"the screen is still open", Then::kNothing, true},
      {"another screen opened meanwhile", Then::kAnotherScreenOpens, false},
      {"the run ended meanwhile (Ctrl-C)", Then::kTheRunEnds, false},
  };
  for (const Case& c : cases) {
    AppFixture f;
    auto other = std::make_shared<Recorder>("other");
    if (c.then == Then::kAnotherScreenOpens) f.app->Open({other});
    if (c.then == Then::kTheRunEnds) {
      f.terminal->PushKey(Key::Ctrl('c'));
      f.app->Run();
    }
    EXPECT_EQ(f.app->IsOpen(f.token), c.delivered) << c.name;
    bool ran = false;
    bool delivered = !c.delivered;
    std::thread worker([&] {
      delivered = f.app->Deliver(f.token, [&] { ran = true; });
      // The worker's next result, whatever became of the first, ends the run.
      f.app->Post([&] { f.app->Stop(); });
    });
    f.app->Run();
    worker.join();
    EXPECT_EQ(delivered, c.delivered) << c.name;
    EXPECT_EQ(ran, c.delivered) << c.name;
  }
}

TEST(ApplicationTest, AClosedScreenStopsItsWorkersAndCleansUpWhateverClosesIt) {
  struct Case {
    std::string name;
    CloseReason reason;
  };
  for (const Case& c : {Case{"replaced by the next screen", CloseReason::kReplaced},
                        Case{"Ctrl-C", CloseReason::kRunEnded}}) {
    AppFixture f;
    std::vector<CloseReason> closes;
    f.token = f.app->Open(
        {.root = f.root, .on_close = [&](CloseReason reason) { closes.push_back(reason); }});
    std::atomic<bool> stopped = false;
    f.app->Spawn(f.token, [&](std::stop_token stop) {
      while (!stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      stopped = true;
    });
    if (c.reason == CloseReason::kReplaced) {
      f.app->Open({.root = std::make_shared<Recorder>("next")});
    } else {
      f.terminal->PushKey(Key::Ctrl('c'));
      f.app->Run();
    }
    EXPECT_TRUE(AppFixture::WaitFor([&] { return stopped.load(); })) << c.name;
    EXPECT_EQ(closes, std::vector<CloseReason>{c.reason}) << c.name;
    // Work started for a screen that is gone starts stopped.
    std::atomic<bool> started_stopped = false;
    f.app->Spawn(f.token, [&](std::stop_token stop) { started_stopped = stop.stop_requested(); });
    EXPECT_TRUE(f.app->Shutdown()) << c.name;
    EXPECT_TRUE(started_stopped) << c.name;
  }
}

TEST(ApplicationTest, AScopesWorkHoldsKeysUntilItsResultIsUsed) {
  struct Case {
    std::string name;
    bool replaced;  // another screen opens before the work is done
  };
  const Key a = Key::Rune(U'a');
  for (const Case& c : {Case{"the result is used, then the keys come", false},
                        Case{"replaced first: the result is dropped", true}}) {
    AppFixture f;
    auto next = std::make_shared<Recorder>("next");
    auto held = std::make_shared<Recorder>("held");
    std::promise<void> go;
    std::shared_future<void> gone = go.get_future().share();
    ScreenToken seen = 0;
    std::vector<std::string> order;
    const ScreenToken token = f.app->Open([&](ScreenScope& scope) {
      seen = scope.Token();
      scope.Run(
          [gone](const std::stop_token&) {
            gone.wait();
            return std::string("listed");
          },
          [&order, held](std::string result) {
            order.push_back(result + " with " + std::to_string(held->keys.size()) + " keys");
          });
      return Screen{.root = held};
    });
    EXPECT_EQ(seen, token) << c.name;
    f.terminal->PushKey(a);
    std::thread worker([&] {
      EXPECT_TRUE(AppFixture::WaitFor([&] { return f.terminal->Unread() == 0; })) << c.name;
      f.app->Post([&] {
        if (c.replaced) f.app->Open({.root = next});
        go.set_value();
      });
      // The recorders are the UI thread's: they are read there.
      EXPECT_TRUE(AppFixture::WaitFor([&] {
        std::promise<bool> keyed;
        std::future<bool> answer = keyed.get_future();
        f.app->Post([&] { keyed.set_value(!held->keys.empty() || !next->keys.empty()); });
        return answer.get();
      })) << c.name;
      f.app->Post([&] { f.app->Stop(); });
    });
    f.app->Run();
    worker.join();
    EXPECT_TRUE(f.app->Shutdown()) << c.name;
    if (c.replaced) {
      EXPECT_TRUE(order.empty()) << c.name;
      EXPECT_EQ(next->keys, std::vector<Key>{a}) << c.name;
    } else {
      EXPECT_EQ(order, std::vector<std::string>{"listed with 0 keys"}) << c.name;
      EXPECT_EQ(held->keys, std::vector<Key>{a}) << c.name;
    }
  }
}

TEST(ApplicationTest, ShutdownStopsAndJoinsWorkersAndDropsTheirResults) {
  AppFixture f;
  std::atomic<int> dropped = 0;
  bool ran = false;
  constexpr int kWorkers = 3;
  for (int w = 0; w < kWorkers; ++w) {
    f.app->Spawn([&](std::stop_token stop) {
      while (!stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (!f.app->Deliver(f.token, [&] { ran = true; })) ++dropped;
    });
  }
  EXPECT_TRUE(f.app->Shutdown());
  EXPECT_EQ(dropped, kWorkers);
  EXPECT_FALSE(ran);
}

TEST(ApplicationTest, HeldKeysWaitForTheScreensWork) {
  enum class Then { kReleased, kDroppedThenReleased, kAnotherScreenOpens, kCtrlC };
  struct Case {
    std::string name;
    Then then;
    std::vector<Key> first;   // the held screen's keys
    std::vector<Key> second;  // the keys of the screen opened in its place
  };
  const Key a = Key::Rune(U'a');
  const Key b = Key::Rune(U'b');
  const Case cases[] = {
      {"released: in order, to the same screen", Then::kReleased, {a, b}, {}},
      {"dropped (a question takes their place), then released: none arrives",
       Then::kDroppedThenReleased,
       {},
       {}},
      {"another screen opens: they go to it", Then::kAnotherScreenOpens, {}, {a, b}},
      {"Ctrl-C goes ahead and drops them", Then::kCtrlC, {}, {}},
  };
  for (const Case& c : cases) {
    AppFixture f;
    auto second = std::make_shared<Recorder>("second");
    f.app->HoldKeys(true);
    f.terminal->PushKey(a);
    f.terminal->PushKey(b);
    if (c.then == Then::kCtrlC) f.terminal->PushKey(Key::Ctrl('c'));
    std::thread worker([&] {
      if (c.then == Then::kCtrlC) return;
      // Once read, the keys are held: a task posted afterwards runs before them.
      EXPECT_TRUE(AppFixture::WaitFor([&] { return f.terminal->Unread() == 0; })) << c.name;
      f.app->Post([&] {
        EXPECT_TRUE(f.root->keys.empty()) << c.name;
        if (c.then == Then::kDroppedThenReleased) f.app->DropHeldKeys();
        if (c.then == Then::kReleased || c.then == Then::kDroppedThenReleased) {
          f.app->HoldKeys(false);
        }
        if (c.then == Then::kAnotherScreenOpens) f.app->Open({.root = second});
        // Posted from here, the stop comes after the keys that this task lets through.
        f.app->Post([&] { f.app->Stop(); });
      });
    });
    f.app->Run();
    worker.join();
    EXPECT_EQ(f.root->keys, c.first) << c.name;
    EXPECT_EQ(second->keys, c.second) << c.name;
    // Nothing is left over for the next run.
    f.terminal->PushKey(Key::Ctrl('c'));
    f.app->Open({.root = second});
    f.app->Run();
    EXPECT_EQ(second->keys, c.second) << c.name;
  }
}

TEST(ApplicationTest, ResizedRunsAtTheOpeningAndAfterEachResize) {
  AppFixture f;
  std::vector<int> widths;
  f.app->Open(
      {f.root, true, nullptr, nullptr, [&](TerminalSize size) { widths.push_back(size.columns); }});
  f.terminal->Push({TerminalEvent::Kind::kResize, {}, 0});
  f.terminal->PushKey(Key::Ctrl('c'));
  f.app->Run();
  // At the opening, at the start of the run, and after the resize.
  EXPECT_EQ(widths, (std::vector<int>{20, 20, 20}));
}

TEST(ApplicationTest, RedrawRequestsAreCoalescedAndTheLastIsDrawn) {
  AppFixture f;
  auto number = std::make_shared<Number>();
  f.app->Open({number});
  constexpr int kRequests = 2000;
  std::atomic<bool> last_drawn = false;
  std::thread worker([&] {
    for (int i = 1; i <= kRequests; ++i) {
      number->value = i;
      f.app->PostRedraw();
    }
    // The value set before the last request reaches the screen.
    last_drawn = AppFixture::WaitFor([&] { return Shows(*f.terminal, kRequests); });
    f.app->Post([&] { f.app->Stop(); });
  });
  f.app->Run();
  worker.join();
  EXPECT_TRUE(last_drawn);
  EXPECT_LT(f.app->DrawCount(), static_cast<uint64_t>(kRequests));
}

// Each request, of either kind, is drawn: the frame that follows it shows the value set just
// before it. How soon is the pacer's choice (FramePacerTest), and the milliseconds are figures
// of bench/redraw_bench.
TEST(ApplicationTest, ARedrawOfEitherKindIsDrawn) {
  AppFixture f;
  auto number = std::make_shared<Number>();
  f.app->Open({number});
  constexpr int kRounds = 20;
  bool all_drawn = true;
  std::thread worker([&] {
    for (int round = 0; round < kRounds; ++round) {
      for (const bool now : {false, true}) {
        const int value = 2 * round + (now ? 1 : 0) + 1;
        number->value = value;
        if (now) {
          f.app->PostRedrawNow();
        } else {
          f.app->PostRedraw();
        }
        all_drawn &= AppFixture::WaitFor([&] { return Shows(*f.terminal, value); });
      }
    }
    f.app->Post([&] { f.app->Stop(); });
  });
  f.app->Run();
  worker.join();
  EXPECT_TRUE(all_drawn);
}

// A screen's work comes back with what its keys wait for (a search's match, a list read from
// disk): drawn at once, as a PostRedrawNow is, not held for the frame. The loop's clock stands
// still, so a request that waits for the frame is never drawn: only one that does not is.
TEST(ApplicationTest, AScreensWorkIsDrawnOnceItComesBack) {
  constexpr int64_t kStoppedAt = int64_t{5} * 1'000'000'000;
  AppFixture f([] { return kStoppedAt; });
  constexpr int kRounds = 3;
  bool all_drawn = true;
  std::thread worker([&] {
    // The first request ever is drawn at once: the run's first draw.
    all_drawn &= AppFixture::WaitFor([&] { return f.app->DrawCount() > 0; });
    for (int round = 0; round < kRounds; ++round) {
      std::atomic<uint64_t> drawn_at_then = 0;
      std::atomic<bool> came_back = false;
      f.app->Deliver(f.token, [&] {
        ScreenScope(*f.app, f.token)
            .Run([](const std::stop_token&) { return 1; },
                 [&](int) {
                   drawn_at_then = f.app->DrawCount();
                   came_back = true;
                 });
      });
      all_drawn &=
          AppFixture::WaitFor([&] { return came_back && f.app->DrawCount() > drawn_at_then; });
    }
    f.app->Post([&] { f.app->Stop(); });
  });
  f.app->Run();
  worker.join();
  EXPECT_TRUE(all_drawn);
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
    f.app->Post([&] { f.app->Stop(); });
  });
  f.app->Run();
  stopper.join();
  // One draw at the start; nothing changed afterwards, so nothing more was drawn. The loop woke
  // for the start, the first draw and the stop, not to look around: a loop that polls with a
  // timeout would wake many times in those 300 ms.
  EXPECT_EQ(f.app->DrawCount(), 1u);
  EXPECT_LE(f.terminal->Polls(), 5);
}

}  // namespace
}  // namespace tui
