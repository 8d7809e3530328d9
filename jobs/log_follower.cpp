#include "jobs/log_follower.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <span>

#include "process/shell.h"
#include "text/ascii_scan.h"
#include "text/grouped_number.h"
#include "text/sanitize.h"

namespace jobs {

namespace {

// A complete line as it is taken: cut at the limit, without the carriage return of a CR LF.
std::string_view Trim(std::string_view line) {
  line = line.substr(0, LineSplitter::kMaxLineBytes);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// Buffers are kept up to a few reads' worth; what grew beyond that for a runaway line is given
// back after it.
constexpr size_t kKeptBytes = size_t{4} << 20;

// What the follower reads at most at once, and the size it asks for its pipe from tail.
constexpr size_t kReadBytes = size_t{1} << 20;

// Room kept for the sanitised form of one line, enough for any but a runaway line.
constexpr size_t kSanitizedBytes = size_t{64} << 10;

// When the log at `path` has more lines than tail replays, what the view's first line says, and
// the file it tells of.
struct EarlierLines {
  std::string note;
  dev_t device;
  ino_t inode;
};

std::optional<EarlierLines> CountEarlierLines(const std::string& path, size_t bytes,
                                              const std::stop_token& stop) {
  // The log lies in a folder every account can write to: no link is followed and nothing but a
  // regular file is read.
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<EarlierLines> earlier;
  struct stat file;
  if (fstat(fd, &file) == 0 && S_ISREG(file.st_mode)) {
    const std::optional<size_t> lines = CountLines(fd, bytes, stop);
    if (lines && *lines > kReplayLines) {
      earlier = EarlierLines{EarlierLinesText(*lines), file.st_dev, file.st_ino};
    }
  }
  close(fd);
  return earlier;
}

// Whether `path` is still the file the lines were counted in: a log emptied for a new job is a
// new file.
bool StillCounted(const std::string& path, const EarlierLines& earlier) {
  struct stat file;
  return lstat(path.c_str(), &file) == 0 && file.st_dev == earlier.device &&
         file.st_ino == earlier.inode;
}

void GiveBackIfLarge(std::string& buffer) {
  if (buffer.capacity() > kKeptBytes) std::string().swap(buffer);
}

// ViewLine, appending to `out`; `sanitized` is scratch space. A caller that reuses both from
// line to line allocates nothing once they have grown.
void AppendViewLine(std::string_view raw, std::string& sanitized, std::string& out) {
  out.append(text::SanitizeLine(raw, sanitized));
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

LogAppender::LogAppender(tui::TextView& view) : view_(view) {
  pending_.reserve(kBatchLines);
  batch_.reserve(kBatchLines);
  shown_.reserve(kReadBytes);
  sanitized_.reserve(kSanitizedBytes);
}

void LogAppender::Feed(std::string_view bytes) {
  // A line that an earlier feed began ends at the first newline.
  const size_t first = bytes.find('\n');
  raw_.clear();
  splitter_.Feed(bytes.substr(0, first == std::string_view::npos ? bytes.size() : first + 1), raw_);
  for (const std::string_view line : raw_) AddLine(line);
  if (first != std::string_view::npos) AddLines(bytes.substr(first + 1));
  Show();
}

void LogAppender::Finish() {
  raw_.clear();
  splitter_.Finish(raw_);
  for (const std::string_view line : raw_) AddLine(line);
  Show();
}

void LogAppender::AddLines(std::string_view bytes) {
  while (!bytes.empty()) {
    // The common line shows as written up to its newline or CR LF: one scan finds and checks it.
    const size_t plain = text::PrintableAsciiPrefix(bytes);
    const size_t ending = plain < bytes.size() && bytes[plain] == '\r' ? plain + 1 : plain;
    if (ending < bytes.size() && bytes[ending] == '\n' && plain <= LineSplitter::kMaxLineBytes) {
      pending_.push_back({bytes.data(), 0, plain});
      bytes.remove_prefix(ending + 1);
    } else {
      const size_t newline = bytes.find('\n', plain);
      if (newline == std::string_view::npos) {
        splitter_.Feed(bytes, raw_);
        return;
      }
      AddLine(Trim(bytes.substr(0, newline)));
      bytes.remove_prefix(newline + 1);
    }
    if (pending_.size() == kBatchLines) Show();
  }
}

void LogAppender::AddLine(std::string_view line) {
  if (text::PrintableAsciiPrefix(line) == line.size()) {
    pending_.push_back({line.data(), 0, line.size()});
    return;
  }
  const size_t offset = shown_.size();
  AppendViewLine(line, sanitized_, shown_);
  pending_.push_back({nullptr, offset, shown_.size() - offset});
}

void LogAppender::Show() {
  if (pending_.empty()) return;
  batch_.clear();
  for (const Pending& line : pending_) {
    batch_.emplace_back(line.data != nullptr ? line.data : shown_.data() + line.offset, line.size);
  }
  view_.AppendLines(std::span<const std::string_view>(batch_));
  pending_.clear();
  shown_.clear();
  GiveBackIfLarge(shown_);
  GiveBackIfLarge(sanitized_);
}

std::optional<size_t> CountLines(int fd, size_t bytes, const std::stop_token& stop) {
  const auto buffer = std::make_unique_for_overwrite<char[]>(kReadBytes);
  size_t count = 0;
  bool open_line = false;
  for (size_t left = bytes; left > 0;) {
    if (stop.stop_requested()) return std::nullopt;
    const ssize_t n = read(fd, buffer.get(), std::min(left, kReadBytes));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    const char* at = buffer.get();
    const char* const end = at + n;
    while ((at = static_cast<const char*>(memchr(at, '\n', static_cast<size_t>(end - at))))) {
      ++count;
      ++at;
    }
    open_line = buffer[static_cast<size_t>(n) - 1] != '\n';
    left -= static_cast<size_t>(n);
  }
  return count + (open_line ? 1 : 0);
}

std::string EarlierLinesText(size_t lines) {
  return "Earlier lines not shown: the log has " + text::GroupedNumber(lines) + " lines";
}

size_t ReadCoalesced(int fd, std::span<char> buffer, std::chrono::nanoseconds window) {
  using Clock = std::chrono::steady_clock;
  size_t filled = 0;
  Clock::time_point deadline;
  for (;;) {
    if (filled > 0) {
      const std::chrono::nanoseconds left = deadline - Clock::now();
      if (left <= std::chrono::nanoseconds::zero()) return filled;
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
      const timespec wait{.tv_sec = static_cast<time_t>(seconds.count()),
                          .tv_nsec = static_cast<long>((left - seconds).count())};
      pollfd more{.fd = fd, .events = POLLIN, .revents = 0};
      const int ready = ppoll(&more, 1, &wait, nullptr);
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return filled;
    }
    const ssize_t n = read(fd, buffer.data() + filled, buffer.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return filled;
    if (filled == 0) deadline = Clock::now() + window;
    filled += static_cast<size_t>(n);
    if (filled >= std::min(kSmallRead, buffer.size())) return filled;
  }
}

void FollowLog(const std::string& marker, const std::string& log_file,
               const std::shared_ptr<tui::TextView>& view, std::stop_token stop) {
  // The marker stands in tail's own name, so its command line reads
  // "tail TAG=<pid> --retry -n 9999999 -s 0.1 -f <log>" for the stop command to find, while
  // tail sees the log as its only file: it then follows it through inotify instead of
  // polling every 0.1 s, and prints no header line naming the file.
  // What the log holds now is the replay: tail's first output.
  size_t replay = 0;
  if (struct stat log; lstat(log_file.c_str(), &log) == 0 && S_ISREG(log.st_mode)) {
    replay = static_cast<size_t>(log.st_size);
  }
  const process::StartedProgram tail = process::StartProgram(
      {"tail " + marker, "--retry", "-n", std::to_string(kReplayLines), "-s", "0.1", "-f", log_file},
      "tail");
  if (tail.pid < 0) return;
  // Signalled through a descriptor of the process itself: once tail is gone, its pid may
  // belong to another process, but the descriptor still names tail.
  // (Called through syscall: this C library's header for them lacks C linkage.)
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, tail.pid, 0));
  const std::stop_callback on_stop(stop, [pidfd] {
    if (pidfd >= 0) syscall(SYS_pidfd_send_signal, pidfd, SIGTERM, nullptr, 0);
  });
  // A big pipe lets tail write ahead while lines are shown, and each read takes whatever is
  // there: tail never waits for the view, and the view's lock is taken once a read.
  fcntl(tail.output_fd, F_SETPIPE_SZ, static_cast<int>(kReadBytes));
  LogAppender appender(*view);
  const auto buffer = std::make_unique_for_overwrite<char[]>(kReadBytes);
  // The view readies room for the replay while tail reads the log, which it does from the end
  // to count its lines before it writes any. The memory the follower needs is all taken
  // before (the appender's buffers, made for a whole read): a call to map or unmap memory
  // would wait until the readying lets go of the process's memory map, for milliseconds at
  // a time.
  view->Prepare(replay);
  // A log of more lines than tail replays has more bytes too. It is counted while tail looks for
  // where its last lines begin, which takes tail as long, and the note comes before them.
  // The note is only shown while the log is the one counted: a job started meanwhile empties
  // the log, and the view after it.
  if (replay > kReplayLines) {
    if (const std::optional<EarlierLines> earlier = CountEarlierLines(log_file, replay, stop)) {
      const std::string_view line = earlier->note;
      view->AppendLinesWhile(std::span(&line, 1),
                             [&] { return StillCounted(log_file, *earlier); });
    }
  }
  size_t received = 0;
  for (;;) {
    // The replay is shown as it comes, for its last line is awaited; a job's writes after it are
    // gathered for a little less than a frame.
    constexpr std::chrono::milliseconds kGather{15};
    const size_t n = ReadCoalesced(tail.output_fd, std::span(buffer.get(), kReadBytes),
                                   replay > 0 ? std::chrono::milliseconds::zero() : kGather);
    if (n == 0) break;
    appender.Feed(std::string_view(buffer.get(), n));
    received += n;
    // The replay has all come: its last lines are what the user waits for.
    if (replay > 0 && received >= replay) {
      view->ShowNow();
      replay = 0;
    }
  }
  appender.Finish();
  close(tail.output_fd);
  process::WaitProgram(tail.pid);
  if (pidfd >= 0) close(pidfd);
}

}  // namespace jobs
