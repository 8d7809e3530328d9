/*
 * Reads folders through the mount and decides what an empty or failed listing means. A listing
 * with entries is taken as it is; otherwise Settle asks the server through `ask`, since the mount
 * alone cannot tell an empty folder from one that the server refuses or a connection that is lost.
 * PathBelow turns a local path into the one below the mount point that `ask` takes.
 */
#include "restore_backup/folder_read.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

#include "restore_backup/restore_selection.h"

namespace restore_backup {

namespace {

// Returns a view into the caller's characters, so they must outlive it; a path of slashes alone
// gives "".
std::string_view Trimmed(std::string_view path) {
  while (path.starts_with('/')) path.remove_prefix(1);
  while (path.ends_with('/')) path.remove_suffix(1);
  return path;
}

// A listing of the folder `below` that the mount gave empty (`error` 0) or failed with the errno
// `error`, as the server settles it.
FolderRead Settle(const FolderCheck& ask, const std::string& below, int error) {
  const storage_tool::ConnectionResult check = ask(below);
  if (check.connected) {
    // The server can list the folder: with no error it really is empty, otherwise the mount's own
    // error is the reason.
    if (error == 0) return {};
    return {.state = Reading::kUnreadable, .listing = {}, .reason = std::strerror(error)};
  }
  // The top folder was just asked about, so it is not asked twice. For one below it, a top folder
  // that still answers means that only this folder is at fault.
  if (below.empty() || !ask("").connected) return {.state = Reading::kGone};
  return {.state = Reading::kUnreadable, .listing = {}, .reason = UnreadableReason(check)};
}

}  // namespace

std::string PathBelow(const std::string& mount_point, const std::string& folder) {
  std::string_view below = folder;
  // "/mnt/a/" below "/mnt" becomes "a"; the mount point itself becomes "", the top folder for
  // Settle.
  if (below.starts_with(mount_point)) below.remove_prefix(mount_point.size());
  return std::string(Trimmed(below));
}

std::string RemoteFolder(const std::string& remote_dir, const std::string& below) {
  if (below.empty()) return remote_dir;
  std::string_view dir = remote_dir;
  while (dir.ends_with('/')) dir.remove_suffix(1);
  // Joining to an empty dir would put a slash in front.
  if (dir.empty()) return below;
  return std::string(dir) + "/" + below;
}

std::string UnreadableReason(const storage_tool::ConnectionResult& check) {
  if (check.error.find("directory not found") != std::string::npos) {
    return "the server will not list it (directory not found)";
  }
  // The cause found in the tool's output comes before the general reason, which is only the
  // fallback.
  if (std::string cause = storage_tool::ToolCause(check.error); !cause.empty()) return cause;
  std::string_view reason = check.reason;
  if (reason.starts_with(storage_tool::kReasonOther)) {
    reason.remove_prefix(std::strlen(storage_tool::kReasonOther));
  }
  return std::string(reason);
}

FolderRead ReadFolder(const std::string& mount_point, const std::string& path,
                      const FolderCheck& ask, size_t cap) {
  int error = 0;
  std::optional<FolderListing> listing = ListFolder(path, cap, &error);
  if (listing && !listing->entries.empty()) return {.state = Reading::kRead, .listing = *listing};
  return Settle(ask, PathBelow(mount_point, path), error);
}

ItemsRead ReadItems(const std::string& mount_point, const std::string& folder,
                    const FolderCheck& ask, const std::function<bool()>& answers) {
  // Only the names that may give an item are kept: a folder of millions of entries is read to
  // its end without holding them all.
  std::vector<std::string> names;
  // Counts the names that are not kept too: a folder with entries but no items was still read, and
  // needs no question to the server.
  size_t entries = 0;
  const int error = ForEachEntry(folder, [&](const char* name, bool) {
    ++entries;
    if (MayGiveItem(name)) names.emplace_back(name);
    return true;
  });
  if (error != 0 || entries == 0) {
    const FolderRead settled = Settle(ask, PathBelow(mount_point, folder), error);
    // After a read error Settle gives kUnreadable or kGone, so names gathered before the error are
    // dropped. Only a folder confirmed empty goes on, with no names.
    if (settled.state != Reading::kRead) {
      return {.state = settled.state, .items = {}, .reason = settled.reason};
    }
  }
  std::sort(names.begin(), names.end());
  std::optional<std::vector<std::string>> items = DetectItems(folder, names, answers);
  // No result at all counts as a lost connection; an empty list of items is still a successful
  // read.
  if (!items) return {.state = Reading::kGone};
  return {.state = Reading::kRead, .items = std::move(*items)};
}

}  // namespace restore_backup
