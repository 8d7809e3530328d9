#include "screens/search_prompt.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tui/canvas.h"
#include "tui/fake_terminal.h"

namespace screens {
namespace {

using tui::Key;
using tui::KeyCode;

std::vector<Key> Typed(const std::string& text) {
  std::vector<Key> keys;
  for (const char c : text) keys.push_back(Key::Rune(static_cast<char32_t>(c)));
  return keys;
}

// The prompt edits as an input field does, shows itself in the box's bottom border in place of
// the hints, and closes on Enter (submitted) or Esc, Ctrl-G and Backspace on nothing (closed).
TEST(SearchPromptTest, EditsShowsAndCloses) {
  const Key left = Key::Named(KeyCode::kLeft);
  const Key backspace = Key::Named(KeyCode::kBackspace);
  struct Case {
    std::string name;
    std::vector<Key> keys;  // after the prompt opens
    SearchPrompt::Outcome outcome;
    std::string text;
  };
  auto with = [](std::vector<Key> keys, const std::vector<Key>& more) {
    keys.insert(keys.end(), more.begin(), more.end());
    return keys;
  };
  const Case cases[] = {
      {"typed", with(Typed("disk"), {Key::Named(KeyCode::kEnter)}),
       SearchPrompt::Outcome::kSubmitted, "disk"},
      {"edited in the middle",
       with(Typed("dsk"), {left, left, Key::Rune('i'), Key::Named(KeyCode::kEnter)}),
       SearchPrompt::Outcome::kSubmitted, "disk"},
      {"Ctrl-W", with(Typed("disk full"), {Key::Ctrl('w'), Key::Named(KeyCode::kEnter)}),
       SearchPrompt::Outcome::kSubmitted, "disk "},
      {"Ctrl-U", with(Typed("disk"), {Key::Ctrl('u'), Key::Rune('x'), Key::Named(KeyCode::kEnter)}),
       SearchPrompt::Outcome::kSubmitted, "x"},
      {"Esc", with(Typed("disk"), {Key::Named(KeyCode::kEsc)}), SearchPrompt::Outcome::kClosed,
       "disk"},
      {"Ctrl-G", with(Typed("disk"), {Key::Ctrl('g')}), SearchPrompt::Outcome::kClosed, "disk"},
      {"Backspace on nothing", with(Typed("d"), {backspace, backspace}),
       SearchPrompt::Outcome::kClosed, ""},
  };
  for (const Case& c : cases) {
    tui::Box box;
    box.SetBorder(true);
    box.SetHints("Tab next");
    box.SetRect({0, 0, 30, 4});
    SearchPrompt prompt(box);
    prompt.Open('?');
    EXPECT_TRUE(prompt.Backward()) << c.name;
    SearchPrompt::Outcome outcome = SearchPrompt::Outcome::kEditing;
    for (const Key& key : c.keys) {
      ASSERT_TRUE(prompt.IsOpen()) << c.name;
      outcome = prompt.HandleKey(key);
    }
    EXPECT_EQ(outcome, c.outcome) << c.name;
    EXPECT_FALSE(prompt.IsOpen()) << c.name;
    EXPECT_FALSE(box.HasPrompt()) << c.name;
    EXPECT_EQ(prompt.Text(), c.text) << c.name;
  }
}

TEST(SearchPromptTest, StandsInTheBorderWithTheCursor) {
  tui::Box box;
  box.SetBorder(true);
  box.SetHints("Tab next");
  box.SetRect({0, 0, 30, 4});
  SearchPrompt prompt(box);
  prompt.Open('/');
  for (const Key& key : Typed("disk")) prompt.HandleKey(key);
  prompt.HandleKey(Key::Named(KeyCode::kLeft));
  tui::Canvas canvas(30, 4);
  box.Draw(canvas);
  EXPECT_EQ(canvas.Row(3).substr(0, canvas.Row(3).find("disk") + 4), "└─ /disk");
  EXPECT_EQ(canvas.Row(3).find("Tab next"), std::string::npos);
  EXPECT_TRUE(canvas.CursorVisible());
  EXPECT_EQ(canvas.CursorX(), 3 + 4);  // on the "k"
  EXPECT_EQ(canvas.CursorY(), 3);
  prompt.HandleKey(Key::Named(KeyCode::kEsc));
  box.Draw(canvas);
  EXPECT_NE(canvas.Row(3).find("Tab next"), std::string::npos);
}

}  // namespace
}  // namespace screens

