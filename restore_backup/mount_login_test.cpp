#include "restore_backup/mount_login.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace restore_backup {
namespace {

namespace fs = std::filesystem;

TEST(MountLoginTest, EachMountGetsAFreshLoginOfItsOwn) {
  const MountLogin first = NewMountLogin();
  const MountLogin second = NewMountLogin();
  for (const std::string& word : {first.user, first.pass, second.user, second.pass}) {
    EXPECT_EQ(word.size(), 64u);
    EXPECT_EQ(word.find_first_not_of("0123456789abcdef"), std::string::npos) << word;
  }
  EXPECT_NE(first.user, first.pass);
  EXPECT_NE(first.user, second.user);
  EXPECT_NE(first.pass, second.pass);
  EXPECT_EQ(
      MountLoginEnvironment(first),
      (std::vector<std::string>{"RCLONE_RC_USER=" + first.user, "RCLONE_RC_PASS=" + first.pass}));
}

// The file a job script reads with `.`: root's alone, and gone with the mount.
TEST(MountLoginTest, IsKeptWhereOnlyRootReadsItAndForgotten) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root (a file of root's)";
  char pattern[] = "/tmp/halvory-mount-login-test-XXXXXX";
  const std::string dir = mkdtemp(pattern);
  const std::string path = dir + "/mount-login";
  std::ofstream(path) << "an older login that was longer than the new one ...........\n"
                      << std::string(200, 'x');
  ASSERT_EQ(chmod(path.c_str(), 0600), 0);
  const MountLogin login{"u", "p"};
  EXPECT_EQ(SaveMountLogin(login, path), "");
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), MountLoginText(login));
  EXPECT_NE(text.str().find("\nuser=u\npass=p\n"), std::string::npos);
  struct stat info {};
  ASSERT_EQ(lstat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_EQ(info.st_uid, 0u);
  ForgetMountLogin(path);
  EXPECT_FALSE(fs::exists(path));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace restore_backup
