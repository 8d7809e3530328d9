#ifndef PROCESS_SHELL_H_
#define PROCESS_SHELL_H_

#include <atomic>
#include <chrono>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace process {

// Every child starts with the clean environment of ChildEnvironment (process/environment.h), and
// a program named without a slash is found on the fixed search path, never the caller's.

// The arguments that run a command line through the shell: `sh -c` and the line with "TERM=C "
// in front, as every command line of the program runs.
std::vector<std::string> ShellArgs(const std::string& command);

// Runs a command line through `sh -c`, with "TERM=C " in front, and returns everything the
// command wrote to its standard output, unchanged. Standard input is the null device and
// standard error is thrown away. Blocks until the output has ended and the shell has exited;
// the exit status is not looked at. A shell that cannot be started yields empty text.
std::string RunCmd(const std::string& command);
// What a RunCmd that a stop cuts short takes beyond its command line.
struct RunOptions {
  // Set to the shell's process group as soon as the shell runs: what the command left running
  // in the background stays in that group (as `pkill -g` finds it).
  std::atomic<int>* group = nullptr;
  // NAME=VALUE entries added to this child's environment alone (a secret that must not stand in
  // an argument list, which every account can read).
  std::vector<std::string> environment;
  // When given, receives the first 64 KiB of what the command wrote to its standard error.
  std::string* error = nullptr;
};

// RunCmd that a stop cuts short: the shell runs in a process group of its own, and once `stop`
// is set while it runs, the group gets SIGTERM and what it wrote until then is returned.
std::string RunCmd(const std::string& command, const std::stop_token& stop,
                   const RunOptions& options = {});

// What a command run by RunCmdLimited did.
struct CommandOutcome {
  int exit_status = -1;     // -1 when it did not exit normally (also when it was ended)
  std::string output;       // its standard output, as far as it is kept
  size_t output_lines = 0;  // the newlines in all of its standard output, kept or not
  std::string error;        // its standard error, as far as it is kept
  bool timed_out = false;
};

// How much of each stream RunCmdLimited keeps, in bytes. What passes a limit is still read, so
// the command never blocks on a full pipe, and dropped: a command that writes without end
// costs time up to its time limit, never memory.
struct OutputLimits {
  size_t output_bytes = std::string::npos;
  size_t error_bytes = std::string::npos;
};

// RunCmd with standard error kept and a time limit: the shell runs in a process group of its
// own, which is killed once `limit` has passed or `stop` is set, whatever it left running in
// the group included. Returns what the command wrote to either stream until then, as far as
// `kept` keeps it, and counts its lines of standard output as they come.
CommandOutcome RunCmdLimited(const std::string& command, const std::stop_token& stop,
                             std::chrono::milliseconds limit, const OutputLimits& kept = {});

// Waits for `duration`, or less when `stop` is set first; whether the whole time passed.
bool Pause(std::chrono::milliseconds duration, const std::stop_token& stop);

// The command line as one shell word: in single quotes, each single quote inside written as
// '\'' (close, escaped quote, open). The shell then takes any value as one literal word.
std::string ShellQuote(std::string_view value);

struct ProcessResult {
  bool started = false;
  int exit_status = -1;  // -1 when the process did not exit normally
  std::string output{};  // its standard output
};

// Runs a program directly (no shell), found through the search path, with `args` as its
// argument list (args[0] is the program). `input` is written to its standard input, which
// is then closed. `directory`, when not empty, is its working directory. Its standard error is
// thrown away, or, when `error` is given, its first 64 KiB kept there. `program`, when given, is
// the program run, and args[0] only the name it shows. Returns once the program has exited and
// its standard output (and a kept standard error) has ended: a process it left holding one keeps
// it open.
ProcessResult RunProgram(const std::vector<std::string>& args, const std::string& input = "",
                         const std::string& directory = "", std::string* error = nullptr,
                         const std::string& program = "");

// A program started with its standard output as a pipe that the caller reads.
struct StartedProgram {
  int pid = -1;        // -1 when it could not be started
  int output_fd = -1;  // the pipe's reading end; the caller closes it
};

// Starts a program directly, as RunProgram does, with standard input from the null device,
// and returns at once. `program`, when given, is the program run (found through the search
// path) and args[0] only the name it shows in its command line.
StartedProgram StartProgram(const std::vector<std::string>& args, const std::string& program = "");
// Waits for a started program to end; its exit status, or -1.
int WaitProgram(int pid);

}  // namespace process

#endif  // PROCESS_SHELL_H_
