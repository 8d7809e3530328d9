#ifndef E2E_PROCESS_H_
#define E2E_PROCESS_H_

// Starting child processes with an explicit environment, and reading what the kernel knows of
// a running process.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

// How a child starts. The descriptors become its 0, 1 and 2; every other descriptor is closed.
struct ChildSetup {
  std::vector<std::string> argv;  // argv[0] a path
  std::vector<std::string> env;   // the whole environment
  int stdin_fd = -1;
  int stdout_fd = -1;
  int stderr_fd = -1;
  // A terminal to make the controlling terminal of the child's new session; -1 for none.
  int controlling_tty_fd = -1;
};

// argv with argv[0] looked up in the PATH of `env` when it holds no "/".
std::vector<std::string> ResolveProgram(std::vector<std::string> argv,
                                        const std::vector<std::string>& env);

// Forks and execs in a new session, with default signal dispositions and no blocked signals.
// Returns the pid, or -1 with errno set. A child that cannot exec exits with status 127.
pid_t SpawnChild(const ChildSetup& setup);

struct CommandResult {
  std::optional<int> exit_status;  // nothing when it ran out of time and was killed
  std::string out;
  std::string err;
};

// Runs a command with no controlling terminal at all (a new session, standard input from
// /dev/null) and collects its standard output and error. After `timeout` its process group
// is killed.
CommandResult RunCommand(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                         std::chrono::milliseconds timeout);

struct ProcessStats {
  uint64_t cpu_ticks = 0;         // user + system time of all its threads, in clock ticks
  uint64_t context_switches = 0;  // voluntary + involuntary, summed over its threads
};

// What /proc says of a process now; nothing when it is gone.
std::optional<ProcessStats> ReadProcessStats(pid_t pid);

// A process named `comm` in the session that `session_leader` leads (host pids); 0 if none.
pid_t FindInSession(pid_t session_leader, const std::string& comm);

}  // namespace e2e

#endif  // E2E_PROCESS_H_
