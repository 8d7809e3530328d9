// The progress screen of "Create Backup" joined to a running job, end to end: the real program
// in a lab on an 80x24 pseudo-terminal, a held backup job under GNU screen whose log
// (/tmp/kiv-backup in the lab) is filled beforehand, and "c" pressed in the main menu, which
// joins the job and replays its log. Measured in the same run as its anchors, on the same
// file: `tail -n 9999999 LOG | cat > /dev/null` (the follower's floor) and `less +G LOG` on a
// pty of the same size.
// - Replay of 100,000 and 1,000,000 lines: time until the last line is on screen, peak RSS of
//   the program, bytes it wrote to the terminal, its threads (sampled), CPU of it and its tail.
//   Each replay runs in a freshly started program, so that its peak RSS is its own.
// - While 10,000 lines a second stream into the log (appended by this program to the lab's log
//   file, 10 lines each millisecond, since the job script can't keep such a pace): CPU of the
//   program and its tail, the delay from a line's write to the first frame that shows it or a later
//   line, and key latency (Tab and Backtab moving the focus between the view and the button)
//   against the pty's own echo (`cat` on a second pty, pressed in turn with the program).
// - A search in the 1,000,000-line log held in a text view, as the follower leaves it there: from
//   the call of TextView::Search at the top of the view to its result, for a text that stands
//   once near the end, with a capital (taken as written) and in small letters (any case),
//   against `grep -n -F TEXT LOG` (and `grep -n -i -F`) on the same file, output to /dev/null,
//   wall and CPU time. The search runs first, in this process, before the lab starts.
// - Instructions, counted by callgrind, which compare across machines: the program's own for the
//   replay of 100,000 lines (run under callgrind in a lab of its own, the count of a start and
//   quit taken away), the follower's and the UI thread's apart, per frame drawn, and the UI
//   thread's write calls per frame, beside those of the floor's tail and cat, and those of one
//   search per line searched (this program, started again under callgrind with --count-search
//   TEXT). Wall time does not matter to them: `log_bench --instructions` takes them alone.
// Prints each figure with its target, and the load average at the start and the end: on a
// loaded machine the anchors slow more than the program and the ratios flatter it, so it says
// when the machine was not quiet enough. It checks nothing.
//
//   log_bench [RUNS]          (default 5: medians of RUNS rounds of each size)
//   log_bench --instructions  (the instruction counts alone)

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <valgrind/callgrind.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "bench/figures.h"
#include "bench/terminal_waits.h"
#include "e2e/harness.h"
#include "e2e/lab.h"
#include "e2e/process.h"
#include "jobs/log_follower.h"
#include "tui/key.h"
#include "tui/text_search.h"
#include "tui/text_view.h"

namespace {

using Clock = std::chrono::steady_clock;
using bench::Median;
using bench::Percentile;
using bench::TimeUntil;
using bench::Verdict;
using bench::WaitQuiet;
using e2e::Key;
using e2e::PtySession;
using e2e::Screen;
using std::chrono::milliseconds;

constexpr int kColumns = 80;
constexpr int kRows = 24;
constexpr size_t kLineBytes = 97;  // CR LF included, as screen logs a line
constexpr int kStreamLinesPerMs = 10;
constexpr milliseconds kStreamWindow{5000};
constexpr int kKeyPresses = 50;
constexpr milliseconds kLongWait{180000};
const std::filesystem::path kLog = "/tmp/kiv-backup";
const std::filesystem::path kRecords = "/opt/vestrol/lab";

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The 1-minute load average.
double LoadAverage() {
  std::ifstream in("/proc/loadavg");
  double load = -1;
  in >> load;
  return load;
}

// Below this the machine counts as quiet.
constexpr double kQuietLoad = 0.5;

// --- the log -------------------------------------------------------------------------------

// Line `number` of `total` as the job printed it, padded to kLineBytes with its CR LF; every
// tenth carries a colour sequence and each a bracketed word, so sanitising and escaping work.
std::string LogLine(size_t number, size_t total) {
  char text[kLineBytes + 32];
  const bool coloured = number % 10 == 0;
  std::snprintf(text, sizeof text,
                "line %07zu/%07zu 16:%02zu:%02zu %s[kiv]%s copying labs/lab-%04zu/node-%02zu/"
                "disk%zu.qcow2 %9zu bytes ",
                number, total, number / 60 % 60, number % 60, coloured ? "\x1b[32m" : "",
                coloured ? "\x1b[0m" : "", number % 9973, number % 31, number % 7,
                number * 7919 % 999999937);
  std::string line(text);
  line.resize(kLineBytes - 2, '.');
  return line + "\r\n";
}

// What the last line shows at the start of its row: "line N/N", unique in the log.
std::string LastLineText(size_t total) { return LogLine(total, total).substr(0, 20); }

// The line a search looks for: one of the log's, with a checksum error in place of its copy.
std::string ChecksumLine(size_t number, size_t total) {
  char text[kLineBytes + 32];
  std::snprintf(text, sizeof text,
                "line %07zu/%07zu 16:%02zu:%02zu [kiv] Checksum mismatch: labs/lab-0042/node-07/"
                "disk3.qcow2 ",
                number, total, number / 60 % 60, number % 60);
  std::string line(text);
  line.resize(kLineBytes - 2, '.');
  return line + "\r\n";
}

// Replaces the log with `total` lines, line `checksum` (if any) a ChecksumLine; returns its size
// in bytes.
uint64_t WriteLog(const std::filesystem::path& path, size_t total, size_t checksum = 0) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::string block;
  for (size_t i = 1; i <= total; ++i) {
    block += i == checksum ? ChecksumLine(i, total) : LogLine(i, total);
    if (block.size() > (1 << 20) || i == total) {
      out << block;
      block.clear();
    }
  }
  out.close();
  return std::filesystem::file_size(path);
}

// --- processes -----------------------------------------------------------------------------

