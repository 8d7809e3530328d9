// The history screen at scale, end to end: the real program in a lab on an 80x24
// pseudo-terminal, its history holding 100 runs of 1,000,000 lines each (one log of about 98 MB,
// kept compressed as the watcher keeps it, and a hard link of it for each run).
// - "h" on the menu to the list drawn, and keys in the list (Down, Page Down, End, Home, Up),
//   each from the key sent to the output that drew the highlight where the key takes it.
// - Enter on a run: to the first frame of its log, and to its last line on screen (the whole log
//   read and shown), against `gzip -dc` of the same file into /dev/null, the floor of reading it.
// - Keys in the log view once it is read (Page Up, Up, Home, End, E, e), each to the output that
//   changed the screen; "Back" to the list drawn again.
// - The pseudo-terminal's own echo (`cat` on a second pty), typed between the keys, as the floor
//   of any key's answer.
// Prints medians of the rounds, key percentiles over all presses, and the load average at the
// start and the end: on a loaded machine the figures mean little. It checks nothing.
//
//   history_bench [RUNS [PROGRAM]]   (default 5 rounds, of the program from this build)

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/figures.h"
#include "bench/terminal_waits.h"
#include "e2e/harness.h"
#include "e2e/lab.h"
#include "history/history_screen.h"
#include "jobs/run_store.h"

namespace {

using Clock = std::chrono::steady_clock;
using bench::LoadAverage;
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
constexpr int kRuns = 100;
constexpr size_t kLines = 1000000;
constexpr size_t kLineBytes = 98;
// Every this many lines, one reads as an error (for the E and e jumps).
constexpr size_t kErrorEvery = 1000;
constexpr milliseconds kLongWait{300000};
constexpr int kWhite = 15;
// Where the list's lines and their highlight begin, and how many rows it has at 80x24.
constexpr int kListColumn = 3;
constexpr int kListTop = 2;
constexpr int kListRows = kRows - 6;
constexpr int kCompared = 60;  // columns of a list line compared with what is drawn

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Line `number` as a job printed it, with its CR LF.
std::string LogLine(size_t number) {
  char text[kLineBytes + 32];
  if (number % kErrorEvery == 0) {
    std::snprintf(text, sizeof text,
                  "line %07zu/%07zu ERROR: checksum mismatch on labs/lab-%04zu/disk.qcow2 ", number,
                  kLines, number % 9973);
  } else {
    std::snprintf(text, sizeof text,
                  "line %07zu/%07zu copying labs/lab-%04zu/node-%02zu/disk%zu.qcow2 %9zu bytes ",
                  number, kLines, number % 9973, number % 31, number % 7,
                  number * 7919 % 999999937);
  }
  std::string line(text);
  line.resize(kLineBytes - 2, '.');
  return line + "\r\n";
}

// What line `number` shows at the start of its row.
std::string LineStart(size_t number) { return LogLine(number).substr(0, 20); }

// Writes the log; its size in bytes.
uint64_t WriteLog(const std::filesystem::path& path) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::string block;
  for (size_t i = 1; i <= kLines; ++i) {
    block += LogLine(i);
    if (block.size() > (1 << 20) || i == kLines) {
      out << block;
      block.clear();
    }
  }
  out.close();
  return std::filesystem::file_size(path);
}

