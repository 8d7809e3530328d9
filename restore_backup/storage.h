#ifndef RESTORE_BACKUP_STORAGE_H_
#define RESTORE_BACKUP_STORAGE_H_

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace restore_backup {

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
// folder cannot be listed (with `error`, when given, set to the errno of the failure). Reading
// stops at `cap` entries, and the listing says that it was cut: the entries kept are those the
// file system gave first (the storage tool's mount gives them in name order, so there they are
// the first names).
std::optional<FolderListing> ListFolder(const std::string& path, size_t cap = kMaxListedEntries,
                                        int* error = nullptr);

// Hands every entry of a folder but "." and ".." to `each`, in the order the file system gives
// them, for as long as `each` returns true. Returns 0, or the errno of a failure to open or read
// the folder: a folder read to its end gave every name it holds.
int ForEachEntry(const std::string& path,
                 const std::function<bool(const char* name, bool directory)>& each);

// Whether the entry `name` of the open folder `folder`, of the type `type` that the listing gave
// (a dirent's d_type), is a directory itself, a link not followed. The listing's type is taken
// as it is: on the storage tool's mount, a look at each entry of its own would cost a round trip
// to the mount's process per name. Only an entry of unknown type (DT_UNKNOWN, from a file system
// that gives none) is looked at; one that cannot be looked at counts as a plain entry.
bool IsDirectoryEntry(int folder, unsigned char type, const char* name);

}  // namespace restore_backup

#endif  // RESTORE_BACKUP_STORAGE_H_
