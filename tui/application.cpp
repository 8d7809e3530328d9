#include "tui/application.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace tui {

namespace {

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

constexpr int64_t kFrameNs = 1'000'000'000 / Application::kMaxFramesPerSecond;

}  // namespace

Application::Application(std::unique_ptr<Terminal> terminal)
    : terminal_(std::move(terminal)), wake_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

Application::~Application() {
  if (wake_fd_ >= 0) close(wake_fd_);
}

void Application::Wake() {
  const uint64_t one = 1;
  // A full counter still wakes the loop, so a failed write needs no retry.
  [[maybe_unused]] const ssize_t n = write(wake_fd_, &one, sizeof one);
}

void Application::SetRoot(std::shared_ptr<Widget> root, bool fullscreen) {
  std::lock_guard lock(mutex_);
  // The old root may be running the callback that replaces it: keep it alive until the loop
  // is back at its top.
  if (root_) retired_.push_back(std::move(root_));
  root_ = std::move(root);
  fullscreen_ = fullscreen;
  clear_pending_ = true;
  SetFocusLocked(root_.get());
}

std::shared_ptr<Widget> Application::Root() const {
  std::lock_guard lock(mutex_);
  return root_;
}

void Application::SetFocus(Widget* widget) {
  std::lock_guard lock(mutex_);
  SetFocusLocked(widget);
}

void Application::SetFocusLocked(Widget* widget) {
  if (focus_) focus_->Blur();
  focus_ = nullptr;
  if (!widget) return;
  bool delegated = false;
  widget->Focus([&](Widget* child) {
    delegated = true;
    SetFocusLocked(child);
  });
  if (!delegated) focus_ = widget;
}

Widget* Application::Focused() const {
  std::lock_guard lock(mutex_);
  return focus_;
}

void Application::SetKeyFilter(KeyFilter filter) {
  std::lock_guard lock(mutex_);
  filter_ = std::move(filter);
}

void Application::Stop() {
  {
    std::lock_guard lock(state_mutex_);
    if (!running_) return;
    stop_requested_ = true;
  }
  Wake();
}

void Application::PostRedraw() {
  {
    std::lock_guard lock(state_mutex_);
    ++requested_;
  }
  Wake();
}

void Application::RequestRedrawAndWait() {
  std::unique_lock lock(state_mutex_);
  const uint64_t ticket = ++requested_;
  lock.unlock();
  Wake();
  lock.lock();
  drawn_cv_.wait(lock, [&] { return drawn_ >= ticket; });
}

bool Application::OnUiThread() const {
  std::lock_guard lock(state_mutex_);
  return std::this_thread::get_id() == ui_thread_;
}

uint64_t Application::DrawCount() const {
  std::lock_guard lock(state_mutex_);
  return draws_;
}

void Application::Draw() {
  uint64_t target;
  {
    std::lock_guard lock(state_mutex_);
    target = requested_;
  }
  {
    std::lock_guard lock(mutex_);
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
      if (fullscreen_) root_->SetRect(canvas_.Bounds());
      root_->Draw(canvas_);
    }
    terminal_->Present(canvas_);
  }
  std::lock_guard lock(state_mutex_);
  if (target > drawn_) drawn_ = target;
  ++draws_;
  last_draw_ns_ = NowNs();
  drawn_cv_.notify_all();
}

void Application::HandleKey(const Key& typed) {
  std::lock_guard lock(mutex_);
  std::optional<Key> key = typed;
  if (filter_) {
    // The filter may replace itself; call a copy.
    const KeyFilter filter = filter_;
    key = filter(typed);
    if (!key) return;
  }
  if (key->IsCtrl('c') && *key == typed) {
    Stop();
    return;
  }
  const std::shared_ptr<Widget> root = root_;
  if (root && root->HasFocus()) {
    root->HandleKey(*key, [this](Widget* w) { SetFocusLocked(w); });
  }
}

int Application::PollTimeoutMs() {
  std::lock_guard lock(state_mutex_);
  if (stop_requested_) return 0;
  if (requested_ == drawn_) return -1;
  const int64_t wait_ns = last_draw_ns_ + kFrameNs - NowNs();
  return wait_ns <= 0 ? 0 : static_cast<int>((wait_ns + 999'999) / 1'000'000);
}

bool Application::HandleEvents(RunResult& result) {
  bool draw = false;
  while (!pending_.empty()) {
    const TerminalEvent event = pending_.front();
    pending_.pop_front();
    switch (event.kind) {
      case TerminalEvent::Kind::kKey:
        HandleKey(event.key);
        break;
      case TerminalEvent::Kind::kResize: {
        std::lock_guard lock(mutex_);
        clear_pending_ = true;
        break;
      }
      case TerminalEvent::Kind::kSignal:
        result = {RunEnd::kSignal, "", event.signal};
        return false;
    }
    draw = true;
    std::lock_guard lock(state_mutex_);
    if (stop_requested_) return false;
  }
  if (draw) Draw();
  return true;
}

Application::RunResult Application::Run() {
  RunResult result;
  {
    std::lock_guard lock(mutex_);
    if (!terminal_->Start(&result.error)) {
      result.end = RunEnd::kFailed;
      return result;
    }
    clear_pending_ = true;
  }
  {
    std::lock_guard lock(state_mutex_);
    running_ = true;
    stop_requested_ = false;
    ui_thread_ = std::this_thread::get_id();
  }
  Draw();
  if (!HandleEvents(result)) return EndRun(result);
  std::vector<pollfd> fds;
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      retired_.clear();
    }
    fds.assign(1, pollfd{wake_fd_, POLLIN, 0});
    for (int fd : terminal_->PollFds()) fds.push_back(pollfd{fd, POLLIN, 0});
    const int ready = poll(fds.data(), fds.size(), PollTimeoutMs());
    if (ready < 0 && errno != EINTR) {
      result = {RunEnd::kFailed, "poll failed", 0};
      break;
    }
    if (fds[0].revents & POLLIN) {
      uint64_t count;
      [[maybe_unused]] const ssize_t n = read(wake_fd_, &count, sizeof count);
    }
    bool terminal_ready = false;
    for (size_t i = 1; i < fds.size(); ++i) terminal_ready |= fds[i].revents != 0;
    if (terminal_ready) {
      std::vector<TerminalEvent> events;
      std::string error;
      const bool ok = terminal_->ReadEvents(events, &error);
      pending_.insert(pending_.end(), events.begin(), events.end());
      if (!HandleEvents(result)) break;
      if (!ok) {
        result = {RunEnd::kFailed, error, 0};
        break;
      }
    }
    {
      std::lock_guard lock(state_mutex_);
      if (stop_requested_) break;
    }
    if (PollTimeoutMs() == 0) Draw();
  }
  return EndRun(result);
}

Application::RunResult Application::EndRun(const RunResult& result) {
  {
    std::lock_guard lock(state_mutex_);
    running_ = false;
    stop_requested_ = false;
  }
  std::lock_guard lock(mutex_);
  terminal_->Stop();
  retired_.clear();
  return result;
}

}  // namespace tui
