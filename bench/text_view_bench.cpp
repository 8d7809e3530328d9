// The log view with a big log, stage by stage: what the follower does with each line of a
// 1,000,000-line replay (find it, sanitise it, escape it, store it), the drawing of a page while
// the view holds them all, and the memory the view takes, each against an anchor in the same
// run: memchr to every newline and memcpy of every line into fresh memory, over the same bytes,
// for time; one std::string per line for memory. Times are CPU time of the measuring thread,
// medians of 5 rounds. Prints figures; it checks nothing.
//
//   text_view_bench [LINES]   (default 1000000; fewer suit a run under callgrind)

#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bench/figures.h"
#include "jobs/log_follower.h"
#include "text/sanitize.h"
#include "text/utf8.h"
#include "tui/canvas.h"
#include "tui/key.h"
#include "tui/markup.h"
#include "tui/text_view.h"

namespace {

using bench::LoadAverage;
using bench::Median;

constexpr size_t kDefaultLines = 1000000;
constexpr size_t kReadBytes = size_t{1} << 20;  // what the follower reads from its pipe at once
constexpr int kRounds = 5;
constexpr size_t kHugePage = size_t{2} << 20;

// CPU time of the calling thread: the machine is shared, so wall time says little.
double Now() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Keeps a result the optimiser would otherwise drop with the work that made it.
void Keep(size_t value) { asm volatile("" : : "r"(value) : "memory"); }

double PeakRssMib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// A plain log line of 90 bytes: printable ASCII, no "[".
std::string PlainLine(size_t i) {
  char line[128];
  std::snprintf(line, sizeof line,
                "2026-12-15 16:%02zu:%02zu copying labs/lab-%04zu/node-%02zu/disk%zu.qcow2 %9zu "
                "bytes",
                i / 60 % 60, i % 60, i % 9973, i % 31, i % 7, i * 7919 % 999999937);
  std::string text = line;
  text.resize(90, '.');
  return text;
}

// A log line as a job script prints it: a bracketed word in each, colours in every tenth.
std::string MixedLine(size_t i) {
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

// The log as screen writes it (CR LF after each line), and its lines without their endings.
struct Log {
  std::string bytes;
  std::vector<std::string_view> lines;
};

Log MakeLog(size_t count, const std::function<std::string(size_t)>& line) {
  Log log;
  std::vector<size_t> starts;
  for (size_t i = 0; i < count; ++i) {
    starts.push_back(log.bytes.size());
    log.bytes += line(i);
    log.bytes += "\r\n";
  }
  for (size_t i = 0; i < count; ++i) {
    const size_t end = (i + 1 < count ? starts[i + 1] : log.bytes.size()) - 2;
    log.lines.emplace_back(log.bytes.data() + starts[i], end - starts[i]);
  }
  return log;
}

// The reads the follower would make of the log: whole reads of kReadBytes.
std::vector<std::string_view> Reads(const std::string& bytes) {
  std::vector<std::string_view> reads;
  for (size_t at = 0; at < bytes.size(); at += kReadBytes) {
    reads.push_back(std::string_view(bytes).substr(at, kReadBytes));
  }
  return reads;
}

// The lines of each read that it completes, as the follower appends them in one batch.
std::vector<std::vector<std::string_view>> Batches(const Log& log) {
  std::vector<std::vector<std::string_view>> batches(1);
  size_t batch_end = kReadBytes;
  for (const std::string_view line : log.lines) {
    const size_t end = static_cast<size_t>(line.data() - log.bytes.data()) + line.size() + 2;
    if (end > batch_end) {
      batches.emplace_back();
      batch_end += kReadBytes;
    }
    batches.back().push_back(line);
  }
  return batches;
}

long MinorFaults() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_minflt;
}

// A stage's time: the median of kRounds rounds, and the first round on its own, whose memory
// (where the stage takes new memory) the process had not touched before.
struct Figure {
  double ns = 0;        // per line, median
  double first_ns = 0;  // per line, first round
  long faults = 0;      // page faults of a round, median
};

// Times kRounds rounds of `round`, each after `prepare` (not timed), over `lines` lines.
Figure NsPerLine(
    size_t lines, const std::function<void()>& round,
    const std::function<void()>& prepare = [] {}) {
  std::vector<double> times;
  std::vector<double> faults;
  for (int i = 0; i < kRounds; ++i) {
    prepare();
    const long faults_before = MinorFaults();
    const double start = Now();
    round();
    times.push_back((Now() - start) / static_cast<double>(lines) * 1e9);
    faults.push_back(static_cast<double>(MinorFaults() - faults_before));
  }
  return {Median(times), times.front(), static_cast<long>(Median(faults))};
}

// Memory for `bytes` that is touched first when written, in huge pages where the kernel
// gives them, as the view's own.
struct FreshMemory {
  explicit FreshMemory(size_t bytes)
      : data(static_cast<char*>(
            std::aligned_alloc(kHugePage, (bytes + kHugePage - 1) / kHugePage * kHugePage))) {
    madvise(data.get(), (bytes + kHugePage - 1) / kHugePage * kHugePage, MADV_HUGEPAGE);
  }
  struct Free {
    void operator()(char* p) const { std::free(p); }
  };
  std::unique_ptr<char[], Free> data;
};

// The anchor: every line found with memchr and copied with memcpy into fresh memory, read by
// read, as little as a follower could do.
void MemchrMemcpy(const std::vector<std::string_view>& reads, char* out) {
  for (const std::string_view read : reads) {
    const char* at = read.data();
    const char* const end = read.data() + read.size();
    while (const void* found = std::memchr(at, '\n', static_cast<size_t>(end - at))) {
      const char* newline = static_cast<const char*>(found);
      std::memcpy(out, at, static_cast<size_t>(newline - at));
      out += newline - at;
      *out++ = '\n';
      at = newline + 1;
    }
  }
}

// Median time of drawing the view's page onto an 80x24 canvas, in microseconds.
double DrawMicros(tui::TextView& view) {
  tui::Canvas canvas(80, 24);
  view.SetRect(canvas.Bounds());
  std::vector<double> times;
  for (int i = 0; i < 201; ++i) {
    const double start = Now();
    view.Draw(canvas);
    times.push_back((Now() - start) * 1e6);
  }
  return Median(times);
}

// The stages for one kind of line, each against the anchor.
void Stages(const char* name, const Log& log) {
  const size_t count = log.lines.size();
  const std::vector<std::string_view> reads = Reads(log.bytes);
  const auto batches = Batches(log);
  std::unique_ptr<FreshMemory> memory;
  const Figure anchor = NsPerLine(
      count, [&] { MemchrMemcpy(reads, memory->data.get()); },
      [&] {
        memory.reset();
        memory = std::make_unique<FreshMemory>(log.bytes.size());
      });
  memory.reset();

  std::string buffer;
  const Figure sanitize = NsPerLine(count, [&] {
    for (const std::string_view line : log.lines) Keep(text::SanitizeLine(line, buffer).size());
  });
  std::string escaped;
  const Figure escape = NsPerLine(count, [&] {
    for (const std::string_view line : log.lines) {
      escaped.clear();
      tui::EscapeInto(line, escaped);
      Keep(escaped.size());
    }
  });
  std::unique_ptr<tui::TextView> view;
  const auto fresh_view = [&] {
    view.reset();
    view = std::make_unique<tui::TextView>();
  };
  const Figure append = NsPerLine(
      count,
      [&] {
        for (const auto& batch : batches) view->AppendLines(std::span(batch));
      },
      fresh_view);
  const Figure follower = NsPerLine(
      count,
      [&] {
        jobs::LogAppender appender(*view);
        for (const std::string_view read : reads) appender.Feed(read);
        appender.Finish();
      },
      fresh_view);
  view.reset();

  std::printf("%s, %zu lines of %.0f bytes on average:\n", name, count,
              static_cast<double>(log.bytes.size()) / static_cast<double>(count) - 2);
  const auto row = [&](const char* stage, const Figure& f) {
    std::printf("  %-50s %6.1f ns/line %5.2fx the anchor  (first round %6.1f, %ld page faults)\n",
                stage, f.ns, f.ns / anchor.ns, f.first_ns, f.faults);
  };
  row("anchor: memchr + memcpy into fresh memory", anchor);
  row("SanitizeLine", sanitize);
  row("EscapeInto (a copy into a reused string)", escape);
  row("AppendLines, whole lines in batches of a read", append);
  const Figure sum = {sanitize.ns + escape.ns + append.ns,
                      sanitize.first_ns + escape.first_ns + append.first_ns,
                      sanitize.faults + escape.faults + append.faults};
  row("SanitizeLine + EscapeInto + AppendLines", sum);
  row("the follower's LogAppender, read by read", follower);
}

// The view's memory in a child of its own, so that its peak is its own: the follower's
// LogAppender fed read by read with reads made as it goes, against one std::string per line.
void Memory(size_t count) {
  const pid_t child = fork();
  if (child == 0) {
    const double baseline = PeakRssMib();
    size_t text_bytes = 0;
    {
      tui::TextView view;
      jobs::LogAppender appender(view);
      std::string read;
      for (size_t i = 0; i < count; ++i) {
        read += MixedLine(i) + "\r\n";
        if (read.size() >= kReadBytes || i + 1 == count) {
          appender.Feed(read);
          read.clear();
        }
      }
      appender.Finish();
      const double peak = PeakRssMib() - baseline;
      for (size_t i = 0; i < view.LineCount(); ++i) text_bytes += view.GetLine(i).size() + 1;
      const double text_mib = static_cast<double>(text_bytes) / 1048576.0;
      std::printf(
          "memory, mixed lines: text in the view %.1f MiB; peak RSS %.1f MiB above start "
          "= %.2fx the text\n",
          text_mib, peak, peak / text_mib);
    }
    std::fflush(stdout);
    _exit(0);
  }
  waitpid(child, nullptr, 0);
  const pid_t anchor = fork();
  if (anchor == 0) {
    const double baseline = PeakRssMib();
    std::vector<std::string> lines;
    size_t bytes = 0;
    for (size_t i = 0; i < count; ++i) {
      lines.push_back(tui::Escape(text::SanitizeLine(MixedLine(i))));
      bytes += lines.back().size() + 1;
    }
    const double peak = PeakRssMib() - baseline;
    std::printf("anchor, one std::string per line: peak RSS %.1f MiB above start = %.2fx\n", peak,
                peak / (static_cast<double>(bytes) / 1048576.0));
    std::fflush(stdout);
    _exit(0);
  }
  waitpid(anchor, nullptr, 0);
}

}  // namespace