// A "Key:  value" field of /proc/PID/status (kB for memory); 0 when it can't be read.
uint64_t StatusField(pid_t pid, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(key + ":", 0) == 0)
      return std::strtoull(line.c_str() + key.size() + 1, nullptr, 10);
  }
  return 0;
}

// The child of `parent` named `comm` (the program's tail); 0 if none.
pid_t ChildNamed(pid_t parent, const std::string& comm) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string line;
    std::getline(in, line);
    const size_t close = line.rfind(')');
    const size_t open = line.find('(');
    if (close == std::string::npos || open == std::string::npos) continue;
    if (line.substr(open + 1, close - open - 1) != comm) continue;
    char state = 0;
    int ppid = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent) {
      return std::stoi(name);
    }
  }
  return 0;
}

double CpuSeconds(pid_t pid) {
  const auto stats = pid > 0 ? e2e::ReadProcessStats(pid) : std::nullopt;
  return stats ? static_cast<double>(stats->cpu_ticks) / static_cast<double>(sysconf(_SC_CLK_TCK))
               : 0;
}

// The most threads a process had, sampled every 2 ms while it lives.
class ThreadSampler {
 public:
  explicit ThreadSampler(pid_t pid)
      : thread_([this, pid] {
          while (!stop_) {
            seen_.insert(StatusField(pid, "Threads"));
            std::this_thread::sleep_for(milliseconds(2));
          }
        }) {}
  ~ThreadSampler() { Stop(); }
  ThreadSampler(const ThreadSampler&) = delete;
  ThreadSampler& operator=(const ThreadSampler&) = delete;

  // Stops sampling; the counts seen.
  std::set<uint64_t> Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    seen_.erase(0);
    return seen_;
  }

 private:
  std::atomic<bool> stop_ = false;
  std::set<uint64_t> seen_;
  std::thread thread_;
};

// --- the terminal --------------------------------------------------------------------------

// --- the anchors ---------------------------------------------------------------------------

double ChildrenCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Floor {
  double ms = 0;
  double cpu = 0;  // of sh, tail and cat
};

Floor PipeFloor(const std::filesystem::path& log) {
  const double cpu_before = ChildrenCpuSeconds();
  const auto start = Clock::now();
  e2e::RunCommand({"sh", "-c", "tail -n 9999999 '" + log.string() + "' | cat > /dev/null"},
                  e2e::DefaultEnvironment(""), kLongWait);
  return {Ms(Clock::now() - start), ChildrenCpuSeconds() - cpu_before};
}

std::optional<double> LessMs(const std::filesystem::path& log, const std::string& last) {
  e2e::SessionOptions options;
  options.argv = {"less", "+G", log.string()};
  options.columns = kColumns;
  options.rows = kRows;
  const auto start = Clock::now();
  PtySession less(options);
  const auto shown = TimeUntil(
      less, [&](const Screen& s) { return s.Contains(last); }, "less showing the last line",
      kLongWait);
  less.Type(U'q');
  less.WaitExit();
  if (!shown) return std::nullopt;
  return Ms(*shown - start);
}

// --- the lab -------------------------------------------------------------------------------

// A lab whose program starts afresh after each "Quit".
std::unique_ptr<e2e::Lab> MakeLab() {
  e2e::LabOptions options;
  options.columns = kColumns;
  options.rows = kRows;
  options.lab_args = {"--", "sh", "-c", "while halvory-backup; do :; done"};
  return std::make_unique<e2e::Lab>(options);
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Starts the backup job under screen as the program would, held running and printing no
// progress lines, and waits until its first line has reached the log; after that the job
// writes nothing more, so the log is ours to fill.
bool StartHeldJob(const e2e::Lab& lab) {
  std::ofstream(lab.HostPath(kRecords / "kiv_backup.hold"));
  std::ofstream(lab.HostPath(kRecords / "kiv_backup.conf")) << "LAB_LINES=0\nLAB_DELAY=0\n";
  lab.Enter({"screen", "-L", "-Logfile", kLog, "-md", "-S", "kiv-backup",
             "/opt/vestrol/scripts/kiv_backup.sh"});
  lab.Enter({"screen", "-S", "kiv-backup", "-X", "colon", "logfile flush 0^M"});
  const auto deadline = Clock::now() + milliseconds(30000);
  while (ReadFile(lab.HostPath(kLog)).find("started with") == std::string::npos) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(milliseconds(100));
  }
  return true;
}

bool MenuShown(const Screen& s) { return s.Contains("(q) Quit") && !s.Contains("main menu"); }

// Leaves the progress screen with "Back to main menu", which ends the follower, and quits;
// the lab's loop starts the program again.
bool RestartProgram(e2e::Lab& lab) {
  PtySession& term = lab.Term();
  const pid_t old = lab.ProgramPid();
  term.Press(Key::kTab);
  term.Press(Key::kEnter);
  if (!TimeUntil(term, MenuShown, "the main menu", e2e::kDefaultTimeout)) return false;
  term.Type(U'q');
  const auto deadline = Clock::now() + e2e::kDefaultTimeout;
  for (pid_t pid = old; pid == old || pid == 0; pid = lab.ProgramPid()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(milliseconds(10));
  }
  WaitQuiet(term);
  return TimeUntil(term, MenuShown, "the restarted program's menu", e2e::kDefaultTimeout)
      .has_value();
}

// --- the replay ----------------------------------------------------------------------------

struct Replay {
  double ms = 0;
  uint64_t bytes = 0;  // written to the terminal from "c" until the screen was quiet
  uint64_t peak_rss_kib = 0;
  std::set<uint64_t> threads;
  double program_cpu = 0;
  double tail_cpu = 0;
};

