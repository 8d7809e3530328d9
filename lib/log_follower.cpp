#include "lib/log_follower.h"

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <span>

#include "lib/shell.h"
#include "tui/markup.h"
#include "tui/sanitize.h"

namespace lib {

namespace {

// A complete line as it is taken: cut at the limit, without the carriage return of a CR LF.
std::string_view Trim(std::string_view line) {
  line = line.substr(0, LineSplitter::kMaxLineBytes);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// Buffers that grew beyond this for a runaway line are given back after it, not kept.
constexpr size_t kKeptBytes = size_t{1} << 16;

void GiveBackIfLarge(std::string& buffer) {
  if (buffer.capacity() > kKeptBytes) std::string().swap(buffer);
}

// ViewLine, appending to `out`; `sanitized` is scratch space. A caller that reuses both from
// line to line allocates nothing once they have grown.
void AppendViewLine(std::string_view raw, std::string& sanitized, std::string& out) {
  tui::EscapeInto(tui::SanitizeLine(raw, sanitized), out);
}

}  // namespace

void LineSplitter::Keep(std::string_view bytes) {
  // One byte more than the limit is kept, so a cut line that ends in a CR is not mistaken
  // for one whose CR belongs to its line ending.
  const size_t room = kMaxLineBytes + 1 - std::min(open_.size(), kMaxLineBytes + 1);
  open_.append(bytes.substr(0, room));
}

std::string_view LineSplitter::CompleteOpenLine() {
  completed_ = std::move(open_);
  open_.clear();
  return Trim(completed_);
}

void LineSplitter::Feed(std::string_view bytes, std::vector<std::string_view>& lines) {
  size_t newline = bytes.find('\n');
  if (newline == std::string_view::npos) {
    Keep(bytes);
    return;
  }
  if (open_.empty()) {
    lines.push_back(Trim(bytes.substr(0, newline)));
  } else {
    Keep(bytes.substr(0, newline));
    lines.push_back(CompleteOpenLine());
  }
  bytes.remove_prefix(newline + 1);
  while ((newline = bytes.find('\n')) != std::string_view::npos) {
    lines.push_back(Trim(bytes.substr(0, newline)));
    bytes.remove_prefix(newline + 1);
  }
  Keep(bytes);
}

void LineSplitter::Finish(std::vector<std::string_view>& lines) {
  if (!open_.empty()) lines.push_back(CompleteOpenLine());
}

std::string ViewLine(std::string_view raw) {
  std::string sanitized;
  std::string shown;
  AppendViewLine(raw, sanitized, shown);
  return shown;
}

void LogAppender::Feed(std::string_view bytes) {
  raw_.clear();
  splitter_.Feed(bytes, raw_);
  Show();
}

void LogAppender::Finish() {
  raw_.clear();
  splitter_.Finish(raw_);
  Show();
}

void LogAppender::Show() {
  if (raw_.empty()) return;
  if (shown_.size() < raw_.size()) shown_.resize(raw_.size());
  for (size_t i = 0; i < raw_.size(); ++i) {
    shown_[i].clear();
    AppendViewLine(raw_[i], sanitized_, shown_[i]);
  }
  view_.AppendLines(std::span(shown_.data(), raw_.size()));
  for (size_t i = 0; i < raw_.size(); ++i) GiveBackIfLarge(shown_[i]);
  GiveBackIfLarge(sanitized_);
}

void FollowLog(const std::string& marker, const std::string& log_file,
               const std::shared_ptr<tui::TextView>& view, std::stop_token stop) {
  // The marker stands in tail's own name, so its command line reads
  // "tail TAG=<pid> --retry -n 9999999 -s 0.1 -f <log>" for the stop command to find, while
  // tail sees the log as its only file: it then follows it through inotify instead of
  // polling every 0.1 s, and prints no header line naming the file.
  const StartedProgram tail = StartProgram(
      {"tail " + marker, "--retry", "-n", "9999999", "-s", "0.1", "-f", log_file}, "tail");
  if (tail.pid < 0) return;
  // Signalled through a descriptor of the process itself: once tail is gone, its pid may
  // belong to another process, but the descriptor still names tail.
  // (Called through syscall: this C library's header for them lacks C linkage.)
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, tail.pid, 0));
  const std::stop_callback on_stop(stop, [pidfd] {
    if (pidfd >= 0) syscall(SYS_pidfd_send_signal, pidfd, SIGTERM, nullptr, 0);
  });
  LogAppender appender(*view);
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(tail.output_fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    appender.Feed(std::string_view(buffer, static_cast<size_t>(n)));
  }
  appender.Finish();
  close(tail.output_fd);
  WaitProgram(tail.pid);
  if (pidfd >= 0) close(pidfd);
}

}  // namespace lib
