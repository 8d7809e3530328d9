#ifndef STORAGE_TOOL_PATHS_H_
#define STORAGE_TOOL_PATHS_H_

// The lab server's fixed places, and the storage tool's commands that name them: the one place
// where they are written.

namespace storage_tool {

// The storage tool and the configuration file it keeps the backup server in.
inline constexpr char kRclonePath[] = "/opt/vestrol/scripts/rclone";
inline constexpr char kRcloneConfigPath[] = "/opt/vestrol/backup.cfg";

// The lab's job scripts, the files that screen logs their output to, and the folder that a
// restore starts in.
inline constexpr char kBackupScript[] = "/opt/vestrol/scripts/kiv_backup.sh";
inline constexpr char kBackupLog[] = "/tmp/kiv-backup";
inline constexpr char kRestoreScript[] = "/opt/vestrol/scripts/kiv_restore.sh";
inline constexpr char kRestoreLog[] = "/tmp/kiv-restore";
inline constexpr char kRestoreDirectory[] = "/tmp";

// Where GNU screen keeps each account's session sockets, in a folder S-<account name> (Debian's
// screen is built with this place; the program's children get no SCREENDIR to move it).
inline constexpr char kScreenSocketParent[] = "/run/screen";

// The program's private folder under /run, for the start locks and the mount's login: unlike
// /run/lock, no other account can put anything there.
inline constexpr char kRunDirectory[] = "/run/halvory-backup";
// The mount's remote-control login, while the mount stands.
inline constexpr char kMountLoginPath[] = "/run/halvory-backup/mount-login";
// The history of the jobs' runs: a record and the kept log of each run, root's alone.
inline constexpr char kHistoryDirectory[] = "/var/log/halvory-backup";
// Where "Test" keeps its configuration while it runs: root's own, and gone at the next boot.
inline constexpr char kTrialParent[] = "/run";

// Where the backup server is mounted, and the commands that look at the mount and take it
// away again.
inline constexpr char kMountPoint[] = "/tmp/kiv-bkp-storage";
// The storage tool's mount command up to the remote, which follows as one quoted word.
inline constexpr char kMountCommandStart[] =
    "/opt/vestrol/scripts/rclone --config=/opt/vestrol/backup.cfg mount ";
// Prints exactly "OK" while something is mounted at the mount point.
inline constexpr char kMountCheckCommand[] = "mountpoint -q /tmp/kiv-bkp-storage && echo -n OK";
inline constexpr char kUnmountCommand[] = "umount /tmp/kiv-bkp-storage";
// Takes the mount out of the file tree at once, though a request still hangs on it; it ends
// when the last request does.
inline constexpr char kLazyUnmountCommand[] = "umount -l /tmp/kiv-bkp-storage";
// Prints the process ids of root's storage-tool processes that serve the mount point (the
// mount command's daemon), one per line.
inline constexpr char kMountProcessesCommand[] =
    "pgrep -U 0 -f '^[^ ]*rclone --config=/opt/vestrol/backup.cfg mount .* "
    "/tmp/kiv-bkp-storage --daemon'";

}  // namespace storage_tool

#endif  // STORAGE_TOOL_PATHS_H_