// Presses "c" in the menu, which joins the held job, and waits for the log's last line.
std::optional<Replay> MeasureReplay(e2e::Lab& lab, const std::string& last) {
  PtySession& term = lab.Term();
  const pid_t pid = lab.ProgramPid();
  Replay replay;
  const double cpu_before = CpuSeconds(pid);
  const uint64_t bytes_before = term.BytesWritten();
  ThreadSampler threads(pid);
  const auto start = Clock::now();
  term.Type(U'c');
  const auto shown = TimeUntil(
      term, [&](const Screen& s) { return s.Contains(last); }, "the log's last line", kLongWait);
  if (!shown) return std::nullopt;
  WaitQuiet(term);
  replay.ms = Ms(*shown - start);
  replay.bytes = term.BytesWritten() - bytes_before;
  replay.threads = threads.Stop();
  replay.peak_rss_kib = StatusField(pid, "VmHWM");
  replay.program_cpu = CpuSeconds(pid) - cpu_before;
  replay.tail_cpu = CpuSeconds(ChildNamed(pid, "tail"));
  return replay;
}

struct SizeResult {
  size_t lines = 0;
  uint64_t log_bytes = 0;
  std::vector<Floor> floors;
  std::vector<double> less_ms;
  std::vector<Replay> replays;

  double ProgramMs() const {
    std::vector<double> ms;
    for (const Replay& r : replays) ms.push_back(r.ms);
    return Median(ms);
  }
  double FloorMs() const {
    std::vector<double> ms;
    for (const Floor& f : floors) ms.push_back(f.ms);
    return Median(ms);
  }
  // The program's time over the floor's in the same round (both under the same load).
  double FloorRatio() const {
    std::vector<double> ratios;
    for (size_t i = 0; i < replays.size(); ++i) ratios.push_back(replays[i].ms / floors[i].ms);
    return Median(ratios);
  }
  // CPU of the program (with its tail, or alone) over that of the floor's tail and cat, in the
  // same round.
  double CpuRatio(bool with_tail) const {
    std::vector<double> ratios;
    for (size_t i = 0; i < replays.size(); ++i) {
      const double tail = with_tail ? replays[i].tail_cpu : 0;
      ratios.push_back((replays[i].program_cpu + tail) / floors[i].cpu);
    }
    return Median(ratios);
  }
};

// RUNS rounds of the floor, less and the program on a log of `lines` lines.
std::optional<SizeResult> MeasureSize(e2e::Lab& lab, size_t lines, int runs) {
  SizeResult result;
  result.lines = lines;
  const std::filesystem::path log = lab.HostPath(kLog);
  result.log_bytes = WriteLog(log, lines);
  const std::string last = LastLineText(lines);
  for (int run = 0; run < runs; ++run) {
    result.floors.push_back(PipeFloor(log));
    const auto less = LessMs(log, last);
    const auto replay = MeasureReplay(lab, last);
    if (!less || !replay || !RestartProgram(lab)) return std::nullopt;
    result.less_ms.push_back(*less);
    result.replays.push_back(*replay);
  }
  return result;
}

// --- streaming -----------------------------------------------------------------------------

// Appends numbered lines to the log from the host, kStreamLinesPerMs each millisecond, and
// keeps the time each line was written.
class StreamWriter {
 public:
  explicit StreamWriter(const std::filesystem::path& log)
      : fd_(open(log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC)), thread_([this] { Run(); }) {}
  ~StreamWriter() { Stop(); }
  StreamWriter(const StreamWriter&) = delete;
  StreamWriter& operator=(const StreamWriter&) = delete;

  // Stops writing; when each line was written, by its number.
  const std::vector<Clock::time_point>& Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    return written_;
  }

  static std::string Line(size_t number) {
    std::string line = "stream " + std::to_string(1000000 + number).substr(1) + " ";
    // The rest of a log line, without its own CR LF: one streamed line is one line.
    line += LogLine(number, 0).substr(20, kLineBytes - 22);
    line.resize(kLineBytes - 2, '.');
    return line + "\r\n";
  }

 private:
  void Run() {
    const auto start = Clock::now();
    for (int64_t ms = 1; !stop_; ++ms) {
      std::string batch;
      for (int i = 0; i < kStreamLinesPerMs; ++i) batch += Line(written_.size() + i);
      if (write(fd_, batch.data(), batch.size()) != static_cast<ssize_t>(batch.size())) return;
      written_.insert(written_.end(), kStreamLinesPerMs, Clock::now());
      std::this_thread::sleep_until(start + milliseconds(ms));
    }
  }

  int fd_;
  std::atomic<bool> stop_ = false;
  std::vector<Clock::time_point> written_;
  std::thread thread_;
};

// The highest stream line number on screen; -1 for none.
long NewestStreamLine(const Screen& s) {
  long newest = -1;
  for (int y = 0; y < s.Rows(); ++y) {
    const std::string row = s.Row(y);
    const size_t at = row.find("stream ");
    if (at != std::string::npos) newest = std::max(newest, std::atol(row.c_str() + at + 7));
  }
  return newest;
}

struct Frame {
  Clock::time_point at;
  long newest;
};

// Records, until stopped, each arrival of output that showed a newer stream line.
class FrameObserver {
 public:
  explicit FrameObserver(PtySession& term)
      : thread_([this, &term] {
          TimeUntil(
              term,
              [&](const Screen& s) {
                const long newest = NewestStreamLine(s);
                if (newest >= 0 && (frames_.empty() || newest > frames_.back().newest)) {
                  frames_.push_back({term.LastOutputTime(), newest});
                }
                return stop_.load();
              },
              "the end of the stream window", kLongWait);
        }) {}
  ~FrameObserver() { Stop(); }
  FrameObserver(const FrameObserver&) = delete;
  FrameObserver& operator=(const FrameObserver&) = delete;

  const std::vector<Frame>& Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return frames_;
  }

 private:
  std::atomic<bool> stop_ = false;
  std::vector<Frame> frames_;
  std::thread thread_;
};

// For each line written before `until`: from its write to the first frame that showed it or a
// later line. At 10,000 lines a second most lines scroll past between two frames; this is when
// the screen caught up with them.
std::vector<double> LineDelays(const std::vector<Clock::time_point>& written,
                               const std::vector<Frame>& frames, Clock::time_point until) {
  std::vector<double> delays;
  size_t f = 0;
  for (size_t line = 0; line < written.size() && written[line] < until; ++line) {
    while (f < frames.size() && frames[f].newest < static_cast<long>(line)) ++f;
    if (f == frames.size()) break;
    delays.push_back(Ms(frames[f].at - written[line]));
  }
  return delays;
}

