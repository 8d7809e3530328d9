// The backup browser at scale, end to end: the real program in a lab on an 80x24
// pseudo-terminal, its FTP server holding 5,000 and then 100,000 dated backup folders (no other
// entry), real rclone mounts over FUSE.
// - "Restore Backup": from "r" in the main menu to the browser drawn with its tree, against
//   `rclone lsf` of the same folder with the same settings inside the lab, in the same round. The
//   browser's time holds the mount's check pause (1 s) by design; its ratio is taken of what lies
//   beyond that pause: (browser - 1 s) / lsf.
// - Keys in the browser, from the key sent to the output that drew the highlight where the key
//   takes it: Down, Page Down, End and Home, each pressed several times a round, a random
//   10-40 ms apart.
// Each round ends with "Cancel", which unmounts, and the next starts from the menu with a fresh
// mount. Prints medians of the rounds, key percentiles over all presses, and the load average at
// the start and the end: on a loaded machine the figures mean little. It checks nothing.
//
//   browser_bench [RUNS [PROGRAM]]   (default 5 rounds, of the program from this build)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/figures.h"
#include "bench/terminal_waits.h"
#include "e2e/harness.h"
#include "e2e/lab.h"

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
constexpr double kCheckPauseMs = 1000;
constexpr milliseconds kLongWait{180000};
constexpr char kMountPoint[] = "/tmp/kiv-bkp-storage";
// What the program mounts: the lab's label, ":/" and its remote directory.
constexpr char kRemote[] = "lab-ftp:/backups";

// Presses of each key in a round.
constexpr int kDowns = 20;
constexpr int kPageDowns = 10;
constexpr int kEndsAndHomes = 5;

// The browser at 80x24: the tree's rows and first column.
constexpr int kTreeTop = 6;
constexpr int kTreeBottom = 17;
constexpr int kTreeLeft = 5;
constexpr int kBlack = 0;
constexpr int kGreen = 2;
constexpr int kRed = 9;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The name of backup folder `i`: dated, 6 hours after the one before, so that name order is the
// order of the folders.
std::string FolderName(size_t i) {
  const time_t at = 631152000 + static_cast<time_t>(i) * 6 * 3600;  // from 1990-01-01
  tm parts{};
  gmtime_r(&at, &parts);
  char name[32];
  std::strftime(name, sizeof name, "%Y-%m-%d_%H%M", &parts);
  return name;
}

// --- the screen ----------------------------------------------------------------------------

bool FullyDrawn(const Screen& s) { return s.Cell(s.Columns() - 1, s.Rows() - 1).text == "╝"; }

bool OnMenu(const Screen& s) {
  return s.Row(0).find("Halvory Main Menu") != std::string::npos &&
         s.Row(7).find("(q) Quit") != std::string::npos && FullyDrawn(s);
}

// The text of the highlighted tree node: the cells drawn black on the node's own colour.
std::string HighlightedNode(const Screen& s) {
  for (int y = kTreeTop; y <= kTreeBottom; ++y) {
    std::string text;
    for (int x = kTreeLeft; x < s.Columns() - 5; ++x) {
      const e2e::CellView& cell = s.Cell(x, y);
      if (cell.fg == kBlack && (cell.bg == kGreen || cell.bg == kRed)) text += cell.text;
    }
    if (!text.empty()) return text;
  }
  return "";
}

// --- the lab -------------------------------------------------------------------------------

// Adds backup folders to the lab's backup folder (which both servers serve as they find it)
// until it holds `count`.
bool FillBackups(const e2e::Lab& lab, size_t count) {
  const std::filesystem::path backups = lab.StateDir() / "srv/backups";
  std::error_code error;
  for (size_t i = 0; i < count; ++i) {
    std::filesystem::create_directory(backups / FolderName(i), error);
    if (error) {
      std::fprintf(stderr, "browser_bench: cannot make the folders in %s: %s\n", backups.c_str(),
                   error.message().c_str());
      return false;
    }
  }
  return true;
}

