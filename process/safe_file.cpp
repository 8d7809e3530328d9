#include "process/safe_file.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace process {

namespace {

// Another account racing us can change the entry between two steps; each change costs it a
// round, and a path that changes this often is given up.
constexpr int kRounds = 8;

std::string Kind(mode_t mode) {
  if (S_ISREG(mode)) return "a file";
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  return "a device";
}

bool Safe(const struct stat& info, mode_t mode) {
  return S_ISREG(info.st_mode) && info.st_uid == 0 && info.st_nlink == 1 &&
         (info.st_mode & 07777 & ~mode) == 0;
}

// One line that names the path first: "Unsafe /tmp/kiv-backup: a directory of alice (...)".
SafeFile Refused(const std::string& path, const std::string& what, int error) {
  return {-1, "Unsafe " + path + ": " + what + " (" + std::strerror(error) + ")"};
}

// Opens what the path holds when it is already a safe file; -1 otherwise.
int OpenIfSafe(const std::string& path, mode_t mode) {
  const int fd = open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat info;
  if (fstat(fd, &info) == 0 && Safe(info, mode)) return fd;
  close(fd);
  return -1;
}

}  // namespace

std::string AccountName(uid_t uid) {
  std::vector<char> buffer(16384);
  struct passwd entry;
  struct passwd* found = nullptr;
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
    return found->pw_name;
  }
  return std::to_string(uid);
}

SafeFile OpenSafeFile(const std::string& path, mode_t mode, Contents contents) {
  for (int round = 0; round < kRounds; ++round) {
    struct stat info;
    if (lstat(path.c_str(), &info) != 0) {
      if (errno != ENOENT) return Refused(path, "cannot be examined", errno);
      const int fd =
          open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, mode);
      if (fd < 0 && errno == EEXIST) continue;
      if (fd < 0) return Refused(path, "cannot be created", errno);
      // The umask must not take a bit away from the mode the file's readers expect.
      if (fchmod(fd, mode) != 0) {
        const int error = errno;
        close(fd);
        return Refused(path, "cannot be given its mode", error);
      }
      return {fd, ""};
    }
    if (S_ISREG(info.st_mode)) {
      const int fd = OpenIfSafe(path, mode);
      if (fd >= 0) {
        if (contents == Contents::kEmpty && ftruncate(fd, 0) != 0) {
          const int error = errno;
          close(fd);
          return Refused(path, "cannot be emptied", error);
        }
        return {fd, ""};
      }
    }
    // Not ours, or not a plain file: it goes, without a look inside (a directory only when it
    // is empty), and the next round creates the file.
    const int removed = S_ISDIR(info.st_mode) ? rmdir(path.c_str()) : unlink(path.c_str());
    if (removed != 0 && errno != ENOENT && errno != EISDIR && errno != ENOTDIR) {
      return Refused(path, Kind(info.st_mode) + " of " + AccountName(info.st_uid), errno);
    }
  }
  return {-1, "Unsafe " + path + ": it keeps changing"};
}

std::string PrepareLogFile(const std::string& path, Contents contents) {
  constexpr mode_t kLogMode = 0600;
  // A log of root's that no other account could write keeps its contents, with the mode closed.
  const int fd = open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd >= 0) {
    struct stat info;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == 0 && info.st_nlink == 1 &&
        (info.st_mode & 022) == 0) {
      fchmod(fd, kLogMode);
    }
    close(fd);
  }
  // Emptied, the log is a new file: whoever still reads the old one (the watcher that keeps the
  // last run's log) reads it whole.
  if (contents == Contents::kEmpty) unlink(path.c_str());
  const SafeFile file = OpenSafeFile(path, kLogMode, contents);
  if (file.fd >= 0) close(file.fd);
  return file.reason;
}

std::string PreparePrivateDirectory(const std::string& path) {
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    return Refused(path, "cannot be created", errno).reason;
  }
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) return Refused(path, "cannot be examined", errno).reason;
  const std::string refused = "Refused " + path + ": ";
  if (!S_ISDIR(info.st_mode)) {
    return refused + Kind(info.st_mode) + " of " + AccountName(info.st_uid);
  }
  if (info.st_uid != 0) return refused + "owned by " + AccountName(info.st_uid);
  if ((info.st_mode & 022) != 0) return refused + "writable by others";
  if ((info.st_mode & 07777) != 0700 && chmod(path.c_str(), 0700) != 0) {
    return Refused(path, "cannot be given its mode", errno).reason;
  }
  return "";
}

}  // namespace process
