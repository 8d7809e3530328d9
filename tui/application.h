#ifndef TUI_APPLICATION_H_
#define TUI_APPLICATION_H_

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tui/canvas.h"
#include "tui/terminal.h"
#include "tui/widget.h"

namespace tui {

// Takes each key before the focused widget; returns the key to pass on (the same or another)
// or nothing to drop it.
using KeyFilter = std::function<std::optional<Key>(const Key&)>;

// The one UI application of the process: root, focus, key filter and terminal, and the loop.
// Everything but Run may be called from any thread; Run belongs to the UI thread.
class Application {
 public:
  enum class RunEnd : uint8_t { kStopped, kFailed, kSignal };
  struct RunResult {
    RunEnd end = RunEnd::kStopped;
    std::string error;  // kFailed: why
    int signal = 0;     // kSignal: which
  };

  explicit Application(std::unique_ptr<Terminal> terminal);
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // Takes the terminal, draws, and handles keys and redraw requests until Stop, a failure of
  // the terminal or a terminating signal; gives the terminal back before it returns.
  RunResult Run();

  // Makes a widget the root and gives it the focus; with `fullscreen` it gets the whole
  // terminal at every draw. Clears the terminal when a run is active. Draws nothing itself.
  void SetRoot(std::shared_ptr<Widget> root, bool fullscreen);
  std::shared_ptr<Widget> Root() const;
  // Moves the focus; a container passes it on to its current child.
  void SetFocus(Widget* widget);
  Widget* Focused() const;
  void SetKeyFilter(KeyFilter filter);
  // Ends the active run; does nothing when no run is active. Returns at once.
  void Stop();
  // For worker threads only: asks for a draw and returns once a draw that began after the
  // request has finished. Requests made between runs are carried out by the next run.
  // Any number of requests waiting together are served by one draw, and a stream of them
  // is drawn at most kMaxFramesPerSecond times a second.
  void RequestRedrawAndWait();
  // Asks for a draw without waiting; safe from any thread, including the UI thread.
  void PostRedraw();

  static constexpr int kMaxFramesPerSecond = 60;

  // Whether the calling thread is the one that runs the loop.
  bool OnUiThread() const;

  // For tests: number of draws so far.
  uint64_t DrawCount() const;

 private:
  void Wake();
  void HandleKey(const Key& key);
  void Draw();
  void SetFocusLocked(Widget* widget);
  int PollTimeoutMs();
  // Handles the events that wait; false when the run must end (result says how).
  bool HandleEvents(RunResult& result);
  // Leaves the run: gives the terminal back.
  RunResult EndRun(const RunResult& result);

  std::unique_ptr<Terminal> terminal_;
  int wake_fd_ = -1;

  // Guards the root, focus, filter and terminal; the UI thread holds it while it draws and
  // while it hands a key to the widgets, whose callbacks may call back in.
  mutable std::recursive_mutex mutex_;
  std::shared_ptr<Widget> root_;
  std::vector<std::shared_ptr<Widget>> retired_;  // roots replaced during a key or a draw
  bool fullscreen_ = true;
  Widget* focus_ = nullptr;
  KeyFilter filter_;
  Canvas canvas_{0, 0};
  // Events read but not yet handled; a run that ends leaves the rest to the next one.
  std::deque<TerminalEvent> pending_;
  bool clear_pending_ = true;

  // Guards the run state and the redraw bookkeeping.
  mutable std::mutex state_mutex_;
  std::condition_variable drawn_cv_;
  bool running_ = false;
  std::thread::id ui_thread_;
  bool stop_requested_ = false;
  uint64_t requested_ = 0;  // redraw requests so far
  uint64_t drawn_ = 0;      // requests satisfied by a finished draw
  uint64_t draws_ = 0;
  int64_t last_draw_ns_ = 0;
};

}  // namespace tui

#endif  // TUI_APPLICATION_H_
