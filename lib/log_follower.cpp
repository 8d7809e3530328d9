#include "lib/log_follower.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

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
  const StartedProgram tail =
      StartProgram({"tail", marker, "--retry", "-n", "9999999", "-s", "0.1", "-f", log_file});
  if (tail.pid < 0) return;
  // tail names the file in a header line before its first output when the file was there
  // from the start; that line is tail's framing, not the log's.
  const std::string header = "==> " + log_file + " <==";
  bool first = true;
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
    for (const std::string& line : raw) {
      if (first && line == header) {
        first = false;
        continue;
      }
      first = false;
      shown.push_back(ViewLine(line));
    }
    if (!shown.empty()) view->AppendLines(shown);
    if (n <= 0) break;
  }
  close(tail.output_fd);
  WaitProgram(tail.pid);
}

}  // namespace lib