struct StreamResult {
  double window_s = 0;
  double program_cpu = 0;
  double tail_cpu = 0;
  std::set<uint64_t> threads;
  std::vector<double> line_delays;
  std::vector<double> key_ms;
  std::vector<double> echo_ms;
};

// The button's first cell, where its colours show the focus.
std::optional<std::pair<int, int>> FindButton(const Screen& s) {
  for (int y = 0; y < s.Rows(); ++y) {
    for (int x = 0; x < s.Columns(); ++x) {
      if (s.Text(x, y, 17) == "Back to main menu") return std::pair{x, y};
    }
  }
  return std::nullopt;
}

// Tab and Backtab in turn, each timed until the button's colours show the focus moved, and
// between them a key typed to `cat` on a pty of its own, timed until its echo shows.
bool MeasureKeys(PtySession& term, StreamResult& result) {
  const auto button = FindButton(term.Snapshot());
  if (!button) return false;
  const auto [bx, by] = *button;
  const e2e::CellView unfocused = term.Snapshot().Cell(bx, by);
  e2e::SessionOptions options;
  options.argv = {"cat"};
  PtySession echo(options);
  std::string typed;
  for (int i = 0; i < kKeyPresses; ++i) {
    const bool to_button = i % 2 == 0;
    auto start = Clock::now();
    term.Press(to_button ? Key::kTab : Key::kBacktab);
    const auto moved = TimeUntil(
        term,
        [&](const Screen& s) {
          const e2e::CellView& c = s.Cell(bx, by);
          return (c.fg == unfocused.fg && c.bg == unfocused.bg) != to_button;
        },
        "the focus moved", e2e::kDefaultTimeout);
    typed += static_cast<char>('a' + i % 26);
    const auto echo_start = Clock::now();
    echo.Type(static_cast<char32_t>(typed.back()));
    const auto echoed = TimeUntil(
        echo, [&](const Screen& s) { return s.Row(0).compare(0, typed.size(), typed) == 0; },
        "the echo", e2e::kDefaultTimeout);
    if (!moved || !echoed) return false;
    result.key_ms.push_back(Ms(*moved - start));
    result.echo_ms.push_back(Ms(*echoed - echo_start));
    std::this_thread::sleep_for(milliseconds(10 + std::rand() % 30));
  }
  return true;
}

// Joins the job on a short log, then streams: first a window for CPU and line delays, then
// the key presses while the stream goes on.
std::optional<StreamResult> MeasureStreaming(e2e::Lab& lab) {
  PtySession& term = lab.Term();
  const pid_t pid = lab.ProgramPid();
  WriteLog(lab.HostPath(kLog), 1000);
  term.Type(U'c');
  if (!TimeUntil(
          term, [](const Screen& s) { return s.Contains(LastLineText(1000)); },
          "the short log's last line", e2e::kDefaultTimeout)) {
    return std::nullopt;
  }
  const pid_t tail = ChildNamed(pid, "tail");
  StreamResult result;
  StreamWriter writer(lab.HostPath(kLog));
  FrameObserver observer(term);
  ThreadSampler threads(pid);
  const auto start = Clock::now();
  const double program_before = CpuSeconds(pid);
  const double tail_before = CpuSeconds(tail);
  std::this_thread::sleep_for(kStreamWindow);
  result.program_cpu = CpuSeconds(pid) - program_before;
  result.tail_cpu = CpuSeconds(tail) - tail_before;
  result.window_s = std::chrono::duration<double>(Clock::now() - start).count();
  result.threads = threads.Stop();
  const auto window_end = Clock::now();
  std::this_thread::sleep_for(milliseconds(500));  // lines of the window's end catch up
  const std::vector<Frame> frames = observer.Stop();
  const bool keys = MeasureKeys(term, result);
  result.line_delays = LineDelays(writer.Stop(), frames, window_end);
  if (!keys) return std::nullopt;
  return result;
}

// --- searching -----------------------------------------------------------------------------

constexpr size_t kSearchLines = 1000000;
// Near the end: a search from the top goes through nearly all of the log.
constexpr size_t kChecksumLine = 999990;
constexpr size_t kReadBytes = size_t{1} << 20;  // what the follower reads from its pipe at once

// CPU time of the calling thread.
double ThreadCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) * 1e-6;
}

double CpuMs(const rusage& usage) {
  const auto ms = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) * 1e-3;
  };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

struct Timing {
  double ms = 0;
  double cpu_ms = 0;
};

// Runs `argv` with its input and output on /dev/null, started with posix_spawn (which, unlike a
// fork, copies nothing of this process and its big view), and waits for it; its time, or nothing
// when it did not exit with status 0.
std::optional<Timing> RunQuiet(const std::vector<std::string>& argv) {
  const std::vector<std::string> env = e2e::DefaultEnvironment("");
  const std::vector<std::string> resolved = e2e::ResolveProgram(argv, env);
  std::vector<char*> args;
  for (const std::string& arg : resolved) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& entry : env) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (const int fd : {0, 1, 2}) {
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
  }
  const auto start = Clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return std::nullopt;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return std::nullopt;
  const double ms = Ms(Clock::now() - start);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return Timing{ms, CpuMs(usage)};
}

// A text the search looks for, and the anchor's options for it.
struct SearchCase {
  std::string text;
  std::vector<std::string> grep_options;
};

struct SearchResult {
  SearchCase search;
  std::vector<Timing> view;
  std::vector<Timing> grep;
};

// The log of kSearchLines lines, fed to a text view read by read as the follower feeds it.
void FillView(const std::filesystem::path& log, tui::TextView& view) {
  jobs::LogAppender appender(view);
  std::ifstream in(log, std::ios::binary);
  std::string read(kReadBytes, '\0');
  while (in.read(read.data(), static_cast<std::streamsize>(read.size())) || in.gcount() > 0) {
    appender.Feed(std::string_view(read.data(), static_cast<size_t>(in.gcount())));
  }
  appender.Finish();
}