// `rclone lsf` of the mounted folder inside the lab, timed there (the way into the lab not
// counted); nothing unless it listed `count` names.
std::optional<double> LsfMs(const e2e::Lab& lab, size_t count) {
  const e2e::CommandResult result =
      lab.Enter({"sh", "-c",
                 std::string("start=$(date +%s%N); /opt/vestrol/scripts/rclone "
                             "--config=/opt/vestrol/backup.cfg lsf ") +
                     kRemote +
                     " > /tmp/lsf.out || exit 1; end=$(date +%s%N); echo $(((end - start) / 1000)) "
                     "$(wc -l < /tmp/lsf.out)"},
                kLongWait);
  unsigned long long us = 0;
  size_t names = 0;
  if (result.exit_status != 0 || std::sscanf(result.out.c_str(), "%llu %zu", &us, &names) != 2 ||
      names != count) {
    std::fprintf(stderr, "browser_bench: rclone lsf failed or listed another count: %s\n",
                 result.out.c_str());
    return std::nullopt;
  }
  return static_cast<double>(us) / 1000;
}

bool Mounted(const e2e::Lab& lab) {
  return lab.Enter({"mountpoint", "-q", kMountPoint}).exit_status == 0;
}

// --- a round -------------------------------------------------------------------------------

struct Keys {
  std::vector<double> down, page_down, end, home;
};

struct Round {
  double lsf_ms = 0;
  double browser_ms = 0;
};

// Presses `key` and waits until the highlight satisfies `lands`; the key's time to the screen.
std::optional<double> TimeKey(PtySession& term, Key key,
                              const std::function<bool(const std::string&)>& lands,
                              const std::string& what) {
  std::this_thread::sleep_for(milliseconds(10 + std::rand() % 30));
  const auto start = Clock::now();
  term.Press(key);
  const auto shown = TimeUntil(
      term, [&](const Screen& s) { return lands(HighlightedNode(s)); }, what, e2e::kDefaultTimeout);
  if (!shown) return std::nullopt;
  return Ms(*shown - start);
}

// From the menu: "Restore Backup" to the drawn browser, the keys, and "Cancel" back to the menu
// with the storage unmounted.
std::optional<Round> MeasureRound(e2e::Lab& lab, const std::vector<std::string>& names,
                                  Keys& keys) {
  PtySession& term = lab.Term();
  Round round;
  const std::optional<double> lsf = LsfMs(lab, names.size());
  if (!lsf) return std::nullopt;
  round.lsf_ms = *lsf;

  const auto start = Clock::now();
  term.Type(U'r');
  const auto shown = TimeUntil(
      term,
      [&](const Screen& s) {
        return s.Row(3).find("Select Item to restore") != std::string::npos &&
               HighlightedNode(s) == kMountPoint && s.Contains(names.front()) && FullyDrawn(s);
      },
      "the browser with its tree", kLongWait);
  if (!shown) return std::nullopt;
  round.browser_ms = Ms(*shown - start);
  WaitQuiet(term);

  for (int i = 0; i < kDowns; ++i) {
    const std::string& next = names[static_cast<size_t>(i)];
    const auto ms = TimeKey(
        term, Key::kDown, [&](const std::string& node) { return node == next; }, next);
    if (!ms) return std::nullopt;
    keys.down.push_back(*ms);
  }
  for (int i = 0; i < kPageDowns; ++i) {
    const std::string before = HighlightedNode(term.Snapshot());
    const auto ms = TimeKey(
        term, Key::kPageDown,
        [&](const std::string& node) { return !node.empty() && node != before; },
        "the highlight a page on from " + before);
    if (!ms) return std::nullopt;
    keys.page_down.push_back(*ms);
  }
  for (int i = 0; i < kEndsAndHomes; ++i) {
    const auto end = TimeKey(
        term, Key::kEnd, [&](const std::string& node) { return node == names.back(); },
        names.back());
    const auto home = TimeKey(
        term, Key::kHome, [&](const std::string& node) { return node == kMountPoint; },
        kMountPoint);
    if (!end || !home) return std::nullopt;
    keys.end.push_back(*end);
    keys.home.push_back(*home);
  }

  // Tab to "Restore", to "Cancel", and Enter.
  term.Press(Key::kTab);
  term.Press(Key::kTab);
  term.Press(Key::kEnter);
  if (!TimeUntil(term, OnMenu, "the menu after Cancel", e2e::kDefaultTimeout)) return std::nullopt;
  const auto deadline = Clock::now() + e2e::kDefaultTimeout;
  while (Mounted(lab)) {
    if (Clock::now() > deadline) {
      std::fprintf(stderr, "browser_bench: the storage stayed mounted after Cancel\n");
      return std::nullopt;
    }
    std::this_thread::sleep_for(milliseconds(100));
  }
  WaitQuiet(term);
  return round;
}

