/*
 * Checks the lines StatusLines makes of a MenuState against a table of states and the exact text
 * expected for each. The server configurations, run records and times are built first and shared
 * by several cases, so changing one changes the expected text of more than one case. Together the
 * cases fix the order of the lines: the server, the last backup, the last restore, then the runs
 * in progress.
 */
#include "menu/menu_status.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace menu {
namespace {

TEST(MenuStatusTest, Lines) {
  // The expected lines hold clock times, so the zone is fixed, and tzset makes the C library take
  // it up, before a line is built.
  setenv("TZ", "UTC", 1);
  tzset();
  // 2026-12-16 14:02:11 and 09:30:59 UTC
  const std::time_t at_1402 = 1797429731;
  const std::time_t at_0930 = 1797413459;
  const storage_tool::ServerConfig sftp{"lab-sftp", "SFTP", "127.0.0.1", "/backups", "u", "p"};
  const storage_tool::ServerConfig ftp{"lab-ftp", "FTP", "127.0.0.1", "backups", "u", "p"};
  using State = jobs::RunResult::State;
  // The line for this run shows its end, not its start: 09:30:59 plus 65 seconds is 09:32:04,
  // hence 09:32, and the duration comes out as 1m.
  const jobs::RunRecord failed{.kind = jobs::RunKind::kBackup,
                               .start = at_0930,
                               .end = at_0930 + 65,
                               .result = {State::kExited, 3},
                               .error_lines = 12};
  const jobs::RunRecord not_started{
      .kind = jobs::RunKind::kRestore,
      .start = at_1402,
      .result = {State::kNotStarted, 0},
      .reason = "Unable to mount storage server — the server refused the login"};
  // Differs from not_started only in its reason, which holds a terminal escape sequence; the whole
  // sequence must go, not just its escape byte.
  jobs::RunRecord odd_reason = not_started;
  odd_reason.reason = "Reason: \x1b[2Jcleared";
  struct Case {
    std::string name;
    MenuState state;
    std::vector<std::string> lines;
  };
  // A state gives the server, the start of a running backup, the start of a running restore, then
  // the last backup and the last restore. In the case with controls from the configuration, "h\nx"
  // loses only its line break, while "d\rD" also loses what stands before the carriage return and
  // gives "D".
  const Case cases[] = {
      {"no server", {{}, std::nullopt, std::nullopt}, {"Backup server not set: press e"}},
      {"a directory but no label",
       {{"", "SFTP", "h", "/backups", "", ""}, std::nullopt, std::nullopt},
       {"Backup server not set: press e"}},
      {"SFTP",
       {sftp, std::nullopt, std::nullopt},
       {"Backup server lab-sftp: SFTP 127.0.0.1, /backups"}},
      {"FTP", {ftp, std::nullopt, std::nullopt}, {"Backup server lab-ftp: FTP 127.0.0.1, backups"}},
      {"no host, no directory",
       {{"x", "FTP", "", "", "", ""}, std::nullopt, std::nullopt},
       {"Backup server x: FTP"}},
      {"controls from the configuration",
       {{"a\x1b[2Jb", "FTP", "h\nx", "d\rD", "", ""}, std::nullopt, std::nullopt},
       {"Backup server ab: FTP hx, D"}},
      {"a backup runs",
       {sftp, at_1402, std::nullopt},
       {"Backup server lab-sftp: SFTP 127.0.0.1, /backups",
        "Backup running since 14:02: press c to watch"}},
      {"a restore runs",
       {{}, std::nullopt, at_0930},
       {"Backup server not set: press e", "Restore running since 09:30: press r to watch"}},
      {"both run",
       {ftp, at_0930, at_1402},
       {"Backup server lab-ftp: FTP 127.0.0.1, backups",
        "Backup running since 09:30: press c to watch",
        "Restore running since 14:02: press r to watch"}},
      {"the last runs under the server, the running one after them",
       {ftp, at_1402, std::nullopt, failed, not_started},
       {"Backup server lab-ftp: FTP 127.0.0.1, backups",
        "Last backup: failed 2026-12-16 09:32 after 1m (exit status 3, 12 error lines)",
        "Last restore: not started 2026-12-16 14:02: Unable to mount storage server — the "
        "server refused the login",
        "Backup running since 14:02: press c to watch"}},
      {"controls from the history",
       {ftp, std::nullopt, std::nullopt, std::nullopt, odd_reason},
       {"Backup server lab-ftp: FTP 127.0.0.1, backups",
        "Last restore: not started 2026-12-16 14:02: Reason: cleared"}},
  };
  for (const Case& c : cases) EXPECT_EQ(StatusLines(c.state), c.lines) << c.name;
}

}  // namespace
}  // namespace menu