// RUNS rounds of each search against grep on the same file: the view's search from its top (Home
// before each, untimed), then grep, in turn.
std::optional<std::vector<SearchResult>> MeasureSearch(int runs, uint64_t& log_bytes) {
  const e2e::TempDir dir;
  const std::filesystem::path log = dir.Path() / "search.log";
  log_bytes = WriteLog(log, kSearchLines, kChecksumLine);
  tui::TextView view;
  FillView(log, view);
  // As on the progress screen at kColumns x kRows.
  view.SetRect({.x = 1, .y = 2, .w = kColumns - 2, .h = kRows - 10});
  std::vector<SearchResult> results;
  for (const SearchCase& search : {SearchCase{"Checksum mismatch", {"-n", "-F"}},
                                   SearchCase{"checksum mismatch", {"-n", "-i", "-F"}}}) {
    SearchResult result;
    result.search = search;
    const tui::TextPattern pattern(search.text);
    std::vector<std::string> grep = {"grep"};
    grep.insert(grep.end(), search.grep_options.begin(), search.grep_options.end());
    grep.insert(grep.end(), {search.text, log.string()});
    for (int run = 0; run < runs; ++run) {
      view.HandleKey(tui::Key::Named(tui::KeyCode::kHome), [](tui::Widget*) {});
      const auto start = Clock::now();
      const double cpu_start = ThreadCpuMs();
      // Asked between blocks, as the screen's look runner asks.
      const tui::SearchResult found =
          view.Search(pattern, true)([](size_t, size_t) { return true; });
      const Timing timing{Ms(Clock::now() - start), ThreadCpuMs() - cpu_start};
      // Found, and shown three rows below the top of the view.
      if (found != tui::SearchResult::kFound ||
          view.GetScrollPosition().top_line + 3 != kChecksumLine - 1) {
        std::fprintf(stderr, "log_bench: the view's search for \"%s\" missed its line\n",
                     search.text.c_str());
        return std::nullopt;
      }
      const std::optional<Timing> anchor = RunQuiet(grep);
      if (!anchor) {
        std::fprintf(stderr, "log_bench: grep did not find \"%s\"\n", search.text.c_str());
        return std::nullopt;
      }
      result.view.push_back(timing);
      result.grep.push_back(*anchor);
    }
    results.push_back(std::move(result));
  }
  return results;
}

// --- instructions ---------------------------------------------------------------------------

// Machines of this kind differ in speed by more than the targets allow, and a busy one slows the
// anchors more than the program: instructions, counted by callgrind, compare across them.
constexpr size_t kCountedLines = 100000;
constexpr char kCountSearch[] = "--count-search";

// The instructions that a callgrind output file counts, and its command.
struct Counted {
  uint64_t instructions = 0;
  std::string command;
};

std::optional<Counted> ReadCallgrind(const std::filesystem::path& file) {
  std::ifstream in(file);
  Counted counted;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("cmd:")) {
      const size_t start = line.find_first_not_of(' ', 4);
      counted.command = start == std::string::npos ? "" : line.substr(start);
    } else if (line.starts_with("totals:")) {
      counted.instructions = std::strtoull(line.c_str() + 7, nullptr, 10);
      return counted;
    }
  }
  return std::nullopt;
}

// What callgrind counted in one run of the program, written a file a thread (FILE-01 for the
// first thread, the UI thread, then FILE-02, ...).
struct RunCounts {
  uint64_t total = 0;        // every thread's instructions
  uint64_t main_thread = 0;  // the first thread's: the UI thread's
  uint64_t follower = 0;     // jobs::FollowLog's, with all it calls
  uint64_t frames = 0;       // calls of the terminal's Present: frames drawn
  uint64_t writes = 0;       // the UI thread's calls of write(2)
};

// Reads one thread's file into `counts`: its totals and, from each call's record ("calls=N
// TARGET" and then the position and the call's inclusive cost), the calls and costs of the
// functions that matter here. Names are given once with their number ("cfn=(12) name") and
// then by the number alone.
bool ReadThreadFile(const std::filesystem::path& file, bool main_thread, RunCounts& counts) {
  std::ifstream in(file);
  std::map<std::string, std::string> names;
  std::string callee;
  bool totals = false;
  const auto name_of = [&](std::string_view spec) {
    if (!spec.starts_with("(")) return std::string(spec);
    const size_t close = spec.find(')');
    const std::string id(spec.substr(0, close + 1));
    if (close + 1 < spec.size()) names[id] = std::string(spec.substr(close + 2));
    return names[id];
  };
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("fn=")) {
      name_of(std::string_view(line).substr(3));
    } else if (line.starts_with("cfn=")) {
      callee = name_of(std::string_view(line).substr(4));
    } else if (line.starts_with("calls=")) {
      const uint64_t calls = std::strtoull(line.c_str() + 6, nullptr, 10);
      std::string cost;
      if (!std::getline(in, cost)) return false;
      const size_t space = cost.find(' ');
      const uint64_t inclusive =
          space == std::string::npos ? 0 : std::strtoull(cost.c_str() + space + 1, nullptr, 10);
      if (callee.starts_with("jobs::FollowLog(")) counts.follower += inclusive;
      if (callee.find("CursesTerminal::Present(") != std::string::npos) counts.frames += calls;
      if (main_thread && (callee == "write" || callee == "__libc_write")) counts.writes += calls;
    } else if (line.starts_with("totals:")) {
      const uint64_t instructions = std::strtoull(line.c_str() + 7, nullptr, 10);
      counts.total += instructions;
      if (main_thread) counts.main_thread = instructions;
      totals = true;
    }
  }
  return totals;
}

