#include "jobs/job_watcher.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <optional>
#include <utility>

#include "jobs/job_state.h"
#include "jobs/launch_tracer.h"
#include "jobs/run_store.h"
#include "process/environment.h"
#include "process/proc_file.h"
#include "process/shell.h"
#include "storage_tool/server_config.h"

extern char** environ;

namespace jobs {

namespace {

// The watcher's name among the processes (at most 15 bytes).
constexpr char kWatcherProcessName[] = "halvory-watcher";
// Orders are a few command lines long.
constexpr size_t kOrdersLimit = size_t{1} << 20;
// A job's command line, with every argument the history keeps.
constexpr size_t kCmdlineLimit = size_t{256} << 10;
// How long the session tool may take, once the job has ended, to write its last output and end.
constexpr int kSessionEndMillis = 5000;
// How long a launch without a tracer may take to show its job in the running test.
constexpr std::chrono::seconds kUntracedStartWait{3};
// What is kept of each of the launch command's output streams.
constexpr size_t kLaunchOutputKept = size_t{64} << 10;

// What the watcher answers before it closes its standard output: why the run is not in the
// history, when it is not, on a line; then, once the launch command has ended, a line of
// "launched", whether it ran (1 or 0), its exit status (-1: no normal exit) and the lengths of
// what it wrote to its standard output and error, and after that line those bytes.
constexpr std::string_view kLaunchedLine = "launched ";
constexpr std::string_view kHistoryLine = "history ";

// The watcher's orders: the job's kind, its launch command line and the launch's directory,
// each ended by a NUL byte.
struct Orders {
  RunKind kind;
  std::string command;
  std::string directory;
};

std::string FormatOrders(const JobSpec& job, const std::string& command) {
  std::string orders;
  for (const std::string& part : {std::string(KindName(job.kind)), command, job.directory}) {
    orders += part;
    orders += '\0';
  }
  return orders;
}

// The orders in `text`, when they name a kind, its own launch command and its own directory.
std::optional<Orders> ParseOrders(std::string_view text) {
  std::vector<std::string> parts;
  while (!text.empty()) {
    const size_t end = text.find('\0');
    if (end == std::string_view::npos) return std::nullopt;
    parts.emplace_back(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  if (parts.size() != 3) return std::nullopt;
  for (const RunKind kind : {RunKind::kBackup, RunKind::kRestore}) {
    const JobSpec& job = JobOf(kind);
    // Only the lab's job of the kind is ever launched: its screen session, log and script.
    if (parts[0] == KindName(kind) && parts[1].starts_with(LaunchPrefix(job)) &&
        parts[2] == job.directory) {
      return Orders{kind, std::move(parts[1]), std::move(parts[2])};
    }
  }
  return std::nullopt;
}

std::string ReadOrders() {
  std::string orders;
  char buffer[65536];
  while (orders.size() <= kOrdersLimit) {
    const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    orders.append(buffer, static_cast<size_t>(n));
  }
  return orders;
}

void Answer(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = write(STDOUT_FILENO, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<size_t>(n));
  }
}

std::string LaunchedAnswer(const process::ProcessResult& launch, const std::string& error) {
  return std::string(kLaunchedLine) + (launch.started ? "1 " : "0 ") +
         std::to_string(launch.exit_status) + " " + std::to_string(launch.output.size()) + " " +
         std::to_string(error.size()) + "\n" + launch.output + error;
}

// The launch as the answer's launched line (after "launched ") and the bytes after it tell it.
std::optional<WatchedLaunch> ParseLaunched(std::string_view line, std::string_view rest) {
  long long numbers[4] = {};
  for (long long& number : numbers) {
    const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), number);
    if (error != std::errc() || number < -1) return std::nullopt;
    line.remove_prefix(static_cast<size_t>(end - line.data()));
    if (!line.empty() && line.front() == ' ') line.remove_prefix(1);
  }
  const auto output = static_cast<unsigned long long>(numbers[2]);
  const auto error = static_cast<unsigned long long>(numbers[3]);
  if (!line.empty() || numbers[0] > 1 || output > rest.size() || error > rest.size() - output) {
    return std::nullopt;
  }
  WatchedLaunch launched;
  launched.launch = process::ProcessResult{.started = numbers[0] == 1,
                                           .exit_status = static_cast<int>(numbers[1]),
                                           .output = std::string(rest.substr(0, output))};
  launched.error = rest.substr(output, error);
  return launched;
}

// A file in memory for one of the launch command's streams, above the standard descriptors;
// -1 when none could be made (the stream then goes to the null device).
int MemoryFile(const char* name) {
  const int fd = memfd_create(name, MFD_CLOEXEC);
  if (fd < 0 || fd > STDERR_FILENO) return fd;
  const int above = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  close(fd);
  return above;
}

// What the launch command wrote to the file `fd`, as far as it is kept.
std::string Written(int fd) {
  std::string text(kLaunchOutputKept, '\0');
  size_t done = 0;
  while (fd >= 0 && done < text.size()) {
    const ssize_t n = pread(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  text.resize(done);
  return text;
}

// How the traced job ended, from its wait status.
RunResult ResultOf(int wait_status) {
  if (WIFEXITED(wait_status)) return {RunResult::State::kExited, WEXITSTATUS(wait_status)};
  if (WIFSIGNALED(wait_status)) return {RunResult::State::kKilled, WTERMSIG(wait_status)};
  return {RunResult::State::kUnknown, 0};
}

// Waits, at most a while, for the process `pid` to end; its pidfd is opened now.
void WaitAWhileFor(int pid) {
  if (pid <= 0) return;
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) return;
  pollfd fd{pidfd, POLLIN, 0};
  while (poll(&fd, 1, kSessionEndMillis) < 0 && errno == EINTR) {
  }
  close(pidfd);
}

// A watcher at work: the run's record, written as the job goes on. A history that cannot be
// written is left out; the job goes on all the same.
class Watch {
 public:
  Watch(const JobSpec& job, const Orders& orders) : job_(job), orders_(orders) {}

  void Run() {
    Begin();
    output_ = MemoryFile("launch output");
    error_ = MemoryFile("launch error");
    TraceResult traced = TraceLaunch(
        {.program = process::FindProgram("sh"),
         .args = process::ShellArgs(orders_.command),
         .environment = process::ChildEnvironment(environ, process::RootHome()),
         .directory = orders_.directory,
         .output_fd = output_,
         .error_fd = error_},
        {.is_job = [this](int pid) { return RunsScript(Cmdline(pid), job_.process_name); },
         .launched = [this](int wait_status) { Launched(wait_status); },
         .job_started = [this](int pid, int parent) { Started(pid, parent); },
         .job_ended = [this](int wait_status) { Ended(ResultOf(wait_status)); }});
    if (!told_) {
      // The launch command could not be run: no job runs.
      Tell({}, "");
      if (kept_) store_.Remove(record_);
      return;
    }
    if (!traced.traced) {
      traced.job = WatchUntraced();
      if (traced.job != 0) Ended({RunResult::State::kUnknown, 0});
    }
    if (traced.job == 0) {
      // No job ran: there is no run to keep.
      if (kept_) store_.Remove(record_);
      return;
    }
    // The session writes the job's last output to the log as it ends.
    WaitAWhileFor(session_);
    if (!kept_) kept_ = store_.Prepare().empty() && store_.Add(record_).empty();
    if (!kept_) return;
    if (log_ >= 0) store_.KeepLog(record_, log_);
    record_.complete = true;
    Write();
    store_.Rotate();
  }

  ~Watch() {
    if (log_ >= 0) close(log_);
  }
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;

 private:
  // The run's record, before the launch: whether the history can be written is known before
  // the launch has ended.
  void Begin() {
    record_.kind = orders_.kind;
    record_.start = std::time(nullptr);
    record_.server = storage_tool::ReadServerConfig().label;
    record_.watcher = StampOf(getpid()).value_or(ProcessStamp{});
    record_.boot_id = BootId();
    problem_ = store_.Prepare();
    if (problem_.empty()) problem_ = store_.Add(record_);
    kept_ = problem_.empty();
  }

  // The launch command has ended: how, and what it wrote, go to the program that waits for it.
  void Launched(int wait_status) {
    Tell({.started = true,
          .exit_status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1,
          .output = Written(output_)},
         Written(error_));
  }

  // Answers the program, which then goes on.
  void Tell(const process::ProcessResult& launch, const std::string& error) {
    told_ = true;
    for (int* stream : {&output_, &error_}) {
      if (*stream >= 0) close(*stream);
      *stream = -1;
    }
    Answer((problem_.empty() ? "" : std::string(kHistoryLine) + problem_ + "\n") +
           LaunchedAnswer(launch, error));
    // Nothing more is said; a program that has gone meanwhile is no reason to stop.
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
      dup2(null, STDOUT_FILENO);
      close(null);
    }
  }

  void Started(int pid, int parent) {
    session_ = parent;
    if (const std::optional<ProcessStamp> stamp = StampOf(pid)) {
      record_.job = *stamp;
      record_.start = StartTime(stamp->start_ticks).value_or(record_.start);
    }
    record_.arguments = ScriptArguments(Cmdline(pid), job_.process_name);
    OpenLog();
    Write();
  }

  // The job's log, as it stands at the job's start: the file that its session writes. Held from
  // now on, it is kept whole though a new job replaces it before this run is written down.
  void OpenLog() {
    std::string reason;
    log_ = OpenJobLog(job_.log_file, reason);
  }

  // The job has ended: how, written down at once.
  void Ended(const RunResult& result) {
    record_.result = result;
    record_.end = std::time(nullptr);
    Write();
  }

  // The launch could not be traced: the job is found by the running test and watched to its
  // end, which is seen, though not how it ended. Its pid, or 0 when none came.
  int WatchUntraced() {
    const std::vector<int> running = WaitForJob();
    const std::optional<WatchedProcess> process = FindJobProcess(job_, running);
    if (!process) return 0;
    record_.job = process->Stamp();
    record_.start = process->Start();
    record_.arguments = ScriptArguments(Cmdline(process->Stamp().pid), job_.process_name);
    OpenLog();
    Write();
    WaitForEnd({&*process}, std::stop_token());
    return process->Stamp().pid;
  }

  std::vector<int> WaitForJob() const {
    const auto deadline = std::chrono::steady_clock::now() + kUntracedStartWait;
    for (;;) {
      std::vector<int> running = JobProcesses(job_);
      if (!running.empty() || std::chrono::steady_clock::now() >= deadline) return running;
      process::Pause(std::chrono::milliseconds(100), std::stop_token());
    }
  }

  static std::string Cmdline(int pid) {
    return process::ReadProcRecords("/proc/" + std::to_string(pid) + "/cmdline", '\0',
                                    kCmdlineLimit)
        .value_or("");
  }

  void Write() {
    if (kept_) store_.Update(record_);
  }

  const JobSpec& job_;
  const Orders& orders_;
  const RunStore store_;
  RunRecord record_;
  std::string problem_;
  bool kept_ = false;
  bool told_ = false;  // whether the program has had its answer
  int output_ = -1;    // the launch command's standard output and error, kept in memory
  int error_ = -1;
  int session_ = 0;  // the process that started the job: its screen session
  int log_ = -1;     // the job's log
};

}  // namespace

