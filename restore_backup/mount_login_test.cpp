/*
 * Follows a login from its making to the removal of its file. The checks on fresh and broken
 * logins work in memory; the file is checked once for its content, mode and owner, and once by
 * letting a real sh read it. Both file tests work in a new directory under /tmp, and the one about
 * ownership is skipped without root.
 */
#include "restore_backup/mount_login.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "process/shell.h"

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
  // Two words of 32 random bytes are equal by chance once in 2^256 tries, so these comparisons do
  // not make the test flaky.
  EXPECT_NE(first.user, first.pass);
  EXPECT_NE(first.user, second.user);
  EXPECT_NE(first.pass, second.pass);
  EXPECT_EQ(
      MountLoginEnvironment(first),
      (std::vector<std::string>{"RCLONE_RC_USER=" + first.user, "RCLONE_RC_PASS=" + first.pass}));
}

// A login that could not be made whole guards nothing: the mount is refused with a reason.
TEST(MountLoginTest, AnEmptyOrShortLoginIsRefused) {
  // Only the length is judged, so 64 equal letters pass as whole; word.substr(1) below has 63
  // characters, one under the minimum.
  const std::string word(64, 'a');
  const std::string reason =
      "Reason: the kernel gave no random bytes for the remote control's login";
  struct Case {
    std::string name;
    MountLogin login;
    std::string problem;
  };
  const Case cases[] = {
      {"a new login", NewMountLogin(), ""},
      {"both whole", {word, word}, ""},
      {"both empty", {"", ""}, reason},
      {"the user empty", {"", word}, reason},
      {"the password empty", {word, ""}, reason},
      {"the password one digit short", {word, word.substr(1)}, reason},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MountLoginProblem(c.login), c.problem);
  }
}

// The file a job script reads with `.`: root's alone, and gone with the mount.
TEST(MountLoginTest, IsKeptWhereOnlyRootReadsItAndForgotten) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root (a file of root's)";
  char pattern[] = "/tmp/halvory-mount-login-test-XXXXXX";
  const std::string dir = mkdtemp(pattern);
  const std::string path = dir + "/mount-login";
  // The old content is longer than the new text, so anything left of it would show up behind the
  // login when the file is read back.
  std::ofstream(path) << "an older login that was longer than the new one ...........\n"
                      << std::string(200, 'x');
  // The stream creates the file with a mode that depends on the umask; this fixes it before
  // SaveMountLogin opens the file.
  ASSERT_EQ(chmod(path.c_str(), 0600), 0);
  // MountLoginProblem would refuse words this short, but saving does not check their length.
  const MountLogin login{"u", "p"};
  EXPECT_EQ(SaveMountLogin(login, path), "");
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), MountLoginText(login));
  struct stat info {};
  ASSERT_EQ(lstat(path.c_str(), &info), 0);
  // The mask takes in the setuid, setgid and sticky bits too, so none of them may be set either.
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_EQ(info.st_uid, 0u);
  ForgetMountLogin(path);
  EXPECT_FALSE(fs::exists(path));
  fs::remove_all(dir);
}

// What a shell that reads the file with `.` hands on to the programs it starts: the login in
// rclone's own variables, word for word, whatever it holds.
TEST(MountLoginTest, ReadWithTheShellItExportsTheLoginToRclone) {
  char pattern[] = "/tmp/halvory-mount-login-test-XXXXXX";
  const std::string dir = mkdtemp(pattern);
  const std::string path = dir + "/mount-login";
  // The second login is made of characters that a shell would expand, split on or run if the
  // values were not quoted.
  const MountLogin logins[] = {NewMountLogin(), {"it's $HOME", "`id` \"x\" \\ ;|&"}};
  for (const MountLogin& login : logins) {
    SCOPED_TRACE(login.user);
    // The temporary stream closes at the end of the statement, so the text is on file before the
    // shell starts.
    std::ofstream(path) << MountLoginText(login);
    const process::ProcessResult shell =
        process::RunProgram({"sh", "-c", ". \"$0\" && exec env", path});
    ASSERT_EQ(shell.exit_status, 0);
    std::vector<std::string> rclone_entries;
    std::istringstream entries(shell.output);
    for (std::string entry; std::getline(entries, entry);) {
      if (entry.rfind("RCLONE_", 0) == 0) rclone_entries.push_back(entry);
    }
    EXPECT_EQ(rclone_entries, MountLoginEnvironment(login));
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace restore_backup
