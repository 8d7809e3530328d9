#include "screens/wait_mark.h"

#include <gtest/gtest.h>
#include <stdlib.h>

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
  // Runs `task` on the UI thread and waits for it.
  void OnUi(const std::function<void()>& task) { app_->Deliver(token_, task); }
  std::vector<std::string> Events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // Waits up to ten seconds for `event` to be recorded; how long after the start it came.
  std::optional<milliseconds> WaitFor(const std::string& event) {
    const auto deadline = steady_clock::now() + std::chrono::seconds(10);
    while (steady_clock::now() < deadline) {
      {
        std::lock_guard lock(mutex_);
        for (const auto& [text, at] : timed_) {
          if (text == event) return at;
        }
      }
      std::this_thread::sleep_for(milliseconds(5));
    }
    return std::nullopt;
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
    timed_.emplace_back(event,
                        std::chrono::duration_cast<milliseconds>(steady_clock::now() - started_));
  }

  tui::FakeTerminal* terminal_;
  std::unique_ptr<tui::Application> app_;
  std::shared_ptr<tui::Box> screen_;
  tui::ScreenToken token_ = 0;
  std::thread loop_;
  std::mutex mutex_;
  std::vector<std::string> events_;
  std::vector<std::pair<std::string, milliseconds>> timed_;
  steady_clock::time_point started_;
};

TEST(WaitMarkTest, ShowsAfterHalfASecondTicksAndEndsAtOnce) {
  MarkFixture f;
  auto mark = f.Start(milliseconds(60'000));
  const std::optional<milliseconds> first = f.WaitFor("show Listing x… 1 s");
  ASSERT_TRUE(first);
  EXPECT_GE(*first, kWaitShownAfter);
  const std::optional<milliseconds> second = f.WaitFor("show Listing x… 2 s");
  ASSERT_TRUE(second);
  EXPECT_GE(*second - *first, milliseconds(900));
  f.OnUi([&] { mark->End(); });
  const std::vector<std::string> at_end = f.Events();
  EXPECT_EQ(at_end.back(), "show ");
  // Nothing ticks once the wait is over.
  std::this_thread::sleep_for(milliseconds(1500));
  EXPECT_EQ(f.Events(), at_end);
}

TEST(WaitMarkTest, AWaitShorterThanHalfASecondShowsNothing) {
  MarkFixture f;
  auto mark = f.Start(milliseconds(60'000));
  f.OnUi([&] { mark->End(); });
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
  for (const Case& c : cases) {
    MarkFixture f;
    auto mark = f.Start(milliseconds(1000));
    ASSERT_TRUE(f.WaitFor("show Listing x… 1 s")) << c.name;
    ASSERT_TRUE(f.WaitFor("show Listing x… 2 s")) << c.name;
    EXPECT_TRUE(f.QuestionShown()) << c.name;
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
    EXPECT_FALSE(f.QuestionShown()) << c.name;
    // The limit counts again from the answer: the question is back a second later.
    std::this_thread::sleep_for(milliseconds(2200));
    EXPECT_EQ(f.QuestionShown(), c.asked_again) << c.name;
  }
}

TEST(WaitMarkTest, WithoutHooksForTheLimitNoQuestion) {
  MarkFixture f;
  auto mark = f.Start(milliseconds(500), false);
  ASSERT_TRUE(f.WaitFor("show Listing x… 2 s")) << ::testing::PrintToString(f.Events());
  EXPECT_FALSE(f.QuestionShown());
  f.OnUi([&] { mark->End(); });
}

}  // namespace
}  // namespace screens
