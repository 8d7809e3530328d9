#include "restore_backup/restore_entry.h"

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "lib/job.h"
#include "lib/shell.h"
#include "restore_backup/browser.h"
#include "restore_backup/mount_point.h"
#include "restore_backup/restore_launch.h"
#include "restore_backup/restore_status.h"
#include "restore_backup/storage.h"
#include "setserver/server_config.h"

namespace restore_backup {

namespace {

constexpr int kMountChecks = 10;
constexpr std::chrono::seconds kCheckPause{1};

bool StorageMounted() { return ReportsMounted(lib::RunCmd(kMountCheckCommand)); }

// Mounts the storage and polls for it; whether it became visible.
//
// The storage tool logs in before it goes to the background, and a server that takes the
// connection but never answers holds it there for minutes. So the mount command runs on a
// thread of its own: the checks begin when it returns, or one pause after it was started if it
// has not, and a command still running after the last check is left to end by itself.
bool MountStorage(const setserver::ServerConfig& config) {
  auto returned = std::make_shared<std::promise<void>>();
  const std::future<void> mount_returned = returned->get_future();
  std::thread([returned, command = MountCommand(config.label, config.remote_dir)] {
    lib::RunCmd(command);
    returned->set_value();
  }).detach();
  mount_returned.wait_for(kCheckPause);
  for (int check = 0; check < kMountChecks; ++check) {
    if (StorageMounted()) return true;
    std::this_thread::sleep_for(kCheckPause);
  }
  return false;
}

}  // namespace

void Mount(tui::Application& app, std::shared_ptr<tui::Form> status) {
  SetStatus(*status, kConnecting);
  app.SetRoot(status, true);
  app.RequestRedrawAndWait();

  const setserver::ServerConfig config = setserver::ReadServerConfig();
  const MountPointState point =
      config.label.empty() ? MountPointState{} : PrepareMountPoint(kMountPoint, StorageMounted);
  if (config.label.empty()) {
    ShowStatus(app, *status, NotSetMessage(config.label, config.remote_dir));
  } else if (point.kind == MountPointState::kMounted) {
    // Someone else's mount, or one a restore left: it is refused and left alone.
    ShowStatus(app, *status, kAlreadyMounted);
  } else if (point.kind == MountPointState::kRefused) {
    ShowStatus(app, *status, point.message);
  } else if (MountStorage(config)) {
    std::thread(Select, std::ref(app)).detach();
    return;
  } else {
    ShowStatus(app, *status, kUnableToMount);
  }
  PauseAndReturnToMenu(app);
}

void Run(tui::Application& app) {
  const bool running = lib::JobRunning(lib::RestoreJob);
  auto status = BuildStatusForm();
  app.SetRoot(status, true);
  if (running) {
    std::thread(RestoreBackup, std::ref(app), std::string(), status).detach();
  } else {
    std::thread(Mount, std::ref(app), status).detach();
  }
}

}  // namespace restore_backup
