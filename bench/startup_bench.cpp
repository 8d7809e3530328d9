// Start-up to the drawn main menu, side by side with `dialog --menu` showing the same four
// entries: each run starts the program on a fresh 80x24 pseudo-terminal and stops the clock
// at the arrival of the output that finished the menu on the emulator's screen. Runs alternate
// between the two, so both see the same machine load. With valgrind installed, also counts the
// instructions of one start-up (to the drawn menu, then straight out), the repeatable figure on a
// noisy machine.
//
//   startup_bench [RUNS [PROGRAM]]   (default 20 runs each, of the program from this build)
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "e2e/lab.h"

namespace {

using Clock = std::chrono::steady_clock;
using e2e::Screen;

struct Contender {
  std::string name;
  std::vector<std::string> argv;
  std::function<bool(const Screen&)> drawn;
  std::function<void(e2e::PtySession&)> leave;  // ends it once drawn, so valgrind writes its counts
};

std::vector<Contender> Contenders(const std::string& program) {
  return {
      {"halvory-backup",
       {program},
       // Drawn top to bottom: with the last entry and the bottom-right corner, all of it.
       [](const Screen& s) {
         return s.Row(7).find("(q) Quit") != std::string::npos && s.Cell(79, 23).text == "╝";
       },
       [](e2e::PtySession& s) { s.Type(U'q'); }},
      {"dialog --menu",
       {"dialog", "--menu", "Halvory Main Menu", "24", "80", "4", "e", "Edit Backup Server", "c",
        "Create Backup", "r", "Restore Backup", "q", "Quit"},
       [](const Screen& s) { return s.Contains("q  Quit"); },
       [](e2e::PtySession& s) { s.Press(e2e::Key::kEscape); }},
  };
}

struct Run {
  double ms = 0;
  uint64_t bytes = 0;
};

std::optional<Run> TimeOne(const Contender& c) {
  e2e::SessionOptions options;
  options.argv = c.argv;
  const auto start = Clock::now();
  e2e::PtySession session(options);
  if (!session.WaitFor(c.drawn, c.name + " drawn", std::chrono::seconds(20))) return std::nullopt;
  // The chunk that completed the picture, not the moment the harness looked.
  const auto end = session.LastOutputTime();
  return Run{std::chrono::duration<double, std::milli>(end - start).count(),
             session.BytesWritten()};
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Instructions from exec to exit under callgrind, for a start-up that draws and then leaves:
// the program on "q", dialog on Esc.
std::optional<uint64_t> CountInstructions(const Contender& c) {
  e2e::TempDir dir;
  const std::string out_file = (dir.Path() / "callgrind.out").string();
  e2e::SessionOptions options;
  options.argv = {"valgrind", "--tool=callgrind", "--callgrind-out-file=" + out_file,
                  "--log-file=/dev/null"};
  options.argv.insert(options.argv.end(), c.argv.begin(), c.argv.end());
  e2e::PtySession session(options);
  if (!session.WaitFor(c.drawn, c.name + " drawn under valgrind", std::chrono::seconds(120))) {
    return std::nullopt;
  }
  c.leave(session);
  if (!session.WaitExit(std::chrono::seconds(60))) return std::nullopt;
  std::ifstream in(out_file);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("summary: ", 0) == 0) return std::stoull(line.substr(9));
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  const std::vector<Contender> contenders = Contenders(argc > 2 ? argv[2] : e2e::ProgramPath());
  std::vector<std::vector<double>> times(contenders.size());
  std::vector<uint64_t> bytes(contenders.size());
  for (int round = 0; round < runs; ++round) {
    for (size_t k = 0; k < contenders.size(); ++k) {
      const size_t i = (k + static_cast<size_t>(round)) % contenders.size();  // alternate
      const std::optional<Run> run = TimeOne(contenders[i]);
      if (!run) {
        std::fprintf(stderr, "startup_bench: %s was not drawn\n", contenders[i].name.c_str());
        return 1;
      }
      times[i].push_back(run->ms);
      bytes[i] = run->bytes;
    }
  }

  std::printf("Start-up to the drawn menu at 80x24, %d runs each, alternating:\n", runs);
  for (size_t i = 0; i < contenders.size(); ++i) {
    const auto [min, max] = std::minmax_element(times[i].begin(), times[i].end());
    std::printf("  %-16s median %7.2f ms  (min %.2f, max %.2f)  %llu bytes written by then\n",
                contenders[i].name.c_str(), Median(times[i]), *min, *max,
                static_cast<unsigned long long>(bytes[i]));
  }
  std::printf("  ratio halvory-backup / dialog: %.2f\n", Median(times[0]) / Median(times[1]));

  if (access("/usr/bin/valgrind", X_OK) != 0) {
    std::printf("Instruction counts: valgrind is not installed\n");
    return 0;
  }
  std::vector<std::optional<uint64_t>> counts;
  for (const Contender& c : contenders) counts.push_back(CountInstructions(c));
  std::printf("Instructions from exec to exit, through one drawn menu (callgrind):\n");
  for (size_t i = 0; i < contenders.size(); ++i) {
    if (counts[i]) {
      std::printf("  %-16s %llu\n", contenders[i].name.c_str(),
                  static_cast<unsigned long long>(*counts[i]));
    } else {
      std::printf("  %-16s not measured\n", contenders[i].name.c_str());
    }
  }
  if (counts[0] && counts[1]) {
    std::printf("  ratio halvory-backup / dialog: %.2f\n",
                static_cast<double>(*counts[0]) / static_cast<double>(*counts[1]));
  }
  return 0;
}
