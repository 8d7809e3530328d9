#include "screens/wait_mark.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tui/fake_terminal.h"

namespace screens {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

TEST(WaitMarkTest, LimitFromTheEnvironment) {
  struct Case {
    const char* value;  // nullptr: not set
    milliseconds limit;
  };
  const Case cases[] = {
      {nullptr, kWaitLimit},
      {"3", std::chrono::seconds(3)},
      {"600", std::chrono::seconds(600)},
      {"0", kWaitLimit},
      {"601", kWaitLimit},
      {"-1", kWaitLimit},
      {" 3", kWaitLimit},
      {"3s", kWaitLimit},
      {"", kWaitLimit},
      {"0003", kWaitLimit},
  };
  for (const Case& c : cases) {
    if (c.value == nullptr) {
      unsetenv(kWaitLimitVariable);
    } else {
      setenv(kWaitLimitVariable, c.value, 1);
    }
    EXPECT_EQ(WaitLimit(), c.limit) << (c.value ? c.value : "unset");
  }
  unsetenv(kWaitLimitVariable);
}

TEST(WaitMarkTest, TextsRoundToWholeSeconds) {
  EXPECT_EQ(WaitText("Listing 2026-12-01_0300", milliseconds(500)), "Listing 2026-12-01_0300… 1 s");
  EXPECT_EQ(WaitText("Unmounting", milliseconds(1499)), "Unmounting… 1 s");
  EXPECT_EQ(WaitText("Unmounting", milliseconds(20'000)), "Unmounting… 20 s");
  EXPECT_EQ(NoAnswerText(std::chrono::seconds(20)), "The backup server has not answered for 20 s.");
}

// A loop that runs on a thread of its own, with a screen whose waits are marked.
class MarkFixture {
 public:
  // A count that the mark showed, and how long after Start it was seen: at least as long as the
  // mark had waited by then.
  struct Tick {
    int seconds;
    milliseconds at;
  };

  MarkFixture() {
    auto owned = std::make_unique<tui::FakeTerminal>();
    terminal_ = owned.get();
    app_ = std::make_unique<tui::Application>(std::move(owned));
    screen_ = std::make_shared<tui::Box>();
    token_ = app_->Open({.root = screen_});
    loop_ = std::thread([this] { app_->Run(); });
  }
  ~MarkFixture() {
    app_->Post([this] { app_->Stop(); });
    loop_.join();
    app_->Shutdown();
  }

  // A mark with hooks that record what they are asked to do.
  std::shared_ptr<WaitMark> Start(milliseconds limit, bool with_limit = true) {
    WaitHooks hooks;
    hooks.show = [this](const std::string& text) { Record("show " + text); };
    if (with_limit) {
      hooks.back = [this] {
        Record("back");
        app_->SetRoot(screen_, true);
      };
      hooks.leave = [this] {
        Record("leave");
        app_->SetRoot(screen_, true);
      };
    }
    started_ = steady_clock::now();
    return WaitMark::Start(tui::ScreenScope(*app_, token_), "Listing x", std::move(hooks), limit);
  }
  // How long ago Start was called.
  milliseconds SinceStart() const {
    return std::chrono::duration_cast<milliseconds>(steady_clock::now() - started_);
  }
  // Runs `task` on the UI thread and waits for it.
  void OnUi(const std::function<void()>& task) { app_->Deliver(token_, task); }
  std::vector<std::string> Events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // Waits, up to 30 seconds, until `done`.
  static bool WaitUntil(const std::function<bool()>& done) {
    const auto deadline = steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
      if (steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(milliseconds(5));
    }
    return true;
  }
  // Waits for `event` to be recorded.
  bool WaitFor(const std::string& event) {
    return WaitUntil([&] {
      const std::vector<std::string> events = Events();
      return std::find(events.begin(), events.end(), event) != events.end();
    });
  }
  // Waits for `count` counts to be shown; the counts shown so far.
  std::vector<Tick> WaitForTicks(size_t count) {
    WaitUntil([&] { return Ticks().size() >= count; });
    return Ticks();
  }
  bool QuestionShown() {
    bool shown = false;
    OnUi([&] { shown = dynamic_cast<tui::Modal*>(app_->Root().get()) != nullptr; });
    return shown;
  }
  void Press(const tui::Key& key) { terminal_->PushKey(key); }

 private:
  void Record(const std::string& event) {
    std::lock_guard lock(mutex_);
    events_.push_back(event);
    const std::string count_shown = "show Listing x… ";
    if (event.starts_with(count_shown)) {
      ticks_.push_back({std::stoi(event.substr(count_shown.size())), SinceStart()});
    }
  }
  std::vector<Tick> Ticks() {
    std::lock_guard lock(mutex_);
    return ticks_;
  }

  tui::FakeTerminal* terminal_;
  std::unique_ptr<tui::Application> app_;
  std::shared_ptr<tui::Box> screen_;
  tui::ScreenToken token_ = 0;
  std::thread loop_;
  std::mutex mutex_;
  std::vector<std::string> events_;
  std::vector<Tick> ticks_;
  steady_clock::time_point started_;
};

// The ticks keep to a schedule from the start, half a second off the whole seconds, so a tick
// that comes late may skip a count but none comes early: the count N shows no sooner than
// N - 0.5 s into the wait, and the counts only grow.
TEST(WaitMarkTest, ShowsAfterHalfASecondTicksAndEndsAtOnce) {
  MarkFixture f;
  auto mark = f.Start(milliseconds(60'000));
  const std::vector<MarkFixture::Tick> ticks = f.WaitForTicks(2);
  ASSERT_GE(ticks.size(), 2u);
  EXPECT_EQ(ticks[0].seconds, 1);
  EXPECT_GE(ticks[0].at, kWaitShownAfter);
  EXPECT_GT(ticks[1].seconds, ticks[0].seconds);
  EXPECT_GE(ticks[1].at, ticks[1].seconds * kWaitTick - kWaitShownAfter);
  f.OnUi([&] { mark->End(); });
  const std::vector<std::string> at_end = f.Events();
  EXPECT_EQ(at_end.back(), "show ");
  // Nothing ticks once the wait is over.
  std::this_thread::sleep_for(milliseconds(1500));
  EXPECT_EQ(f.Events(), at_end);
}

// A wait that ends before its mark is due shows nothing, then or later. It starts and ends in
// one task of the UI thread, so the end comes before the first tick however late that task runs.
TEST(WaitMarkTest, AWaitShorterThanHalfASecondShowsNothing) {
  MarkFixture f;
  f.OnUi([&] { f.Start(milliseconds(60'000))->End(); });
  std::this_thread::sleep_for(milliseconds(1000));
  EXPECT_EQ(f.Events(), std::vector<std::string>{"show "});
}

TEST(WaitMarkTest, TheQuestionAtTheLimit) {
  enum class Answer { kWait, kEsc, kLeave, kResultComes };
  struct Case {
    std::string name;
    Answer answer;
    std::string recorded;  // the hook that the answer runs
    bool asked_again;      // the limit counts again
  };
  const Case cases[] = {
      {"Wait, focused: the screen again, asked again a limit later", Answer::kWait, "back", true},
      {"Esc answers as Wait", Answer::kEsc, "back", true},
      {"Leave", Answer::kLeave, "leave", false},
      {"an answer that comes first: the screen again, never asked again", Answer::kResultComes,
       "back", false},
  };
  constexpr milliseconds kLimit(1000);
  for (const Case& c : cases) {
    MarkFixture f;
    auto mark = f.Start(kLimit);
    ASSERT_TRUE(MarkFixture::WaitUntil([&] { return f.QuestionShown(); })) << c.name;
    EXPECT_GE(f.SinceStart(), kLimit) << c.name;
    const milliseconds answered = f.SinceStart();
    switch (c.answer) {
      case Answer::kWait:
        f.Press(tui::Key::Named(tui::KeyCode::kEnter));
        break;
      case Answer::kEsc:
        f.Press(tui::Key::Named(tui::KeyCode::kEsc));
        break;
      case Answer::kLeave:
        f.Press(tui::Key::Named(tui::KeyCode::kRight));
        f.Press(tui::Key::Named(tui::KeyCode::kEnter));
        break;
      case Answer::kResultComes:
        f.OnUi([&] { mark->End(); });
        break;
    }
    ASSERT_TRUE(f.WaitFor(c.recorded)) << c.name;
    if (c.asked_again) {
      // The limit counts again from the answer: the question goes, and is back no sooner than
      // a limit after the key that answered it.
      ASSERT_TRUE(MarkFixture::WaitUntil([&] { return f.QuestionShown(); })) << c.name;
      EXPECT_GE(f.SinceStart() - answered, kLimit) << c.name;
    } else {
      // The question goes, and over twice the limit nothing asks again.
      EXPECT_FALSE(f.QuestionShown()) << c.name;
      std::this_thread::sleep_for(2 * kLimit + milliseconds(200));
      EXPECT_FALSE(f.QuestionShown()) << c.name;
    }
  }
}

TEST(WaitMarkTest, WithoutHooksForTheLimitNoQuestion) {
  MarkFixture f;
  auto mark = f.Start(milliseconds(500), false);
  // Two ticks: the second surely past the limit.
  ASSERT_GE(f.WaitForTicks(2).size(), 2u) << ::testing::PrintToString(f.Events());
  EXPECT_FALSE(f.QuestionShown());
  f.OnUi([&] { mark->End(); });
}

}  // namespace
}  // namespace screens
