#include "menu/menu_status.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace menu {
namespace {

TEST(MenuStatusTest, Lines) {
  setenv("TZ", "UTC", 1);
  tzset();
  // 2026-12-16 14:02:11 and 09:30:59 UTC
  const std::time_t at_1402 = 1797429731;
  const std::time_t at_0930 = 1797413459;
  const storage_tool::ServerConfig sftp{"lab-sftp", "SFTP", "127.0.0.1", "/backups", "u", "p"};
  const storage_tool::ServerConfig ftp{"lab-ftp", "FTP", "127.0.0.1", "backups", "u", "p"};
  struct Case {
    std::string name;
    MenuState state;
    std::vector<std::string> lines;
  };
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
  };
  for (const Case& c : cases) EXPECT_EQ(StatusLines(c.state), c.lines) << c.name;
}

}  // namespace
}  // namespace menu
