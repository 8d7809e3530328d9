#include "restore_backup/mount_point.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <sstream>
#include <vector>

#include "process/proc_file.h"
#include "process/safe_file.h"
#include "process/shell.h"
#include "restore_backup/storage.h"
#include "storage_tool/mount_commands.h"
#include "storage_tool/paths.h"

namespace restore_backup {

namespace {

// Another account racing the creation costs a round each time.
constexpr int kRounds = 8;

std::string Kind(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISREG(mode)) return "a file";
  return "a special file";
}

MountPointState Refused(const std::string& path, const std::string& what) {
  return {MountPointState::kRefused, "Refused " + path + ": " + what};
}

MountPointState Refused(const std::string& path, const struct stat& info,
                        const std::string& why = "") {
  return Refused(path, Kind(info.st_mode) + " of " + process::AccountName(info.st_uid) + why);
}

// Whether the directory holds no entry; read without following a link.
bool Empty(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  DIR* dir = fdopendir(fd);
  if (!dir) {
    close(fd);
    return false;
  }
  bool empty = true;
  while (const dirent* entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      empty = false;
      break;
    }
  }
  closedir(dir);
  return empty;
}

// A mount point as mountinfo writes it: blank, tab, newline and backslash as octal escapes.
std::string Unescape(std::string_view field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      const std::string_view digits = field.substr(i + 1, 3);
      if (digits.find_first_not_of("01234567") == std::string_view::npos) {
        out += static_cast<char>(std::stoi(std::string(digits), nullptr, 8));
        i += 3;
        continue;
      }
    }
    out += field[i];
  }
  return out;
}

struct Mount {
  std::string id, parent, type, options;
};

// The mounts at `path`, each with its type and its file system's own options.
std::vector<Mount> MountsAt(std::string_view mountinfo, const std::string& path) {
  std::vector<Mount> mounts;
  std::istringstream lines{std::string(mountinfo)};
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::vector<std::string> fields;
    for (std::string word; words >> word;) fields.push_back(word);
    if (fields.size() < 10 || Unescape(fields[4]) != path) continue;
    size_t dash = 6;
    while (dash < fields.size() && fields[dash] != "-") ++dash;
    if (dash + 3 >= fields.size()) continue;
    mounts.push_back({fields[0], fields[1], fields[dash + 1], fields[dash + 3]});
  }
  return mounts;
}

bool HasOption(const std::string& options, const std::string& option) {
  return ("," + options + ",").find("," + option + ",") != std::string::npos;
}

}  // namespace

MountPointState PrepareMountPoint(const std::string& path, const std::function<bool()>& mounted) {
  for (int round = 0; round < kRounds; ++round) {
    struct stat info;
    if (lstat(path.c_str(), &info) != 0) {
      if (errno != ENOENT) return Refused(path, std::strerror(errno));
      if (mkdir(path.c_str(), 0700) == 0) return {};
      if (errno == EEXIST) continue;
      return Refused(path, std::string("cannot be created (") + std::strerror(errno) + ")");
    }
    if (S_ISLNK(info.st_mode) || info.st_uid != 0) return Refused(path, info);
    if (mounted()) return {MountPointState::kMounted, ""};
    if (!S_ISDIR(info.st_mode)) return Refused(path, info);
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
      return Refused(path, info, ", writable by others");
    }
    if (!Empty(path)) return Refused(path, info, ", not empty");
    return {};
  }
  return Refused(path, "it keeps changing");
}

bool IsRcloneMount(std::string_view mountinfo, const std::string& path) {
  const std::vector<Mount> mounts = MountsAt(mountinfo, path);
  // The one that shows is the one no other mount at the same place stands on.
  for (const Mount& mount : mounts) {
    bool covered = false;
    for (const Mount& other : mounts) covered = covered || other.parent == mount.id;
    if (!covered) return mount.type == "fuse.rclone" && HasOption(mount.options, "user_id=0");
  }
  return false;
}

bool SomethingMounted() {
  return storage_tool::ReportsMounted(process::RunCmd(storage_tool::kMountCheckCommand));
}

bool OurMountIsUp() {
  // A mount namespace holds at most 100,000 mounts by default (fs.mount-max), a line of a few
  // hundred bytes each: 32 MiB holds the table of any busy host. A table that fills it may have
  // lost the mount that covers ours, so it counts as unread.
  constexpr size_t kMountinfoLimit = size_t{32} << 20;
  const std::optional<std::string> mountinfo =
      process::ReadProcFile("/proc/self/mountinfo", kMountinfoLimit);
  return mountinfo && mountinfo->size() < kMountinfoLimit &&
         IsRcloneMount(*mountinfo, storage_tool::kMountPoint);
}

}  // namespace restore_backup
