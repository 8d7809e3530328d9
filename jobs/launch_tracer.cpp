#include "jobs/launch_tracer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <set>

#include "jobs/job_state.h"
#include "process/proc_file.h"

namespace jobs {

namespace {

// Enough of /proc/PID/stat for its parent.
constexpr size_t kStatLimit = 4096;

// What a traced process starts with: every process it starts is traced too, and a new program
// stops it.
constexpr long kFollowAll =
    PTRACE_O_TRACEFORK | PTRACE_O_TRACEVFORK | PTRACE_O_TRACECLONE | PTRACE_O_TRACEEXEC;

bool StopSignal(int signal) {
  return signal == SIGSTOP || signal == SIGTSTP || signal == SIGTTIN || signal == SIGTTOU;
}

// The launch's process between fork and exec: waits until it is traced, then becomes the
// command, with the null device as its standard input, its standard output and error where
// `output` and `error` say (the null device for -1), and every signal at its default action and
// let through, whatever the tracer ignores or blocks. Async-signal-safe calls only.
[[noreturn]] void BecomeLaunch(int go, const char* program, char* const* argv, char* const* envp,
                               const char* directory, int output, int error) {
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    sigaction(signal_number, &default_action, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  char byte;
  while (read(go, &byte, 1) < 0 && errno == EINTR) {
  }
  close(go);
  const int null = open("/dev/null", O_RDWR);
  if (null >= 0) {
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    if (null > STDERR_FILENO) close(null);
  }
  if (output >= 0) dup2(output, STDOUT_FILENO);
  if (error >= 0) dup2(error, STDERR_FILENO);
  if (directory[0] != '\0' && chdir(directory) != 0) _exit(127);
  execve(program, argv, envp);
  _exit(127);
}

// Follows a traced launch: its processes until the job is found, then the job alone.
class Tracer {
 public:
  Tracer(const TraceHooks& hooks, pid_t launch) : hooks_(hooks), launch_(launch) {
    traced_.insert(launch);
  }

  TraceResult Run() {
    while (!Done()) {
      int status = 0;
      const pid_t pid = waitpid(-1, &status, __WALL);
      if (pid < 0) {
        if (errno == EINTR) continue;
        break;  // no child and no tracee is left
      }
      if (WIFEXITED(status) || WIFSIGNALED(status)) {
        Ended(pid, status);
      } else if (WIFSTOPPED(status)) {
        Stopped(pid, status);
      }
    }
    return {.traced = true, .job = job_, .wait_status = job_status_};
  }

 private:
  bool Done() const {
    return launch_ended_ && traced_.empty() && (job_ == 0 || job_status_.has_value());
  }

  void Ended(pid_t pid, int status) {
    if (pid == job_) {
      job_status_ = status;
      if (hooks_.job_ended) hooks_.job_ended(status);
    } else {
      traced_.erase(pid);
    }
    if (pid == launch_ && !launch_ended_) {
      launch_ended_ = true;
      if (hooks_.launched) hooks_.launched(status);
    }
  }

  void Stopped(pid_t pid, int status) {
    const int signal = WSTOPSIG(status);
    const int event = status >> 16;
    if (pid == job_) {
      Resume(pid, signal, event);
      return;
    }
    traced_.insert(pid);
    if (event == PTRACE_EVENT_EXEC && job_ == 0 && hooks_.is_job(pid)) {
      FoundJob(pid);
      return;
    }
    if (job_ != 0) {
      // The job is found: everything else goes its way, a signal on its way included.
      ptrace(PTRACE_DETACH, pid, nullptr, event == 0 ? signal : 0);
      traced_.erase(pid);
      return;
    }
    if (event == PTRACE_EVENT_FORK || event == PTRACE_EVENT_VFORK || event == PTRACE_EVENT_CLONE) {
      unsigned long child = 0;
      if (ptrace(PTRACE_GETEVENTMSG, pid, nullptr, &child) == 0) {
        traced_.insert(static_cast<pid_t>(child));
      }
    }
    Resume(pid, signal, event);
  }

  // Lets a stopped process go on as it would untraced: a signal that stopped it on its way is
  // delivered, and a stop of the whole group stays a stop, with its end still reported.
  static void Resume(pid_t pid, int signal, int event) {
    if (event == PTRACE_EVENT_STOP) {
      if (StopSignal(signal)) {
        ptrace(PTRACE_LISTEN, pid, nullptr, nullptr);
      } else {
        ptrace(PTRACE_CONT, pid, nullptr, nullptr);
      }
    } else {
      ptrace(PTRACE_CONT, pid, nullptr, event == 0 ? signal : 0);
    }
  }

  // `pid` has started the job and waits at its exec: from now on its own children are not
  // traced, and the launch's other processes are let go at their next stop.
  void FoundJob(pid_t pid) {
    job_ = pid;
    traced_.erase(pid);
    const std::string stat =
        process::ReadProcRecords("/proc/" + std::to_string(pid) + "/stat", '\n', kStatLimit)
            .value_or("");
    ptrace(PTRACE_SETOPTIONS, pid, nullptr, 0);
    ptrace(PTRACE_CONT, pid, nullptr, 0);
    for (const pid_t other : traced_) ptrace(PTRACE_INTERRUPT, other, nullptr, nullptr);
    if (hooks_.job_started) hooks_.job_started(pid, ParentPid(stat).value_or(0));
  }

  const TraceHooks& hooks_;
  const pid_t launch_;
  bool launch_ended_ = false;
  std::set<pid_t> traced_;  // traced processes besides the job
  pid_t job_ = 0;
  std::optional<int> job_status_;
};

}  // namespace

TraceResult TraceLaunch(const LaunchCommand& command, const TraceHooks& hooks) {
  // Everything the child needs is made before the fork.
  std::vector<char*> argv;
  for (const std::string& arg : command.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& entry : command.environment) {
    envp.push_back(const_cast<char*>(entry.c_str()));
  }
  envp.push_back(nullptr);
  int go[2];
  if (pipe2(go, O_CLOEXEC) != 0) return {};
  const pid_t launch = fork();
  if (launch < 0) {
    close(go[0]);
    close(go[1]);
    return {};
  }
  if (launch == 0) {
    close(go[1]);
    BecomeLaunch(go[0], command.program.c_str(), argv.data(), envp.data(),
                 command.directory.c_str(), command.output_fd, command.error_fd);
  }
  close(go[0]);
  const bool traced = ptrace(PTRACE_SEIZE, launch, nullptr, kFollowAll) == 0;
  close(go[1]);
  if (!traced) {
    // Refused (a security module, a tracer of ours): the job runs all the same.
    int status = 0;
    while (waitpid(launch, &status, 0) < 0 && errno == EINTR) {
    }
    if (hooks.launched) hooks.launched(status);
    return {};
  }
  return Tracer(hooks, launch).Run();
}

}  // namespace jobs
