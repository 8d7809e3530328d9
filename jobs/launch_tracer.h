#ifndef JOBS_LAUNCH_TRACER_H_
#define JOBS_LAUNCH_TRACER_H_

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace jobs {

// A command to run: the program's file, its arguments (args[0] included), its whole
// environment (NAME=VALUE), its working directory (empty: this process's own) and where its
// standard output and error go (descriptors above 2; -1: the null device). Its standard input is
// the null device.
struct LaunchCommand {
  std::string program;
  std::vector<std::string> args;
  std::vector<std::string> environment;
  std::string directory{};
  int output_fd = -1;
  int error_fd = -1;
};

// What a traced launch reports while it runs, on the calling thread.
struct TraceHooks {
  // Whether the process `pid`, which has just started a new program, is the job.
  std::function<bool(int pid)> is_job;
  // The launch command's own process has ended, as waitpid tells in `wait_status`: whatever it
  // started runs on by itself.
  std::function<void(int wait_status)> launched;
  // The job `pid` has started and runs; `parent` is the process that started it.
  std::function<void(int pid, int parent)> job_started;
  // The job has ended, as waitpid tells (the processes let go may still be on their way out).
  std::function<void(int wait_status)> job_ended;
};

// How a traced launch ended.
struct TraceResult {
  // Whether the launch was traced; false when the system refused it (the command then ran all
  // the same, untraced, and nothing more is known but how the launch ended) or when the command
  // could not be run at all (`launched` was then not called).
  bool traced = false;
  int job = 0;                     // the job's process id; 0 when no process became the job
  std::optional<int> wait_status;  // how the job ended, as waitpid tells it
};

// Runs the launch command as a child of this process and follows, through ptrace, every process
// that it and its descendants start, until one of them starts the job (as a job under GNU
// screen -md starts: a grandchild of the launch that outlives it). From then on only the job is
// traced, until it ends: its exit status is seen whoever its parent is, and however early it
// ends, since it is traced from its very start. The other processes are let go as soon as the
// job is found, and signals that reach a traced process go on to it unchanged, stops and
// continues included.
//
// While the job is traced, no debugger or strace can attach to it. This process must not wait
// for other children meanwhile. The child runs nothing but async-signal-safe calls between fork
// and exec.
TraceResult TraceLaunch(const LaunchCommand& command, const TraceHooks& hooks);

}  // namespace jobs

#endif  // JOBS_LAUNCH_TRACER_H_
