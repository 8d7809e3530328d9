/*
 * Checks the mount command's exact text and the strict reading of the mount check's output,
 * without mounting anything.
 */
#include "storage_tool/mount_commands.h"

#include <gtest/gtest.h>

#include <string>

namespace storage_tool {
namespace {

TEST(MountCommandsTest, MountCommandQuotesTheRemoteAsOneWord) {
  struct Case {
    std::string name, label, remote_dir, word;
  };
  const Case cases[] = {
      {"plain", "lab-ftp", "backups", "'lab-ftp:/backups'"},
      {"no remote directory", "lab-ftp", "", "'lab-ftp:/'"},
      {"absolute remote directory", "lab-ftp", "/srv/backups", "'lab-ftp://srv/backups'"},
      {"blanks and metacharacters", "my lab", "a b;$(touch x)`y`&|<>*",
       "'my lab:/a b;$(touch x)`y`&|<>*'"},
      {"single quotes", "it's", "o'clock", "'it'\\''s:/o'\\''clock'"},
  };
  for (const Case& c : cases) {
    // The paths are written out here, so a change in paths.h shows up as a failure.
    EXPECT_EQ(MountCommand(c.label, c.remote_dir),
              "/opt/vestrol/scripts/rclone --config=/opt/vestrol/backup.cfg mount " + c.word +
                  " /tmp/kiv-bkp-storage --daemon --daemon-wait 0 --rc")
        << c.name;
  }
}

TEST(MountCommandsTest, OnlyExactlyOkMeansMounted) {
  EXPECT_TRUE(ReportsMounted("OK"));
  // Near misses, including "OK" with a line feed, must count as not mounted.
  for (const char* output : {"", "OK\n", "OKAY", " OK", "ok", "O"}) {
    EXPECT_FALSE(ReportsMounted(output)) << output;
  }
}

}  // namespace
}  // namespace storage_tool
