#ifndef TUI_FAKE_TERMINAL_H_
#define TUI_FAKE_TERMINAL_H_

// For tests only.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "tui/terminal.h"

namespace tui {

// A terminal in memory: tests push events into it and read what was presented.
class FakeTerminal : public Terminal {
 public:
  FakeTerminal() {
    int fds[2];
    EXPECT_EQ(pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
    read_fd_ = fds[0];
    write_fd_ = fds[1];
  }
  ~FakeTerminal() override {
    close(read_fd_);
    close(write_fd_);
  }

  void Push(const TerminalEvent& event) {
    {
      std::lock_guard lock(mutex_);
      events_.push_back(event);
    }
    [[maybe_unused]] const ssize_t n = write(write_fd_, "x", 1);
  }
  void PushKey(const Key& key) { Push({TerminalEvent::Kind::kKey, key, 0}); }

  bool Start(std::string* error) override {
    if (fail_start_) {
      *error = "no terminal";
      return false;
    }
    ++starts_;
    return true;
  }
  void Stop() override { ++stops_; }
  std::vector<int> PollFds() const override {
    ++polls_;
    return {read_fd_};
  }
  bool ReadEvents(std::vector<TerminalEvent>& events, std::string*) override {
    char buffer[64];
    while (read(read_fd_, buffer, sizeof buffer) > 0) {
    }
    std::lock_guard lock(mutex_);
    events.insert(events.end(), events_.begin(), events_.end());
    events_.clear();
    return true;
  }
  int Width() const override { return 20; }
  int Height() const override { return 4; }
  void Clear() override {}
  void Present(const Canvas& canvas) override {
    std::lock_guard lock(mutex_);
    shown_ = canvas.Row(0);
  }
  std::string Shown() {
    std::lock_guard lock(mutex_);
    return shown_;
  }
  // How often the loop asked for the descriptors: once before each time it polls them.
  int Polls() const { return polls_; }
  // Events pushed that the loop has not read yet.
  size_t Unread() {
    std::lock_guard lock(mutex_);
    return events_.size();
  }

  bool fail_start_ = false;
  std::atomic<int> starts_ = 0;
  std::atomic<int> stops_ = 0;

 private:
  int read_fd_;
  int write_fd_;
  mutable std::atomic<int> polls_ = 0;
  std::mutex mutex_;
  std::vector<TerminalEvent> events_;
  std::string shown_;
};

}  // namespace tui

#endif  // TUI_FAKE_TERMINAL_H_
