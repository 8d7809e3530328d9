#include "restore_backup/storage.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "restore_backup/test_support.h"

namespace restore_backup {
namespace {

using testing_support::TempFolder;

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
  EXPECT_EQ(ListFolder(dir.Path()), (FolderListing{.entries = want, .cut = false}));
}

TEST(ListFolderTest, EmptyFolderAndFailures) {
  TempFolder dir;
  dir.Dir("empty");
  dir.File("plain");
  EXPECT_EQ(ListFolder(dir.Path() + "/empty"), FolderListing{});
  EXPECT_EQ(ListFolder(dir.Path() + "/missing"), std::nullopt);
  EXPECT_EQ(ListFolder(dir.Path() + "/plain"), std::nullopt);
  EXPECT_EQ(ListFolder(""), std::nullopt);
}

// Reading stops at the cap, and the listing says so only when entries were left unread.
TEST(ListFolderTest, StopsAtTheCap) {
  TempFolder dir;
  for (int i = 0; i < 7; ++i) dir.File("f" + std::to_string(i));
  struct Case {
    size_t cap;
    size_t entries;
    bool cut;
  };
  for (const Case& c : {Case{5, 5, true}, Case{6, 6, true}, Case{7, 7, false}, Case{8, 7, false}}) {
    const std::optional<FolderListing> listing = ListFolder(dir.Path(), c.cap);
    ASSERT_TRUE(listing) << c.cap;
    EXPECT_EQ(listing->entries.size(), c.entries) << c.cap;
    EXPECT_EQ(listing->cut, c.cut) << c.cap;
    EXPECT_TRUE(
        std::is_sorted(listing->entries.begin(), listing->entries.end(),
                       [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; }))
        << c.cap;
  }
}

// The listing's type is taken as given; an entry of unknown type is looked at, its link not
// followed, as a file system that gives no types would have it.
TEST(ListFolderTest, AnEntryOfUnknownTypeIsLookedAtWithoutFollowingItsLink) {
  TempFolder dir;
  dir.Dir("dir");
  dir.File("file");
  dir.Link(dir.Path() + "/dir", "link-to-dir");
  const int folder = open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  struct Case {
    const char* name;
    unsigned char type;
    bool directory;
  };
  const Case cases[] = {
      {"dir", DT_UNKNOWN, true},
      {"file", DT_UNKNOWN, false},
      {"link-to-dir", DT_UNKNOWN, false},
      {"missing", DT_UNKNOWN, false},
      {"dir", DT_DIR, true},
      {"link-to-dir", DT_LNK, false},
      // A type given is not looked at: a name that is not there is what the listing said.
      {"missing", DT_DIR, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsDirectoryEntry(folder, c.type, c.name), c.directory)
        << c.name << " of type " << int{c.type};
  }
  close(folder);
}

}  // namespace
}  // namespace restore_backup
