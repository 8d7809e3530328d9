#ifndef BENCH_TERMINAL_WAITS_H_
#define BENCH_TERMINAL_WAITS_H_

// How the benchmarks that drive the program on a pseudo-terminal time what it shows: when the
// output that made the screen hold arrived, and when the program has gone quiet.

#include <errno.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string_view>
#include <thread>

#include "e2e/harness.h"

namespace bench {

// The program has written nothing for this long: what it had to show is shown.
inline constexpr std::chrono::milliseconds kQuiet{300};

// Waits for `holds`; when the output that made it hold arrived, or nothing on timeout (said on
// standard error).
inline std::optional<std::chrono::steady_clock::time_point> TimeUntil(
    e2e::PtySession& term, const std::function<bool(const e2e::Screen&)>& holds,
    std::string_view what, std::chrono::milliseconds timeout) {
  std::chrono::steady_clock::time_point at;
  const auto result = term.WaitFor(
      [&](const e2e::Screen& s) {
        at = term.LastOutputTime();
        return holds(s);
      },
      what, timeout);
  if (!result) {
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, result.message());
    return std::nullopt;
  }
  return at;
}

// Waits until the program has written nothing for kQuiet.
inline void WaitQuiet(e2e::PtySession& term) {
  for (;;) {
    const auto idle = std::chrono::steady_clock::now() - term.LastOutputTime();
    if (idle >= kQuiet) return;
    std::this_thread::sleep_for(kQuiet - idle);
  }
}

}  // namespace bench

#endif  // BENCH_TERMINAL_WAITS_H_
