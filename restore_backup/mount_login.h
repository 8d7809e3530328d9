#ifndef RESTORE_BACKUP_MOUNT_LOGIN_H_
#define RESTORE_BACKUP_MOUNT_LOGIN_H_

#include <string>
#include <string_view>
#include <vector>

namespace restore_backup {

// The login of the mount's remote control. rclone lets a request that changes its options
// through without one, and one such request switches the login off for everything else, so
// every mount gets a login of its own, and no account but root ever learns it.
struct MountLogin {
  std::string user;
  std::string pass;
};

// A new login: 32 random bytes each, from the kernel's random source, in hexadecimal. Empty
// fields when the kernel gave none.
MountLogin NewMountLogin();

// The reason line under "Unable to mount storage server" when `login` cannot guard the remote
// control (a field empty or shorter than NewMountLogin makes it: rclone takes an empty login for
// none at all), or "" for a login that can.
std::string MountLoginProblem(const MountLogin& login);

// The mount command's own environment entries that give rclone the login; never an argument,
// which every account can read.
std::vector<std::string> MountLoginEnvironment(const MountLogin& login);

// The login file's text: the environment entries of MountLoginEnvironment as exported shell
// assignments, so that a job script that reads it with the shell's `.` hands the login to
// `rclone rc` in the environment, where no other account can read it.
std::string MountLoginText(const MountLogin& login);

// Writes the login to the file at `path` (root's, mode 0600, in the program's private folder
// under /run) for as long as the mount stands. The one-line reason why not, or "".
std::string SaveMountLogin(const MountLogin& login, const std::string& path);

// Takes the login file away once the mount is gone.
void ForgetMountLogin(const std::string& path);

}  // namespace restore_backup

#endif  // RESTORE_BACKUP_MOUNT_LOGIN_H_