// The history of the lab: kRuns runs, newest first, every one with the same kept log (a hard
// link each), alternately backups and restores, every fifth failed. Nothing when it cannot be
// made.
std::optional<std::vector<jobs::RunRecord>> FillHistory(const e2e::Lab& lab,
                                                        const std::filesystem::path& log,
                                                        uint64_t& gz_bytes) {
  const jobs::RunStore store(lab.HostPath(storage_tool::kHistoryDirectory));
  if (!store.Prepare().empty()) return std::nullopt;
  std::string kept;
  const std::time_t now = std::time(nullptr);
  for (int i = 0; i < kRuns; ++i) {
    const bool failed = i % 5 == 0;
    jobs::RunRecord record{
        .kind = i % 2 ? jobs::RunKind::kRestore : jobs::RunKind::kBackup,
        .start = now - (i + 1) * 86400,
        .end = now - (i + 1) * 86400 + 3600 + i,
        .result = {jobs::RunResult::State::kExited, failed ? 3 : 0},
        .arguments = i % 2 ? std::vector<std::string>{"-labs", "-path",
                                                      "/tmp/kiv-bkp-storage/2026-12-01_0300/"}
                           : std::vector<std::string>{"-lab", "-database"},
        .server = "lab-ftp",
        .complete = true};
    if (!store.Add(record).empty()) return std::nullopt;
    if (kept.empty()) {
      std::string reason;
      const int fd = jobs::OpenJobLog(log, reason);
      if (fd < 0 || !store.KeepLog(record, fd).empty()) return std::nullopt;
      close(fd);
      kept = record.log;
      gz_bytes = std::filesystem::file_size(std::filesystem::path(store.Folder()) / kept);
    } else {
      const std::string stem = record.name.substr(0, record.name.size() - 4);
      record.log = stem + jobs::kLogSuffix;
      std::filesystem::create_hard_link(std::filesystem::path(store.Folder()) / kept,
                                        std::filesystem::path(store.Folder()) / record.log);
      record.lines = kLines;
      record.error_lines = kLines / kErrorEvery;
    }
    if (!store.Update(record).empty()) return std::nullopt;
  }
  std::vector<jobs::RunRecord> records = store.List();
  if (records.size() != kRuns) return std::nullopt;
  return records;
}