struct SizeResult {
  size_t folders = 0;
  std::vector<Round> rounds;
  Keys keys;
};

std::optional<SizeResult> MeasureSize(e2e::Lab& lab, size_t folders, int runs) {
  if (!FillBackups(lab, folders)) return std::nullopt;
  SizeResult result;
  result.folders = folders;
  std::vector<std::string> names;
  for (size_t i = 0; i < folders; ++i) names.push_back(FolderName(i));
  for (int run = 0; run < runs; ++run) {
    const std::optional<Round> round = MeasureRound(lab, names, result.keys);
    if (!round) return std::nullopt;
    result.rounds.push_back(*round);
  }
  return result;
}

// --- the report ----------------------------------------------------------------------------

void PrintSize(const SizeResult& r) {
  std::vector<double> lsf, browser, ratios;
  for (const Round& round : r.rounds) {
    lsf.push_back(round.lsf_ms);
    browser.push_back(round.browser_ms);
    ratios.push_back((round.browser_ms - kCheckPauseMs) / round.lsf_ms);
  }
  const double ratio = Median(ratios);
  std::printf(
      "  %zu folders: browser shown %7.1f ms, rclone lsf %7.1f ms; beyond the check pause "
      "%.2fx lsf (target at most 1.5x)  %s\n",
      r.folders, Median(browser), Median(lsf), ratio, Verdict(ratio <= 1.5).c_str());
  std::printf("    rounds (browser / lsf ms):");
  for (const Round& round : r.rounds) std::printf(" %.0f/%.0f", round.browser_ms, round.lsf_ms);
  std::printf("\n");
  struct Row {
    const char* name;
    const std::vector<double>& ms;
  };
  for (const Row& row : {Row{"Down", r.keys.down}, Row{"Page Down", r.keys.page_down},
                         Row{"End", r.keys.end}, Row{"Home", r.keys.home}}) {
    const double p95 = Percentile(row.ms, 95);
    std::printf(
        "    %-9s key -> screen (%3zu presses): p50 %6.2f ms, p95 %6.2f ms, max %6.2f ms (target "
        "within 20 ms)  %s\n",
        row.name, row.ms.size(), Percentile(row.ms, 50), p95, Percentile(row.ms, 100),
        Verdict(Percentile(row.ms, 100) <= 20).c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const std::string program = argc > 2 ? argv[2] : e2e::ProgramPath();
  const std::string load_at_start = LoadAverage();
  e2e::LabOptions options;
  options.columns = kColumns;
  options.rows = kRows;
  // A later --bin takes the place of the build's program.
  options.lab_args = {"--no-samples", "--bin", program};
  e2e::Lab lab(options);
  if (!TimeUntil(lab.Term(), OnMenu, "the menu", e2e::kDefaultTimeout)) return 1;
  std::vector<SizeResult> sizes;
  for (const size_t folders : {size_t{5000}, size_t{100000}}) {
    std::optional<SizeResult> size = MeasureSize(lab, folders, runs);
    if (!size) return 1;
    sizes.push_back(std::move(*size));
  }
  std::printf("The backup browser of %s at %dx%d over FTP (medians of %d rounds):\n",
              program.c_str(), kColumns, kRows, runs);
  for (const SizeResult& size : sizes) PrintSize(size);
  std::printf("load average at the start: %s\n", load_at_start.c_str());
  std::printf("load average at the end:   %s\n", LoadAverage().c_str());
  return 0;
}