namespace screens {
namespace {

// The screen's search takes "/", "?", "n" and "N" and every key while its prompt is open, but
// never Ctrl-C, which closes the prompt and goes on to the screen.
TEST(ScreenSearchTest, TakesItsKeysButNeverCtrlC) {
  tui::Box box;
  std::vector<std::pair<std::string, bool>> searched;
  ScreenSearch search(box, [&](const tui::TextPattern& pattern, bool forward) -> tui::Look {
    searched.emplace_back(pattern.Text(), forward);
    return [](const tui::LookProgress&) { return tui::SearchResult::kNotFound; };
  });
  EXPECT_FALSE(search.HandleKey(Key::Rune('n')));  // nothing searched yet
  EXPECT_TRUE(search.HandleKey(Key::Rune('?')));
  EXPECT_TRUE(search.HandleKey(Key::Rune('x')));
  EXPECT_TRUE(search.HandleKey(Key::Named(KeyCode::kEnter)));
  EXPECT_EQ(box.Note(), "Pattern not found: x");
  EXPECT_TRUE(search.HandleKey(Key::Rune('n')));
  EXPECT_TRUE(search.HandleKey(Key::Rune('N')));
  EXPECT_EQ(searched,
            (std::vector<std::pair<std::string, bool>>{{"x", false}, {"x", false}, {"x", true}}));
  EXPECT_FALSE(search.HandleKey(Key::Rune('j')));
  EXPECT_EQ(box.Note(), "");
  EXPECT_TRUE(search.HandleKey(Key::Rune('/')));
  EXPECT_FALSE(search.HandleKey(Key::Ctrl('c')));
  EXPECT_FALSE(search.PromptOpen());
  EXPECT_FALSE(box.HasPrompt());
}

// A loop on a thread of its own, with a screen whose filter hands keys to a look runner first
// and records the others.
class RunnerFixture {
 public:
  RunnerFixture() {
    auto owned = std::make_unique<tui::FakeTerminal>();
    terminal_ = owned.get();
    app_ = std::make_unique<tui::Application>(std::move(owned));
    box_ = std::make_shared<tui::Box>();
    app_->Open([this](tui::ScreenScope& scope) {
      token_ = scope.Token();
      runner_ = std::make_shared<LookRunner>(scope, *box_);
      return tui::Screen{.root = box_,
                         .filter = [this](const tui::Key& key) -> std::optional<tui::Key> {
                           if (!runner_->HandleKey(key)) Record("key " + tui::KeyName(key));
                           return std::nullopt;
                         }};
    });
    loop_ = std::thread([this] { app_->Run(); });
  }
  ~RunnerFixture() {
    app_->Post([this] { app_->Stop(); });
    loop_.join();
    app_->Shutdown();
  }

  // A note that the box showed during a look, read right after the look said how far it had
  // come, and how long the look had run at most by then.
  struct Noted {
    std::string note;
    std::chrono::milliseconds within;
  };

