/*
 * Checks the mount point's rules against real files and against written mount tables. The first
 * two tests plant something, or nothing, at a path in a temporary folder and run PrepareMountPoint
 * on it; the first also records whether the mount check was called, which pins down the order of
 * the checks. The last test hands IsRcloneMount text in the layout of mountinfo, so nothing is
 * ever mounted. Only the first test needs root, because it gives files to another owner.
 */
#include "restore_backup/mount_point.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "process/safe_file.h"
#include "restore_backup/test_support.h"

namespace restore_backup {
namespace {

namespace fs = std::filesystem;
using testing_support::TempFolder;

constexpr uid_t kOther = 65534;

TEST(MountPointTest, OnlyRootsOwnPrivateEmptyDirectoryIsMountedOn) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root (files of other owners)";
  // The name is looked up the same way as in the code under test, so the expected messages hold
  // whatever this host calls the account.
  const std::string other = process::AccountName(kOther);
  struct Case {
    std::string name;
    std::function<void(const std::string& path)> plant;
    bool mounted;  // what the mount check would say
    MountPointState::Kind kind;
    std::string message;  // after "Refused PATH: "
    bool asked;           // whether the mount check ran
  };
  // Returns a function that plants a directory later, when the case runs; it copies mode and owner
  // because it outlives this call.
  auto dir = [](mode_t mode, uid_t owner = 0) {
    return [=](const std::string& p) {
      fs::create_directory(p);
      // The mode is set in a step of its own because the umask trims the one a new directory gets:
      // with umask 022 a 0777 would end up as 0755 and pass as ready.
      ASSERT_EQ(chmod(p.c_str(), mode), 0);
      ASSERT_EQ(chown(p.c_str(), owner, owner), 0);
    };
  };
  // The order of checks shows in the last column. An absent path is created and returned before
  // the mount check, and a link or a foreign owner is refused before it, even where it would say
  // yes. Mode and content are judged after it, which is why a mounted 01777 directory counts as
  // mounted while an unmounted 0777 one is refused.
  const Case cases[] = {
      {"absent: created", [](auto&) {}, false, MountPointState::kReady, "", false},
      {"root's, as mkdir -p left it", dir(0755), false, MountPointState::kReady, "", true},
      {"root's, private", dir(0700), false, MountPointState::kReady, "", true},
      {"mounted already (a tmpfs shows its own root)", dir(01777), true, MountPointState::kMounted,
       "", true},
      {"another account's directory", dir(0755, kOther), false, MountPointState::kRefused,
       "a directory of " + other, false},
      {"another account's directory, mounted by it", dir(0755, kOther), true,
       MountPointState::kRefused, "a directory of " + other, false},
      {"another account's link to root's directory",
       [](const std::string& p) {
         // The link leads to a proper directory of root's, so the refusal can only come from
         // looking at the link itself.
         fs::create_directory(p + ".real");
         fs::create_symlink(p + ".real", p);
         // lchown changes the owner of the link; chown would follow it and give away the directory
         // behind it.
         ASSERT_EQ(lchown(p.c_str(), kOther, kOther), 0);
       },
       false, MountPointState::kRefused, "a symbolic link of " + other, false},
      {"root's link", [](const std::string& p) { fs::create_symlink("/", p); }, true,
       MountPointState::kRefused, "a symbolic link of root", false},
      {"root's, writable by others", dir(0777), false, MountPointState::kRefused,
       "a directory of root, writable by others", true},
      {"root's, writable by its group", dir(0770), false, MountPointState::kRefused,
       "a directory of root, writable by others", true},
      {"root's, not empty",
       [&dir](const std::string& p) {
         dir(0700)(p);
         std::ofstream(p + "/planted") << "x";
       },
       false, MountPointState::kRefused, "a directory of root, not empty", true},
      {"root's file", [](const std::string& p) { std::ofstream(p) << "x"; }, false,
       MountPointState::kRefused, "a file of root", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempFolder folder;
    const std::string path = folder.Path() + "/kiv-bkp-storage";
    c.plant(path);
    // Starts false for each case, so it tells whether this very call reached the mount check.
    bool asked = false;
    const MountPointState state = PrepareMountPoint(path, [&] {
      asked = true;
      return c.mounted;
    });
    EXPECT_EQ(state.kind, c.kind);
    // Only a refusal carries a message; ready and mounted must leave it empty.
    EXPECT_EQ(state.message, c.message.empty() ? "" : "Refused " + path + ": " + c.message);
    EXPECT_EQ(asked, c.asked);
    // Ready is also a promise about the disk, whether the directory was created just now or found
    // there.
    if (c.kind == MountPointState::kReady) {
      struct stat info {};
      ASSERT_EQ(lstat(path.c_str(), &info), 0);
      EXPECT_TRUE(S_ISDIR(info.st_mode));
      EXPECT_EQ(info.st_uid, 0u);
      // 022 holds the write bits of group and others: 0755 leaves 0, while 0770 would leave 020.
      EXPECT_EQ(info.st_mode & 022, 0u);
    }
  }
}

// Works without root: a path that was absent is returned as ready right after mkdir, before any
// look at the owner.
TEST(MountPointTest, AnAbsentMountPointIsCreatedPrivate) {
  const TempFolder folder;
  const std::string path = folder.Path() + "/kiv-bkp-storage";
  EXPECT_EQ(PrepareMountPoint(path, [] { return false; }).kind, MountPointState::kReady);
  EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_all);
  // Only the last part of the path is ever created. With its parent absent, lstat reports a
  // missing path, mkdir then fails the same way, and the message comes from mkdir.
  const MountPointState missing =
      PrepareMountPoint(folder.Path() + "/missing/x", [] { return false; });
  EXPECT_EQ(missing.kind, MountPointState::kRefused);
  EXPECT_EQ(missing.message, "Refused " + folder.Path() +
                                 "/missing/x: cannot be created (No such file or directory)");
}

TEST(MountPointTest, TheMountThatShowsMustBeRootsRcloneMount) {
  // The fields that count are the mount's id (166), its parent's id (76), the mount point in fifth
  // place and, after the lone "-", the type and the last field, whose user_id=0 marks a mount by
  // root.
  const std::string ours =
      "166 76 0:54 / /tmp/kiv-bkp-storage rw,nosuid,nodev,relatime - fuse.rclone "
      "lab-ftp:/backups rw,user_id=0,group_id=0\n";
  const std::string base =
      "23 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
      "76 23 0:40 / /tmp rw,relatime - ext4 /dev/sda1 rw\n";
  struct Case {
    std::string name;
    std::string mountinfo;
    std::string path;
    bool rclone;
  };
  // Two mounts at one path are told apart by parent id: 171 names 166 as its parent and so hides
  // it, while 166 on top of 165 is the one that shows. The optional fields "shared:7 master:2"
  // move the "-" from index 6 to 8, so it has to be searched for. In the escaped path \040 is a
  // blank and \134 a backslash. The line cut short has 8 fields, under the 10 required, and is
  // skipped.
  const Case cases[] = {
      {"root's rclone mount", base + ours, "/tmp/kiv-bkp-storage", true},
      {"nothing mounted", base, "/tmp/kiv-bkp-storage", false},
      {"another path", base + ours, "/tmp/kiv-bkp-storage2", false},
      {"another file system", base + "170 76 0:60 / /tmp/kiv-bkp-storage rw - tmpfs other rw\n",
       "/tmp/kiv-bkp-storage", false},
      {"an rclone mount of another account",
       base + "170 76 0:60 / /tmp/kiv-bkp-storage rw - fuse.rclone x: rw,user_id=60323,"
              "group_id=60323\n",
       "/tmp/kiv-bkp-storage", false},
      {"covered by another mount",
       base + ours + "171 166 0:61 / /tmp/kiv-bkp-storage rw - tmpfs other rw\n",
       "/tmp/kiv-bkp-storage", false},
      {"over another mount",
       base + "165 76 0:61 / /tmp/kiv-bkp-storage rw - tmpfs other rw\n" +
           "166 165 0:54 / /tmp/kiv-bkp-storage rw shared:7 master:2 - fuse.rclone r: "
           "rw,user_id=0,group_id=0\n",
       "/tmp/kiv-bkp-storage", true},
      {"escaped blanks in the mount point",
       base + "166 76 0:54 / /tmp/a\\040b\\134 rw - fuse.rclone r: rw,user_id=0\n", "/tmp/a b\\",
       true},
      {"a line cut short", base + "166 76 0:54 / /tmp/kiv-bkp-storage rw - fuse.rclone\n",
       "/tmp/kiv-bkp-storage", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsRcloneMount(c.mountinfo, c.path), c.rclone) << c.name;
}

}  // namespace
}  // namespace restore_backup
