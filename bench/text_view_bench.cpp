// The log view with a big log: a follower's replay of 1,000,000 lines into a TextView, the
// drawing of the last page while the view holds them all, and the memory the view takes, with
// the anchors measured in the same run. Prints figures (CPU time of
// the measuring thread); it checks nothing.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "tui/canvas.h"
#include "tui/key.h"
#include "tui/markup.h"
#include "tui/sanitize.h"
#include "tui/text_view.h"
#include "tui/utf8.h"

namespace {

// CPU time of the calling thread: the machine is shared, so wall time says little.
struct Clock {
  using time_point = double;
  static double now() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
  }
};

constexpr size_t kDefaultLines = 1000000;
constexpr size_t kReadBytes = 65536;  // what the follower reads from its pipe at once

double Seconds(Clock::time_point since) { return Clock::now() - since; }

long MinorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

double PeakRssMib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// A log line of about 90 bytes as a job script prints it; some carry colours or brackets.
std::string LogLine(size_t i) {
  char line[160];
  const char* colour = i % 10 == 0 ? "\x1b[32m" : "";
  const char* reset = i % 10 == 0 ? "\x1b[0m" : "";
  std::snprintf(
      line, sizeof line,
      "2026-12-15 16:%02zu:%02zu %s[kiv]%s copying labs/lab-%04zu/node-%02zu/disk%zu.qcow2 "
      "%9zu bytes",
      i / 60 % 60, i % 60, colour, reset, i % 9973, i % 31, i % 7, i * 7919 % 999999937);
  return line;
}

// The lines from `first` on that fit one read of the follower.
std::vector<std::string> Batch(size_t first, size_t end) {
  std::vector<std::string> batch;
  size_t bytes = 0;
  for (size_t i = first; i < end && bytes < kReadBytes; ++i) {
    batch.push_back(LogLine(i));
    bytes += batch.back().size() + 1;
  }
  return batch;
}

// Time spent on a replay, by step.
struct ReplayTimes {
  double clean = 0;   // SanitizeLine and Escape
  double append = 0;  // AppendLines
  long faults = 0;    // page faults during AppendLines: the view's memory touched first
  size_t bytes = 0;   // appended, newlines included
};

// Replays `count` lines into the view as the follower does: sanitised, escaped, appended in
// batches. Making the lines is not timed.
ReplayTimes Replay(tui::TextView& view, size_t count) {
  ReplayTimes times;
  for (size_t i = 0; i < count;) {
    std::vector<std::string> batch = Batch(i, count);
    i += batch.size();
    auto start = Clock::now();
    for (std::string& line : batch) {
      line = tui::Escape(tui::SanitizeLine(line));
      times.bytes += line.size() + 1;
    }
    times.clean += Seconds(start);
    start = Clock::now();
    const long faults = MinorFaults();
    view.AppendLines(batch);
    times.faults += MinorFaults() - faults;
    times.append += Seconds(start);
  }
  return times;
}

// Median time of drawing the view's page onto an 80x24 canvas, in microseconds.
double DrawMicros(tui::TextView& view) {
  tui::Canvas canvas(80, 24);
  view.SetRect(canvas.Bounds());
  std::vector<double> times;
  for (int i = 0; i < 201; ++i) {
    const auto start = Clock::now();
    view.Draw(canvas);
    times.push_back(Seconds(start) * 1e6);
  }
  std::nth_element(times.begin(), times.begin() + 100, times.end());
  return times[100];
}

// The anchor for memory and time: one std::string per line, in a child process of its own
// so that its peak memory is its own. Prints its figures.
void OneStringPerLine(size_t count, double baseline_mib) {
  const pid_t child = fork();
  if (child == 0) {
    std::vector<std::string> lines;
    double seconds = 0;
    size_t bytes = 0;
    for (size_t i = 0; i < count;) {
      std::vector<std::string> batch = Batch(i, count);
      i += batch.size();
      for (std::string& line : batch) line = tui::Escape(tui::SanitizeLine(line));
      const auto start = Clock::now();
      for (const std::string& line : batch) {
        lines.push_back(line);
        bytes += line.size() + 1;
      }
      seconds += Seconds(start);
    }
    std::printf(
        "anchor, one std::string per line: appending %.0f ns/line, peak RSS %.1f MiB above start = "
        "%.2fx\n",
        seconds / count * 1e9, PeakRssMib() - baseline_mib,
        (PeakRssMib() - baseline_mib) / (static_cast<double>(bytes) / 1048576.0));
    std::fflush(stdout);
    _exit(0);
  }
  waitpid(child, nullptr, 0);
}

}  // namespace

// Usage: text_view_bench [LINES]; fewer lines suit a run under callgrind.
int main(int argc, char** argv) {
  const size_t lines = argc > 1 ? std::stoul(argv[1]) : kDefaultLines;
  tui::EnsureUtf8Locale();
  const double baseline_mib = PeakRssMib();
  size_t raw_bytes = 0;
  for (size_t i = 0; i < lines; ++i) raw_bytes += LogLine(i).size() + 1;
  std::printf("log: %zu lines, %.1f MiB raw\n", lines, static_cast<double>(raw_bytes) / 1048576.0);
  std::fflush(stdout);

  OneStringPerLine(lines, baseline_mib);

  ReplayTimes small_times;
  {
    tui::TextView view;
    small_times = Replay(view, lines / 10);
  }
  tui::TextView view;
  const ReplayTimes times = Replay(view, lines);
  const double last_page = DrawMicros(view);
  const double text_mib = static_cast<double>(times.bytes) / 1048576.0;
  const double peak_mib = PeakRssMib();

  std::printf("SanitizeLine + Escape: %.0f ns/line\n", times.clean / lines * 1e9);
  std::printf(
      "AppendLines, batches of %zu KiB: %.0f ns/line (%ld page faults); all lines %.3f s = %.1fx "
      "a tenth of them\n",
      kReadBytes / 1024, times.append / lines * 1e9, times.faults, times.append,
      times.append / small_times.append);
  std::printf("draw of the last page at 80x24 holding %zu lines: %.1f us (median)\n", lines,
              last_page);
  view.HandleKey(tui::Key::Named(tui::KeyCode::kHome), [](tui::Widget*) {});
  for (int i = 0; i < 20000; ++i) {
    view.HandleKey(tui::Key::Named(tui::KeyCode::kPageDown), [](tui::Widget*) {});
  }
  std::printf("draw of a page in the middle: %.1f us (median)\n", DrawMicros(view));
  tui::TextView small;
  Replay(small, 1000);
  std::printf("draw of the last page holding 1000 lines: %.1f us (median)\n", DrawMicros(small));
  std::printf(
      "text in the view %.1f MiB; peak RSS %.1f MiB, %.1f MiB above start = %.2fx the text\n",
      text_mib, peak_mib, peak_mib - baseline_mib, (peak_mib - baseline_mib) / text_mib);
  return 0;
}
