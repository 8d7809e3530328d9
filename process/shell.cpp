#include "process/shell.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "process/environment.h"

extern char** environ;

namespace process {

namespace {

// Closes a descriptor once, whatever path leaves the scope.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { Reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int Get() const { return fd_; }
  void Reset() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// How much of a command's standard error is kept.
constexpr size_t kErrorKept = 64 * 1024;

// Everything the descriptor gives until its end; past `kept` bytes, read and dropped.
std::string ReadAll(int fd, size_t kept = std::string::npos) {
  std::string out;
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      out.append(buffer, std::min(static_cast<size_t>(n), kept - std::min(kept, out.size())));
    } else if (n == 0 || errno != EINTR) {
      return out;
    }
  }
}

// Writes to a program's standard input; a program that exits without reading it all makes
// the write fail with EPIPE, so SIGPIPE is blocked on this thread.
void WriteAll(int fd, const std::string& data) {
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
  for (size_t done = 0; done < data.size();) {
    const ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

int WaitExit(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// How a child starts: its arguments, where its standard streams go, and what else sets it up.
struct ChildSetup {
  std::vector<std::string> args{};
  int input_fd = -1;                       // -1: the null device
  int output_fd = -1;                      // the write end of the pipe that the caller reads
  int error_fd = -1;                       // -1: thrown away
  std::string directory{};                 // empty: the program's own
  std::string program{};                   // the file to run, when it is not args[0]
  bool own_group = false;                  // in a process group of its own
  std::vector<std::string> environment{};  // NAME=VALUE entries added to the clean environment
};

// Starts a child as `setup` says; its pid, or -1.
pid_t StartChild(const ChildSetup& setup) {
  const std::vector<std::string>& args = setup.args;
  const int input_fd = setup.input_fd;
  const int output_fd = setup.output_fd;
  const int error_fd = setup.error_fd;
  const std::string& directory = setup.directory;
  const bool own_group = setup.own_group;
  if (args.empty()) return -1;
  const std::string file = FindProgram(setup.program.empty() ? args[0] : setup.program);
  if (file.empty()) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (input_fd < 0) {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  } else {
    posix_spawn_file_actions_adddup2(&actions, input_fd, STDIN_FILENO);
  }
  posix_spawn_file_actions_adddup2(&actions, output_fd, STDOUT_FILENO);
  if (error_fd < 0) {
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  } else {
    posix_spawn_file_actions_adddup2(&actions, error_fd, STDERR_FILENO);
  }
  if (!directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());

  // The program blocks the signals its loop reads from a descriptor; children start with
  // every signal unblocked and at its default action.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  sigset_t defaults;
  sigfillset(&defaults);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (own_group) {
    posix_spawnattr_setpgroup(&attr, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(&attr, flags);

  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const std::vector<std::string> environment =
      ChildEnvironment(environ, RootHome(), setup.environment);
  std::vector<char*> envp;
  for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  pid_t pid;
  const int rc = posix_spawn(&pid, file.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  return rc == 0 ? pid : -1;
}

}  // namespace

int WaitProgram(int pid) { return WaitExit(pid); }

StartedProgram StartProgram(const std::vector<std::string>& args, const std::string& program) {
  int out_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0) return {};
  Fd out_read(out_pipe[0]);
  Fd out_write(out_pipe[1]);
  const pid_t pid = StartChild({.args = args, .output_fd = out_write.Get(), .program = program});
  if (pid < 0) return {};
  return {pid, out_read.Release()};
}

ProcessResult RunProgram(const std::vector<std::string>& args, const std::string& input,
                         const std::string& directory, std::string* error,
                         const std::string& program) {
  ProcessResult result;
  int out_pipe[2];
  int in_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0) return result;
  Fd out_read(out_pipe[0]);
  Fd out_write(out_pipe[1]);
  if (pipe2(in_pipe, O_CLOEXEC) != 0) return result;
  Fd in_read(in_pipe[0]);
  Fd in_write(in_pipe[1]);
  int err_pipe[2] = {-1, -1};
  if (error && pipe2(err_pipe, O_CLOEXEC) != 0) return result;
  Fd err_read(err_pipe[0]);
  Fd err_write(err_pipe[1]);
  const pid_t pid = StartChild({.args = args,
                                .input_fd = input.empty() ? -1 : in_read.Get(),
                                .output_fd = out_write.Get(),
                                .error_fd = err_write.Get(),
                                .directory = directory,
                                .program = program});
  if (pid < 0) return result;
  result.started = true;
  out_write.Reset();
  err_write.Reset();
  in_read.Reset();
  if (input.empty()) in_write.Reset();
  // Standard error is read on a thread of its own, as in RunCmd.
  std::thread error_reader;
  if (error) {
    error_reader =
        std::thread([&err_read, error] { *error = ReadAll(err_read.Get(), kErrorKept); });
  }

  // Standard input is fed on a thread of its own, so a program that writes before it reads
  // cannot block against us.
  std::thread feeder;
  if (!input.empty()) {
    feeder = std::thread([&in_write, &input] {
      WriteAll(in_write.Get(), input);
      in_write.Reset();
    });
  }
  result.output = ReadAll(out_read.Get());
  if (feeder.joinable()) feeder.join();
  if (error_reader.joinable()) error_reader.join();
  result.exit_status = WaitExit(pid);
  return result;
}

std::vector<std::string> ShellArgs(const std::string& command) {
  return {"sh", "-c", "TERM=C " + command};
}

std::string RunCmd(const std::string& command) { return RunProgram(ShellArgs(command)).output; }

std::string RunCmd(const std::string& command, const std::stop_token& stop,
                   const RunOptions& options) {
  int out_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0) return {};
  Fd out_read(out_pipe[0]);
  Fd out_write(out_pipe[1]);
  int err_pipe[2] = {-1, -1};
  if (options.error && pipe2(err_pipe, O_CLOEXEC) != 0) return {};
  Fd err_read(err_pipe[0]);
  Fd err_write(err_pipe[1]);
  const pid_t pid = StartChild({.args = ShellArgs(command),
                                .output_fd = out_write.Get(),
                                .error_fd = err_write.Get(),
                                .own_group = true,
                                .environment = options.environment});
  if (pid < 0) return {};
  if (options.group) *options.group = pid;
  out_write.Reset();
  err_write.Reset();
  // Standard error is read on a thread of its own, so a command that fills it cannot block
  // against us; what passes the first 64 KiB is read and dropped.
  std::thread error_reader;
  if (options.error) {
    error_reader = std::thread(
        [&err_read, error = options.error] { *error = ReadAll(err_read.Get(), kErrorKept); });
  }
  // The group is signalled only while its leader is not reaped, so its id cannot have been
  // taken by another process group.
  std::mutex mutex;
  bool reaped = false;
  const std::stop_callback on_stop(stop, [&] {
    std::lock_guard lock(mutex);
    if (!reaped) kill(-pid, SIGTERM);
  });
  std::string output = ReadAll(out_read.Get());
  if (error_reader.joinable()) error_reader.join();
  siginfo_t info;
  while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  {
    std::lock_guard lock(mutex);
    reaped = true;
  }
  WaitExit(pid);
  return output;
}

CommandOutcome RunCmdLimited(const std::string& command, const std::stop_token& stop,
                             std::chrono::milliseconds limit, const OutputLimits& kept) {
  CommandOutcome outcome;
  int out_pipe[2];
  int err_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0) return outcome;
  Fd out_read(out_pipe[0]);
  Fd out_write(out_pipe[1]);
  if (pipe2(err_pipe, O_CLOEXEC) != 0) return outcome;
  Fd err_read(err_pipe[0]);
  Fd err_write(err_pipe[1]);
  const pid_t pid = StartChild({.args = ShellArgs(command),
                                .output_fd = out_write.Get(),
                                .error_fd = err_write.Get(),
                                .own_group = true});
  if (pid < 0) return outcome;
  out_write.Reset();
  err_write.Reset();
  // The group is killed only while its leader is not reaped, so its id cannot have been taken
  // by another process group.
  std::mutex mutex;
  bool reaped = false;
  const auto kill_group = [&] {
    std::lock_guard lock(mutex);
    if (!reaped) kill(-pid, SIGKILL);
  };
  const std::stop_callback on_stop(stop, kill_group);

  // Once the group is killed its pipes end at once; a process that left the group and still
  // holds one is not waited for beyond a short grace.
  constexpr std::chrono::milliseconds kGrace{1000};
  auto deadline = std::chrono::steady_clock::now() + limit;
  bool killed = false;
  pollfd fds[2] = {{out_read.Get(), POLLIN, 0}, {err_read.Get(), POLLIN, 0}};
  std::string* into[2] = {&outcome.output, &outcome.error};
  const size_t keep[2] = {kept.output_bytes, kept.error_bytes};
  char buffer[65536];
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    if (!killed && stop.stop_requested()) {
      killed = true;
      deadline = std::chrono::steady_clock::now() + kGrace;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      if (killed) break;
      outcome.timed_out = true;
      killed = true;
      kill_group();
      deadline = std::chrono::steady_clock::now() + kGrace;
      continue;
    }
    // Short slices notice a stop that came while the pipes were quiet.
    const int ready = poll(fds, 2, static_cast<int>(std::min<int64_t>(left.count() + 1, 100)));
    if (ready < 0 && errno != EINTR) break;
    for (int i = 0; i < 2 && ready > 0; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        const std::string_view chunk(buffer, static_cast<size_t>(n));
        if (i == 0) {
          outcome.output_lines += static_cast<size_t>(std::count(chunk.begin(), chunk.end(), '\n'));
        }
        into[i]->append(chunk.substr(0, keep[i] - std::min(keep[i], into[i]->size())));
      } else if (n == 0 || errno != EINTR) {
        fds[i].fd = -1;
      }
    }
  }
  siginfo_t info;
  while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  {
    std::lock_guard lock(mutex);
    reaped = true;
  }
  outcome.exit_status = WaitExit(pid);
  return outcome;
}

bool Pause(std::chrono::milliseconds duration, const std::stop_token& stop) {
  std::mutex mutex;
  std::condition_variable_any never;
  std::unique_lock lock(mutex);
  never.wait_for(lock, stop, duration, [] { return false; });
  return !stop.stop_requested();
}

std::string ShellQuote(std::string_view value) {
  std::string quoted = "'";
  for (const char c : value) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  quoted += '\'';
  return quoted;
}

}  // namespace process
