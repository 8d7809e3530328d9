#include "restore_backup/storage.h"

#include <gtest/gtest.h>

#include "restore_backup/test_support.h"

namespace restore_backup {
namespace {

using testing_support::TempFolder;

TEST(StorageTest, MountCommandQuotesTheRemoteAsOneWord) {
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
    EXPECT_EQ(MountCommand(c.label, c.remote_dir),
              "/opt/vestrol/scripts/rclone --config=/opt/vestrol/backup.cfg mount " + c.word +
                  " /tmp/kiv-bkp-storage --daemon --daemon-wait 0 --rc")
        << c.name;
  }
}

TEST(StorageTest, OnlyExactlyOkMeansMounted) {
  EXPECT_TRUE(ReportsMounted("OK"));
  for (const char* output : {"", "OK\n", "OKAY", " OK", "ok", "O"}) {
    EXPECT_FALSE(ReportsMounted(output)) << output;
  }
}

TEST(ListFolderTest, ByteOrderDotNamesAndLinksNotFollowed) {
  TempFolder dir;
  for (const char* name : {"b", "B", "a", ".hidden", "\xff\xfe", "z", "Z9", "\xc3\xa9t\xc3\xa9"}) {
    dir.File(name);
  }
  dir.Dir("dir");
  dir.Dir(".dot-dir");
  dir.Link(dir.Path() + "/dir", "link-to-dir");
  dir.Link("/no/such/target", "dangling");
  const std::vector<FolderEntry> want = {
      {".dot-dir", true},
      {".hidden", false},
      {"B", false},
      {"Z9", false},
      {"a", false},
      {"b", false},
      {"dangling", false},
      {"dir", true},
      {"link-to-dir", false},
      {"z", false},
      {"\xc3\xa9t\xc3\xa9", false},
      {"\xff\xfe", false},
  };
  EXPECT_EQ(ListFolder(dir.Path()), want);
}

TEST(ListFolderTest, EmptyFolderAndFailures) {
  TempFolder dir;
  dir.Dir("empty");
  dir.File("plain");
  EXPECT_EQ(ListFolder(dir.Path() + "/empty"), std::vector<FolderEntry>{});
  EXPECT_EQ(ListFolder(dir.Path() + "/missing"), std::nullopt);
  EXPECT_EQ(ListFolder(dir.Path() + "/plain"), std::nullopt);
  EXPECT_EQ(ListFolder(""), std::nullopt);
}

}  // namespace
}  // namespace restore_backup