// Seconds that `gzip -dc FILE > /dev/null` takes.
double GunzipMs(const std::filesystem::path& gz) {
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    execlp("gzip", "gzip", "-dc", gz.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return Ms(Clock::now() - start);
}

bool OnMenu(const Screen& s) {
  return s.Row(0).find("Halvory Main Menu") != std::string::npos &&
         s.Row(7).find("(q) Quit") != std::string::npos;
}

// Whether the list shows entry `index` of `lines` highlighted.
bool Highlighted(const Screen& s, const std::vector<std::string>& lines, int index) {
  for (int y = kListTop; y < kListTop + kListRows; ++y) {
    if (s.Cell(kListColumn, y).bg == kWhite) {
      return s.Text(kListColumn, y, kCompared) ==
             lines[static_cast<size_t>(index)].substr(0, kCompared);
    }
  }
  return false;
}

struct Presses {
  std::map<std::string, std::vector<double>> ms;  // by key
  std::vector<double> echo_ms;
};

struct Round {
  double open_ms = 0;    // "h" to the list
  double first_ms = 0;   // Enter to the log's first frame
  double last_ms = 0;    // Enter to its last line
  double back_ms = 0;    // "Back" to the list
  double gunzip_ms = 0;  // the floor
};

// Types a character to `cat` on its pty and times its echo; rubs it out again after, untimed.
class Echo {
 public:
  Echo() : session_(Options()) {}
  std::optional<double> Measure() {
    const char typed = static_cast<char>('a' + count_++ % 26);
    const auto start = Clock::now();
    session_.Type(static_cast<char32_t>(typed));
    const auto echoed = TimeUntil(
        session_, [&](const Screen& s) { return s.Text(0, 0, 1) == std::string(1, typed); },
        "the echo", e2e::kDefaultTimeout);
    if (!echoed) return std::nullopt;
    session_.Press(Key::kBackspace);
    if (!session_.WaitFor([](const Screen& s) { return s.Text(0, 0, 1) == " "; }, "rubbed out")) {
      return std::nullopt;
    }
    return Ms(*echoed - start);
  }

 private:
  static e2e::SessionOptions Options() {
    e2e::SessionOptions options;
    options.argv = {"cat"};
    return options;
  }
  PtySession session_;
  int count_ = 0;
};

// Presses `key` and times it until `holds`; the echo is timed after it.
bool Time(PtySession& term, Echo& echo, Presses& presses, const std::string& name,
          const std::function<void()>& press, const std::function<bool(const Screen&)>& holds) {
  const auto start = Clock::now();
  press();
  const auto at = TimeUntil(term, holds, name, e2e::kDefaultTimeout);
  if (!at) return false;
  presses.ms[name].push_back(Ms(*at - start));
  const std::optional<double> echoed = echo.Measure();
  if (!echoed) return false;
  presses.echo_ms.push_back(*echoed);
  std::this_thread::sleep_for(milliseconds(10 + std::rand() % 30));
  return true;
}

// The log view's first row of log text ("line 0001234/1000000"), or "".
std::string FirstLogRow(const Screen& s) { return s.Text(3, 2, 20); }

std::optional<Round> MeasureRound(e2e::Lab& lab, const std::vector<std::string>& lines,
                                  const std::filesystem::path& gz, Echo& echo, Presses& presses) {
  PtySession& term = lab.Term();
  Round round;
  round.gunzip_ms = GunzipMs(gz);
  WaitQuiet(term);
  auto start = Clock::now();
  term.Type(U'h');
  auto at = TimeUntil(
      term,
      [&](const Screen& s) { return s.Row(0).find("╔History═") == 0 && Highlighted(s, lines, 0); },
      "the history", e2e::kDefaultTimeout);
  if (!at) return std::nullopt;
  round.open_ms = Ms(*at - start);
  WaitQuiet(term);

  // The list: the highlight where each key takes it.
  int current = 0;
  const auto list_key = [&](const std::string& name, Key key, int next) {
    current = next;
    return Time(
        term, echo, presses, name, [&] { term.Press(key); },
        [&](const Screen& s) { return Highlighted(s, lines, current); });
  };
  for (int i = 0; i < 10; ++i) {
    if (!list_key("list Down", Key::kDown, current + 1)) return std::nullopt;
  }
  for (int i = 0; i < 3; ++i) {
    if (!list_key("list Page Down", Key::kPageDown, current + kListRows)) return std::nullopt;
  }
  if (!list_key("list End", Key::kEnd, kRuns - 1) || !list_key("list Home", Key::kHome, 0) ||
      !list_key("list Down", Key::kDown, 1) || !list_key("list Up", Key::kUp, 0)) {
    return std::nullopt;
  }

  // A run's log: its first frame, then its last line.
  WaitQuiet(term);
  start = Clock::now();
  term.Press(Key::kEnter);
  std::optional<Clock::time_point> first;
  at = TimeUntil(
      term,
      [&](const Screen& s) {
        if (!first && s.Row(0).find(" of ") != std::string::npos &&
            FirstLogRow(s).rfind("line ", 0) == 0) {
          first = term.LastOutputTime();
        }
        return s.Contains(LineStart(kLines));
      },
      "the log's last line", kLongWait);
  if (!at || !first) return std::nullopt;
  round.first_ms = Ms(*first - start);
  round.last_ms = Ms(*at - start);
  WaitQuiet(term);

  // Keys in the log view: each changes what the view shows.
  const auto view_key = [&](const std::string& name, const std::function<void()>& press) {
    const std::string before = FirstLogRow(term.Snapshot()) + term.Snapshot().Row(kRows - 10);
    return Time(term, echo, presses, name, press,
                [&](const Screen& s) { return FirstLogRow(s) + s.Row(kRows - 10) != before; });
  };
  for (int i = 0; i < 5; ++i) {
    if (!view_key("log Page Up", [&] { term.Press(Key::kPageUp); }) ||
        !view_key("log Up", [&] { term.Press(Key::kUp); }) ||
        !view_key("log E", [&] { term.Type(U'E'); }) ||
        !view_key("log Home", [&] { term.Press(Key::kHome); }) ||
        !view_key("log e", [&] { term.Type(U'e'); }) ||
        !view_key("log End", [&] { term.Press(Key::kEnd); })) {
      return std::nullopt;
    }
  }

  // Back to the list, then to the menu for the next round.
  WaitQuiet(term);
  start = Clock::now();
  term.Press(Key::kTab);
  term.Press(Key::kEnter);
  at = TimeUntil(
      term,
      [&](const Screen& s) { return s.Row(0).find("╔History═") == 0 && Highlighted(s, lines, 0); },
      "the history again", e2e::kDefaultTimeout);
  if (!at) return std::nullopt;
  round.back_ms = Ms(*at - start);
  term.Type(U'c', e2e::kCtrl);
  if (!TimeUntil(term, OnMenu, "the menu", e2e::kDefaultTimeout)) return std::nullopt;
  return round;
}

void PrintFigure(const char* name, const std::vector<double>& ms, double target) {
  const double median = Median(ms);
  std::printf("  %-40s median %8.1f ms, max %8.1f ms (target within %.0f ms)  %s\n", name, median,
              Percentile(ms, 100), target, Verdict(median <= target).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const std::string program = argc > 2 ? argv[2] : e2e::ProgramPath();
  const std::string load_at_start = LoadAverage();
  e2e::TempDir work;
  const std::filesystem::path log = work.Path() / "kiv-backup";
  const uint64_t log_bytes = WriteLog(log);

  e2e::LabOptions options;
  options.columns = kColumns;
  options.rows = kRows;
  options.lab_args = {"--no-samples", "--bin", program};
  e2e::Lab lab(options);
  if (!TimeUntil(lab.Term(), OnMenu, "the menu", e2e::kDefaultTimeout)) return 1;
  uint64_t gz_bytes = 0;
  const std::optional<std::vector<jobs::RunRecord>> records = FillHistory(lab, log, gz_bytes);
  if (!records) {
    std::fprintf(stderr, "history_bench: the history could not be made\n");
    return 1;
  }
  const std::vector<std::string> lines = history::HistoryLines(*records);
  const std::filesystem::path gz =
      lab.HostPath(storage_tool::kHistoryDirectory) / records->front().log;

  Echo echo;
  Presses presses;
  std::vector<Round> rounds;
  for (int run = 0; run < runs; ++run) {
    const std::optional<Round> round = MeasureRound(lab, lines, gz, echo, presses);
    if (!round) return 1;
    rounds.push_back(*round);
  }

  std::vector<double> open, first, last, back, gunzip, ratio;
  for (const Round& round : rounds) {
    open.push_back(round.open_ms);
    first.push_back(round.first_ms);
    last.push_back(round.last_ms);
    back.push_back(round.back_ms);
    gunzip.push_back(round.gunzip_ms);
    ratio.push_back(round.last_ms / round.gunzip_ms);
  }
  std::printf(
      "The history of %s at %dx%d: %d runs of %zu lines, a log of %.1f MB kept as %.1f MB "
      "(medians of %d rounds):\n",
      program.c_str(), kColumns, kRows, kRuns, kLines, static_cast<double>(log_bytes) / 1e6,
      static_cast<double>(gz_bytes) / 1e6, runs);
  PrintFigure("h on the menu -> the list drawn", open, 20);
  PrintFigure("Enter -> the log's first frame", first, 20);
  std::printf("  %-40s median %8.1f ms; gzip -dc of the log %8.1f ms; ratio %.2fx\n",
              "Enter -> the log's last line on screen", Median(last), Median(gunzip),
              Median(ratio));
  PrintFigure("Back -> the list drawn again", back, 20);
  for (const auto& [name, ms] : presses.ms) {
    const double p95 = Percentile(ms, 95);
    std::printf(
        "  %-16s key -> screen (%3zu presses): p50 %6.2f ms, p95 %6.2f ms, max %6.2f ms (target "
        "within 20 ms)  %s\n",
        name.c_str(), ms.size(), Percentile(ms, 50), p95, Percentile(ms, 100),
        Verdict(p95 <= 20).c_str());
  }
  std::printf("  pty echo (cat), %zu presses: p50 %.2f ms, p95 %.2f ms\n", presses.echo_ms.size(),
              Percentile(presses.echo_ms, 50), Percentile(presses.echo_ms, 95));
  std::printf("load average at the start: %s\n", load_at_start.c_str());
  std::printf("load average at the end:   %s\n", LoadAverage().c_str());
  return 0;
}
