#ifndef RESTORE_BACKUP_FOLDER_READ_H_
#define RESTORE_BACKUP_FOLDER_READ_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "restore_backup/storage.h"
#include "storage_tool/connection_check.h"

namespace restore_backup {

// Reading a folder of the mounted storage, where the mount's own answer is not enough: the
// storage tool's mount shows a folder that the server will not list as an empty folder (FTP) or
// as one that fails to list (SFTP). An empty or failed listing is therefore settled by the
// server itself, and a folder it will not list is unreadable, never empty.

// Asks the backup server itself about a folder, by its path below the remote directory ("" for
// the remote directory): a short listing there (storage_tool::CheckConnection).
using FolderCheck = std::function<storage_tool::ConnectionResult(const std::string& below)>;

// The path of `folder`, a folder of the mount at `mount_point`, below the remote directory,
// with no "/" at either end: "" for the mount point itself.
std::string PathBelow(const std::string& mount_point, const std::string& folder);
// The remote directory `remote_dir` with the path `below` under it, as the storage tool names
// the folder after the remote's label.
std::string RemoteFolder(const std::string& remote_dir, const std::string& below);

// Why the server would not list a folder, from its short listing `check`: the storage tool's
// own message, innermost cause first, where "directory not found" (an FTP server's refusal of a
// folder its parent lists) says that the server will not list it.
std::string UnreadableReason(const storage_tool::ConnectionResult& check);

// What came of reading a folder: read; unreadable, with the reason; or the storage gone (the
// server answers nothing at all, not even for the remote directory).
enum class Reading : uint8_t { kRead, kUnreadable, kGone };

struct FolderRead {
  Reading state = Reading::kRead;
  FolderListing listing{};  // kRead
  std::string reason{};     // kUnreadable
};

// The folder `path` of the mount at `mount_point`: its listing (ListFolder, up to `cap`
// entries), or why it cannot be read, settled by `ask` when the mount lists nothing.
FolderRead ReadFolder(const std::string& mount_point, const std::string& path,
                      const FolderCheck& ask, size_t cap = kMaxListedEntries);

struct ItemsRead {
  Reading state = Reading::kRead;
  std::vector<std::string> items{};  // kRead: the restorable items, in order
  std::string reason{};              // kUnreadable
};

// The restorable items of `folder` (which ends with "/"), a folder of the mount at
// `mount_point`: DetectItems over every entry the folder holds, however many, with `answers`
// asked whether the storage still answers. The folder is read to its end; a read that fails on
// the way, or that finds nothing at all, is settled by `ask` as ReadFolder settles it.
ItemsRead ReadItems(const std::string& mount_point, const std::string& folder,
                    const FolderCheck& ask, const std::function<bool()>& answers);

}  // namespace restore_backup

#endif  // RESTORE_BACKUP_FOLDER_READ_H_
