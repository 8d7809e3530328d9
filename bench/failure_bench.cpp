// How long the program's failures take, end to end: the real program in a lab on an 80x24
// pseudo-terminal, its FTP server stopped or refusing, real rclone. Each figure is taken from the
// arrival of the output that showed one moment to that of the next:
// - a mount on a silent server: "Connection to Backup Server..." to "Unable to mount storage
//   server" (ten checks, a second apart: at least 10 s), and the reason to the menu (3 s);
// - a mount with a wrong password: "Connection to Backup Server..." to the message with its
//   reason (the lab's FTP server answers a wrong password after 3 s; the checks end at most one
//   pause of a second later), and the reason to the menu (3 s);
// - "Test" on the server form, cancelled while the silent server holds rclone: from Cancel to
//   the end of the listing, as the lab sees it (at once; its own limit is 15 s);
// - "Submit" that cannot write the configuration: the message to the menu (3 s).
// Prints medians of the rounds, each round's figures, and the load average at the start and the
// end: on a loaded machine the figures mean little. It checks nothing.
//
//   failure_bench [RUNS [PROGRAM]]   (default 3 rounds, of the program from this build)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/figures.h"
#include "bench/terminal_waits.h"
#include "e2e/harness.h"
#include "e2e/lab.h"
#include "e2e/menu_view.h"

