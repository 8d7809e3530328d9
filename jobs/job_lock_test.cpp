/*
 * Exercises the start lock on real files, with a fresh temporary directory for each fixture test.
 * Locks are let go by destroying the object, so block scopes and a reset decide when the next
 * attempt can succeed. The path check at the end takes no lock and so runs without root.
 */
#include "jobs/job_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

namespace jobs {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

class JobLockTest : public testing::Test {
 protected:
  void SetUp() override {
    // The skip returns before dir_ is set, and TearDown then has nothing to remove.
    if (geteuid() != 0) GTEST_SKIP() << "needs root (files of other owners)";
    // A writable array, because mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/halvory-job-lock-test-XXXXXX";
    dir_ = mkdtemp(pattern);
    path_ = dir_ + "/kiv-backup.lock";
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }
  std::string dir_, path_;
};

TEST_F(JobLockTest, OneHolderAtATime) {
  {
    const JobStartLock first = JobStartLock::Acquire(path_, milliseconds(0));
    ASSERT_TRUE(first.Held()) << first.Reason();
    const JobStartLock second = JobStartLock::Acquire(path_, milliseconds(100));
    EXPECT_FALSE(second.Held());
    EXPECT_EQ(second.Reason(), path_ + " is held by another program");
  }
  // Both locks went with the inner block, so a zero wait is enough.
  EXPECT_TRUE(JobStartLock::Acquire(path_, milliseconds(0)).Held());
}

TEST_F(JobLockTest, AWaiterGetsTheLockOnceItIsLetGo) {
  auto first = std::make_unique<JobStartLock>(JobStartLock::Acquire(path_, milliseconds(0)));
  ASSERT_TRUE(first->Held());
  std::thread release([&first] {
    std::this_thread::sleep_for(milliseconds(100));
    first.reset();
  });
  const JobStartLock second = JobStartLock::Acquire(path_, std::chrono::seconds(30));
  // Joined before the check: destroying a joinable thread would end the program.
  release.join();
  EXPECT_TRUE(second.Held()) << second.Reason();
}

// A lock file that another account could open could be held by that account for ever.
TEST_F(JobLockTest, ALockFileOthersCanOpenIsReplacedByARootOnlyOne) {
  // With owner 0 only the mode 0644 is wrong; with 65534 the owner is too.
  for (const uid_t owner : {uid_t{0}, uid_t{65534}}) {
    SCOPED_TRACE(owner);
    fs::remove(path_);
    std::ofstream(path_).close();
    // Set explicitly, since the umask shapes the mode a new file gets.
    ASSERT_EQ(chmod(path_.c_str(), 0644), 0);
    ASSERT_EQ(chown(path_.c_str(), owner, owner), 0);
    const JobStartLock lock = JobStartLock::Acquire(path_, milliseconds(0));
    ASSERT_TRUE(lock.Held()) << lock.Reason();
    struct stat info {};
    ASSERT_EQ(lstat(path_.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 0u);
    // The mask drops the file type bits and keeps the setuid, setgid and sticky ones.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
  }
}

// The lock's folder must be one that no other account can fill or plant in.
TEST_F(JobLockTest, IsNotTakenInAFolderOthersCanWrite) {
  // The sticky bit, as on /tmp, does not make a world-writable folder acceptable.
  ASSERT_EQ(chmod(dir_.c_str(), 01777), 0);
  const JobStartLock lock = JobStartLock::Acquire(path_, milliseconds(0));
  EXPECT_FALSE(lock.Held());
  EXPECT_EQ(lock.Reason(), "Refused " + dir_ + ": writable by others");
  EXPECT_FALSE(fs::exists(path_));
}

TEST(JobLockPathTest, OneLockPerKindInTheProgramsOwnFolder) {
  EXPECT_EQ(JobLockPath(BackupJob), "/run/halvory-backup/kiv-backup.lock");
  EXPECT_EQ(JobLockPath(RestoreJob), "/run/halvory-backup/kiv-restore.lock");
}

}  // namespace
}  // namespace jobs
