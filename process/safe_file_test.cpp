/*
 * Plants files, links, folders and other entries at a fixed path and checks what the functions
 * that prepare such a path make of them. The fixture builds a fresh sticky folder for each test,
 * with a root-only file whose contents show whether a planted link was ever written through. Each
 * table row plants one entry, calls the function under test, and compares the resulting inode,
 * mode, owner and text, or the one-line reason. Creating files of other owners needs root, so
 * without it the tests are skipped.
 */
#include "process/safe_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace process {
namespace {

namespace fs = std::filesystem;

// PreparePrivateDirectoryMakesOrRefuses expects this uid to carry the name "nobody", so the two
// must change together.
constexpr uid_t kOther = 65534;

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The mode is set by chmod because the umask would take bits from a mode given at creation. An
// existing file keeps its inode and is only rewritten. The function returns void because the
// ASSERT macros need that.
void Write(const std::string& path, const std::string& text, mode_t mode, uid_t owner = 0) {
  std::ofstream(path, std::ios::binary) << text;
  ASSERT_EQ(chmod(path.c_str(), mode), 0);
  ASSERT_EQ(chown(path.c_str(), owner, owner), 0);
}

// A sticky, world-writable folder, as /tmp is, with a root-only file beside it.
class SafeFileTest : public testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root (files of other owners)";
    char pattern[] = "/tmp/halvory-safe-file-test-XXXXXX";
    dir_ = mkdtemp(pattern);
    ASSERT_EQ(chmod(dir_.c_str(), 01777), 0);
    path_ = dir_ + "/kiv-backup";
    secret_ = dir_ + "/secret";
    Write(secret_, "root only\n", 0600);
  }
  void TearDown() override {
    // TearDown runs even when SetUp has skipped, and dir_ is still empty then.
    if (!dir_.empty()) fs::remove_all(dir_);
  }
  std::string dir_, path_, secret_;
};

