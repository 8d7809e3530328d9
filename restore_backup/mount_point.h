#ifndef RESTORE_BACKUP_MOUNT_POINT_H_
#define RESTORE_BACKUP_MOUNT_POINT_H_

#include <functional>
#include <string>
#include <string_view>

namespace restore_backup {

// What stands at the mount point before the mount.
struct MountPointState {
  enum Kind { kReady, kMounted, kRefused };
  Kind kind = kReady;
  std::string message;  // with kRefused: one line that names the path and its owner
};

// Makes the mount point ready for a mount of root's: absent, it is created (mode 0700); present,
// it must be a directory of root's, not a link, not writable by group or others, and empty. Any
// other account could otherwise have planted it, and whatever it holds would show, to root, as the
// backup server once the mount ends. `mounted` is the check whether something is mounted there;
// it is asked only once the path is known to be root's own and no link, so that nothing runs
// through a path that another account placed.
MountPointState PrepareMountPoint(const std::string& path, const std::function<bool()>& mounted);

// Whether the mount that shows at `path`, as `mountinfo` (the text of /proc/self/mountinfo)
// tells, is an rclone FUSE mount that root made.
bool IsRcloneMount(std::string_view mountinfo, const std::string& path);

// Whether anything at all is mounted at the mount point (OurMountIsUp: our own kind of mount).
bool SomethingMounted();

// Whether the backup server is still mounted at the mount point, by this program's kind of
// mount: checked before each use of what the mount point holds, since a mount can end under
// the browser (its remote control answers every local account).
bool OurMountIsUp();

}  // namespace restore_backup

#endif  // RESTORE_BACKUP_MOUNT_POINT_H_
