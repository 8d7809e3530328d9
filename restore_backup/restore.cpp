// The restore, as one sequence of screens, in the order in which it happens. Each step opens
// the screen it is named after, or, where it opens none, says so:
//
//   Run            the entry: Connect
//   Connect        the status screen; a restore that runs is joined (JoinRestore), otherwise
//                  Mount runs on a worker of the screen
//   Mount          on that worker, under the status screen's message: mounts the backup server
//                  (a mount of its own kind left there is offered to be unmounted first) and
//                  lists its top folder; goes on to Select, or ends with the reason
//   Select         browse: the backup browser, whose "Restore" goes on to
//   Restore        choose items: the selection form, whose "Restore" shows what will run
//                  (ConfirmRestore); its "Start" goes on to
//   RestoreBackup  start: the restore's progress screen.
//
// What a step waits for (the running test, the mount, a listing, the unmount) runs on a worker
// of its screen and comes back to the UI thread only while that screen is open. A wait on the
// storage that lasts shows itself on its screen and, at its limit, asks whether to wait on
// (screens::WaitMark). The mount belongs to the visit's StorageSession, which the screens hand on
// from one to the next: the browser to the selection, either to the failure screen, the
// selection to the started restore, which keeps the mount (one that does not start gives it
// back). A screen that closes still holding the session (Cancel, Ctrl-C, "Leave", a late mount
// whose screen was left) ends it, and the mount goes with it.
//
// A restore that cannot go on has one ending (EndWith): its message on a status screen, the
// reason under it when one is found out, and 3 seconds later the menu. A folder that the server
// will not list is no such ending: the browser says so under the folder, and "Restore" on it
// says why over the browser.
#include "restore_backup/restore.h"

#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "jobs/job.h"
#include "jobs/job_screen.h"
#include "jobs/job_state.h"
#include "jobs/run_history.h"
#include "jobs/run_store.h"
#include "process/safe_file.h"
#include "process/shell.h"
#include "restore_backup/browser.h"
#include "restore_backup/control_port.h"
#include "restore_backup/folder_read.h"
#include "restore_backup/mount_login.h"
#include "restore_backup/mount_point.h"
#include "restore_backup/restore_launch.h"
#include "restore_backup/restore_selection.h"
#include "restore_backup/restore_status.h"
#include "restore_backup/restore_summary.h"
#include "restore_backup/storage.h"
#include "restore_backup/storage_session.h"
#include "screens/choice_form.h"
#include "screens/key_filters.h"
#include "screens/key_hints.h"
#include "screens/reason_rows.h"
#include "screens/wait_mark.h"
#include "storage_tool/connection_check.h"
#include "storage_tool/paths.h"
#include "storage_tool/server_config.h"
#include "text/sanitize.h"
#include "tui/modal.h"

