#ifndef PROCESS_SAFE_FILE_H_
#define PROCESS_SAFE_FILE_H_

#include <sys/types.h>

#include <string>

namespace process {

// A file of root's at a fixed path in a sticky, world-writable folder (/tmp, /run/lock), where
// any account may have put something first.
struct SafeFile {
  int fd = -1;         // open for writing; -1 when the path could not be made safe
  std::string reason;  // when fd is -1, one line: "Unsafe PATH: what stands there (why)"
};

enum class Contents { kKeep, kEmpty };

// Makes `path` hold a regular file owned by root, with one link and no permission bit outside
// `mode`, and opens it without following a link (and without waiting on a FIFO). Anything else
// there (a link, a FIFO, a device, an empty directory, a file of another owner, with more links
// or more permissions) is removed and the file created anew with exactly `mode`: once root's
// file stands in a sticky folder, no other account can replace it, so later opens by path
// reach it. kEmpty empties the file through the descriptor; kKeep leaves a safe file as it is.
// The caller closes fd.
SafeFile OpenSafeFile(const std::string& path, mode_t mode, Contents contents);

// A job's log (mode 0600: only root's screen and tail read it): emptied before a job starts (a
// new file, so that whoever still reads the old one reads it whole), kept when a running job is
// joined. A log of root's that others may read but not write (as
// earlier versions left it) is kept and closed to them. The one-line reason why it cannot be made
// safe, or "".
std::string PrepareLogFile(const std::string& path, Contents contents);

// Makes `path` root's folder with mode 0700 (the program's private folder under /run, where no
// other account can put anything, unlike /run/lock; screen's socket folder): created when
// missing; a folder of root's that others may read is closed to them; anything else is refused,
// in one line that says what stands there: "Refused PATH: owned by alice" (a folder of another
// account), "Refused PATH: writable by others" (root's, but others may have put things in it),
// "Refused PATH: a symbolic link of alice", "Refused PATH: a file of alice". The one-line reason
// why it cannot be made safe, or "".
std::string PreparePrivateDirectory(const std::string& path);

// The name of the account with this uid, or the number when it has none.
std::string AccountName(uid_t uid);

}  // namespace process

#endif  // PROCESS_SAFE_FILE_H_