// Waits for callgrind to have written the files of a run whose output file was `prefix` (each
// thread's totals come last), and reads them.
std::optional<RunCounts> WaitForRun(const std::filesystem::path& prefix) {
  const auto deadline = Clock::now() + kLongWait;
  const std::filesystem::path first = prefix.string() + "-01";
  while (Clock::now() < deadline) {
    if (ReadCallgrind(first)) {
      RunCounts counts;
      bool whole = true;
      for (const auto& entry : std::filesystem::directory_iterator(prefix.parent_path())) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(prefix.filename().string() + "-")) continue;
        whole = whole && ReadThreadFile(entry.path(), entry.path() == first, counts);
      }
      if (whole) return counts;
    }
    std::this_thread::sleep_for(milliseconds(50));
  }
  std::fprintf(stderr, "log_bench: callgrind wrote no totals to %s-*\n", prefix.c_str());
  return std::nullopt;
}

// The program's own instructions for joining the held job and replaying a log of
// kCountedLines lines: the program runs under callgrind in a lab of its own, once started and
// quit at its menu, then again with the replay; the first run's counts are taken from the
// second's. Its tail runs natively: it is the floor's, counted there.
std::optional<RunCounts> ReplayInstructions() {
  e2e::LabOptions options;
  options.columns = kColumns;
  options.rows = kRows;
  options.lab_args = {"--", "sh", "-c",
                      "n=0; while valgrind -q --tool=callgrind --separate-threads=yes "
                      "--callgrind-out-file=/tmp/cg.$n halvory-backup; do n=$((n + 1)); done"};
  e2e::Lab lab(options);
  PtySession& term = lab.Term();
  if (!TimeUntil(term, MenuShown, "the menu under callgrind", kLongWait) || !StartHeldJob(lab)) {
    return std::nullopt;
  }
  WriteLog(lab.HostPath(kLog), kCountedLines);
  term.Type(U'q');
  const std::optional<RunCounts> start = WaitForRun(lab.HostPath("/tmp/cg.0"));
  if (!start || !TimeUntil(term, MenuShown, "the second menu under callgrind", kLongWait)) {
    return std::nullopt;
  }
  term.Type(U'c');
  const std::string last = LastLineText(kCountedLines);
  if (!TimeUntil(
          term, [&](const Screen& s) { return s.Contains(last); }, "the log's last line",
          kLongWait)) {
    return std::nullopt;
  }
  WaitQuiet(term);
  term.Press(Key::kTab);
  term.Press(Key::kEnter);
  if (!TimeUntil(term, MenuShown, "the main menu under callgrind", kLongWait)) return std::nullopt;
  term.Type(U'q');
  const std::optional<RunCounts> replay = WaitForRun(lab.HostPath("/tmp/cg.1"));
  if (!replay || replay->total < start->total || replay->main_thread < start->main_thread ||
      replay->frames < start->frames || replay->writes < start->writes) {
    return std::nullopt;
  }
  return RunCounts{.total = replay->total - start->total,
                   .main_thread = replay->main_thread - start->main_thread,
                   .follower = replay->follower,
                   .frames = replay->frames - start->frames,
                   .writes = replay->writes - start->writes};
}

// The instructions of tail and cat in the floor's pipe on a log of kCountedLines lines.
std::optional<uint64_t> FloorInstructions() {
  const e2e::TempDir dir;
  const std::filesystem::path log = dir.Path() / "floor.log";
  WriteLog(log, kCountedLines);
  const e2e::CommandResult run =
      e2e::RunCommand({"valgrind", "-q", "--tool=callgrind", "--trace-children=yes",
                       "--callgrind-out-file=" + (dir.Path() / "cg.%p").string(), "sh", "-c",
                       "tail -n 9999999 '" + log.string() + "' | cat > /dev/null"},
                      e2e::DefaultEnvironment(""), kLongWait);
  if (run.exit_status != 0) return std::nullopt;
  uint64_t total = 0;
  int counted = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    if (!entry.path().filename().string().starts_with("cg.")) continue;
    const std::optional<Counted> file = ReadCallgrind(entry.path());
    if (!file) return std::nullopt;
    const std::string program =
        std::filesystem::path(file->command.substr(0, file->command.find(' '))).filename();
    if (program == "tail" || program == "cat") {
      total += file->instructions;
      ++counted;
    }
  }
  if (counted != 2) return std::nullopt;
  return total;
}

// Under callgrind, started by SearchInstructions: one search through the log of kSearchLines
// lines in a text view, counted alone (the instrumentation is on only around it).
int CountSearch(const std::string& text) {
  const e2e::TempDir dir;
  const std::filesystem::path log = dir.Path() / "search.log";
  WriteLog(log, kSearchLines, kChecksumLine);
  tui::TextView view;
  FillView(log, view);
  view.SetRect({.x = 1, .y = 2, .w = kColumns - 2, .h = kRows - 10});
  view.HandleKey(tui::Key::Named(tui::KeyCode::kHome), [](tui::Widget*) {});
  tui::Look look = view.Search(tui::TextPattern(text), true);
  CALLGRIND_START_INSTRUMENTATION;
  const tui::SearchResult found = look([](size_t, size_t) { return true; });
  CALLGRIND_STOP_INSTRUMENTATION;
  return found == tui::SearchResult::kFound ? 0 : 1;
}

// The instructions of one search for `text` from the top of the log to its line near the end.
std::optional<uint64_t> SearchInstructions(const std::string& text) {
  const e2e::TempDir dir;
  const std::filesystem::path out = dir.Path() / "search.cg";
  const e2e::CommandResult run =
      e2e::RunCommand({"valgrind", "-q", "--tool=callgrind", "--instr-atstart=no",
                       "--callgrind-out-file=" + out.string(),
                       std::filesystem::read_symlink("/proc/self/exe"), kCountSearch, text},
                      e2e::DefaultEnvironment(""), kLongWait);
  if (run.exit_status != 0) return std::nullopt;
  const std::optional<Counted> counted = ReadCallgrind(out);
  if (!counted) return std::nullopt;
  return counted->instructions;
}

struct InstructionCounts {
  RunCounts replay;
  uint64_t floor = 0;
  std::vector<std::pair<std::string, uint64_t>> searches;
};

