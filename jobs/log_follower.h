#ifndef JOBS_LOG_FOLLOWER_H_
#define JOBS_LOG_FOLLOWER_H_

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "tui/text_view.h"

namespace jobs {

// Cuts a byte stream into lines: a line ends at a newline, which is not part of it, and one
// carriage return before the newline is dropped too. Lines of any length are taken; bytes
// past kMaxLineBytes of one line are left out, so a runaway line cannot exhaust memory.
class LineSplitter {
 public:
  static constexpr size_t kMaxLineBytes = 1 << 20;

  // Feeds bytes; each line they complete is added to `lines`: a view into `bytes`, or into the
  // splitter for a line that began in an earlier feed. The views last until the next Feed or
  // Finish, so the lines of a read are taken without a copy.
  void Feed(std::string_view bytes, std::vector<std::string_view>& lines);
  // The stream has ended: a last line without a newline is added to `lines`.
  void Finish(std::vector<std::string_view>& lines);

 private:
  // Adds bytes to the open line, up to one byte more than the limit.
  void Keep(std::string_view bytes);
  // Completes the open line, which then lives in completed_.
  std::string_view CompleteOpenLine();

  std::string open_;       // the start of a line whose newline has not come yet
  std::string completed_;  // the last line that began in an earlier feed
};

// A log line as the view shows it, as plain text: made safe for the terminal (SanitizeLine).
std::string ViewLine(std::string_view raw);

// What the follower does with the bytes it reads: cuts them into lines, turns each into its
// ViewLine and appends them to the view, which shows them as plain text, in one batch for each
// feed (or each kBatchLines lines). The common line, printable ASCII, is found and checked in
// one scan and copied once, from the bytes fed into the view; only the others go through the
// sanitiser. Its buffers are made for a whole read at the start and kept from feed to feed: it
// allocates nothing for a read of ordinary lines.
class LogAppender {
 public:
  // Lines appended under one hold of the view's lock at most, so that a read of short lines
  // needs no more memory than a read of long ones.
  static constexpr size_t kBatchLines = 8192;

  explicit LogAppender(tui::TextView& view);

  void Feed(std::string_view bytes);
  // The stream has ended: a last line without a newline is appended.
  void Finish();

 private:
  // A line of the batch as the view shows it: in the bytes fed (or the splitter's line), or at
  // `offset` in shown_, which may still move while the batch grows.
  struct Pending {
    const char* data;  // null: in shown_
    size_t offset;
    size_t size;
  };

  // Adds the lines of `bytes`, which begins a line; the splitter keeps the last one when it has
  // no newline yet.
  void AddLines(std::string_view bytes);
  // Adds one complete line, without its line ending.
  void AddLine(std::string_view line);
  // Appends the batch to the view and empties it.
  void Show();

  tui::TextView& view_;
  LineSplitter splitter_;
  std::vector<std::string_view> raw_;
  std::vector<Pending> pending_;
  std::vector<std::string_view> batch_;
  std::string shown_;  // the batch's sanitised lines, one after another
  std::string sanitized_;
};

// The lines tail replays at most: the last ones of a longer log.
constexpr size_t kReplayLines = 9'999'999;

// The lines in the first `bytes` bytes read from `fd`: their newlines, and one more for a last
// line cut there or without a newline. Nothing when it cannot be read that far, or `stop` was
// set meanwhile.
std::optional<size_t> CountLines(int fd, size_t bytes, const std::stop_token& stop);
// What the top of the view says when the log has more lines than tail replays: "Earlier lines not
// shown: the log has 12,345,678 lines".
std::string EarlierLinesText(size_t lines);

// Reads what a job's output pipe holds into `buffer`: waits for the first bytes, and after a read
// of less than kSmallRead bytes waits up to `window` for more, so that a job that writes a line
// at a time is shown a frame's worth at a time rather than with a redraw for each write. The
// bytes read; none at the end of the output (or on an error). Bytes read before the end are
// returned first, and the end is seen again by the next call.
constexpr size_t kSmallRead = size_t{64} << 10;
size_t ReadCoalesced(int fd, std::span<char> buffer, std::chrono::nanoseconds window);

// Follows a log file: runs tail directly, with the command line
// `tail <marker> --retry -n 9999999 -s 0.1 -f <log_file>`, which replays the file and then
// every line added to it, also after the file was emptied or before it exists; appends the
// lines to the view in order, in batches, with the view following the end. Once the replay of
// what the file held at the start has come, the view is asked to show it at once; when that was
// only the end of a log of more than kReplayLines lines, the view's first line says so
// (EarlierLinesText), counted while tail reads the log. The lines
// that follow are gathered for up to 15 ms after a small read (ReadCoalesced). Returns when
// tail's output ends: `stop` was set, which ends this follower's own tail and no other
// process, or tail could not start or ended by itself; tail has exited by then.
void FollowLog(const std::string& marker, const std::string& log_file,
               const std::shared_ptr<tui::TextView>& view, std::stop_token stop);

}  // namespace jobs

#endif  // JOBS_LOG_FOLLOWER_H_
