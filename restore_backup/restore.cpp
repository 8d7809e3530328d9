// The restore, as one sequence of screens. Each step opens the screen it is named after:
//
//   Run            the status screen; a restore that runs is joined (JoinRestore),
//                  otherwise the sequence goes on to
//   Mount          connect: mounts the backup server and lists its top folder (a mount of its
//                  own kind left there is offered to be unmounted first; when the mount or
//                  the listing fails, a short listing through the storage tool tells why), then
//   Select         browse: the backup browser, whose "Restore" goes on to
//   Restore        choose items: the selection form, whose "Restore" goes on to
//   RestoreBackup  start: the restore's progress screen.
//
// What a step waits for (the running test, the mount, a listing, the unmount) runs on a worker
// of its screen and comes back through Application::Deliver, which drops it once the screen is
// gone. A wait on the storage that lasts shows itself on its screen and, at its limit, asks
// whether to wait on (screens::WaitMark). Storage that the sequence mounted is unmounted when the
// sequence ends before the restore starts, however it ends (Cancel, Ctrl-C, "Leave", a failure,
// a late mount whose screen was left); a started restore keeps it.
#include "restore_backup/restore.h"

#include <signal.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "jobs/job.h"
#include "jobs/job_screen.h"
#include "process/root_processes.h"
#include "process/safe_file.h"
#include "process/shell.h"
#include "restore_backup/browser.h"
#include "restore_backup/control_port.h"
#include "restore_backup/mount_login.h"
#include "restore_backup/mount_point.h"
#include "restore_backup/restore_launch.h"
#include "restore_backup/restore_selection.h"
#include "restore_backup/restore_status.h"
#include "restore_backup/storage.h"
#include "screens/choice_form.h"
#include "screens/key_filters.h"
#include "screens/key_hints.h"
#include "screens/wait_mark.h"
#include "storage_tool/connection_check.h"
#include "storage_tool/mount_commands.h"
#include "storage_tool/obscure.h"
#include "storage_tool/server_config.h"
#include "text/sanitize.h"
#include "tui/modal.h"

namespace restore_backup {

namespace {

constexpr int kMountChecks = 10;
constexpr std::chrono::milliseconds kCheckPause{1000};
constexpr std::chrono::milliseconds kMessagePause{3000};
// How long a mount command that was called off may take to end.
constexpr std::chrono::seconds kMountCommandEnd{5};
// How long the storage tool's mount process may take to end by itself once its mount has been
// taken away lazily, and then once it has been asked to end.
constexpr std::chrono::seconds kMountProcessEnd{3};
constexpr std::chrono::milliseconds kMountProcessPoll{100};

// Whether anything at all is mounted at the mount point (OurMountIsUp: our own kind of mount).
bool SomethingMounted() {
  return storage_tool::ReportsMounted(process::RunCmd(storage_tool::kMountCheckCommand));
}

// Whether no process is left in the process group `group`. A group whose id was taken by an
// unrelated one after it emptied reads as still there, which only costs the remaining checks.
bool GroupEnded(int group) { return group > 0 && kill(-group, 0) != 0 && errno == ESRCH; }

// Turns at the mount point. Work that mounts or unmounts takes a turn on the UI thread, when
// its screen asks for it, and waits on its worker until every earlier turn is done: a visit
// that follows a left browser finds the storage unmounted, not "allready mounted", however
// quickly it comes.
class StorageTurns {
 public:
  // A turn; done when it is destroyed.
  class Turn {
   public:
    Turn(StorageTurns& turns, uint64_t number) : turns_(turns), number_(number) {}
    ~Turn() { turns_.Done(number_); }
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    // Blocks until the turns taken before this one are done.
    void Wait() const { turns_.Wait(number_); }

   private:
    StorageTurns& turns_;
    uint64_t number_;
  };

  std::shared_ptr<Turn> Take() {
    std::lock_guard lock(mutex_);
    open_.insert(next_);
    return std::make_shared<Turn>(*this, next_++);
  }