namespace restore_backup {

namespace {

constexpr std::chrono::milliseconds kMessagePause{3000};

using Session = std::shared_ptr<StorageSession>;
using Turn = std::shared_ptr<StorageSession::Turn>;
// The session as the screen that holds it keeps it: until it is handed on (HandOn), or ended
// when the screen closes still holding it.
using HeldSession = std::shared_ptr<Session>;

Session HandOn(const HeldSession& held) { return std::exchange(*held, nullptr); }

// The steps.
void Connect(tui::Application& app, bool unmount_first);
void Mount(const tui::ScreenScope& scope, const std::shared_ptr<tui::Form>& status, Turn turn,
           bool unmount_first, const std::stop_token& stop);
void Select(tui::Application& app, Session session, std::shared_ptr<tui::TreeNode> root,
            const storage_tool::ServerConfig& config);
void Restore(tui::Application& app, Session session, const std::string& folder,
             const std::vector<std::string>& items, const storage_tool::ServerConfig& config);
void ConfirmRestore(const tui::ScreenScope& scope, const HeldSession& held,
                    const std::shared_ptr<tui::Form>& form, const std::string& folder,
                    const std::vector<std::string>& items,
                    const storage_tool::ServerConfig& config);
void RestoreBackup(tui::Application& app, Session session, const std::string& folder,
                   const std::vector<std::string>& checked);
void JoinRestore(tui::Application& app, std::vector<int> processes);

// What the steps share.
void OfferUnmount(tui::Application& app, const std::shared_ptr<tui::Form>& status);
FolderCheck AskWith(const storage_tool::ServerConfig& config, const std::stop_token& stop);
void TellOverBrowser(tui::Application& app, const std::weak_ptr<tui::Grid>& grid,
                     const std::weak_ptr<tui::TreeView>& tree, const std::string& message_text,
                     int paragraph_rows = 0);
std::shared_ptr<screens::WaitMark> MarkStatusWait(const tui::ScreenScope& scope,
                                                  const std::shared_ptr<tui::Form>& status,
                                                  const std::string& message,
                                                  const std::string& what, Session session);
bool EndWait(const tui::ScreenScope& scope, const std::shared_ptr<screens::WaitMark>& mark);
std::optional<storage_tool::ConnectionResult> AskServer(const tui::ScreenScope& scope,
                                                        const std::shared_ptr<tui::Form>& status,
                                                        const std::string& message,
                                                        const storage_tool::ServerConfig& config,
                                                        const std::stop_token& stop);
void EndWith(const tui::ScreenScope& scope, const std::shared_ptr<tui::Form>& status,
             const std::string& message, const std::string& server, const std::stop_token& stop,
             const std::function<std::string()>& reason = nullptr);
void FailToMount(const tui::ScreenScope& scope, const std::shared_ptr<tui::Form>& status,
                 const storage_tool::ServerConfig& config, const MountFailure& failure,
                 const std::stop_token& stop);
void LeaveAfterListingFailure(tui::Application& app, Session session,
                              std::optional<storage_tool::ServerConfig> config = std::nullopt);

}  // namespace

void Run(tui::Application& app) { Connect(app, false); }

namespace {

// The status screen: a restore that runs is joined, otherwise the storage is mounted, in the
// storage's turn taken now.
void Connect(tui::Application& app, bool unmount_first) {
  auto status = BuildStatusForm();
  app.Open([&app, &status, unmount_first](tui::ScreenScope& scope) {
    scope.Spawn([&app, scope, status, unmount_first,
                 turn = StorageSession::TakeTurn()](const std::stop_token& stop) mutable {
      if (std::vector<int> running = jobs::JobProcesses(jobs::RestoreJob); !running.empty()) {
        scope.Deliver([&app, &running] { JoinRestore(app, std::move(running)); });
      } else {
        Mount(scope, status, std::move(turn), unmount_first, stop);
      }
    });
    return tui::Screen{.root = status};
  });
}

// On a worker of the status screen, in the storage's turn `turn`: reads the server's label and
// remote directory, mounts it (after taking away a mount of its own kind left there, with
// `unmount_first`), lists its top folder and opens the browser; or says why not and returns to
// the menu.
void Mount(const tui::ScreenScope& scope, const std::shared_ptr<tui::Form>& status, Turn turn,
           bool unmount_first, const std::stop_token& stop) {
  tui::Application& app = scope.App();
  if (!scope.Deliver([&] { SetStatus(*status, kConnecting); })) return;
  const storage_tool::ServerConfig config = storage_tool::ReadServerConfig();
  if (config.label.empty()) {
    EndWith(scope, status, NotSetMessage(config.label, config.remote_dir), config.label, stop);
    return;
  }
  auto session = std::make_shared<StorageSession>(app);
  const auto unmounting = MarkStatusWait(scope, status, kConnecting, kUnmountWait, session);
  turn->Wait();
  if (unmount_first) StorageSession::UnmountLeftOver();
  if (!EndWait(scope, unmounting)) return;
  // The mount point must be root's private, empty folder: another account could otherwise have
  // planted it, and what it holds would show as the backup server once the mount ends.
  const MountPointState point = PrepareMountPoint(storage_tool::kMountPoint, SomethingMounted);
  if (point.kind == MountPointState::kMounted && OurMountIsUp()) {
    scope.Deliver([&] { OfferUnmount(app, status); });
    return;
  }
  if (point.kind != MountPointState::kReady) {
    // Someone else's mount is refused and left alone, as is a mount point that is not safe.
    EndWith(scope, status,
            point.kind == MountPointState::kMounted ? kAlreadyMounted : point.message, config.label,
            stop);
    return;
  }
  // Another account listening where the remote control would would see its login and every
  // request, and one that holds the port bound keeps rclone from listening: both are named
  // before anything is mounted. The mount's own login is kept where only root reads it.
  std::string refusal = ControlPortRefusal();
  const MountLogin login = NewMountLogin();
  if (refusal.empty()) {
    // Without a whole login, the remote control would answer to anyone.
    if (const std::string problem = MountLoginProblem(login); !problem.empty()) {
      EndWith(scope, status, kUnableToMount, config.label, stop, [&problem] { return problem; });
      return;
    }
    refusal = process::PreparePrivateDirectory(storage_tool::kRunDirectory);
  }
  if (refusal.empty()) refusal = SaveMountLogin(login, storage_tool::kMountLoginPath);
  if (!refusal.empty()) {
    EndWith(scope, status, refusal, config.label, stop);
    return;
  }
  // The mount, its top folder's listing and, for an empty one, the question to the server.
  const auto mounting = MarkStatusWait(scope, status, kConnecting, kMountWait, session);
  if (MountFailure failure; !session->Mount(config, login, failure, stop)) {
    if (EndWait(scope, mounting)) FailToMount(scope, status, config, failure, stop);
    return;
  }
  auto root = MakeRootNode();
  // Before every use of what the mount point holds: it is still the mount this program made.
  bool listed = session->Up() && LoadChildren(*root, storage_tool::kMountPoint);
  // rclone mounts a remote directory that the server does not have as an empty folder; an empty
  // top folder is asked about, and one that the server cannot list ends as a failed listing,
  // with the reason (a missing remote directory) under it.
  if (listed && !root->HasChildren() && !stop.stop_requested()) {
    listed = storage_tool::CheckConnection(storage_tool::kRcloneConfigPath, config.label,
                                           config.remote_dir, stop)
                 .connected;
  }
  const bool opened = scope.Deliver([&] {
    mounting->End();
    if (listed) {
      Select(app, session, root, config);
    } else {
      LeaveAfterListingFailure(app, session, config);
    }
  });
  // The screen was left while the storage was mounted or listed: it is of no use to anyone.
  if (!opened) session->Unmount();
}

// Browse: the backup browser over the listed top folder of the storage, which `session`
// mounted. Listings and the detection of what a folder holds run on workers of the browser;
// keys typed meanwhile wait for them, as they would for any slow step, and a wait that lasts
// shows itself in the browser's bottom border. Closed while a request waits on the storage (by
// "Leave" at the wait's limit, or Ctrl-C), the browser takes the mount away although the
// request hangs on it.
void Select(tui::Application& app, Session session, std::shared_ptr<tui::TreeNode> root,
            const storage_tool::ServerConfig& config) {
  app.Open([&](tui::ScreenScope& scope) {
    auto held = std::make_shared<Session>(std::move(session));
    // The browser's widgets, once built: they hold the actions, which hold them weakly.
    struct Shown {
      std::weak_ptr<tui::Grid> grid;
      std::weak_ptr<tui::TreeView> tree;
    };
    auto shown = std::make_shared<Shown>();
    // The wait of the browser while one lasts; the UI thread's own.
    auto waiting = std::make_shared<std::shared_ptr<screens::WaitMark>>();
    auto wait_for = [&app, scope, shown, waiting](const std::string& what) {
      screens::WaitHooks hooks;
      hooks.show = [shown](const std::string& mark) {
        if (const std::shared_ptr<tui::Grid> grid = shown->grid.lock()) grid->SetNote(mark);
      };
      hooks.back = [&app, shown, focused = app.Focused()] {
        if (const std::shared_ptr<tui::Grid> grid = shown->grid.lock()) {
          app.SetRoot(grid, true);
          app.SetFocus(focused);
        }
      };
      hooks.leave = [&app] { app.Stop(); };
      *waiting = screens::WaitMark::Start(scope, what, std::move(hooks));
    };
    auto end_wait = [waiting] {
      (*waiting)->End();
      waiting->reset();
    };
    BrowserActions actions;
    actions.select = [&app, scope, held, config, wait_for,
                      end_wait](const std::shared_ptr<tui::TreeNode>& node) {
      const std::optional<std::string> path = SelectNode(*node);
      if (!path) return;
      wait_for(kListingWait + text::SanitizeLine(std::filesystem::path(*path).filename().string()));
      scope.Run(
          [session = *held, path = *path, config](const std::stop_token& stop) {
            if (!session->Up()) return FolderRead{.state = Reading::kGone};
            return ReadFolder(storage_tool::kMountPoint, path, AskWith(config, stop));
          },
          [&app, held, node, path = *path, end_wait](const FolderRead& read) {
            end_wait();
            switch (read.state) {
              case Reading::kRead:
                AddChildren(*node, path, read.listing);
                break;
              case Reading::kUnreadable:
                AddUnreadable(*node, read.reason);
                break;
              case Reading::kGone:
                LeaveAfterListingFailure(app, HandOn(held));
                break;
            }
          });
    };
    actions.restore = [&app, scope, held, shown, config, wait_for,
                       end_wait](const std::string& folder) {
      wait_for(kItemsWait);
      scope.Run(
          [session = *held, folder, config](const std::stop_token& stop) {
            if (!session->Up()) return ItemsRead{.state = Reading::kGone};
            const FolderCheck ask = AskWith(config, stop);
            ItemsRead read = ReadItems(storage_tool::kMountPoint, folder, ask,
                                       [&] { return session->Up() && ask("").connected; });
            // A test that failed because our mount went away meanwhile is a failure to read too.
            if (!session->Up()) read.state = Reading::kGone;
            return read;
          },
          [&app, held, shown, folder, config, end_wait](const ItemsRead& read) {
            end_wait();
            if (read.state == Reading::kGone) {
              LeaveAfterListingFailure(app, HandOn(held));
            } else if (read.state == Reading::kUnreadable) {
              TellOverBrowser(app, shown->grid, shown->tree, UnreadableMessage(folder, read.reason),
                              screens::kReasonRows);
            } else if (read.items.empty()) {
              TellOverBrowser(app, shown->grid, shown->tree, NothingToRestoreMessage(folder));
            } else {
              Restore(app, HandOn(held), folder, read.items, config);
            }
          });
    };
    actions.cancel = [&app] { app.Stop(); };
    const Browser browser = BuildBrowser(std::move(root), std::move(actions));
    shown->grid = browser.grid;
    shown->tree = browser.tree;
    return tui::Screen{.root = browser.grid,
                       .filter = MakeBrowserFilter(app, browser),
                       .on_close = [held, waiting](tui::CloseReason) {
                         if (*held) (*held)->EndLater(*waiting != nullptr);
                       }};
  });
}

// Choose items: the selection form for the restorable `items` of `folder` on the server of
// `config`, which its top border names.
void Restore(tui::Application& app, Session session, const std::string& folder,
             const std::vector<std::string>& items, const storage_tool::ServerConfig& config) {
  app.Open([&](tui::ScreenScope& scope) {
    auto held = std::make_shared<Session>(std::move(session));
    // The form, once built: its button holds the action, which holds it weakly.
    auto shown = std::make_shared<std::weak_ptr<tui::Form>>();
    SelectionActions actions;
    actions.restore = [scope, held, shown, folder, items, config](const tui::Form&) {
      if (const std::shared_ptr<tui::Form> form = shown->lock()) {
        ConfirmRestore(scope, held, form, folder, items, config);
      }
    };
    actions.cancel = [&app] { app.Stop(); };
    auto form = BuildRestoreForm(app, items, std::move(actions));
    const std::string name = FolderName(folder, config.remote_dir);
    form->SetStatus(text::SanitizeLine(FolderOnServer(name, config.label)),
                    text::SanitizeLine(name));
    form->SetStatusKeepsEnd(true);
    *shown = form;
    return tui::Screen{
        .root = form, .filter = screens::NavKeyFilter, .on_close = [held](tui::CloseReason) {
          if (*held) (*held)->EndLater();
        }};
  });
}

// "Restore" on the selection `form`: the summary of what will run, once the running tests have
// said which jobs run (keys typed meanwhile wait for it). "Start" goes on as "Restore" went on
// before there was a summary; "Back" brings the form back as it was, on "Restore".
void ConfirmRestore(const tui::ScreenScope& scope, const HeldSession& held,
                    const std::shared_ptr<tui::Form>& form, const std::string& folder,
                    const std::vector<std::string>& items,
                    const storage_tool::ServerConfig& config) {
  struct Running {
    std::optional<std::time_t> backup;
    std::optional<std::time_t> restore;
  };
  tui::Application& app = scope.App();
  scope.Run(
      [](const std::stop_token&) {
        const auto since = [](const jobs::JobSpec& job) -> std::optional<std::time_t> {
          const std::optional<jobs::WatchedProcess> process = jobs::FindJobProcess(job);
          if (!process) return std::nullopt;
          return process->Start();
        };
        return Running{.backup = since(jobs::BackupJob), .restore = since(jobs::RestoreJob)};
      },
      [&app, held, form, folder, items, config](const Running& running) {
        RestorePlan plan = MakePlan(items, screens::CheckedLabels(*form));
        plan.folder = FolderName(folder, config.remote_dir);
        plan.label = config.label;
        plan.address = config.host;
        plan.backup_since = running.backup;
        plan.restore_since = running.restore;
        app.SetRoot(BuildSummary(
                        plan,
                        [&app, held, form, folder] {
                          RestoreBackup(app, HandOn(held), folder, screens::CheckedLabels(*form));
                        },
                        [&app, form] {
                          form->SetFocusedButton(0);
                          app.SetRoot(form, true);
                        }),
                    false);
      });
}

// Start: the restore's progress screen, for `folder` and the `checked` items. The restore
// keeps the session's mount; a restore that was not started gives it back (unmounted in the
// storage's turn taken now), as a screen that closes still holding it does.
void RestoreBackup(tui::Application& app, Session session, const std::string& folder,
                   const std::vector<std::string>& checked) {
  // A folder comes from the mount: it must still be the mount that it was chosen on.
  if (!session->Up()) {
    LeaveAfterListingFailure(app, std::move(session));
    return;
  }
  const std::string command = RestoreCommand(folder, checked);
  const jobs::JobScreen screen = jobs::OpenJobScreen(app, jobs::RestoreJob);
  jobs::StartJob(app, jobs::RestoreJob, screen, command,
                 [session = std::move(session), turn = StorageSession::TakeTurn()](bool started) {
                   if (started) return;
                   turn->Wait();
                   session->Unmount();
                 });
}

// Join: the progress screen of the restore that the running test saw as `processes`. Its view
// begins with the command line of no items and an empty folder.
void JoinRestore(tui::Application& app, std::vector<int> processes) {
  const std::string command = RestoreCommand("", {});
  const jobs::JobScreen screen = jobs::OpenJobScreen(app, jobs::RestoreJob);
  jobs::JoinJob(app, jobs::RestoreJob, screen, command, std::move(processes));
}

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

// On the server of `config`, within the work that `stop` ends: a short listing of a folder below
// its remote directory.
FolderCheck AskWith(const storage_tool::ServerConfig& config, const std::stop_token& stop) {
  return [&config, &stop](const std::string& below) {
    return storage_tool::CheckConnection(storage_tool::kRcloneConfigPath, config.label,
                                         RemoteFolder(config.remote_dir, below), stop);
  };
}

// "Restore" on a folder that holds nothing to restore (the storage's top folder, a backup cut
// short), or that the server will not list: says so over the browser, whose storage stays
// mounted, and "OK" brings it back. With `paragraph_rows`, each paragraph of the message keeps
// to that many rows.
void TellOverBrowser(tui::Application& app, const std::weak_ptr<tui::Grid>& grid,
                     const std::weak_ptr<tui::TreeView>& tree, const std::string& message_text,
                     int paragraph_rows) {
  auto message = std::make_shared<tui::Modal>();
  message->SetText(message_text);
  message->SetParagraphRows(paragraph_rows);
  message->AddButtons({"OK"});
  message->SetDoneFunc([&app, grid, tree](int, const std::string&) {
    const std::shared_ptr<tui::Grid> shown = grid.lock();
    const std::shared_ptr<tui::TreeView> highlighted = tree.lock();
    if (!shown || !highlighted) return;
    app.SetRoot(shown, true);
    app.SetFocus(highlighted.get());
  });
  app.SetRoot(message, false);
}

// Marks the wait of the status screen of `scope` for `what`, under its message `message`. With a
// `session`, the wait has a limit, at which "Leave" returns to the menu and takes the session's
// mount away although a request hangs on it. Any thread; the mark ends on the UI thread
// (EndWait).
std::shared_ptr<screens::WaitMark> MarkStatusWait(const tui::ScreenScope& scope,
                                                  const std::shared_ptr<tui::Form>& status,
                                                  const std::string& message,
                                                  const std::string& what, Session session) {
  tui::Application& app = scope.App();
  screens::WaitHooks hooks;
  hooks.show = [status, message](const std::string& mark) {
    if (mark.empty()) {
      SetStatus(*status, message);
    } else {
      SetStatus(*status, message, mark);
    }
  };
  if (session) {
    hooks.back = [&app, status] { app.SetRoot(status, true); };
    hooks.leave = [&app, session] {
      session->EndLater(true);
      app.Stop();
    };
  }
  return screens::WaitMark::Start(scope, what, std::move(hooks));
}

// On a worker of the screen of `scope`: ends the wait `mark` there; false when the screen is
// gone.
bool EndWait(const tui::ScreenScope& scope, const std::shared_ptr<screens::WaitMark>& mark) {
  return scope.Deliver([&] { mark->End(); });
}

// On a worker of the status screen of `scope`: a short listing with the settings `config`, its
// wait shown under the message `message`; nothing when the screen is left meanwhile.
std::optional<storage_tool::ConnectionResult> AskServer(const tui::ScreenScope& scope,
                                                        const std::shared_ptr<tui::Form>& status,
                                                        const std::string& message,
                                                        const storage_tool::ServerConfig& config,
                                                        const std::stop_token& stop) {
  const auto testing = MarkStatusWait(scope, status, message, screens::kTestingWait, nullptr);
  storage_tool::ConnectionResult check = storage_tool::CheckConnection(
      storage_tool::kRcloneConfigPath, config.label, config.remote_dir, stop);
  if (!EndWait(scope, testing) || stop.stop_requested()) return std::nullopt;
  return check;
}

// The one ending of a restore that cannot go on, on a worker of its status screen: `message`
// stands at once; `reason`, when given, finds out why (it may ask the server) and what it
// returns stands under the message; 3 seconds after the last text, the menu. Ends early when
// the screen is left. The history keeps the restore that never started, with the message and
// the reason (as far as it was found out), and the label of the backup server `server`.
void EndWith(const tui::ScreenScope& scope, const std::shared_ptr<tui::Form>& status,
             const std::string& message, const std::string& server, const std::stop_token& stop,
             const std::function<std::string()>& reason) {
  std::string why;
  bool shown = scope.Deliver([&] { SetStatus(*status, message); });
  if (shown && reason && !stop.stop_requested()) {
    why = reason();
    if (!why.empty() && !stop.stop_requested()) {
      shown = scope.Deliver([&] { SetStatus(*status, message, why); });
    }
  }
  jobs::RecordNotStarted(jobs::RunStore(), jobs::RunKind::kRestore, server,
                         NotStartedReason(message, stop.stop_requested() ? "" : why));
  if (!shown) return;
  tui::Application& app = scope.App();
  if (process::Pause(kMessagePause, stop)) scope.Deliver([&app] { app.Stop(); });
}

// On a worker of the status screen, once a mount has failed and been called off: "Unable to
// mount storage server" at once and, under it, the reason: the one that the mount found out,
// the port's holder when rclone's remote control could not start, otherwise what a short
// listing with the same settings says.
void FailToMount(const tui::ScreenScope& scope, const std::shared_ptr<tui::Form>& status,
                 const storage_tool::ServerConfig& config, const MountFailure& failure,
                 const std::stop_token& stop) {
  EndWith(scope, status, kUnableToMount, config.label, stop, [&]() -> std::string {
    if (!failure.reason.empty()) return failure.reason;
    if (failure.error.find(kRemoteControlFailed) != std::string::npos) {
      return ControlPortReason();
    }
    const std::optional<storage_tool::ConnectionResult> check =
        AskServer(scope, status, kUnableToMount, config, stop);
    if (!check) return "";
    return check->connected ? kServerAnswersMountFailed : check->reason;
  });
}

// Leaves the restore after a folder listing failed: the message on a status screen, the
// session's mount unmounted (left mounted, it would make every later visit stop at "Storage
// allready mounted"), and 3 seconds later the menu. When the storage's top folder failed right
// after the mount (`config` given: a remote directory the server does not have mounts as an
// empty folder that cannot be read), the server is asked once more, once unmounted, and the
// reason stands under the message.
void LeaveAfterListingFailure(tui::Application& app, Session session,
                              std::optional<storage_tool::ServerConfig> config) {
  auto status = BuildStatusForm();
  SetStatus(*status, kListingFailed);
  app.Open([&](tui::ScreenScope& scope) {
    scope.Spawn([scope, status, session, config,
                 turn = StorageSession::TakeTurn()](const std::stop_token& stop) mutable {
      const auto unmounting = MarkStatusWait(scope, status, kListingFailed, kUnmountWait, session);
      turn->Wait();
      session->Unmount();
      turn.reset();
      if (!EndWait(scope, unmounting)) return;
      EndWith(scope, status, kListingFailed, config ? config->label : "", stop,
              [&]() -> std::string {
                if (!config) return "";
                const std::optional<storage_tool::ConnectionResult> check =
                    AskServer(scope, status, kListingFailed, *config, stop);
                return check && !check->connected ? check->reason : "";
              });
    });
    return tui::Screen{.root = status};
  });
}

}  // namespace

}  // namespace restore_backup
