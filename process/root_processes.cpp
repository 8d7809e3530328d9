#include "process/root_processes.h"

#include <sys/stat.h>

#include <optional>
#include <sstream>
#include <utility>

#include "process/proc_file.h"

namespace process {

namespace {

// The "Uid:" line comes within the first few hundred bytes, after the lines of the short
// command name, the state and the ids; the groups, which can be long, come after it.
constexpr size_t kStatusLimit = 4096;

// The real uid on the status file's "Uid:" line (real, effective, saved, filesystem).
std::optional<uid_t> RealUidIn(const std::string& status_path) {
  std::istringstream status(ReadProcRecords(status_path, '\n', kStatusLimit).value_or(""));
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Uid:", 0) != 0) continue;
    std::istringstream fields(line.substr(4));
    long long uid = -1;
    if (!(fields >> uid) || uid < 0) return std::nullopt;
    return static_cast<uid_t>(uid);
  }
  return std::nullopt;
}

// The PID namespace that the link at `path` (PROC/PID/ns/pid) names, as the device and inode
// of the namespace it leads to; nothing when it cannot be read.
std::optional<std::pair<dev_t, ino_t>> PidNamespace(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return std::nullopt;
  return std::pair{info.st_dev, info.st_ino};
}

}  // namespace

std::vector<int> RootProcesses(std::string_view pids, const std::string& proc_root) {
  std::vector<int> roots;
  const auto ours = PidNamespace(proc_root + "/self/ns/pid");
  if (!ours) return roots;
  std::istringstream words{std::string(pids)};
  std::string word;
  while (words >> word) {
    if (word.find_first_not_of("0123456789") != std::string::npos || word.size() > 9) continue;
    const std::string process = proc_root + "/" + word;
    if (RealUidIn(process + "/status") == 0u && PidNamespace(process + "/ns/pid") == ours) {
      roots.push_back(std::stoi(word));
    }
  }
  return roots;
}

std::optional<uid_t> RealUid(int pid, const std::string& proc_root) {
  return RealUidIn(proc_root + "/" + std::to_string(pid) + "/status");
}

}  // namespace process