 private:
  void Wait(uint64_t number) {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return *open_.begin() == number; });
  }
  void Done(uint64_t number) {
    std::lock_guard lock(mutex_);
    open_.erase(number);
    done_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable done_;
  std::set<uint64_t> open_;
  uint64_t next_ = 0;
};

StorageTurns& Turns() {
  static StorageTurns turns;
  return turns;
}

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

// Unmounts on a worker of its own, which runs to its end whatever is opened next. With
// `hanging` (a request of the screen that was left still waits on the storage), the mount is
// taken away although the request hangs on it, at once: what waits for the storage's turn
// waits for that request, which only this ends.
void UnmountLater(tui::Application& app, bool hanging = false) {
  app.Spawn([turn = Turns().Take(), hanging](std::stop_token) {
    if (hanging) {
      TakeAwayOurs();
    } else {
      turn->Wait();
      UnmountOurs();
    }
  });
}

// Marks the wait of the status screen `token` for `what`, under its message `message`; at the
// limit, "Leave" returns to the menu and takes our mount away although a request hangs on it.
// Any thread; the mark ends on the UI thread (EndWait).
std::shared_ptr<screens::WaitMark> MarkStatusWait(tui::Application& app, tui::ScreenToken token,
                                                  const std::shared_ptr<tui::Form>& status,
                                                  const std::string& message,
                                                  const std::string& what, bool limited = true) {
  screens::WaitHooks hooks;
  hooks.show = [status, message](const std::string& mark) {
    if (mark.empty()) {
      SetStatus(*status, message);
    } else {
      SetStatus(*status, message, mark);
    }
  };
  if (limited) {
    hooks.back = [&app, status] { app.SetRoot(status, true); };
    hooks.leave = [&app] {
      UnmountLater(app, true);
      app.Stop();
    };
  }
  return screens::WaitMark::Start(app, token, what, std::move(hooks));
}

// On a worker of the screen `token`: ends the wait `mark` there; false when the screen is gone.
bool EndWait(tui::Application& app, tui::ScreenToken token,
             const std::shared_ptr<screens::WaitMark>& mark) {
  return app.Deliver(token, [&] { mark->End(); });
}

// On a worker of the status screen `token`: shows `text` there and, 3 seconds later,
// returns to the menu. Ends early when the screen is left.
void FailWith(tui::Application& app, tui::ScreenToken token,
              const std::shared_ptr<tui::Form>& status, const std::string& text,
              const std::stop_token& stop) {
  if (!app.Deliver(token, [&] { SetStatus(*status, text); })) return;
  if (process::Pause(kMessagePause, stop)) app.Deliver(token, [&app] { app.Stop(); });
}

// On a worker of the status screen `token`, once a mount has failed and been called off:
// shows "Unable to mount storage server" at once and, under it, the reason: the mount command's
// own when its remote control could not start (`mount_error`: what the command wrote to its
// standard error), the one that the mount found out (`known_reason`), otherwise what a short
// listing with the same settings says; 3 seconds after the reason, the menu. Ends early when
// the screen is left, the listing included.
void FailToMount(tui::Application& app, tui::ScreenToken token,
                 const std::shared_ptr<tui::Form>& status, const storage_tool::ServerConfig& config,
                 const std::string& mount_error, const std::string& known_reason,
                 const std::stop_token& stop) {
  if (!app.Deliver(token, [&] { SetStatus(*status, kUnableToMount); })) return;
  if (stop.stop_requested()) return;
  std::string reason = known_reason;
  if (reason.empty() && mount_error.find(kRemoteControlFailed) != std::string::npos) {
    reason = kReasonControlPort;
  }
  if (reason.empty()) {
    const auto testing =
        MarkStatusWait(app, token, status, kUnableToMount, screens::kTestingWait, false);
    const storage_tool::ConnectionResult check = storage_tool::CheckConnection(
        storage_tool::kRcloneConfigPath, config.label, config.remote_dir, stop);
    if (!EndWait(app, token, testing) || stop.stop_requested()) return;
    reason = check.connected ? kServerAnswersMountFailed : check.reason;
  }
  if (!app.Deliver(token, [&] { SetStatus(*status, kUnableToMount, reason); })) return;
  if (process::Pause(kMessagePause, stop)) app.Deliver(token, [&app] { app.Stop(); });
}

// Leaves the restore after a folder listing failed: the message on a status screen, the
// storage unmounted (left mounted, it would make every later visit stop at "Storage allready
// mounted"), and 3 seconds later the menu. When the storage's top folder failed right after
// the mount (`config` given: a remote directory the server does not have mounts as an empty
// folder that cannot be read), the server is asked once more, once unmounted, and the reason
// stands under the message; the 3 seconds start with it.
void LeaveAfterListingFailure(tui::Application& app,
                              std::optional<storage_tool::ServerConfig> config = std::nullopt) {
  auto status = BuildStatusForm();
  SetStatus(*status, kListingFailed);
  const tui::ScreenToken token = app.Open({status});
  app.Spawn(token, [&app, token, status, config,
                    turn = Turns().Take()](const std::stop_token& stop) mutable {
    const auto unmounting = MarkStatusWait(app, token, status, kListingFailed, kUnmountWait);
    turn->Wait();
    UnmountOurs();
    turn.reset();
    if (!EndWait(app, token, unmounting)) return;
    if (config && !stop.stop_requested()) {
      const auto testing =
          MarkStatusWait(app, token, status, kListingFailed, screens::kTestingWait, false);
      const storage_tool::ConnectionResult check = storage_tool::CheckConnection(
          storage_tool::kRcloneConfigPath, config->label, config->remote_dir, stop);
      if (!EndWait(app, token, testing)) return;
      if (!check.connected && !stop.stop_requested() &&
          !app.Deliver(token, [&] { SetStatus(*status, kListingFailed, check.reason); })) {
        return;
      }
    }
    if (process::Pause(kMessagePause, stop)) app.Deliver(token, [&app] { app.Stop(); });
  });
}

// Whether a short listing's failure says that no mount with the same settings can come up: the
// server refused the login, or cannot be reached at all.
bool RefusesEveryMount(const storage_tool::ConnectionResult& check) {
  return !check.connected && (check.reason == storage_tool::kReasonLogin ||
                              check.reason == storage_tool::kReasonUnknownName ||
                              check.reason == storage_tool::kReasonUnreachable);
}

// Mounts the storage with the remote-control login `login` and polls for it; whether it became
// visible. Gives up early once `stop` is set. A mount that did not become visible in time is
// called off, and one that came up all the same is unmounted: none is left behind. What the
// mount command wrote to its standard error goes to `error`.
//
// A mount may never come up while its command goes on: the storage tool retries a refused SFTP
// login for ten seconds before it gives up. So once the first check finds no mount, a short
// listing with the same settings asks the server, and when the server refuses it, the checks end
// there with its reason in `reason`.
//
// The storage tool logs in before it mounts, and a server that takes the connection but never
// answers holds it there for minutes, in the foreground or in the daemon it has become. So the
// mount command runs on a worker of its own, the checks begin when it returns or one pause
// after it started, and calling the mount off ends what is left of the command's process
// group, the daemon included.
bool MountStorage(tui::Application& app, const storage_tool::ServerConfig& config,
                  const MountLogin& login, std::string& error, std::string& reason,
                  const std::stop_token& stop) {
  struct Command {
    std::stop_source cancel;
    std::atomic<int> group = 0;
    std::string error;
    std::promise<void> returned;
  };
  auto command = std::make_shared<Command>();
  std::future<void> returned = command->returned.get_future();
  app.Spawn([command, line = storage_tool::MountCommand(config.label, config.remote_dir),
             environment = MountLoginEnvironment(login)](std::stop_token shutdown) {
    const std::stop_callback on_shutdown(shutdown, [&command] { command->cancel.request_stop(); });
    process::RunCmd(
        line, command->cancel.get_token(),
        {.group = &command->group, .environment = environment, .error = &command->error});
    command->returned.set_value();
  });
  // A command that failed at once (its remote control could not start) has said why by now.
  if (returned.wait_for(kCheckPause) == std::future_status::ready) error = command->error;
  // The short listing starts when the first check finds no mount, and ends with the checks,
  // whichever way they end.
  struct Asking {
    std::stop_source source;
    ~Asking() { source.request_stop(); }
  } asking;
  const std::stop_callback on_stop(stop, [&asking] { asking.source.request_stop(); });
  std::future<storage_tool::ConnectionResult> asked;
  for (int check = 0; check < kMountChecks && !stop.stop_requested(); ++check) {
    if (SomethingMounted()) return true;
    // Once the command has returned and nothing of it runs any more (rclone's mount process
    // ended after its login failed, or never started), no later check can find a mount.
    if (returned.wait_for(std::chrono::seconds(0)) == std::future_status::ready &&
        GroupEnded(command->group)) {
      error = command->error;
      break;
    }
    if (check == 0) {
      auto answer = std::make_shared<std::promise<storage_tool::ConnectionResult>>();
      asked = answer->get_future();
      app.Spawn([answer, config, ended = asking.source.get_token()](std::stop_token) {
        answer->set_value(storage_tool::CheckConnection(storage_tool::kRcloneConfigPath,
                                                        config.label, config.remote_dir, ended));
      });
    } else if (asked.valid() &&
               asked.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
      if (const storage_tool::ConnectionResult answered = asked.get();
          RefusesEveryMount(answered)) {
        reason = answered.reason;
        break;
      }
    }
    process::Pause(kCheckPause, stop);
  }
  command->cancel.request_stop();
  if (returned.wait_for(kMountCommandEnd) == std::future_status::ready) error = command->error;
  // Only root's processes: the group's id is the shell's pid, which another account's
  // process may hold once the group is gone.
  if (const int group = command->group; group > 0) {
    process::RunCmd("pkill -U 0 -g " + std::to_string(group));
  }
  // Nothing was mounted when the sequence began: what is there now is the called-off mount.
  UnmountOurs();
  return false;
}

void Select(tui::Application& app, std::shared_ptr<tui::TreeNode> root,
            const storage_tool::ServerConfig& config);
void Connect(tui::Application& app, bool unmount_first);
void Restore(tui::Application& app, const std::string& folder,
             const std::vector<std::string>& items);
void RestoreBackup(tui::Application& app, const std::string& folder, const tui::Form& form);
void JoinRestore(tui::Application& app, std::vector<int> processes);

// A mount of this program's own kind stands at the mount point (one that a restore used, or that
// a program which was ended left): the message stays, and the status screen offers to take it
// away and connect as usual, or to go back to the menu with the mount left alone.
void OfferUnmount(tui::Application& app, const std::shared_ptr<tui::Form>& status) {
  SetStatus(*status, kAlreadyMounted);
  status->AddButton(kUnmountButton, [&app] { Connect(app, true); });
  status->AddButton(kCancelButton, [&app] { app.Stop(); });
  // Enter by habit leaves everything as it is.
  status->SetFocusedButton(1);
  status->SetHints(screens::kStatusChoiceHints);
  app.SetFocus(status.get());
}

// Connect, on a worker of the status screen `token`, in the storage's turn `turn`: reads the
// server's label and remote directory, mounts it (after taking away a mount of its own kind
// left there, with `unmount_first`), lists its top folder and opens the browser; or says why
// not and returns to the menu.
void Mount(tui::Application& app, tui::ScreenToken token, const std::shared_ptr<tui::Form>& status,
           std::shared_ptr<StorageTurns::Turn> turn, bool unmount_first,
           const std::stop_token& stop) {
  if (!app.Deliver(token, [&] { SetStatus(*status, kConnecting); })) return;
  const storage_tool::ServerConfig config = storage_tool::ReadServerConfig();
  if (config.label.empty()) {
    turn.reset();
    FailWith(app, token, status, NotSetMessage(config.label, config.remote_dir), stop);
    return;
  }
  const auto unmounting = MarkStatusWait(app, token, status, kConnecting, kUnmountWait);
  turn->Wait();
  if (unmount_first) UnmountOurs();
  if (!EndWait(app, token, unmounting)) return;
  // The mount point must be root's private, empty folder: another account could otherwise have
  // planted it, and what it holds would show as the backup server once the mount ends.
  const MountPointState point = PrepareMountPoint(storage_tool::kMountPoint, SomethingMounted);
  if (point.kind == MountPointState::kMounted && OurMountIsUp()) {
    turn.reset();
    app.Deliver(token, [&] { OfferUnmount(app, status); });
    return;
  }
  if (point.kind != MountPointState::kReady) {
    // Someone else's mount is refused and left alone, as is a mount point that is not safe.
    turn.reset();
    FailWith(app, token, status,
             point.kind == MountPointState::kMounted ? kAlreadyMounted : point.message, stop);
    return;
  }
  // Another account listening where the remote control would would see its login and every
  // request; the mount's own login is kept where only root reads it.
  std::string refusal = ControlPortRefusal();
  const MountLogin login = NewMountLogin();
  if (refusal.empty()) refusal = process::PreparePrivateDirectory(storage_tool::kRunDirectory);
  if (refusal.empty()) refusal = SaveMountLogin(login, storage_tool::kMountLoginPath);
  if (!refusal.empty()) {
    turn.reset();
    FailWith(app, token, status, refusal, stop);
    return;
  }
  // The mount, its top folder's listing and, for an empty one, the question to the server.
  const auto mounting = MarkStatusWait(app, token, status, kConnecting, kMountWait);
  std::string mount_error;
  std::string reason;
  if (!MountStorage(app, config, login, mount_error, reason, stop)) {
    turn.reset();
    if (EndWait(app, token, mounting)) {
      FailToMount(app, token, status, config, mount_error, reason, stop);
    }
    return;
  }
  auto root = MakeRootNode();
  // Before every use of what the mount point holds: it is still the mount this program made.
  bool listed = OurMountIsUp() && LoadChildren(*root, storage_tool::kMountPoint);
  // rclone mounts a remote directory that the server does not have as an empty folder; an empty
  // top folder is asked about, and one that the server cannot list ends as a failed listing,
  // with the reason (a missing remote directory) under it.
  if (listed && !root->HasChildren() && !stop.stop_requested()) {
    listed = storage_tool::CheckConnection(storage_tool::kRcloneConfigPath, config.label,
                                           config.remote_dir, stop)
                 .connected;
  }
  const bool opened = app.Deliver(token, [&] {
    mounting->End();
    if (listed) {
      Select(app, root, config);
    } else {
      LeaveAfterListingFailure(app, config);
    }
  });
  // The screen was left while the storage was mounted or listed: it is of no use to anyone.
  if (!opened) UnmountOurs();
}

// "Restore" on a folder that holds nothing to restore (the storage's top folder, a backup cut
// short): says so over the browser, whose storage stays mounted, and "OK" brings it back.
void TellNothingToRestore(tui::Application& app, const Browser& browser,
                          const std::string& folder) {
  auto message = std::make_shared<tui::Modal>();
  message->SetText(NothingToRestoreMessage(folder));
  message->AddButtons({"OK"});
  message->SetDoneFunc([&app, browser](int, const std::string&) {
    app.SetRoot(browser.grid, true);
    app.SetFocus(browser.tree.get());
  });
  app.SetRoot(message, false);
}

// Browse: the backup browser over the listed top folder of the storage. Listings and the
// detection of what a folder holds run on workers of the browser; keys typed meanwhile wait
// for them, as they would for any slow step, and a wait that lasts shows itself in the
// browser's bottom border. Left while a request waits on the storage (by "Leave" at the wait's
// limit, or Ctrl-C), the browser takes the mount away although the request hangs on it.
void Select(tui::Application& app, std::shared_ptr<tui::TreeNode> root,
            const storage_tool::ServerConfig& config) {
  // The screen's token is known once the screen is open, before any key can reach it.
  auto token = std::make_shared<tui::ScreenToken>(0);
  // The browser, once built; its widgets hold the actions, which hold it weakly.
  auto built = std::make_shared<std::weak_ptr<Browser>>();
  // The wait of the browser while one lasts; the UI thread's own.
  auto waiting = std::make_shared<std::shared_ptr<screens::WaitMark>>();
  auto wait_for = [&app, token, built, waiting](const std::string& what) {
    app.HoldKeys(true);
    screens::WaitHooks hooks;
    hooks.show = [built](const std::string& mark) {
      if (const std::shared_ptr<Browser> shown = built->lock()) shown->grid->SetNote(mark);
    };
    hooks.back = [&app, built, focused = app.Focused()] {
      if (const std::shared_ptr<Browser> shown = built->lock()) {
        app.SetRoot(shown->grid, true);
        app.SetFocus(focused);
        app.HoldKeys(true);
      }
    };
    hooks.leave = [&app] { app.Stop(); };
    *waiting = screens::WaitMark::Start(app, *token, what, std::move(hooks));
  };
  auto end_wait = [&app, waiting] {
    (*waiting)->End();
    waiting->reset();
    app.HoldKeys(false);
  };
  BrowserActions actions;
  actions.select = [&app, token, wait_for, end_wait](const std::shared_ptr<tui::TreeNode>& node) {
    const std::optional<std::string> path = SelectNode(*node);
    if (!path) return;
    wait_for(kListingWait + text::SanitizeLine(std::filesystem::path(*path).filename().string()));
    app.Spawn(*token, [&app, token = *token, node, path = *path, end_wait](std::stop_token) {
      const std::optional<FolderListing> listing = OurMountIsUp() ? ListFolder(path) : std::nullopt;
      app.Deliver(token, [&] {
        end_wait();
        if (listing) {
          AddChildren(*node, path, *listing);
        } else {
          LeaveAfterListingFailure(app);
        }
      });
    });
  };
  actions.restore = [&app, token, built, config, wait_for, end_wait](const std::string& folder) {
    const std::shared_ptr<Browser> shown = built->lock();
    if (!shown) return;
    wait_for(kItemsWait);
    app.Spawn(*token,
              [&app, token = *token, shown, folder, config, end_wait](std::stop_token stop) {
                const std::optional<FolderListing> listing =
                    OurMountIsUp() ? ListFolder(folder) : std::nullopt;
                std::optional<std::vector<std::string>> items;
                if (listing) {
                  std::vector<std::string> names;
                  for (const FolderEntry& entry : listing->entries) names.push_back(entry.name);
                  items = DetectItems(folder, names, [&] {
                    return OurMountIsUp() &&
                           storage_tool::CheckConnection(storage_tool::kRcloneConfigPath,
                                                         config.label, config.remote_dir, stop)
                               .connected;
                  });
                }
                // A test that failed because our mount went away meanwhile is a failure to read
                // too.
                if (items && !OurMountIsUp()) items.reset();
                app.Deliver(token, [&] {
                  end_wait();
                  if (!items) {
                    LeaveAfterListingFailure(app);
                  } else if (items->empty()) {
                    TellNothingToRestore(app, *shown, folder);
                  } else {
                    Restore(app, folder, *items);
                  }
                });
              });
  };
  actions.cancel = [&app] { app.Stop(); };
  auto browser = std::make_shared<Browser>(BuildBrowser(std::move(root), std::move(actions)));
  *built = browser;
  // The screen's clean-up keeps the browser alive as long as the screen is open.
  *token = app.Open({browser->grid, true, MakeTabFilter(app, *browser),
                     [&app, browser, waiting] { UnmountLater(app, *waiting != nullptr); }});
}

// Choose items: the selection form for the restorable `items` of `folder`.
void Restore(tui::Application& app, const std::string& folder,
             const std::vector<std::string>& items) {
  SelectionActions actions;
  actions.restore = [&app, folder](const tui::Form& form) { RestoreBackup(app, folder, form); };
  actions.cancel = [&app] { app.Stop(); };
  app.Open({BuildRestoreForm(app, items, std::move(actions)), true, screens::NavKeyFilter,
            [&app] { UnmountLater(app); }});
}

// Start: the restore's progress screen, for `folder` and the boxes checked on `form`.
void RestoreBackup(tui::Application& app, const std::string& folder, const tui::Form& form) {
  // A folder comes from the mount: it must still be the mount that it was chosen on.
  if (!OurMountIsUp()) {
    LeaveAfterListingFailure(app);
    return;
  }
  const std::string command = RestoreCommand(folder, screens::CheckedLabels(form));
  const jobs::JobScreen screen = jobs::OpenJobScreen(app, jobs::RestoreJob);
  jobs::StartJob(app, jobs::RestoreJob, screen, command);
}

// Join: the progress screen of the restore that the running test saw as `processes`. Its view
// begins with the command line of no items and an empty folder.
void JoinRestore(tui::Application& app, std::vector<int> processes) {
  const std::string command = RestoreCommand("", {});
  const jobs::JobScreen screen = jobs::OpenJobScreen(app, jobs::RestoreJob);
  jobs::JoinJob(app, jobs::RestoreJob, screen, command, std::move(processes));
}

// The status screen: a restore that runs is joined, otherwise the storage is mounted.
void Connect(tui::Application& app, bool unmount_first) {
  auto status = BuildStatusForm();
  const tui::ScreenToken token = app.Open({status});
  app.Spawn(token, [&app, token, status, unmount_first,
                    turn = Turns().Take()](const std::stop_token& stop) mutable {
    if (std::vector<int> running = jobs::JobProcesses(jobs::RestoreJob); !running.empty()) {
      app.Deliver(token, [&app, &running] { JoinRestore(app, std::move(running)); });
    } else {
      Mount(app, token, status, std::move(turn), unmount_first, stop);
    }
  });
}

}  // namespace

void Run(tui::Application& app) { Connect(app, false); }

}  // namespace restore_backup