std::optional<InstructionCounts> CountInstructions() {
  InstructionCounts counts;
  const std::optional<uint64_t> floor = FloorInstructions();
  if (!floor) {
    std::fprintf(stderr, "log_bench: the floor's tail and cat could not be counted\n");
    return std::nullopt;
  }
  const std::optional<RunCounts> replay = ReplayInstructions();
  if (!replay) {
    std::fprintf(stderr, "log_bench: the program's replay could not be counted\n");
    return std::nullopt;
  }
  counts.floor = *floor;
  counts.replay = *replay;
  for (const std::string text : {"Checksum mismatch", "checksum mismatch"}) {
    const std::optional<uint64_t> search = SearchInstructions(text);
    if (!search) {
      std::fprintf(stderr, "log_bench: the search for \"%s\" could not be counted\n", text.c_str());
      return std::nullopt;
    }
    counts.searches.emplace_back(text, *search);
  }
  return counts;
}

// --- the report ----------------------------------------------------------------------------

double Mib(uint64_t bytes) { return static_cast<double>(bytes) / (1 << 20); }

std::string ThreadCounts(const std::vector<Replay>& replays) {
  std::set<uint64_t> all;
  for (const Replay& r : replays) all.insert(r.threads.begin(), r.threads.end());
  std::string text;
  for (uint64_t n : all) text += (text.empty() ? "" : ",") + std::to_string(n);
  return text;
}

void PrintSize(const SizeResult& r) {
  std::vector<double> rss, out, program_cpu, tail_cpu, floor_cpu;
  for (const Replay& replay : r.replays) {
    rss.push_back(static_cast<double>(replay.peak_rss_kib) / 1024);
    out.push_back(static_cast<double>(replay.bytes) / 1024);
    program_cpu.push_back(replay.program_cpu);
    tail_cpu.push_back(replay.tail_cpu);
  }
  for (const Floor& f : r.floors) floor_cpu.push_back(f.cpu);
  std::printf(
      "  %7zu lines, log %5.1f MiB: floor %6.1f ms, less +G %5.1f ms, program %6.1f ms "
      "(%.2fx the floor of its round)\n"
      "      CPU: program %.3f s (%.2fx the floor's) + its tail %.3f s; floor (tail | cat) %.3f s; "
      "program and tail %.2fx the floor's\n"
      "      peak RSS %5.1f MiB (%.2fx the log), %5.1f KiB to the terminal, threads seen %s\n",
      r.lines, Mib(r.log_bytes), r.FloorMs(), Median(r.less_ms), r.ProgramMs(), r.FloorRatio(),
      Median(program_cpu), r.CpuRatio(false), Median(tail_cpu), Median(floor_cpu), r.CpuRatio(true),
      Median(rss), Median(rss) / Mib(r.log_bytes), Median(out), ThreadCounts(r.replays).c_str());
}

void PrintReplayTargets(const SizeResult& small, const SizeResult& big) {
  const double growth = big.ProgramMs() / small.ProgramMs();
  double rss = 0;
  double out = 0;
  for (const Replay& r : big.replays) {
    rss = std::max(rss, static_cast<double>(r.peak_rss_kib) / 1024);
    out = std::max(out, static_cast<double>(r.bytes) / (1 << 20));
  }
  const double rss_limit = 1.3 * Mib(big.log_bytes) + 16;
  std::printf(
      "Targets (medians of the rounds' ratios; the largest of the runs for memory and "
      "output):\n");
  for (const auto& [size, limit] : {std::pair{&big, 1.3}, std::pair{&small, 1.5}}) {
    std::printf("  last line of %zu within %.1fx of the floor:  %.2fx  %s\n", size->lines, limit,
                size->FloorRatio(), Verdict(size->FloorRatio() <= limit).c_str());
  }
  for (const SizeResult* size : {&big, &small}) {
    std::printf(
        "  program CPU for the replay of %zu at most the floor's (tail | cat):  %.2fx  %s\n",
        size->lines, size->CpuRatio(false), Verdict(size->CpuRatio(false) <= 1).c_str());
  }
  std::printf("  %zu lines at most 12x the time of %zu:  %.2fx  %s\n", big.lines, small.lines,
              growth, Verdict(growth <= 12).c_str());
  std::printf("  peak RSS at most 1.3x log + 16 MiB = %.1f MiB:  %.1f MiB  %s\n", rss_limit, rss,
              Verdict(rss <= rss_limit).c_str());
  std::printf("  at most 1 MiB to the terminal during the replay:  %.3f MiB  %s\n", out,
              Verdict(out <= 1).c_str());
}

void PrintStreaming(const StreamResult& r) {
  const double cpu = 100 * (r.program_cpu + r.tail_cpu) / r.window_s;
  const double key_p95 = Percentile(r.key_ms, 95);
  const double echo_p95 = Percentile(r.echo_ms, 95);
  const double delay_p95 = Percentile(r.line_delays, 95);
  std::string threads;
  for (uint64_t n : r.threads) threads += (threads.empty() ? "" : ",") + std::to_string(n);
  std::printf("Streaming %d lines a second into the joined log (%.1f s window):\n",
              kStreamLinesPerMs * 1000, r.window_s);
  std::printf(
      "  CPU: program %.1f%% + tail %.1f%% of one core = %.1f%% (target at most 10%%)  %s\n",
      100 * r.program_cpu / r.window_s, 100 * r.tail_cpu / r.window_s, cpu,
      Verdict(cpu <= 10).c_str());
  std::printf("  threads of the program seen: %s\n", threads.c_str());
  std::printf(
      "  line written -> screen caught up with it (%zu lines): p50 %.1f ms, p95 %.1f ms, max %.1f "
      "ms (target p95 at most 50 ms)  %s\n",
      r.line_delays.size(), Percentile(r.line_delays, 50), delay_p95,
      Percentile(r.line_delays, 100), Verdict(delay_p95 <= 50).c_str());
  std::printf(
      "  key (Tab/Backtab) -> focus drawn (%zu presses): p50 %.1f ms, p95 %.1f ms; pty echo "
      "p50 %.1f ms, p95 %.1f ms; p95 above the echo %.1f ms (target at most 20 ms)  %s\n",
      r.key_ms.size(), Percentile(r.key_ms, 50), key_p95, Percentile(r.echo_ms, 50), echo_p95,
      key_p95 - echo_p95, Verdict(key_p95 - echo_p95 <= 20).c_str());
}