namespace {

using Clock = std::chrono::steady_clock;
using bench::LoadAverage;
using bench::Median;
using bench::TimeUntil;
using bench::Verdict;
using bench::WaitQuiet;
using e2e::Key;
using e2e::PtySession;
using e2e::Screen;
using std::chrono::milliseconds;

constexpr milliseconds kLongWait{60000};
constexpr double kPauseMs = 3000;
// How far a pause of the program may stray from its 3 seconds and still count as kept.
constexpr double kPauseSlackMs = 250;
constexpr double kChecksMs = 10000;
constexpr double kRefusalMs = 3000 + 1000;
constexpr double kCancelMs = 1000;

constexpr char kConfig[] = "/opt/vestrol/backup.cfg";
constexpr char kListing[] = "^/opt/vestrol/scripts/rclone lsf ";

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// --- the screen ----------------------------------------------------------------------------

std::string TrimRight(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// The restore's status screen with `text` on row `y` (2 the message, 3 the reason).
std::function<bool(const Screen&)> Status(int y, const std::string& text) {
  return [y, text](const Screen& s) {
    return s.Row(0).find("Restore Backup") != std::string::npos &&
           TrimRight(s.Text(1, y, 78)) == "  " + text;
  };
}

std::function<bool(const Screen&)> Showing(const std::string& text) {
  return [text](const Screen& s) { return s.Contains(text); };
}

// --- the lab -------------------------------------------------------------------------------

bool InLab(const e2e::Lab& lab, const std::string& command) {
  const e2e::CommandResult result = lab.Enter({"sh", "-c", command}, kLongWait);
  if (result.exit_status != 0) {
    std::fprintf(stderr, "failure_bench: in the lab, %s failed: %s\n", command.c_str(),
                 result.err.c_str());
    return false;
  }
  return true;
}

// Until no rclone runs in the lab: what one round started is over before the next begins.
bool NoRclone(const e2e::Lab& lab) {
  return InLab(lab, "while pidof rclone >/dev/null; do sleep 0.05; done");
}

// --- the rounds ----------------------------------------------------------------------------

struct Round {
  double silent_checks_ms = 0;
  double silent_pause_ms = 0;
  double refused_ms = 0;
  double refused_pause_ms = 0;
  double cancel_ms = 0;
  double not_saved_pause_ms = 0;
};

// From the menu, "Restore Backup" to its failure and back to the menu: the time from
// "Connection to Backup Server..." to the message, and from the reason to the menu.
std::optional<std::pair<double, double>> MountFailure(PtySession& term, const std::string& reason) {
  const std::string message = "Unable to mount storage server";
  term.Type(U'r');
  const auto connecting = TimeUntil(term, Status(2, "Connection to Backup Server..."),
                                    "\"Connection to Backup Server...\"", kLongWait);
  if (!connecting) return std::nullopt;
  const auto failed = TimeUntil(term, Status(2, message), message, kLongWait);
  if (!failed) return std::nullopt;
  const auto why = TimeUntil(term, Status(3, reason), reason, kLongWait);
  if (!why) return std::nullopt;
  const auto menu = TimeUntil(term, e2e::OnMenu, "the menu", kLongWait);
  if (!menu) return std::nullopt;
  return std::pair{Ms(*failed - *connecting), Ms(*menu - *why)};
}

// The server form opened from the menu.
bool OpenForm(PtySession& term) {
  term.Type(U'e');
  return TimeUntil(
             term,
             [](const Screen& s) {
               return s.Row(0).rfind("╔Server Configuration", 0) == 0 && e2e::FullyDrawn(s);
             },
             "the server form", kLongWait)
      .has_value();
}

// "Test" on the form, cancelled once the listing runs: the time from Cancel to the end of the
// listing, which the lab reads off its own clock (the same as ours).
std::optional<double> CancelledTest(const e2e::Lab& lab, PtySession& term) {
  if (!OpenForm(term)) return std::nullopt;
  for (int i = 0; i < 8; ++i) term.Press(Key::kDown);
  term.Press(Key::kEnter);  // "Test"
  if (!InLab(lab,
             std::string("until pgrep -f '") + kListing + "' >/dev/null; do sleep 0.01; done")) {
    return std::nullopt;
  }
  const std::filesystem::path watching = lab.HostPath(e2e::LabRecord("watching"));
  std::filesystem::remove(watching);
  auto ended = std::async(std::launch::async, [&lab] {
    return lab.Enter({"sh", "-c",
                      "touch " + e2e::LabRecord("watching") + "; while pgrep -f '" + kListing +
                          "' >/dev/null; do sleep 0.005; done; date +%s%N"},
                     kLongWait);
  });
  // The watch runs before Cancel goes.
  while (!std::filesystem::exists(watching)) std::this_thread::sleep_for(milliseconds(10));
  const auto cancel = std::chrono::system_clock::now();
  term.Press(Key::kEnter);  // "Cancel"
  const e2e::CommandResult watched = ended.get();
  if (watched.exit_status != 0) return std::nullopt;
  const std::chrono::system_clock::time_point gone{
      std::chrono::nanoseconds(std::strtoll(watched.out.c_str(), nullptr, 10))};
  term.Type(U'c', e2e::kCtrl);
  if (!TimeUntil(term, e2e::OnMenu, "the menu", kLongWait)) return std::nullopt;
  return std::chrono::duration<double, std::milli>(gone - cancel).count();
}

// "Submit" with a new password on a read-only /opt/vestrol: the time from the message to the
// menu.
std::optional<double> NotSaved(const e2e::Lab& lab, PtySession& term) {
  if (!OpenForm(term) || !InLab(lab, "mount -o remount,bind,ro /opt/vestrol")) return std::nullopt;
  for (int i = 0; i < 5; ++i) term.Press(Key::kDown);
  term.TypeText("x");
  term.Press(Key::kDown);
  term.Press(Key::kEnter);  // "Submit"
  const auto said =
      TimeUntil(term, Showing("Settings not saved"), "\"Settings not saved\"", kLongWait);
  if (!said) return std::nullopt;
  const auto menu = TimeUntil(term, e2e::OnMenu, "the menu", kLongWait);
  if (!menu || !InLab(lab, "mount -o remount,bind,rw /opt/vestrol")) return std::nullopt;
  return Ms(*menu - *said);
}

std::optional<Round> MeasureRound(const e2e::Lab& lab, PtySession& term,
                                  const std::string& wrong_pass, const std::string& good_pass) {
  Round round;
  if (!InLab(lab, e2e::kStopFtpServer)) return std::nullopt;
  const auto silent = MountFailure(term, "Reason: the server did not answer in time");
  if (!silent || !NoRclone(lab)) return std::nullopt;
  round.silent_checks_ms = silent->first;
  round.silent_pause_ms = silent->second;

  const std::optional<double> cancel = CancelledTest(lab, term);
  if (!cancel || !InLab(lab, e2e::kContinueFtpServer) || !NoRclone(lab)) return std::nullopt;
  round.cancel_ms = *cancel;

  const std::string set_pass = "sed -i 's/^pass = .*/pass = ";
  if (!InLab(lab, set_pass + wrong_pass + "/' " + kConfig)) return std::nullopt;
  const auto refused =
      MountFailure(term, "Reason: the server refused the login (user or password)");
  if (!refused || !InLab(lab, set_pass + good_pass + "/' " + kConfig) || !NoRclone(lab)) {
    return std::nullopt;
  }
  round.refused_ms = refused->first;
  round.refused_pause_ms = refused->second;

  const std::optional<double> not_saved = NotSaved(lab, term);
  if (!not_saved) return std::nullopt;
  round.not_saved_pause_ms = *not_saved;
  WaitQuiet(term);
  return round;
}

// --- the report ----------------------------------------------------------------------------

void Print(const char* what, const std::vector<double>& ms, const char* target, bool met) {
  std::printf("  %-52s %8.0f ms  (target %s)  %s\n    rounds:", what, Median(ms), target,
              Verdict(met).c_str());
  for (const double one : ms) std::printf(" %.0f", one);
  std::printf("\n");
}

bool PauseKept(double ms) {
  return ms >= kPauseMs - kPauseSlackMs && ms <= kPauseMs + kPauseSlackMs;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const std::string program = argc > 2 ? argv[2] : e2e::ProgramPath();
  const std::string load_at_start = LoadAverage();
  e2e::LabOptions options;
  // A later --bin takes the place of the build's program.
  options.lab_args = {"--bin", program};
  e2e::Lab lab(options);
  PtySession& term = lab.Term();
  if (!TimeUntil(term, e2e::OnMenu, "the menu", kLongWait)) return 1;
  const e2e::CommandResult good = lab.Enter({"sed", "-n", "s/^pass = //p", kConfig});
  const e2e::CommandResult wrong =
      lab.Enter({"/opt/vestrol/scripts/rclone", "obscure", "wrong password"});
  if (good.exit_status != 0 || wrong.exit_status != 0 || good.out.empty() || wrong.out.empty()) {
    std::fprintf(stderr, "failure_bench: cannot read or obscure the lab's password\n");
    return 1;
  }
  const std::string good_pass = good.out.substr(0, good.out.find('\n'));
  const std::string wrong_pass = wrong.out.substr(0, wrong.out.find('\n'));

  std::vector<Round> rounds;
  for (int run = 0; run < runs; ++run) {
    const std::optional<Round> round = MeasureRound(lab, term, wrong_pass, good_pass);
    if (!round) return 1;
    rounds.push_back(*round);
  }
  const auto column = [&](double Round::*field) {
    std::vector<double> values;
    for (const Round& round : rounds) values.push_back(round.*field);
    return values;
  };
  const auto all = [](const std::vector<double>& values, const std::function<bool(double)>& met) {
    return std::all_of(values.begin(), values.end(), met);
  };
  const auto pause = [&](double Round::*field) { return all(column(field), PauseKept); };
  std::printf("Failures of %s at 80x24 over FTP (medians of %d rounds):\n", program.c_str(), runs);
  Print("silent server: connecting to the message", column(&Round::silent_checks_ms),
        "at least 10 s, ten checks",
        all(column(&Round::silent_checks_ms), [](double ms) { return ms >= kChecksMs; }));
  Print("silent server: the reason to the menu", column(&Round::silent_pause_ms), "3 s",
        pause(&Round::silent_pause_ms));
  Print("wrong password: connecting to the message", column(&Round::refused_ms),
        "within 4 s, the server's 3 s and one check",
        all(column(&Round::refused_ms), [](double ms) { return ms <= kRefusalMs; }));
  Print("wrong password: the reason to the menu", column(&Round::refused_pause_ms), "3 s",
        pause(&Round::refused_pause_ms));
  Print("Test on a silent server: Cancel to the listing's end", column(&Round::cancel_ms),
        "within 1 s; its limit is 15 s",
        all(column(&Round::cancel_ms), [](double ms) { return ms <= kCancelMs; }));
  Print("Submit that cannot write: the message to the menu", column(&Round::not_saved_pause_ms),
        "3 s", pause(&Round::not_saved_pause_ms));
  std::printf("load average at the start: %s\n", load_at_start.c_str());
  std::printf("load average at the end:   %s\n", LoadAverage().c_str());
  return 0;
}
