#ifndef RESTORE_BACKUP_STORAGE_SESSION_H_
#define RESTORE_BACKUP_STORAGE_SESSION_H_

#include <atomic>
#include <memory>
#include <stop_token>
#include <string>

#include "restore_backup/mount_login.h"
#include "storage_tool/server_config.h"
#include "tui/application.h"

namespace restore_backup {

// How a mount ended that did not come up.
struct MountFailure {
  // What the mount command wrote to its standard error.
  std::string error;
  // Why no mount with the same settings can come up, when a short listing found out.
  std::string reason;
};

// Our mount of the backup server during one visit of the restore, and the order of what is done
// to the storage.
//
// Mounting and unmounting run on workers, one at a time, in the order in which their screens
// asked for them on the UI thread: a step takes its turn there (TakeTurn) and waits for it on its
// worker (Turn::Wait), so a visit that follows a left browser finds the storage unmounted, not
// "allready mounted", however quickly it comes.
//
// One screen of the sequence at a time holds the session and hands it on explicitly to the next;
// the screen that closes still holding it ends it (EndLater), which unmounts what the session
// mounted. The restore's progress screen takes it and lets it go: a started restore keeps its
// mount.
class StorageSession : public std::enable_shared_from_this<StorageSession> {
 public:
  // A place in the storage's order; given up when destroyed.
  class Turn {
   public:
    explicit Turn(uint64_t number) : number_(number) {}
    ~Turn();
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    // Blocks until the turns taken before this one have been given up.
    void Wait() const;

   private:
    uint64_t number_;
  };

  explicit StorageSession(tui::Application& app) : app_(app) {}

  // The UI thread's side: a place after every one taken so far.
  static std::shared_ptr<Turn> TakeTurn();

  // A worker's side, in its turn.

  // Takes away a mount of this program's kind that stands at the mount point (one that a
  // restore used, or that a program which was ended left); whatever else stands there is left
  // alone.
  static void UnmountLeftOver();
  // Mounts the storage `config` with the remote-control login `login` and polls for it; whether
  // it became visible. Gives up early once `stop` is set. A mount that did not become visible in
  // time is called off, and one that came up all the same is unmounted: none is left behind,
  // and `failure` says what is known of why.
  bool Mount(const storage_tool::ServerConfig& config, const MountLogin& login,
             MountFailure& failure, const std::stop_token& stop);
  // Unmounts what the session mounted.
  void Unmount();

  // Any thread: whether the session's mount is still up, checked before each use of what the
  // mount point holds.
  bool Up() const;

  // The UI thread's side: the session is over. Its mount is unmounted on a worker of its own,
  // which runs to its end whatever is opened next, in a turn taken now. With `hanging` (a request
  // of the screen that was left still waits on the storage), it is taken away at once although
  // the request hangs on it: what waits for the storage's turn waits for that request, which
  // only this ends.
  void EndLater(bool hanging = false);

 private:
  tui::Application& app_;
  std::atomic<bool> mounted_ = false;
};

}  // namespace restore_backup

#endif  // RESTORE_BACKUP_STORAGE_SESSION_H_
