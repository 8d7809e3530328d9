/*
 * Starts child processes in sessions of their own, captures what a command prints within a time
 * limit, and reads figures about live processes from /proc. RunCommand ties the first half
 * together: it resolves the program name, hands SpawnChild the write ends of two pipes, then
 * drains the read ends until both reach end of file or the deadline passes. SpawnChild itself
 * searches no PATH, so a bare name has to be resolved before it. The /proc readers share one
 * parser of the stat line and take a process that vanishes before that line is read as no result.
 */
#include "e2e/process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace e2e {

namespace {

// The pointers borrow from `strings`, which must outlive the result unchanged. The closing null is
// how execve finds the end of the array.
std::vector<char*> CStrings(const std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (const std::string& s : strings) out.push_back(const_cast<char*>(s.c_str()));
  out.push_back(nullptr);
  return out;
}

// The fields of /proc/PID/stat after the command name, which may hold spaces and ")".
std::optional<std::vector<std::string>> StatFields(const std::filesystem::path& stat_file,
                                                   std::string* comm = nullptr) {
  std::ifstream in(stat_file);
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  // First "(" and last ")" bound the name whatever it contains: "42 (a) b) S 1 42 42" gives the
  // name "a) b" and the fields S, 1, 42, 42.
  const size_t open = line.find('(');
  const size_t close = line.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
  if (comm) *comm = line.substr(open + 1, close - open - 1);
  std::istringstream rest(line.substr(close + 1));
  std::vector<std::string> fields;
  for (std::string field; rest >> field;) fields.push_back(field);
  return fields;
}

uint64_t StatusValue(const std::filesystem::path& status_file, const std::string& key) {
  std::ifstream in(status_file);
  for (std::string line; std::getline(in, line);) {
    // Matching at position 0 keeps "voluntary_ctxt_switches" from also finding the
    // "nonvoluntary_ctxt_switches" line. A missing file or key counts as 0, so a thread that ends
    // during the count adds nothing.
    if (line.rfind(key + ":", 0) == 0) return std::stoull(line.substr(key.size() + 1));
  }
  return 0;
}

}  // namespace

std::vector<std::string> ResolveProgram(std::vector<std::string> argv,
                                        const std::vector<std::string>& env) {
  if (argv.empty() || argv[0].find('/') != std::string::npos) return argv;
  for (const std::string& entry : env) {
    if (entry.rfind("PATH=", 0) != 0) continue;
    std::istringstream dirs(entry.substr(5));
    for (std::string dir; std::getline(dirs, dir, ':');) {
      const std::string candidate = dir + "/" + argv[0];
      if (access(candidate.c_str(), X_OK) == 0) {
        argv[0] = candidate;
        return argv;
      }
    }
  }
  return argv;
}

pid_t SpawnChild(const ChildSetup& setup) {
  // Everything the child needs is built before fork: after it, only async-signal-safe calls.
  std::vector<char*> argv = CStrings(setup.argv);
  std::vector<char*> envp = CStrings(setup.env);
  const pid_t pid = fork();
  // Returns in the parent, and also when fork failed with -1; only the child goes on.
  if (pid != 0) return pid;

  // Must precede TIOCSCTTY, which only a session leader may use. It also makes the child's pid its
  // process group id, which RunCommand's kill(-pid) relies on.
  setsid();
  if (setup.controlling_tty_fd >= 0) ioctl(setup.controlling_tty_fd, TIOCSCTTY, 0);
  const int fds[3] = {setup.stdin_fd, setup.stdout_fd, setup.stderr_fd};
  for (int target = 0; target < 3; ++target) {
    if (fds[target] < 0 || dup2(fds[target], target) < 0) _exit(127);
  }
  close_range(3, ~0U, 0);
  // A signal mask and ignored signals survive execve, so both are reset here. For SIGKILL and
  // SIGSTOP sigaction merely fails, which is harmless.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction default_action = {};
  default_action.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &default_action, nullptr);
  execve(argv[0], argv.data(), envp.data());
  _exit(127);
}

CommandResult RunCommand(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                         std::chrono::milliseconds timeout) {
  CommandResult result;
  int out_pipe[2];
  int err_pipe[2];
  const int null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (null_fd < 0 || pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) {
    return result;
  }
  const pid_t pid = SpawnChild({ResolveProgram(argv, env), env, null_fd, out_pipe[1], err_pipe[1]});
  // While the parent held its own copies of the write ends, the reads below could never reach end
  // of file.
  for (int fd : {null_fd, out_pipe[1], err_pipe[1]}) close(fd);

  const auto deadline = std::chrono::steady_clock::now() + timeout;
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  bool killed = false;
  while (pid > 0 && (fds[0].fd >= 0 || fds[1].fd >= 0)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      kill(-pid, SIGKILL);
      killed = true;
      break;
    }
    // The wait is recomputed each round, so steady output cannot extend the deadline.
    if (poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      // A hangup without data sets `revents` too; the read then returns 0, which is how a closed
      // pipe is noticed.
      if (fds[i].fd < 0 || !fds[i].revents) continue;
      char buffer[65536];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        // poll skips a negative descriptor, and the loop condition counts it as finished.
        fds[i].fd = -1;
      }
    }
  }
  close(out_pipe[0]);
  close(err_pipe[0]);
  int status = 0;
  // waitpid comes before the `killed` test so that a killed child is reaped as well. Death by a
  // signal is reported as a shell does: SIGTERM, 15, gives 143.
  if (pid > 0 && waitpid(pid, &status, 0) == pid && !killed) {
    result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  return result;
}

std::optional<ProcessStats> ReadProcessStats(pid_t pid) {
  const std::filesystem::path dir = "/proc/" + std::to_string(pid);
  const auto fields = StatFields(dir / "stat");
  // After the name: state is field 0, utime field 11, stime field 12.
  if (!fields || fields->size() < 13) return std::nullopt;
  ProcessStats stats;
  stats.cpu_ticks = std::stoull((*fields)[11]) + std::stoull((*fields)[12]);
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator(dir / "task", error)) {
    stats.context_switches += StatusValue(task.path() / "status", "voluntary_ctxt_switches") +
                              StatusValue(task.path() / "status", "nonvoluntary_ctxt_switches");
  }
  return stats;
}

pid_t FindInSession(pid_t session_leader, const std::string& comm) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename();
    // Process directories have purely numeric names; entries such as "self" are passed over.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string process_comm;
    const auto fields = StatFields(entry.path() / "stat", &process_comm);
    // After the name: state, ppid, pgrp, session.
    if (fields && fields->size() > 3 && process_comm == comm &&
        std::stoi((*fields)[3]) == session_leader) {
      return std::stoi(name);
    }
  }
  return 0;
}

}  // namespace e2e
