/*
 * Counts a wait on a screen's worker and, once a limit is reached, puts a question over the
 * screen. The worker only sleeps and keeps the schedule; showing text, asking and ending run on
 * the UI thread, so the flags and the moving limit need no lock. Leaving the screen, ending the
 * wait and answering "Leave" all request the same stop, which ends the worker's sleep.
 */
#include "screens/wait_mark.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "process/shell.h"

namespace screens {

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr int kMostLimitSeconds = 600;

// Whole seconds, rounded to the nearest.
int64_t RoundedSeconds(milliseconds duration) { return (duration.count() + 500) / 1000; }

}  // namespace

milliseconds WaitLimit() {
  const char* value = std::getenv(kWaitLimitVariable);
  if (value == nullptr) return kWaitLimit;
  const std::string_view text(value);
  // At most three digits get through, so the conversion below can neither throw nor overflow; a
  // sign, a space or a unit gives the default limit.
  if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != text.npos) {
    return kWaitLimit;
  }
  const int seconds = std::stoi(std::string(text));
  if (seconds < 1 || seconds > kMostLimitSeconds) return kWaitLimit;
  return std::chrono::seconds(seconds);
}

std::string WaitText(const std::string& what, milliseconds waited) {
  return what + "… " + std::to_string(RoundedSeconds(waited)) + " s";
}

std::string NoAnswerText(std::chrono::seconds waited) {
  return "The backup server has not answered for " + std::to_string(waited.count()) + " s.";
}

std::shared_ptr<tui::Modal> BuildNoAnswerQuestion(std::chrono::seconds waited,
                                                  std::function<void()> wait,
                                                  std::function<void()> leave) {
  auto question = std::make_shared<tui::Modal>();
  question->SetText(NoAnswerText(waited));
  question->AddButtons({kWaitButton, kLeaveButton});
  question->SetDoneFunc(
      [wait = std::move(wait), leave = std::move(leave)](int index, const std::string&) {
        // Only index 1, "Leave", leaves; every other index, whatever Esc reports included, waits
        // on.
        if (index == 1) {
          leave();
        } else {
          wait();
        }
      });
  return question;
}

WaitMark::WaitMark(const tui::ScreenScope& scope, std::string what, WaitHooks hooks,
                   milliseconds limit)
    : scope_(scope),
      what_(std::move(what)),
      hooks_(std::move(hooks)),
      limit_(limit),
      start_(steady_clock::now()),
      limit_at_(limit) {}

std::shared_ptr<WaitMark> WaitMark::Start(const tui::ScreenScope& scope, std::string what,
                                          WaitHooks hooks, milliseconds limit) {
  auto mark = std::make_shared<WaitMark>(scope, std::move(what), std::move(hooks), limit);
  // The worker's copy of the pointer keeps the mark alive until Tick returns, even if the caller
  // drops its own.
  scope.Spawn([mark](const std::stop_token& left) { mark->Tick(left); });
  return mark;
}

void WaitMark::Tick(const std::stop_token& left) {
  const std::stop_callback on_leave(left, [this] { over_.request_stop(); });
  const std::stop_token over = over_.get_token();
  // The ticks keep to their times, half a second off the whole seconds, so the count they show
  // is the time waited, rounded; a tick that came late skips those that it missed.
  steady_clock::time_point tick = start_ + kWaitShownAfter;
  // Rounding up keeps the pause from ending a fraction of a millisecond before the tick is due.
  while (process::Pause(std::chrono::ceil<milliseconds>(tick - steady_clock::now()), over)) {
    const auto waited = std::chrono::duration_cast<milliseconds>(tick - start_);
    const bool delivered = scope_.Deliver([&] {
      // The wait may end after this task was handed over but before it runs; without this check
      // the old count would show again.
      if (ended_) return;
      hooks_.show(WaitText(what_, waited));
      if (hooks_.back && !asking_ && waited >= limit_at_) Ask(waited);
    });
    if (!delivered) return;
    const steady_clock::time_point now = steady_clock::now();
    // A tick due at 0.5 s that finishes at 3.2 s moves on to 3.5 s, passing over 1.5 and 2.5.
    do {
      tick += kWaitTick;
    } while (tick <= now);
  }
}

void WaitMark::Ask(milliseconds waited) {
  asking_ = true;
  tui::Application& app = scope_.App();
  // Read before holding is switched off below, so that "Wait" can restore it.
  held_ = app.HoldsKeys();
  app.DropHeldKeys();
  app.HoldKeys(false);
  auto self = shared_from_this();
  // The limit that was reached, not the tick that found it: true, and as it was set.
  app.SetRoot(BuildNoAnswerQuestion(
                  std::chrono::seconds(RoundedSeconds(std::min(waited, limit_at_))),
                  [self] {
                    self->asking_ = false;
                    // Counted from the start, like the ticks: "Wait" at 26 s with a 20 s limit
                    // moves the next question to the first tick from 46 s on.
                    self->limit_at_ = std::chrono::duration_cast<milliseconds>(steady_clock::now() -
                                                                               self->start_) +
                                      self->limit_;
                    self->hooks_.back();
                    self->scope_.App().HoldKeys(self->held_);
                  },
                  [self] {
                    self->ended_ = true;
                    self->asking_ = false;
                    self->over_.request_stop();
                    self->hooks_.leave();
                  }),
              false);
}

// Does nothing the second time or after "Leave", as both set the ended flag.
void WaitMark::End() {
  if (ended_) return;
  ended_ = true;
  over_.request_stop();
  hooks_.show("");
  if (asking_) {
    asking_ = false;
    hooks_.back();
  }
}

}  // namespace screens
