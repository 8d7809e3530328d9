#include "lib/log_follower.h"

#include <unistd.h>

#include <cerrno>

#include "lib/shell.h"
#include "tui/markup.h"
#include "tui/sanitize.h"

namespace lib {

void LineSplitter::Complete(std::vector<std::string>& lines) {
  if (!partial_.empty() && partial_.back() == '\r') partial_.pop_back();
  lines.push_back(std::move(partial_));
  partial_.clear();
}

void LineSplitter::Feed(std::string_view bytes, std::vector<std::string>& lines) {
  while (!bytes.empty()) {
    const size_t newline = bytes.find('\n');
    const std::string_view piece = bytes.substr(0, newline);
    // One byte more than the limit is kept, so a cut line that ends in a CR is not mistaken
    // for one whose CR belongs to its line ending.
    const size_t room = kMaxLineBytes + 1 - std::min(partial_.size(), kMaxLineBytes + 1);
    partial_.append(piece.substr(0, room));
    if (newline == std::string_view::npos) return;
    if (partial_.size() > kMaxLineBytes) partial_.resize(kMaxLineBytes);
    Complete(lines);
    bytes.remove_prefix(newline + 1);
  }
}

void LineSplitter::Finish(std::vector<std::string>& lines) {
  if (partial_.empty()) return;
  if (partial_.size() > kMaxLineBytes) partial_.resize(kMaxLineBytes);
  Complete(lines);
}

std::string ViewLine(std::string_view raw) { return tui::Escape(tui::SanitizeLine(raw)); }

void FollowLog(const std::string& marker, const std::string& log_file,
               const std::shared_ptr<tui::TextView>& view) {
  // The marker stands in tail's own name, so its command line reads
  // "tail TAG=<pid> --retry -n 9999999 -s 0.1 -f <log>" for the stop command to find, while
  // tail sees the log as its only file: it then follows it through inotify instead of
  // polling every 0.1 s, and prints no header line naming the file.
  const StartedProgram tail = StartProgram(
      {"tail " + marker, "--retry", "-n", "9999999", "-s", "0.1", "-f", log_file}, "tail");
  if (tail.pid < 0) return;
  LineSplitter splitter;
  std::vector<std::string> raw;
  std::vector<std::string> shown;
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(tail.output_fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    raw.clear();
    if (n > 0) {
      splitter.Feed(std::string_view(buffer, static_cast<size_t>(n)), raw);
    } else {
      splitter.Finish(raw);
    }
    shown.clear();
    for (const std::string& line : raw) shown.push_back(ViewLine(line));
    if (!shown.empty()) view->AppendLines(shown);
    if (n <= 0) break;
  }
  close(tail.output_fd);
  WaitProgram(tail.pid);
}

}  // namespace lib
