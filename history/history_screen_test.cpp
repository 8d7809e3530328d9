/*
 * Compares the lines of HistoryLines with whole expected strings, padding included. The records
 * are built by hand, so neither a screen nor a store is needed.
 */
#include "history/history_screen.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace history {
namespace {

using jobs::RunKind;
using jobs::RunRecord;
using State = jobs::RunResult::State;

// 2026-12-17 03:00:05 UTC
constexpr std::time_t kStart = 1797476405;

TEST(HistoryLinesTest, OneLineARunInColumns) {
  // The expected hours are UTC; fixing the zone makes them hold on a machine set to another one.
  setenv("TZ", "UTC", 1);
  tzset();
  const std::vector<RunRecord> records = {
      {.kind = RunKind::kBackup,
       .start = kStart,
       .end = kStart + 41 * 60 + 5,
       .result = {State::kExited, 3},
       .arguments = {"-lab", "-database"},
       .log = "backup-20261217T030005Z.log.gz",
       .error_lines = 12},
      {.kind = RunKind::kRestore,
       .start = kStart - 3600,
       .result = {State::kNotStarted, 0},
       .reason = "Unable to mount storage server — the server refused the login"},
      {.kind = RunKind::kRestore,
       .start = kStart - 7200,
       .end = kStart - 7200 + 9,
       .result = {State::kExited, 0},
       .arguments = {"-labs", "-path", "/tmp/kiv-bkp-storage/new\nline\x1b[31m/"},
       .log = "restore-20261217T010005Z.log.gz",
       .error_lines = 1},
      {.kind = RunKind::kBackup, .start = kStart - 86400, .result = {State::kUnknown, 0}},
  };
  // The widest entries set the columns: "restore" 7, "41m05s" 6, "failed (exit status 3)" 22 and
  // "12 error lines" 14. The path loses its line break and the whole colour sequence, not just the
  // escape byte. The last line ends in 15 blanks: 13 that pad its "-" to 14, then the separator
  // before empty items.
  EXPECT_EQ(HistoryLines(records),
            (std::vector<std::string>{
                "backup   2026-12-17 03:00  41m05s  failed (exit status 3)  12 error lines  -lab "
                "-database",
                "restore  2026-12-17 02:00       -  not started             -               "
                "Unable to mount storage server — the server refused the login",
                "restore  2026-12-17 01:00      9s  ended                   1 error line    -labs "
                "-path /tmp/kiv-bkp-storage/newline/",
                "backup   2026-12-16 03:00       -  exit status not known   -               ",
            }));
  EXPECT_TRUE(HistoryLines({}).empty());
}

}  // namespace
}  // namespace history