  // Runs `look` through the runner; its result is recorded.
  void Run(tui::Look look) {
    started_ = std::chrono::steady_clock::now();
    app_->Deliver(token_, [&] {
      runner_->Run(std::move(look), [this](tui::SearchResult result) {
        Record("result " + std::to_string(static_cast<int>(result)));
      });
    });
  }
  void Press(const tui::Key& key) { terminal_->PushKey(key); }
  // The box's note, read on the UI thread.
  std::string Note() {
    std::string note;
    app_->Deliver(token_, [&] { note = box_->Note(); });
    return note;
  }
  // From the look, right after it said how far it has come: records the note shown.
  void RecordNote() {
    const std::string note = Note();
    const auto within = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started_);
    std::lock_guard lock(mutex_);
    notes_.push_back({note, within});
  }
  std::vector<Noted> Notes() {
    std::lock_guard lock(mutex_);
    return notes_;
  }
  std::vector<std::string> Events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // Waits up to two minutes for `count` events.
  std::vector<std::string> WaitForEvents(size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (Events().size() < count && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return Events();
  }

 private:
  void Record(const std::string& event) {
    std::lock_guard lock(mutex_);
    events_.push_back(event);
  }

  tui::FakeTerminal* terminal_;
  std::unique_ptr<tui::Application> app_;
  std::shared_ptr<tui::Box> box_;
  std::shared_ptr<LookRunner> runner_;
  tui::ScreenToken token_ = 0;
  std::thread loop_;
  std::mutex mutex_;
  std::vector<std::string> events_;
  std::vector<Noted> notes_;
  std::chrono::steady_clock::time_point started_;
};

const std::string kFoundEvent =
    "result " + std::to_string(static_cast<int>(tui::SearchResult::kFound));
const std::string kStoppedEvent =
    "result " + std::to_string(static_cast<int>(tui::SearchResult::kStopped));

// A look that goes on, a step at a time, until it is stopped or `steps` steps are done.
tui::Look Steps(int steps, std::chrono::milliseconds step) {
  return [steps, step](const tui::LookProgress& go_on) {
    for (int done = 0; done < steps; ++done) {
      std::this_thread::sleep_for(step);
      if (!go_on(static_cast<size_t>(done + 1), static_cast<size_t>(steps))) {
        return tui::SearchResult::kStopped;
      }
    }
    return tui::SearchResult::kFound;
  };
}

// Whether each note shown during a look is one that it may show: "Searching… N%", no sooner
// than half a second into the look. Nothing else ever shows while a look runs.
void ExpectNotesInTime(const std::vector<RunnerFixture::Noted>& notes) {
  for (const RunnerFixture::Noted& noted : notes) {
    if (noted.note.empty()) continue;
    EXPECT_TRUE(noted.note.starts_with("Searching… ") && noted.note.ends_with("%")) << noted.note;
    EXPECT_GE(noted.within, kLookShownAfter) << noted.note;
  }
}

// Keys typed while a look runs reach the screen after its result, in order; a quick look says
// nothing in the border.
TEST(LookRunnerTest, KeysWaitForTheLookAndAQuickOneSaysNothing) {
  RunnerFixture f;
  std::atomic<bool> pressed = false;
  f.Run([&](const tui::LookProgress& go_on) {
    go_on(0, 1);
    f.RecordNote();
    while (!pressed) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    go_on(1, 1);
    f.RecordNote();
    return tui::SearchResult::kFound;
  });
  f.Press(tui::Key::Rune('n'));
  f.Press(tui::Key::Rune('j'));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(f.Events().empty());
  pressed = true;
  EXPECT_EQ(f.WaitForEvents(3), (std::vector<std::string>{kFoundEvent, "key 'n'", "key 'j'"}));
  EXPECT_EQ(f.Notes().size(), 2u);
  ExpectNotesInTime(f.Notes());
  EXPECT_EQ(f.Note(), "");
}

// A look that goes on for more than half a second says how far it has come, until it ends.
TEST(LookRunnerTest, ALongLookSaysHowFarItHasCome) {
  RunnerFixture f;
  constexpr int kSteps = 100;
  f.Run([&](const tui::LookProgress& go_on) {
    for (int done = 1; done <= kSteps; ++done) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (!go_on(static_cast<size_t>(done), kSteps)) return tui::SearchResult::kStopped;
      f.RecordNote();
    }
    return tui::SearchResult::kFound;
  });
  EXPECT_EQ(f.WaitForEvents(1), std::vector<std::string>{kFoundEvent});
  const std::vector<RunnerFixture::Noted> notes = f.Notes();
  ASSERT_EQ(notes.size(), static_cast<size_t>(kSteps));
  ExpectNotesInTime(notes);
  // The last step comes a second into the look at least.
  EXPECT_EQ(notes.back().note, "Searching… 100%");
  EXPECT_EQ(f.Note(), "");
}

// Esc and Ctrl-C stop a look that runs; the keys typed before them go with it, and the keys
// after reach the screen.
TEST(LookRunnerTest, EscAndCtrlCStopTheLook) {
  for (const tui::Key stop : {tui::Key::Named(tui::KeyCode::kEsc), tui::Key::Ctrl('c')}) {
    RunnerFixture f;
    f.Run(Steps(60'000, std::chrono::milliseconds(1)));
    f.Press(tui::Key::Rune('n'));
    f.Press(stop);
    EXPECT_EQ(f.WaitForEvents(1), std::vector<std::string>{kStoppedEvent}) << tui::KeyName(stop);
    f.Press(tui::Key::Rune('j'));
    EXPECT_EQ(f.WaitForEvents(2), (std::vector<std::string>{kStoppedEvent, "key 'j'"}))
        << tui::KeyName(stop);
  }
}

}  // namespace
}  // namespace screens
