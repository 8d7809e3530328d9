/*
 * Runs a terminal UI on one thread and lets worker threads feed it. Workers queue tasks or redraw
 * requests under the mutex and write to an eventfd, which wakes the poll in Run; each round then
 * runs the queued tasks, handles terminal events and draws if a draw is due. A screen is known by
 * its token: closing it zeroes the open token and sets its stop source, so its late results are
 * dropped and its workers are asked to end. Tasks, key handlers and screen callbacks run without
 * the mutex held, so they may call back in.
 */
#include "tui/application.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>

namespace tui {

namespace {

// A task from Post has no promise, so null is normal. A promise can be set only once: each task is
// told at one place, when refused, run or dropped.
void Tell(const std::shared_ptr<std::promise<bool>>& done, bool ran) {
  if (done) done->set_value(ran);
}

}  // namespace

int64_t Application::SteadyNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

Application::Application(std::unique_ptr<Terminal> terminal, Clock clock)
    : terminal_(std::move(terminal)),
      wake_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      clock_(std::move(clock)) {}

Application::~Application() {
  Shutdown();
  // Closed after Shutdown, because workers write to it through Wake.
  if (wake_fd_ >= 0) close(wake_fd_);
}

void Application::Wake() {
  const uint64_t one = 1;
  // A full counter still wakes the loop, so a failed write needs no retry.
  [[maybe_unused]] const ssize_t n = write(wake_fd_, &one, sizeof one);
}

ScreenToken Application::Open(Screen screen) {
  // The lambda may refer to the parameter because the other overload calls it before returning.
  return Open([&screen](ScreenScope&) { return std::move(screen); });
}

ScreenToken Application::Open(const std::function<Screen(ScreenScope&)>& build) {
  CloseScreen(CloseReason::kReplaced);
  ScreenToken token;
  {
    // The token is open before build runs, so a worker that build spawns gets this screen's stop
    // token instead of starting stopped.
    std::lock_guard lock(mutex_);
    token = open_token_ = ++last_token_;
  }
  ScreenScope scope(*this, token);
  Screen screen = build(scope);
  filter_ = std::move(screen.filter);
  SetRoot(screen.root, screen.fullscreen);
  screen_ = std::move(screen);
  if (screen_.on_resize) screen_.on_resize(Size());
  return token;
}

void Application::CloseScreen(CloseReason reason) {
  // Moved out before the screen is reset, so the callback runs once even if it leads back here.
  const std::function<void(CloseReason)> on_close = std::move(screen_.on_close);
  screen_ = Screen{};
  filter_ = nullptr;
  hold_keys_ = false;
  hold_passes_ = nullptr;
  {
    std::lock_guard lock(mutex_);
    open_token_ = 0;
    screen_stop_.request_stop();
    // A stop source cannot be reset, so the next screen needs a new one.
    screen_stop_ = std::stop_source();
  }
  // Called without the lock: the mutex is not recursive, and the callback may post or spawn.
  if (on_close) on_close(reason);
}

void Application::SetRoot(std::shared_ptr<Widget> root, bool fullscreen) {
  // The old root may be running the key handler or task that replaces it: keep it alive until
  // the loop is back at its top.
  if (root_) retired_.push_back(std::move(root_));
  root_ = std::move(root);
  fullscreen_ = fullscreen;
  clear_pending_ = true;
  SetFocus(root_.get());
}

std::shared_ptr<Widget> Application::Root() const { return root_; }

void Application::SetFocus(Widget* widget) {
  if (focus_) focus_->Blur();
  focus_ = nullptr;
  if (widget) SetFocusRecursive(widget);
}

// A container hands focus to a child through the callback, which re-enters SetFocus. Only the
// innermost widget, which delegates to nobody, is stored in focus_; the containers around it leave
// that alone.
void Application::SetFocusRecursive(Widget* widget) {
  bool delegated = false;
  widget->Focus([&](Widget* child) {
    delegated = true;
    SetFocus(child);
  });
  if (!delegated) focus_ = widget;
}

Widget* Application::Focused() const { return focus_; }

void Application::Stop() {
  // Ignored between runs, so it cannot end a run that has not begun.
  if (running_) stop_requested_ = true;
}

void Application::HoldKeys(bool hold, KeyTest passes) {
  hold_keys_ = hold;
  hold_passes_ = hold ? std::move(passes) : nullptr;
}

void Application::DropHeldKeys() {
  std::erase_if(pending_,
                [](const TerminalEvent& event) { return event.kind == TerminalEvent::Kind::kKey; });
}

TerminalSize Application::Size() const { return {terminal_->Width(), terminal_->Height()}; }

void Application::Enqueue(Task task) {
  std::shared_ptr<std::promise<bool>> refused;
  {
    std::lock_guard lock(mutex_);
    if (shut_down_) {
      refused = std::move(task.done);
    } else {
      tasks_.push_back(std::move(task));
    }
  }
  // Told outside the lock: the waiting worker may go on to post again at once.
  Tell(refused, false);
  Wake();
}

void Application::Post(std::function<void()> task) { Enqueue({std::move(task), {}, nullptr}); }

bool Application::Deliver(ScreenToken token, std::function<void()> task) {
  auto done = std::make_shared<std::promise<bool>>();
  std::future<bool> ran = done->get_future();
  Enqueue({std::move(task), token, std::move(done)});
  // Blocks until RunTasks, Enqueue or Shutdown sets the promise. The task may therefore refer to
  // the caller's locals, as ScreenScope::Run does with its result.
  return ran.get();
}

bool Application::IsOpen(ScreenToken token) const {
  std::lock_guard lock(mutex_);
  // Zero means no screen, so it must not match the zero that open_token_ holds between runs.
  return token != 0 && token == open_token_;
}

void Application::PostRedraw() {
  {
    std::lock_guard lock(mutex_);
    pacer_.Request(false);
  }
  Wake();
}

void Application::PostRedrawNow() {
  {
    std::lock_guard lock(mutex_);
    pacer_.Request(true);
  }
  Wake();
}

void Application::Spawn(std::function<void(std::stop_token)> work) {
  StartWorker(std::stop_token(), std::move(work));
}

void Application::Spawn(ScreenToken token, std::function<void(std::stop_token)> work) {
  std::stop_token screen_stop;
  {
    std::lock_guard lock(mutex_);
    // CloseScreen changes the token and the stop source under this same lock, so a matching token
    // gets its own screen's source.
    if (token == open_token_ && token != 0) {
      screen_stop = screen_stop_.get_token();
    } else {
      // The screen is gone already: the work starts stopped.
      std::stop_source gone;
      gone.request_stop();
      screen_stop = gone.get_token();
    }
  }
  StartWorker(std::move(screen_stop), std::move(work));
}

void Application::StartWorker(std::stop_token screen_stop,
                              std::function<void(std::stop_token)> work) {
  // Held while the thread starts: the worker needs this lock to mark itself finished, so
  // ReapWorkers cannot see it finished before its thread member is set.
  std::lock_guard lock(mutex_);
  workers_.emplace_back();
  const auto worker = std::prev(workers_.end());
  worker->thread = std::thread([this, worker, screen_stop = std::move(screen_stop),
                                shutdown = shutdown_stop_.get_token(), work = std::move(work)] {
    // Joins the two reasons to stop into the one token that work sees. If either is already set,
    // its callback runs on construction and the work starts stopped. Both callbacks refer to this
    // source, so they must go before it does.
    std::stop_source stop;
    {
      const std::stop_callback on_leave(screen_stop, [&stop] { stop.request_stop(); });
      const std::stop_callback on_shutdown(shutdown, [&stop] { stop.request_stop(); });
      work(stop.get_token());
    }
    std::lock_guard finished_lock(mutex_);
    worker->finished = true;
    worker_finished_.notify_all();
  });
}

void Application::ReapWorkers() {
  std::list<Worker> finished;
  {
    std::lock_guard lock(mutex_);
    for (auto it = workers_.begin(); it != workers_.end();) {
      // Taken first, since splice moves the node into the other list. List iterators stay valid
      // throughout, which the one held by each worker relies on.
      const auto next = std::next(it);
      if (it->finished) finished.splice(finished.end(), workers_, it);
      it = next;
    }
  }
  for (Worker& worker : finished) worker.thread.join();
}

bool Application::Shutdown(std::chrono::milliseconds patience) {
  std::deque<Task> dropped;
  {
    std::lock_guard lock(mutex_);
    // Lets the destructor call this again after an explicit shutdown.
    if (shut_down_ && workers_.empty()) return true;
    shut_down_ = true;
    // Emptied under the lock that sets shut_down_, so no task slips in between: Enqueue refuses
    // later ones.
    dropped.swap(tasks_);
    open_token_ = 0;
  }
  shutdown_stop_.request_stop();
  // Must come before the wait: a worker blocked in Deliver cannot finish until it is told.
  for (const Task& task : dropped) Tell(task.done, false);
  {
    std::unique_lock lock(mutex_);
    worker_finished_.wait_for(lock, patience, [this] {
      for (const Worker& worker : workers_) {
        if (!worker.finished) return false;
      }
      return true;
    });
  }
  ReapWorkers();
  std::lock_guard lock(mutex_);
  for (Worker& worker : workers_) worker.thread.detach();
  const bool all_ended = workers_.empty();
  workers_.clear();
  return all_ended;
}

uint64_t Application::DrawCount() const {
  std::lock_guard lock(mutex_);
  return draws_;
}

void Application::Draw() {
  uint64_t target;
  {
    std::lock_guard lock(mutex_);
    // Read before drawing and handed to the pacer afterwards, so a request made during the draw is
    // not reported as served by it.
    target = pacer_.Requested();
  }
  const int width = terminal_->Width();
  const int height = terminal_->Height();
  if (canvas_.Width() != width || canvas_.Height() != height) {
    canvas_.Resize(width, height);
    clear_pending_ = true;
  } else {
    canvas_.Fill(canvas_.Bounds(), Style{});
    canvas_.HideCursor();
  }
  if (clear_pending_) {
    terminal_->Clear();
    clear_pending_ = false;
  }
  if (root_) {
    // A root that is not fullscreen keeps the rectangle it already has.
    if (fullscreen_) root_->SetRect(canvas_.Bounds());
    root_->Draw(canvas_);
  }
  terminal_->Present(canvas_);
  std::lock_guard lock(mutex_);
  pacer_.Drawn(target, clock_());
  ++draws_;
}

void Application::HandleKey(const Key& typed) {
  std::optional<Key> key = typed;
  if (filter_) {
    // The filter may replace itself; call a copy.
    const KeyFilter filter = filter_;
    key = filter(typed);
    if (!key) return;
  }
  // Only a typed Ctrl-C that the filter left unchanged stops the run. If the filter turns another
  // key into Ctrl-C, the widgets get it; if it drops Ctrl-C, nothing stops.
  if (key->IsCtrl('c') && *key == typed) {
    Stop();
    return;
  }
  const std::shared_ptr<Widget> root = root_;
  if (root && root->HasFocus()) {
    root->HandleKey(*key, [this](Widget* w) { SetFocus(w); });
  }
}

void Application::RunTasks() {
  std::deque<Task> batch;
  {
    std::lock_guard lock(mutex_);
    // Takes the whole queue at once: what these tasks post waits for the next round, so they
    // cannot keep the loop from its events.
    batch.swap(tasks_);
  }
  if (batch.empty()) return;
  while (!batch.empty()) {
    if (stop_requested_) {
      // The rest waits for the next run, where the screens it was meant for are gone.
      std::lock_guard lock(mutex_);
      // Put back at the front, ahead of tasks posted meanwhile, to keep the order.
      tasks_.insert(tasks_.begin(), std::make_move_iterator(batch.begin()),
                    std::make_move_iterator(batch.end()));
      break;
    }
    Task task = std::move(batch.front());
    batch.pop_front();
    // Checked just before each task, because an earlier one in the batch may have closed the
    // screen.
    const bool open = !task.token || (*task.token != 0 && *task.token == open_token_);
    if (open) task.run();
    Tell(task.done, open);
  }
  std::lock_guard lock(mutex_);
  pacer_.Request(false);
}

// Zero means do not sleep, and Run also takes it as the sign to draw.
int Application::PollTimeoutMs() {
  if (stop_requested_) return 0;
  std::lock_guard lock(mutex_);
  if (!tasks_.empty()) return 0;
  return pacer_.WaitMs(clock_());
}

bool Application::HandleEvents(RunResult& result) {
  bool draw = false;
  size_t next = 0;  // the keys before it are held
  // While keys are held, the loop steps over them but still handles resizes and signals behind
  // them. With x, y, Ctrl-C, z waiting, next reaches 2; Ctrl-C is erased together with x and y,
  // and next returns to 0, where z now stands.
  while (next < pending_.size()) {
    const TerminalEvent event = pending_[next];
    const bool key = event.kind == TerminalEvent::Kind::kKey;
    if (hold_keys_ && key && !event.key.IsCtrl('c') && !(hold_passes_ && hold_passes_(event.key))) {
      ++next;
      continue;
    }
    const auto at = pending_.begin() + static_cast<long>(next);
    if (key) {
      // A Ctrl-C that goes ahead of held keys leaves their screen: they go with it.
      pending_.erase(pending_.begin(), at + 1);
      next = 0;
    } else {
      pending_.erase(at);
    }
    switch (event.kind) {
      case TerminalEvent::Kind::kKey:
        HandleKey(event.key);
        break;
      case TerminalEvent::Kind::kResize:
        clear_pending_ = true;
        if (screen_.on_resize) screen_.on_resize(Size());
        break;
      case TerminalEvent::Kind::kSignal:
        result = {RunEnd::kSignal, "", event.signal};
        return false;
    }
    draw = true;
    if (stop_requested_) return false;
  }
  // One draw serves all events handled in this call.
  if (draw) Draw();
  return true;
}

Application::RunResult Application::Run() {
  RunResult result;
  if (!terminal_->Start(&result.error)) {
    result.end = RunEnd::kFailed;
    return result;
  }
  clear_pending_ = true;
  running_ = true;
  stop_requested_ = false;
  // The size may have changed while no run was active.
  if (screen_.on_resize) screen_.on_resize(Size());
  RunTasks();
  Draw();
  if (stop_requested_ || !HandleEvents(result)) return EndRun(result);
  std::vector<pollfd> fds;
  for (;;) {
    // No key handler or task is running here, so replaced roots can be destroyed.
    retired_.clear();
    ReapWorkers();
    fds.assign(1, pollfd{wake_fd_, POLLIN, 0});
    for (int fd : terminal_->PollFds()) fds.push_back(pollfd{fd, POLLIN, 0});
    const int ready = poll(fds.data(), fds.size(), PollTimeoutMs());
    // An interrupted poll goes on with the round; revents were set to 0 above, so nothing counts
    // as ready.
    if (ready < 0 && errno != EINTR) {
      result = {RunEnd::kFailed, "poll failed", 0};
      break;
    }
    // The read resets the counter, so many wakes cost one round. It comes before RunTasks so that
    // a task posted after the queue is taken still wakes the next poll.
    if (fds[0].revents & POLLIN) {
      uint64_t count;
      [[maybe_unused]] const ssize_t n = read(wake_fd_, &count, sizeof count);
    }
    RunTasks();
    if (stop_requested_) break;
    bool terminal_ready = false;
    // Any flag counts, also hang-up or error, so that ReadEvents can report the failure.
    for (size_t i = 1; i < fds.size(); ++i) terminal_ready |= fds[i].revents != 0;
    bool ok = true;
    std::string error;
    if (terminal_ready) {
      std::vector<TerminalEvent> events;
      ok = terminal_->ReadEvents(events, &error);
      pending_.insert(pending_.end(), events.begin(), events.end());
    }
    // Also keys that were held: a task may have released them.
    if (!HandleEvents(result)) break;
    // Checked after HandleEvents, so events read before the failure are still handled.
    if (!ok) {
      result = {RunEnd::kFailed, error, 0};
      break;
    }
    if (stop_requested_) break;
    if (PollTimeoutMs() == 0) Draw();
  }
  return EndRun(result);
}

Application::RunResult Application::EndRun(const RunResult& result) {
  // Cleared before the screen closes, so a Stop called from its on_close has no effect.
  running_ = false;
  stop_requested_ = false;
  // The screen's clean-up runs before the terminal is given back, so a signal that ends the
  // program still has it done.
  CloseScreen(CloseReason::kRunEnded);
  terminal_->Stop();
  retired_.clear();
  return result;
}

bool ScreenScope::IsOpen() const { return app_->IsOpen(token_); }

void ScreenScope::Spawn(std::function<void(std::stop_token)> work) const {
  // If the screen has closed already, the work still runs, with its stop token set.
  app_->Spawn(token_, std::move(work));
}

bool ScreenScope::Deliver(std::function<void()> task) const {
  return app_->Deliver(token_, std::move(task));
}

}  // namespace tui