WatchedLaunch LaunchWatched(const JobSpec& job, const std::string& command) {
  const process::ProcessResult watcher = process::RunProgram(
      {kWatcherName}, FormatOrders(job, command), "", nullptr, "/proc/self/exe");
  if (!watcher.started) {
    // Without a watcher the job starts all the same, as a job always did.
    WatchedLaunch unwatched{.history = "the job watcher could not start"};
    unwatched.launch =
        process::RunProgram(process::ShellArgs(command), "", job.directory, &unwatched.error);
    return unwatched;
  }
  std::string problem;
  std::string_view answer = watcher.output;
  while (!answer.empty()) {
    const std::string_view line = answer.substr(0, answer.find('\n'));
    answer.remove_prefix(std::min(answer.size(), line.size() + 1));
    if (line.starts_with(kHistoryLine)) problem = line.substr(kHistoryLine.size());
    if (line.starts_with(kLaunchedLine)) {
      std::optional<WatchedLaunch> launched =
          ParseLaunched(line.substr(kLaunchedLine.size()), answer);
      if (!launched) break;
      launched->history = std::move(problem);
      return *std::move(launched);
    }
  }
  return {.history = "the job watcher ended before the launch"};
}

int RunJobWatcher(const std::vector<std::string_view>& args) {
  process::CleanStart();
  struct stat input;
  const bool orders_piped = fstat(STDIN_FILENO, &input) == 0 && S_ISFIFO(input.st_mode);
  const std::optional<Orders> orders =
      geteuid() == 0 && args.empty() && orders_piped ? ParseOrders(ReadOrders()) : std::nullopt;
  if (!orders) {
    std::fputs(
        "halvory-backup: this is the watcher of the jobs that halvory-backup starts; it is "
        "started by halvory-backup alone\n",
        stderr);
    return 2;
  }
  // The program waits only for the launch: the watch goes on in a process of its own, in a
  // session of its own, which the terminal's hangup does not reach.
  const pid_t watcher = fork();
  if (watcher != 0) return watcher < 0 ? 2 : 0;
  setsid();
  // Told apart from the program in a list of processes, as `pkill halvory-backup` tells it.
  prctl(PR_SET_NAME, kWatcherProcessName);
  // The program may be gone by the time the watcher answers.
  signal(SIGPIPE, SIG_IGN);
  Watch(JobOf(orders->kind), *orders).Run();
  return 0;
}

}  // namespace jobs