void PrintSearch(const std::vector<SearchResult>& results, uint64_t log_bytes) {
  std::printf(
      "Searching the %zu-line log (%.1f MiB) held in a text view, from its top to line %zu "
      "(medians of %zu runs):\n",
      kSearchLines, Mib(log_bytes), kChecksumLine, results.front().view.size());
  for (const SearchResult& r : results) {
    std::vector<double> view_ms, view_cpu, grep_ms, grep_cpu, ratios, cpu_ratios;
    for (size_t i = 0; i < r.view.size(); ++i) {
      view_ms.push_back(r.view[i].ms);
      view_cpu.push_back(r.view[i].cpu_ms);
      grep_ms.push_back(r.grep[i].ms);
      grep_cpu.push_back(r.grep[i].cpu_ms);
      ratios.push_back(r.view[i].ms / r.grep[i].ms);
      cpu_ratios.push_back(r.view[i].cpu_ms / r.grep[i].cpu_ms);
    }
    std::string options;
    for (const std::string& option : r.search.grep_options) options += option + " ";
    std::printf(
        "  \"%s\" (%s): search %6.1f ms (CPU %6.1f ms); grep %sTEXT LOG %6.1f ms (CPU %6.1f ms); "
        "%.2fx grep's time, %.2fx its CPU (medians of the rounds' ratios)\n",
        r.search.text.c_str(),
        tui::TextPattern(r.search.text).IgnoresCase() ? "any case" : "as written", Median(view_ms),
        Median(view_cpu), options.c_str(), Median(grep_ms), Median(grep_cpu), Median(ratios),
        Median(cpu_ratios));
  }
}

void PrintInstructions(const InstructionCounts& counts) {
  const auto per_line = [](uint64_t instructions, size_t lines) {
    return static_cast<double>(instructions) / static_cast<double>(lines);
  };
  std::printf(
      "Instructions (callgrind, one run each; they compare across machines; user space only: the "
      "floor's pipe copies are the kernel's and not counted, so its ratio is not its CPU's):\n");
  const RunCounts& replay = counts.replay;
  std::printf(
      "  replay of %zu lines: program %.0f per line (its start and quit taken away); floor "
      "(tail | cat) %.0f per line; %.2fx the floor's\n",
      kCountedLines, per_line(replay.total, kCountedLines), per_line(counts.floor, kCountedLines),
      static_cast<double>(replay.total) / static_cast<double>(counts.floor));
  const uint64_t other = replay.total - std::min(replay.total, replay.main_thread + replay.follower);
  std::printf(
      "    of which the follower %.0f per line, the UI thread %.0f per line, other threads %.0f "
      "per line (target: follower and UI thread under 150 together)\n",
      per_line(replay.follower, kCountedLines), per_line(replay.main_thread, kCountedLines),
      per_line(other, kCountedLines));
  if (replay.frames > 0) {
    std::printf(
        "    %llu frames: %.0f UI thread instructions a frame, %.1f write calls a frame\n",
        static_cast<unsigned long long>(replay.frames),
        static_cast<double>(replay.main_thread) / static_cast<double>(replay.frames),
        static_cast<double>(replay.writes) / static_cast<double>(replay.frames));
  }
  for (const auto& [text, instructions] : counts.searches) {
    std::printf("  search for \"%s\" (%s) through %zu lines: %.1f per line searched\n",
                text.c_str(), tui::TextPattern(text).IgnoresCase() ? "any case" : "as written",
                kChecksumLine, per_line(instructions, kChecksumLine));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == kCountSearch) return CountSearch(argv[2]);
  if (argc == 2 && std::string_view(argv[1]) == "--instructions") {
    const std::optional<InstructionCounts> instructions = CountInstructions();
    if (!instructions) return 1;
    PrintInstructions(*instructions);
    return 0;
  }
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const double load_at_start = LoadAverage();
  uint64_t search_log_bytes = 0;
  const std::optional<std::vector<SearchResult>> search = MeasureSearch(runs, search_log_bytes);
  if (!search) return 1;
  const std::optional<InstructionCounts> instructions = CountInstructions();
  if (!instructions) return 1;
  const std::unique_ptr<e2e::Lab> lab = MakeLab();
  if (!lab->Term().WaitForText("(q) Quit") || !StartHeldJob(*lab)) {
    std::fprintf(stderr, "log_bench: the lab or its backup job did not start\n");
    return 1;
  }
  std::vector<SizeResult> sizes;
  for (size_t lines : {size_t{100000}, size_t{1000000}}) {
    std::optional<SizeResult> size = MeasureSize(*lab, lines, runs);
    if (!size) return 1;
    sizes.push_back(std::move(*size));
  }
  const std::optional<StreamResult> stream = MeasureStreaming(*lab);
  if (!stream) return 1;

  std::printf("Joining a running backup job at %dx%d, log replayed (medians of %d runs):\n",
              kColumns, kRows, runs);
  for (const SizeResult& size : sizes) PrintSize(size);
  PrintReplayTargets(sizes[0], sizes[1]);
  PrintStreaming(*stream);
  PrintSearch(*search, search_log_bytes);
  PrintInstructions(*instructions);
  const double load_at_end = LoadAverage();
  std::printf("Load average (1 min): %.2f at the start, %.2f at the end\n", load_at_start,
              load_at_end);
  if (std::max(load_at_start, load_at_end) >= kQuietLoad) {
    std::printf(
        "NOT QUIET: the load was %.1f or more, which slows the anchors more than the program; the "
        "ratios above flatter it and mean little. Take them again on a quiet machine.\n",
        kQuietLoad);
  }
  return 0;
}
