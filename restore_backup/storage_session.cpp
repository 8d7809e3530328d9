#include "restore_backup/storage_session.h"

#include <signal.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "process/root_processes.h"
#include "process/shell.h"
#include "restore_backup/mount_point.h"
#include "storage_tool/connection_check.h"
#include "storage_tool/mount_commands.h"
#include "storage_tool/paths.h"

namespace restore_backup {

namespace {

constexpr int kMountChecks = 10;
constexpr std::chrono::milliseconds kCheckPause{1000};
// How long a mount command that was called off may take to end.
constexpr std::chrono::seconds kMountCommandEnd{5};
// How long the storage tool's mount process may take to end by itself once its mount has been
// taken away lazily, and then once it has been asked to end.
constexpr std::chrono::seconds kMountProcessEnd{3};
constexpr std::chrono::milliseconds kMountProcessPoll{100};

// The storage's order: the places taken and not yet given up.
struct Order {
  std::mutex mutex;
  std::condition_variable given_up;
  std::set<uint64_t> taken;
  uint64_t next = 0;
};

Order& TheOrder() {
  static Order order;
  return order;
}

// Whether no process is left in the process group `group`. A group whose id was taken by an
// unrelated one after it emptied reads as still there, which only costs the remaining checks.
bool GroupEnded(int group) { return group > 0 && kill(-group, 0) != 0 && errno == ESRCH; }

// Takes away what is mounted at the mount point when it is still this program's kind of mount;
// whatever else stands there is left alone. The mount's login goes with the mount.
void UnmountOurs() {
  if (OurMountIsUp()) process::RunCmd(storage_tool::kUnmountCommand);
  if (!OurMountIsUp()) ForgetMountLogin(storage_tool::kMountLoginPath);
}

// The storage tool's processes that serve our mount.
std::vector<int> MountProcesses() {
  return process::RootProcesses(process::RunCmd(storage_tool::kMountProcessesCommand));
}

// Whether every process of `pids` has ended, waiting up to `patience` for it.
bool AllEnded(const std::vector<int>& pids, std::chrono::milliseconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    bool ended = true;
    for (const int pid : pids) ended = ended && kill(pid, 0) != 0 && errno == ESRCH;
    if (ended) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kMountProcessPoll);
  }
}

// Takes our mount away although a request hangs on it (a server that stopped answering holds
// the request, and the usual unmount refuses a mount in use): out of the file tree lazily, then
// the storage tool's mount process ended when it does not go by itself, which ends the requests
// that hang. Only the processes that served the mount before it was taken away are ended: a
// mount made afterwards is another's.
void TakeAwayOurs() {
  if (OurMountIsUp()) {
    const std::vector<int> serving = MountProcesses();
    process::RunCmd(storage_tool::kUnmountCommand);
    if (OurMountIsUp()) process::RunCmd(storage_tool::kLazyUnmountCommand);
    if (!AllEnded(serving, kMountProcessEnd)) {
      for (const int pid : serving) kill(pid, SIGTERM);
      if (!AllEnded(serving, kMountProcessEnd)) {
        for (const int pid : serving) kill(pid, SIGKILL);
      }
    }
  }
  if (!OurMountIsUp()) ForgetMountLogin(storage_tool::kMountLoginPath);
}

// Whether a short listing's failure says that no mount with the same settings can come up: the
// server refused the login, or cannot be reached at all.
bool RefusesEveryMount(const storage_tool::ConnectionResult& check) {
  return !check.connected && (check.reason == storage_tool::kReasonLogin ||
                              check.reason == storage_tool::kReasonUnknownName ||
                              check.reason == storage_tool::kReasonUnreachable);
}

}  // namespace

StorageSession::Turn::~Turn() {
  Order& order = TheOrder();
  std::lock_guard lock(order.mutex);
  order.taken.erase(number_);
  order.given_up.notify_all();
}

void StorageSession::Turn::Wait() const {
  Order& order = TheOrder();
  std::unique_lock lock(order.mutex);
  order.given_up.wait(lock, [&] { return *order.taken.begin() == number_; });
}

std::shared_ptr<StorageSession::Turn> StorageSession::TakeTurn() {
  Order& order = TheOrder();
  std::lock_guard lock(order.mutex);
  order.taken.insert(order.next);
  return std::make_shared<Turn>(order.next++);
}

void StorageSession::UnmountLeftOver() { UnmountOurs(); }

