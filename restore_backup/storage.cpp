/*
 * Lists folders straight from the directory stream. ForEachEntry reads the names one by one and
 * asks IsDirectoryEntry about each, and ListFolder collects them through a callback that stops the
 * reading at the cap. Failures travel up as errno values, with 0 for success.
 */
#include "restore_backup/storage.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace restore_backup {

namespace {

struct CloseDir {
  void operator()(DIR* dir) const { closedir(dir); }
};

}  // namespace

bool IsDirectoryEntry(int folder, unsigned char type, const char* name) {
  if (type != DT_UNKNOWN) return type == DT_DIR;
  struct stat info;
  // A failed fstatat ends the test before `info`, then unfilled, is read.
  return fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
}

int ForEachEntry(const std::string& path,
                 const std::function<bool(const char* name, bool directory)>& each) {
  const std::unique_ptr<DIR, CloseDir> dir(opendir(path.c_str()));
  if (!dir) return errno;
  for (;;) {
    // readdir leaves errno alone at the folder's end and sets it when reading fails.
    errno = 0;
    const dirent* entry = readdir(dir.get());
    if (!entry) return errno;
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    if (!each(entry->d_name, IsDirectoryEntry(dirfd(dir.get()), entry->d_type, entry->d_name))) {
      // Being stopped by `each` counts as success.
      return 0;
    }
  }
}

std::optional<FolderListing> ListFolder(const std::string& path, size_t cap, int* error) {
  FolderListing listing;
  const int failed = ForEachEntry(path, [&](const char* name, bool directory) {
    // Checked before adding, so a folder of exactly `cap` entries is not cut; only one more entry
    // sets the flag.
    if (listing.entries.size() == cap) {
      listing.cut = true;
      return false;
    }
    listing.entries.push_back({name, directory});
    return true;
  });
  if (error) *error = failed;
  // A failure midway discards the entries already read.
  if (failed != 0) return std::nullopt;
  std::sort(listing.entries.begin(), listing.entries.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  return listing;
}

}  // namespace restore_backup
