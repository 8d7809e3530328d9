/*
 * Lets one program at a time start a job of a kind. The starter acquires the lock on JobLockPath,
 * tests for a running job, launches it, and keeps the lock until WaitUntilRunning has returned.
 * Failure is not thrown: the lock comes back not held, with its reason.
 */
#include "jobs/job_lock.h"

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>
#include <utility>

#include "process/safe_file.h"
#include "storage_tool/paths.h"

namespace jobs {

namespace {

constexpr std::chrono::milliseconds kPoll{20};

// Whether the file that `fd` holds still stands at `path`: a holder that made the path safe
// may have replaced the file that we waited on.
bool StillThere(int fd, const std::string& path) {
  struct stat held;
  struct stat named;
  return fstat(fd, &held) == 0 && lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

}  // namespace

JobStartLock JobStartLock::Acquire(const std::string& path, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  if (std::string reason =
          process::PreparePrivateDirectory(std::filesystem::path(path).parent_path());
      !reason.empty()) {
    return JobStartLock(-1, std::move(reason));
  }
  for (;;) {
    const process::SafeFile file = process::OpenSafeFile(path, 0600, process::Contents::kKeep);
    if (file.fd < 0) return JobStartLock(-1, file.reason);
    // flock itself has no time limit, so a non-blocking try is repeated every 20 ms. With a
    // timeout of 0 a free lock is still taken, and a busy one fails after one try.
    while (flock(file.fd, LOCK_EX | LOCK_NB) != 0) {
      // Saved at once, as later calls may change errno.
      const int error = errno;
      if (error != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
        const std::string reason = error == EWOULDBLOCK
                                       ? path + " is held by another program"
                                       : path + " cannot be locked (" + std::strerror(error) + ")";
        close(file.fd);
        return JobStartLock(-1, reason);
      }
      std::this_thread::sleep_for(kPoll);
    }
    // If the path now names a new file, another program could lock that one while we hold the old:
    // both would start the job. So the old file is let go and the new one opened, under the same
    // deadline.
    if (StillThere(file.fd, path)) return JobStartLock(file.fd, "");
    close(file.fd);
  }
}

// The source is left with -1, so its destructor does not close the descriptor and drop the lock.
JobStartLock::JobStartLock(JobStartLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), reason_(std::move(other.reason_)) {}

JobStartLock::~JobStartLock() {
  // Closing releases the lock, as long as no child process holds a copy of the descriptor.
  if (fd_ >= 0) close(fd_);
}

// Each session name has its own file, so starting a backup does not wait for the start of a
// restore.
std::string JobLockPath(const JobSpec& job) {
  return std::string(storage_tool::kRunDirectory) + "/" + job.session + ".lock";
}

std::vector<int> WaitUntilRunning(const JobSpec& job, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::vector<int> processes;
  // The test runs at least once, even with a timeout of 0. An empty result means no job was seen
  // by the deadline; one that ended between two polls looks the same.
  while ((processes = JobProcesses(job)).empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(kPoll);
  }
  return processes;
}

}  // namespace jobs
