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

// All entries of a folder but "." and "..", sorted by name in byte order; nothing when the
// folder cannot be listed.
std::optional<std::vector<FolderEntry>> ListFolder(const std::string& path);

}  // namespace restore_backup

#endif  // RESTORE_BACKUP_STORAGE_H_
