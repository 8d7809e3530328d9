#ifndef JOBS_JOB_LOCK_H_
#define JOBS_JOB_LOCK_H_

#include <chrono>
#include <string>
#include <vector>

#include "jobs/job.h"

namespace jobs {

// Held by whoever starts a job of a kind, from its running test to its launch, so that two
// programs that start the same job at once start it once: the second waits, finds the job
// running and joins it.
class JobStartLock {
 public:
  // Takes the exclusive lock (flock) on the file at `path`, in a folder made private as
  // PreparePrivateDirectory makes it, and made safe as OpenSafeFile makes it (root's, mode
  // 0600: no other account can reach it, so none can hold the lock or fill its folder), waiting
  // up to `timeout` for another holder.
  static JobStartLock Acquire(const std::string& path, std::chrono::milliseconds timeout);

  JobStartLock(JobStartLock&& other) noexcept;
  JobStartLock& operator=(JobStartLock&&) = delete;
  JobStartLock(const JobStartLock&) = delete;
  ~JobStartLock();

  bool Held() const { return fd_ >= 0; }
  // Why the lock was not taken, in one line.
  const std::string& Reason() const { return reason_; }

 private:
  JobStartLock(int fd, std::string reason) : fd_(fd), reason_(std::move(reason)) {}
  int fd_;
  std::string reason_;
};

// The lock file of a job kind, in the program's private folder under /run.
std::string JobLockPath(const JobSpec& job);

// Waits until the running test sees a job of the kind, at most `timeout`: a launch returns
// before the job's process has started, and the lock must not be let go before it has.
// Returns the processes it saw last.
std::vector<int> WaitUntilRunning(const JobSpec& job, std::chrono::milliseconds timeout);

}  // namespace jobs

#endif  // JOBS_JOB_LOCK_H_