// A mount may never come up while its command goes on: the storage tool retries a refused SFTP
// login for ten seconds before it gives up. So once the first check finds no mount, a short
// listing with the same settings asks the server, and when the server refuses it, the checks end
// there with its reason.
//
// The storage tool logs in before it mounts, and a server that takes the connection but never
// answers holds it there for minutes, in the foreground or in the daemon it has become. So the
// mount command runs on a worker of its own, the checks begin when it returns or one pause
// after it started, and calling the mount off ends what is left of the command's process
// group, the daemon included.
//
// The command returns once it has started the daemon, before the mount is up, and its own
// start-up takes a good part of a pause on a busy server: the wait for it is part of the first
// pause, so that the second check comes one pause after the command began, not one pause after
// its return.
bool StorageSession::Mount(const storage_tool::ServerConfig& config, const MountLogin& login,
                           MountFailure& failure, const std::stop_token& stop) {
  struct Command {
    std::stop_source cancel;
    std::atomic<int> group = 0;
    std::string error;
    std::promise<void> returned;
  };
  auto command = std::make_shared<Command>();
  std::future<void> returned = command->returned.get_future();
  const auto began = std::chrono::steady_clock::now();
  app_.Spawn([command, line = storage_tool::MountCommand(config.label, config.remote_dir),
              environment = MountLoginEnvironment(login)](std::stop_token shutdown) {
    const std::stop_callback on_shutdown(shutdown, [&command] { command->cancel.request_stop(); });
    process::RunCmd(
        line, command->cancel.get_token(),
        {.group = &command->group, .environment = environment, .error = &command->error});
    command->returned.set_value();
  });
  // A command that failed at once (its remote control could not start) has said why by now.
  const bool returned_in_time =
      returned.wait_until(began + kCheckPause) == std::future_status::ready;
  if (returned_in_time) failure.error = command->error;
  // The short listing starts when the first check finds no mount, and ends with the checks,
  // whichever way they end.
  struct Asking {
    std::stop_source source;
    ~Asking() { source.request_stop(); }
  } asking;
  const std::stop_callback on_stop(stop, [&asking] { asking.source.request_stop(); });
  std::future<storage_tool::ConnectionResult> asked;
  for (int check = 0; check < kMountChecks && !stop.stop_requested(); ++check) {
    if (SomethingMounted()) {
      mounted_ = true;
      return true;
    }
    // Once the command has returned and nothing of it runs any more (rclone's mount process
    // ended after its login failed, or never started), no later check can find a mount.
    if (returned.wait_for(std::chrono::seconds(0)) == std::future_status::ready &&
        GroupEnded(command->group)) {
      failure.error = command->error;
      break;
    }
    if (check == 0) {
      auto answer = std::make_shared<std::promise<storage_tool::ConnectionResult>>();
      asked = answer->get_future();
      app_.Spawn([answer, config, ended = asking.source.get_token()](std::stop_token) {
        answer->set_value(storage_tool::CheckConnection(storage_tool::kRcloneConfigPath,
                                                        config.label, config.remote_dir, ended));
      });
    } else if (asked.valid() &&
               asked.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
      if (const storage_tool::ConnectionResult answered = asked.get();
          RefusesEveryMount(answered)) {
        failure.reason = answered.reason;
        break;
      }
    }
    if (check == 0 && returned_in_time) {
      process::Pause(std::chrono::duration_cast<std::chrono::milliseconds>(
                         began + kCheckPause - std::chrono::steady_clock::now()),
                     stop);
    } else {
      process::Pause(kCheckPause, stop);
    }
  }
  command->cancel.request_stop();
  if (returned.wait_for(kMountCommandEnd) == std::future_status::ready) {
    failure.error = command->error;
  }
  // Only root's processes: the group's id is the shell's pid, which another account's
  // process may hold once the group is gone.
  if (const int group = command->group; group > 0) {
    process::RunCmd("pkill -U 0 -g " + std::to_string(group));
  }
  // Nothing was mounted when the mount began: what is there now is the called-off mount.
  UnmountOurs();
  return false;
}

void StorageSession::Unmount() {
  if (mounted_.exchange(false)) UnmountOurs();
}

bool StorageSession::Up() const { return mounted_ && OurMountIsUp(); }

void StorageSession::EndLater(bool hanging) {
  // A mount that is still coming up is the session's too: the mount point was free before it.
  app_.Spawn([self = shared_from_this(), turn = TakeTurn(), hanging](std::stop_token) {
    if (hanging) {
      self->mounted_ = false;
      TakeAwayOurs();
    } else {
      turn->Wait();
      self->Unmount();
    }
  });
}

}  // namespace restore_backup
