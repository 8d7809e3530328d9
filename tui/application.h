#ifndef TUI_APPLICATION_H_
#define TUI_APPLICATION_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "tui/canvas.h"
#include "tui/frame_pacer.h"
#include "tui/terminal.h"
#include "tui/widget.h"

namespace tui {

// Takes each key before the focused widget; returns the key to pass on (the same or another)
// or nothing to drop it.
using KeyFilter = std::function<std::optional<Key>(const Key&)>;
// Whether a key is one of a kind.
using KeyTest = std::function<bool(const Key&)>;

// One opening of a screen. Work that the screen starts carries it; the work's results come
// back through Application::Deliver, which drops them once the screen is gone.
using ScreenToken = uint64_t;

class Application;

// Why a screen closes.
enum class CloseReason : uint8_t {
  kReplaced,  // another screen was opened in its place
  kRunEnded,  // the loop's run ended on it (Ctrl-C, its own Stop, a terminating signal)
};

// What a screen is made of when it opens.
struct Screen {
  std::shared_ptr<Widget> root;
  bool fullscreen = true;
  // Keys pass through it before the widgets; none: they reach the widgets unchanged.
  KeyFilter filter = nullptr;
  // Runs once when the screen closes, whatever closes it, after its workers have been asked to
  // stop. What the screen holds and has not handed on to the next screen is released here.
  std::function<void(CloseReason)> on_close = nullptr;
  // Runs when the screen opens and after every change of the terminal's size, with the size:
  // what a screen computes from the size is computed there.
  std::function<void(TerminalSize)> on_resize = nullptr;
};

// One screen's side of the application, for the callbacks that the screen builds: its token,
// known before the screen opens, and the work it starts. A scope is a small value: copy it
// into the callbacks that need it.
class ScreenScope {
 public:
  ScreenScope(Application& app, ScreenToken token) : app_(&app), token_(token) {}

  Application& App() const { return *app_; }
  ScreenToken Token() const { return token_; }
  bool IsOpen() const;

  // Starts a worker of the screen: its stop token is set when the screen closes.
  void Spawn(std::function<void(std::stop_token)> work) const;
  // Any thread but the UI thread: runs `task` on the UI thread if the screen is still open then
  // (Application::Deliver).
  bool Deliver(std::function<void()> task) const;

  // The UI thread's side: runs `work` on a worker of the screen, then `then` on the UI thread
  // with the work's result, if the screen is still open, and draws what it shows at once. Keys
  // typed meanwhile are held until `then` has run, and then reach what it shows, in order; when
  // the screen closes first, `then` is dropped and the keys reach the screen opened in its place.
  // Keys that `passes` lets through are not held (they may stop the work).
  template <typename Work, typename Then>
  void Run(Work work, Then then, KeyTest passes = nullptr) const;

 private:
  Application* app_;
  ScreenToken token_;
};

// The one UI application of the process: the open screen, the focus and the terminal, the
// loop, and the worker threads. The screen, the focus and the loop's end change only on the
// UI thread; other threads reach it through Post, Deliver, PostRedraw and Spawn.
class Application {
 public:
  enum class RunEnd : uint8_t { kStopped, kFailed, kSignal };
  struct RunResult {
    RunEnd end = RunEnd::kStopped;
    std::string error;  // kFailed: why
    int signal = 0;     // kSignal: which
  };

  // The steady clock in nanoseconds, by which the loop paces its draws.
  using Clock = std::function<int64_t()>;
  static int64_t SteadyNowNs();

  // `clock`: the pacing's clock; tests stop it to see which requests wait for the frame.
  explicit Application(std::unique_ptr<Terminal> terminal, Clock clock = SteadyNowNs);
  // Shuts down first when that has not been done.
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // The UI thread's side.

  // Takes the terminal, draws, and handles keys, posted tasks and redraw requests until Stop,
  // a failure of the terminal or a terminating signal. At its end the open screen closes
  // (CloseReason::kRunEnded) and the terminal is given back.
  RunResult Run();

  // Opens a screen in place of the one that is open, which closes first
  // (CloseReason::kReplaced); returns its token. The root gets the focus; the screen's filter
  // replaces the last one.
  ScreenToken Open(Screen screen);
  // The same for a screen whose callbacks need its scope: `build` gets it before the screen
  // opens and returns what the screen is made of.
  ScreenToken Open(const std::function<Screen(ScreenScope&)>& build);
  // Shows another root within the open screen (a message over it, then the screen again):
  // its token, filter and clean-up stay.
  void SetRoot(std::shared_ptr<Widget> root, bool fullscreen);
  std::shared_ptr<Widget> Root() const;
  // The token of the open screen; 0 between runs.
  ScreenToken Current() const { return open_token_; }
  // Moves the focus; a container passes it on to its current child.
  void SetFocus(Widget* widget);
  Widget* Focused() const;
  // The key filter of the open screen, for tests that hand keys to a screen themselves.
  const KeyFilter& Filter() const { return filter_; }
  // Ends the active run once the task or key being handled is done; the next run is not
  // affected.
  void Stop();
  // Holds the keys typed while the open screen waits for its work (ScreenScope::Run holds and
  // releases; a question over the waiting screen lets them through while it stands): they
  // reach it in order once it is released, or reach the screen opened in its place (Open
  // releases). Ctrl-C, and the keys that `passes` lets through, are answered at once; the keys
  // held before them are dropped (with the screen they were typed for, or with the work that
  // such a key stops). Resizes and signals are never held.
  void HoldKeys(bool hold, KeyTest passes = nullptr);
  bool HoldsKeys() const { return hold_keys_; }
  // Drops the keys held so far: they were typed for what the screen showed before (a question
  // over it must not take them as its answer).
  void DropHeldKeys();
  // The terminal's size as the loop last saw it.
  TerminalSize Size() const;

