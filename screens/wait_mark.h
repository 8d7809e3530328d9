#ifndef SCREENS_WAIT_MARK_H_
#define SCREENS_WAIT_MARK_H_

#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

#include "tui/application.h"
#include "tui/modal.h"

namespace screens {

// A wait on the outside shows itself once it has lasted this long, and its count moves once a
// second from then on.
inline constexpr std::chrono::milliseconds kWaitShownAfter{500};
inline constexpr std::chrono::milliseconds kWaitTick{1000};
// After this long without an answer, the screen asks whether to wait on.
inline constexpr std::chrono::seconds kWaitLimit{20};
// Sets another limit, in whole seconds from 1 to 600, for the program's run (tests that must
// reach the question without waiting 20 s).
inline constexpr char kWaitLimitVariable[] = "HALVORY_BACKUP_WAIT_LIMIT";

// The limit in force: kWaitLimit, or what kWaitLimitVariable gives when it is a whole number of
// seconds within its bounds.
std::chrono::milliseconds WaitLimit();

// What a wait for `what` shows after `waited`: "<what>… N s", N rounded to whole seconds.
std::string WaitText(const std::string& what, std::chrono::milliseconds waited);

// What a connection test shows while it lasts.
inline constexpr char kTestingWait[] = "Testing";

// The question at the limit, and its buttons.
inline constexpr char kWaitButton[] = "Wait";
inline constexpr char kLeaveButton[] = "Leave";
std::string NoAnswerText(std::chrono::seconds waited);
// "The backup server has not answered for N s." with "Wait" (focused; Esc answers the same) and
// "Leave".
std::shared_ptr<tui::Modal> BuildNoAnswerQuestion(std::chrono::seconds waited,
                                                  std::function<void()> wait,
                                                  std::function<void()> leave);

// How a screen shows a wait of its own; every hook runs on the UI thread.
struct WaitHooks {
  // Shows the mark's text; "" takes it away.
  std::function<void(const std::string&)> show;
  // Given: the wait has a limit. At the limit the question stands over the screen, its keys
  // reach the question (keys held for the screen are dropped), and the count goes on beneath.
  // `back` puts the screen where it was, on "Wait" or when the answer comes first; "Wait" then
  // holds the keys again if they were held, and counts the limit again from there. `leave` is
  // the answer "Leave".
  std::function<void()> back;
  std::function<void()> leave;
};

// The mark of one wait of a screen. It ticks on a worker of that screen from
// kWaitShownAfter on, and stops ticking when the wait ends or the screen is left: nothing
// ticks while nothing waits.
class WaitMark : public std::enable_shared_from_this<WaitMark> {
 public:
  // Starts the count; any thread.
  static std::shared_ptr<WaitMark> Start(const tui::ScreenScope& scope, std::string what,
                                         WaitHooks hooks,
                                         std::chrono::milliseconds limit = WaitLimit());
  WaitMark(const tui::ScreenScope& scope, std::string what, WaitHooks hooks,
           std::chrono::milliseconds limit);

  // On the UI thread: the wait is over. The mark goes at once, a question that stands gives
  // way to the screen, and nothing of the wait shows again.
  void End();
  // On the UI thread: whether End has run.
  bool Ended() const { return ended_; }
  // On the UI thread: whether the question stands.
  bool Asking() const { return asking_; }

 private:
  void Tick(const std::stop_token& left);
  // On the UI thread.
  void Ask(std::chrono::milliseconds waited);

  const tui::ScreenScope scope_;
  const std::string what_;
  const WaitHooks hooks_;
  const std::chrono::milliseconds limit_;
  const std::chrono::steady_clock::time_point start_;
  std::stop_source over_;
  // The UI thread's own. When the limit is next reached, counted from the start; "Wait" moves it.
  std::chrono::milliseconds limit_at_;
  bool ended_ = false;
  bool asking_ = false;
  bool held_ = false;  // the keys were held when the question came
};

}  // namespace screens

#endif  // SCREENS_WAIT_MARK_H_
