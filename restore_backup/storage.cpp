#include "restore_backup/storage.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace restore_backup {

namespace fs = std::filesystem;

std::optional<FolderListing> ListFolder(const std::string& path, size_t cap) {
  std::error_code error;
  fs::directory_iterator it(path, error);
  if (error) return std::nullopt;
  FolderListing listing;
  // An increment that fails sets `error` and ends the loop.
  for (const fs::directory_iterator end; it != end; it.increment(error)) {
    if (listing.entries.size() == cap) {
      listing.cut = true;
      break;
    }
    // The entry's own type, links not followed; one whose type cannot be read counts as a
    // plain entry.
    std::error_code type_error;
    const fs::file_status status = it->symlink_status(type_error);
    listing.entries.push_back(
        {it->path().filename().string(), !type_error && status.type() == fs::file_type::directory});
  }
  if (error) return std::nullopt;
  std::sort(listing.entries.begin(), listing.entries.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  return listing;
}

}  // namespace restore_backup