  // Any thread's side.

  // Runs `task` on the UI thread, after the tasks posted before it. Tasks posted between runs
  // wait for the next run; after Shutdown they are dropped.
  void Post(std::function<void()> task);
  // Runs `task` on the UI thread if the screen of `token` is still open then, and returns once
  // it has run (true) or been dropped (false). A dropped result's clean-up is the caller's, on
  // its own thread. Never call it on the UI thread.
  bool Deliver(ScreenToken token, std::function<void()> task);
  // Whether the screen of `token` is still open.
  bool IsOpen(ScreenToken token) const;
  // Asks for a draw. Any number of requests made before a draw are served by it, and a
  // stream of them is drawn at most kMaxFramesPerSecond times a second (FramePacer).
  void PostRedraw();
  // Asks for a draw that does not wait for the frame: for a change the user waits for, which
  // comes once in a while (a replayed log that has all come), never for a stream.
  void PostRedrawNow();
  // Starts a worker thread that the application owns. Its stop token is set when the screen
  // of `token` is left or replaced, and at Shutdown; without a token, only at Shutdown.
  void Spawn(std::function<void(std::stop_token)> work);
  void Spawn(ScreenToken token, std::function<void(std::stop_token)> work);

  // After the last run: asks every worker to stop, drops what they deliver from then on and
  // joins them. False when a worker did not end within `patience` (it is blocked where no
  // stop reaches it, as in a call on a hung network mount); it is then left running.
  bool Shutdown(std::chrono::milliseconds patience = std::chrono::seconds(10));

  static constexpr int kMaxFramesPerSecond = FramePacer::kFramesPerSecond;

  // For tests: number of draws so far.
  uint64_t DrawCount() const;

 private:
  struct Task {
    std::function<void()> run;
    std::optional<ScreenToken> token;          // set: dropped unless that screen is open
    std::shared_ptr<std::promise<bool>> done;  // set: told whether it ran
  };
  struct Worker {
    std::thread thread;
    bool finished = false;
  };

  void Wake();
  void Enqueue(Task task);
  void HandleKey(const Key& key);
  void Draw();
  void SetFocusRecursive(Widget* widget);
  int PollTimeoutMs();
  // Runs the tasks that wait; a task for a screen that is gone is dropped.
  void RunTasks();
  // Handles the terminal's events that wait; false when the run must end (result says how).
  bool HandleEvents(RunResult& result);
  // Closes the open screen: its workers are asked to stop, then its on_close runs.
  void CloseScreen(CloseReason reason);
  // Leaves the run: leaves the screen and gives the terminal back.
  RunResult EndRun(const RunResult& result);
  // Joins the workers that have finished.
  void ReapWorkers();
  void StartWorker(std::stop_token screen_stop, std::function<void(std::stop_token)> work);

  std::unique_ptr<Terminal> terminal_;
  int wake_fd_ = -1;

  // The UI thread's own.
  Screen screen_;
  std::shared_ptr<Widget> root_;
  std::vector<std::shared_ptr<Widget>> retired_;  // roots replaced during a key or a task
  bool fullscreen_ = true;
  Widget* focus_ = nullptr;
  KeyFilter filter_;
  Canvas canvas_{0, 0};
  TerminalSize size_;
  // Events read but not yet handled; a run that ends leaves the rest to the next one.
  std::deque<TerminalEvent> pending_;
  bool clear_pending_ = true;
  bool stop_requested_ = false;
  bool running_ = false;
  bool hold_keys_ = false;
  KeyTest hold_passes_;  // while keys are held, those answered at once besides Ctrl-C

  // Guards everything below: shared with other threads.
  mutable std::mutex mutex_;
  ScreenToken open_token_ = 0;  // 0: no screen is open
  ScreenToken last_token_ = 0;
  std::stop_source screen_stop_;  // set when the open screen is left
  std::deque<Task> tasks_;
  bool shut_down_ = false;
  std::stop_source shutdown_stop_;
  std::list<Worker> workers_;
  std::condition_variable worker_finished_;
  FramePacer pacer_;
  Clock clock_;
  uint64_t draws_ = 0;
};

template <typename Work, typename Then>
void ScreenScope::Run(Work work, Then then, KeyTest passes) const {
  app_->HoldKeys(true, std::move(passes));
  Spawn([scope = *this, work = std::move(work),
         then = std::move(then)](const std::stop_token& stop) mutable {
    auto result = work(stop);
    scope.Deliver([&] {
      scope.app_->HoldKeys(false);
      then(std::move(result));
      // What came back is what the keys waited for: drawn at once, not with the next frame.
      scope.app_->PostRedrawNow();
    });
  });
}

}  // namespace tui

#endif  // TUI_APPLICATION_H_