TEST_F(SafeFileTest, WhateverStandsThereEndsAsRootsOwnFile) {
  struct Case {
    std::string name;
    std::function<void(const std::string& path, const std::string& secret)> plant;
    Contents contents;
    std::string text;  // what the file holds afterwards
    bool same_file;    // the planted file itself is what is opened (else a new one)
  };
  // OpenSafeFile is asked for mode 0644. A planted 0644 or 0600 has no bit outside it and stays,
  // while 0666 leaves 0022 over and is replaced. The second link is refused by its link count of
  // 2, since it shares the secret's inode.
  const Case cases[] = {
      {"nothing", [](auto&, auto&) {}, Contents::kEmpty, "", false},
      {"root's log, emptied", [](auto& p, auto&) { Write(p, "old\n", 0644); }, Contents::kEmpty, "",
       true},
      {"root's log of a running job, kept", [](auto& p, auto&) { Write(p, "old\n", 0644); },
       Contents::kKeep, "old\n", true},
      {"root's stricter file, kept", [](auto& p, auto&) { Write(p, "old\n", 0600); },
       Contents::kKeep, "old\n", true},
      {"link to a root-only file", [](auto& p, auto& s) { fs::create_symlink(s, p); },
       Contents::kEmpty, "", false},
      {"link to nothing", [](auto& p, auto&) { fs::create_symlink("/nonexistent/x", p); },
       Contents::kKeep, "", false},
      {"FIFO", [](auto& p, auto&) { ASSERT_EQ(mkfifo(p.c_str(), 0666), 0); }, Contents::kEmpty, "",
       false},
      {"another account's file with a forged line",
       [](auto& p, auto&) { Write(p, "step 9/9 forged\n", 0666, kOther); }, Contents::kKeep, "",
       false},
      {"another account's file, mode 0644",
       [](auto& p, auto&) { Write(p, "forged\n", 0644, kOther); }, Contents::kEmpty, "", false},
      {"root's file with a second link",
       [](auto& p, auto& s) { ASSERT_EQ(link(s.c_str(), p.c_str()), 0); }, Contents::kKeep, "",
       false},
      {"root's file writable by others", [](auto& p, auto&) { Write(p, "old\n", 0666); },
       Contents::kKeep, "", false},
      {"empty directory of another account",
       [](auto& p, auto&) {
         fs::create_directory(p);
         ASSERT_EQ(chown(p.c_str(), kOther, kOther), 0);
       },
       Contents::kKeep, "", false},
      {"socket",
       [](auto& p, auto&) {
         const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         // At most one byte less than the array is copied, so the zeroed address keeps its final
         // '\0'.
         p.copy(address.sun_path, sizeof(address.sun_path) - 1);
         ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
         // Closing the socket leaves its entry in the folder, and that entry is what the case
         // needs.
         close(fd);
       },
       Contents::kKeep, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(path_);
    c.plant(path_, secret_);
    struct stat planted {};
    // Taken before the call, to recognise the planted inode afterwards. In the "nothing" case it
    // fails and leaves zeros, which go unread because same_file is false.
    lstat(path_.c_str(), &planted);

    const SafeFile file = OpenSafeFile(path_, 0644, c.contents);
    ASSERT_GE(file.fd, 0) << file.reason;
    EXPECT_EQ(file.reason, "");
    // The descriptor starts at offset 0 without O_APPEND, so without this seek "new\n" would
    // overwrite the four bytes of a kept "old\n".
    lseek(file.fd, 0, SEEK_END);
    EXPECT_EQ(write(file.fd, "new\n", 4), 4);
    close(file.fd);

    struct stat info {};
    ASSERT_EQ(lstat(path_.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_uid, 0u);
    EXPECT_EQ(info.st_nlink, 1u);
    // A kept file may have a stricter mode than 0644, so only its inode is compared. A new file
    // must have exactly the requested mode; its inode is not compared, as a file system may reuse
    // a freed number.
    if (c.same_file) {
      EXPECT_EQ(info.st_ino, planted.st_ino);
    } else {
      EXPECT_EQ(info.st_mode & 07777, 0644u);
    }
    EXPECT_EQ(Read(path_), c.text + "new\n");
    // Fails if the link or the second link led the write to the secret.
    EXPECT_EQ(Read(secret_), "root only\n");
  }
}

TEST_F(SafeFileTest, APathThatCannotBeMadeSafeIsRefusedInOneLine) {
  struct Case {
    std::string name;
    std::function<std::string(const std::string& path)> plant;  // the path to prepare
    std::string reason;
  };
  // In the first case lstat reports ENOENT, which counts as an absent file, and the creation then
  // fails on the missing folder. In the second, rmdir refuses a folder with an entry in it, so the
  // call gives up in its first round.
  const Case cases[] = {
      {"a folder that is not there", [](const std::string& p) { return p + "/missing/kiv-backup"; },
       "/kiv-backup/missing/kiv-backup: cannot be created (No such file or directory)"},
      {"another account's directory that is not empty",
       [](const std::string& p) {
         fs::create_directory(p);
         Write(p + "/theirs", "theirs", 0644, kOther);
         EXPECT_EQ(chown(p.c_str(), kOther, kOther), 0);
         return p;
       },
       "/kiv-backup: a directory of " + AccountName(kOther) + " (Directory not empty)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(path_);
    const std::string path = c.plant(path_);
    const SafeFile file = OpenSafeFile(path, 0644, Contents::kEmpty);
    EXPECT_EQ(file.fd, -1);
    EXPECT_EQ(file.reason, "Unsafe " + dir_ + c.reason);
    EXPECT_EQ(file.reason.find('\n'), std::string::npos);
  }
  // What could not be removed (the last case) is left as it was.
  EXPECT_EQ(Read(path_ + "/theirs"), "theirs");
}

TEST_F(SafeFileTest, PrepareLogFileEmptiesOrKeepsAndClosesWhatItOpens) {
  // A log that others could read, as earlier versions left it, keeps its lines and is closed.
  Write(path_, "old\n", 0644);
  // 0644 has no write bit for others (0644 & 022 is 0), so PrepareLogFile narrows it to 0600
  // first; otherwise OpenSafeFile would find 0044 too much and replace the file, losing "old\n".
  EXPECT_EQ(PrepareLogFile(path_, Contents::kKeep), "");
  EXPECT_EQ(Read(path_), "old\n");
  struct stat info {};
  ASSERT_EQ(lstat(path_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  // One that others could write may be held open by them: it is replaced, not kept.
  ASSERT_EQ(chmod(path_.c_str(), 0666), 0);
  EXPECT_EQ(PrepareLogFile(path_, Contents::kKeep), "");
  EXPECT_EQ(Read(path_), "");
  EXPECT_EQ(PrepareLogFile(path_, Contents::kEmpty), "");
  EXPECT_EQ(Read(path_), "");
  // Emptied for a new job, the log is a new file: the old one stays whole for its reader.
  Write(path_, "last run\n", 0600);
  // The open descriptor keeps the old inode alive after its name is unlinked.
  const int reader = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(PrepareLogFile(path_, Contents::kEmpty), "");
  EXPECT_EQ(Read(path_), "");
  char kept[16] = {};
  // Nine bytes is the whole of "last run\n"; the zeroed buffer ends the string for the comparison
  // below.
  EXPECT_EQ(pread(reader, kept, sizeof kept, 0), 9);
  EXPECT_STREQ(kept, "last run\n");
  close(reader);
  fs::remove(path_);
  fs::create_symlink(secret_, path_);
  // Unlinking removes the link itself and not its target, so the secret keeps its text.
  EXPECT_EQ(PrepareLogFile(path_, Contents::kEmpty), "");
  EXPECT_FALSE(fs::is_symlink(path_));
  EXPECT_EQ(Read(secret_), "root only\n");
  EXPECT_EQ(PrepareLogFile(dir_ + "/no/such", Contents::kEmpty),
            "Unsafe " + dir_ + "/no/such: cannot be created (No such file or directory)");
}

// The program's folder under /run: root's and closed to others, or refused in one line.
TEST_F(SafeFileTest, PreparePrivateDirectoryMakesOrRefuses) {
  struct Case {
    std::string name;
    std::function<void(const std::string& path)> plant;
    std::string reason;  // "" when the folder ends as root's with mode 0700
  };
  // The "readable by others" row takes its mode from the umask: 022 gives 0755, which is closed to
  // 0700, but a umask that lets the group write would have the folder refused.
  const Case cases[] = {
      {"missing", [](const std::string&) {}, ""},
      {"root's, readable by others", [](const std::string& p) { fs::create_directory(p); }, ""},
      {"root's, writable by others",
       [](const std::string& p) {
         fs::create_directory(p);
         // The sticky bit does not help here: 01777 & 022 is not 0, so the folder is refused.
         chmod(p.c_str(), 01777);
       },
       "writable by others"},
      {"another account's",
       [](const std::string& p) {
         fs::create_directory(p);
         // With mode 0700 the owner is the only thing left to object to.
         chmod(p.c_str(), 0700);
         ASSERT_EQ(chown(p.c_str(), kOther, kOther), 0);
       },
       "owned by nobody"},
      {"a link to root's folder",
       [this](const std::string& p) { fs::create_directory_symlink(dir_, p); },
       "a symbolic link of root"},
      {"a file", [](const std::string& p) { Write(p, "", 0600); }, "a file of root"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_ + "/run";
    // In the link case this removes only the link; following it would delete dir_, which holds the
    // whole fixture.
    fs::remove_all(path);
    c.plant(path);
    const std::string reason = PreparePrivateDirectory(path);
    if (c.reason.empty()) {
      EXPECT_EQ(reason, "");
      struct stat info {};
      ASSERT_EQ(lstat(path.c_str(), &info), 0);
      EXPECT_TRUE(S_ISDIR(info.st_mode));
      EXPECT_EQ(info.st_uid, 0u);
      EXPECT_EQ(info.st_mode & 07777, 0700u);
    } else {
      EXPECT_EQ(reason, "Refused " + path + ": " + c.reason);
    }
  }
}

}  // namespace
}  // namespace process
