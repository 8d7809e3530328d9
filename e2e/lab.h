#ifndef E2E_LAB_H_
#define E2E_LAB_H_

// A lab server of its own for each test: lab/lab runs the built program inside private
// namespaces (its own /opt/vestrol, /tmp, /run/screen, FTP and SFTP servers on its loopback),
// on a pseudo-terminal that the test reads and types into.

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "e2e/process.h"

namespace e2e {

// The whole content of a file ("" when it cannot be read), and text cut at each separator
// (a last part without one is left out).
std::string ReadFile(const std::filesystem::path& path);
std::vector<std::string> Split(const std::string& text, char separator);

// The lab's fixed places and commands, as seen inside it (lab/README.md): the files that its
// job scripts record and read, and its FTP server stopped, continued or ended.
inline std::string LabRecord(const std::string& name) { return "/opt/vestrol/lab/" + name; }
inline constexpr char kStopFtpServer[] = "kill -STOP $(cat /run/lab/state/ftp.pid)";
inline constexpr char kContinueFtpServer[] = "kill -CONT $(cat /run/lab/state/ftp.pid)";
inline constexpr char kEndFtpServer[] = "kill $(cat /run/lab/state/ftp.pid)";

// The program under test, and the lab script, from the build.
std::string ProgramPath();
std::string LabScript();

// A fresh directory under the temporary folder, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

struct LabOptions {
  int columns = 80;
  int rows = 24;
  std::string term = "xterm-256color";  // empty: TERM is not set
  bool stderr_to_pipe = false;
  std::vector<std::string> lab_args;      // more lab/lab options, e.g. {"--server", "sftp"}
  std::vector<std::string> program_args;  // halvory-backup's own arguments
  std::vector<std::string> env;           // more KEY=VALUE entries for the environment
  // The lab's command in place of halvory-backup and its arguments (e.g. a shell that starts the
  // program again once it has quit); empty: the program.
  std::vector<std::string> command{};
};

// lab/lab --state STATE --bin PROGRAM LAB_ARGS... -- halvory-backup PROGRAM_ARGS...
std::vector<std::string> LabCommandLine(const std::filesystem::path& state,
                                        const std::vector<std::string>& lab_args,
                                        const std::vector<std::string>& program_args = {});

class Lab {
 public:
  explicit Lab(const LabOptions& options = {});
  // Ends the lab (the session's process group) and removes its state folder.
  ~Lab();
  Lab(const Lab&) = delete;
  Lab& operator=(const Lab&) = delete;

  PtySession& Term() { return *session_; }
  const std::filesystem::path& StateDir() const { return state_.Path(); }
  // Where a path inside the lab (under /opt/vestrol, /tmp or /var/log) lies on the host.
  std::filesystem::path HostPath(const std::string& inside) const;
  // Runs a command inside the running lab (lab/enter), waiting for the lab to be ready.
  CommandResult Enter(const std::vector<std::string>& command,
                      milliseconds timeout = kDefaultTimeout) const;
  // Host pid of the program inside the lab; 0 while it is not running.
  pid_t ProgramPid() const;

 private:
  TempDir state_;
  std::unique_ptr<PtySession> session_;
};

// Puts a shell script in place of the lab's rclone (at first a link to Debian's rclone), for a
// test that records how the program uses it: the script runs `first` (shell commands, with the
// call's arguments in "$@"), then Debian's rclone with those arguments, then `after` (with
// rclone's exit status in $status as well), and exits with that status. A call that the
// program ends is killed with the script, and `after` never runs.
void WrapLabRclone(const Lab& lab, const std::string& first, const std::string& after);

}  // namespace e2e

#endif  // E2E_LAB_H_
