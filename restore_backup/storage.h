#ifndef RESTORE_BACKUP_STORAGE_H_
#define RESTORE_BACKUP_STORAGE_H_

#include <optional>
#include <string>
#include <vector>

namespace restore_backup {

// Where the backup server is mounted, and the commands that look at the mount and take it
// away again.
inline constexpr char kMountPoint[] = "/tmp/kiv-bkp-storage";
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

// The storage tool's command that mounts the remote directory of the remote named `label` at
// the mount point, in the background.
std::string MountCommand(const std::string& label, const std::string& remote_dir);

// Whether the mount check's output says that the storage is mounted.
bool ReportsMounted(const std::string& check_output);

// An entry of a listed folder: its name, and whether it is a directory itself (a symbolic
// link to a directory is not).
struct FolderEntry {
  std::string name;
  bool directory = false;
  bool operator==(const FolderEntry&) const = default;
};

// The most entries a listing holds: a folder of millions of names must not become millions of
// nodes in the browser.
inline constexpr size_t kMaxListedEntries = 100000;

// A listed folder's entries, and whether the listing stopped before the folder's end.
struct FolderListing {
  std::vector<FolderEntry> entries;
  bool cut = false;
  bool operator==(const FolderListing&) const = default;
};

// The entries of a folder but "." and "..", sorted by name in byte order; nothing when the
// folder cannot be listed. Reading stops at `cap` entries, and the listing says that it was
// cut: the entries kept are those the file system gave first (the storage tool's mount gives
// them in name order, so there they are the first names).
std::optional<FolderListing> ListFolder(const std::string& path, size_t cap = kMaxListedEntries);

}  // namespace restore_backup

#endif  // RESTORE_BACKUP_STORAGE_H_