int main(int argc, char** argv) {
  const size_t count = argc > 1 ? std::stoul(argv[1]) : kDefaultLines;
  text::EnsureUtf8Locale();
  std::printf("load average at the start: %s\n", LoadAverage().c_str());
  std::printf(
      "CPU time of the measuring thread, medians of %d rounds; the first round on its "
      "own, whose memory was new to the process, is what a freshly started program "
      "pays\n",
      kRounds);
  std::fflush(stdout);
  {
    const Log plain = MakeLog(count, PlainLine);
    Stages("plain lines (printable ASCII, no \"[\")", plain);
  }
  const Log mixed = MakeLog(count, MixedLine);
  Stages("mixed lines (a \"[kiv]\" in each, colour sequences in every tenth)", mixed);
  std::fflush(stdout);
  Memory(count);

  tui::TextView view;
  jobs::LogAppender appender(view);
  for (const std::string_view read : Reads(mixed.bytes)) appender.Feed(read);
  appender.Finish();
  std::printf("draw of the last page at 80x24 holding %zu lines: %.1f us (median)\n", count,
              DrawMicros(view));
  view.HandleKey(tui::Key::Named(tui::KeyCode::kHome), [](tui::Widget*) {});
  for (int i = 0; i < 20000; ++i) {
    view.HandleKey(tui::Key::Named(tui::KeyCode::kPageDown), [](tui::Widget*) {});
  }
  std::printf("draw of a page in the middle: %.1f us (median)\n", DrawMicros(view));
  tui::TextView small;
  jobs::LogAppender small_appender(small);
  const size_t small_lines = std::min<size_t>(1000, count);
  small_appender.Feed(std::string_view(
      mixed.bytes.data(),
      static_cast<size_t>(mixed.lines[small_lines - 1].data() +
                          mixed.lines[small_lines - 1].size() + 2 - mixed.bytes.data())));
  std::printf("draw of the last page holding 1000 lines: %.1f us (median)\n", DrawMicros(small));
  std::printf("load average at the end: %s\n", LoadAverage().c_str());
  return 0;
}
