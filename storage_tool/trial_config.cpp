/*
 * Tries settings that are not stored yet: a file of their own is made for them, handed to the
 * check and removed again. TrialOutcome turns down what cannot be tried, applies the password rule
 * and builds a TrialConfig, whose destructor clears the folder once the outcome is known. The
 * first obstacle met becomes the "Not tested" text.
 */
#include "storage_tool/trial_config.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>

#include "text/sanitize.h"

namespace storage_tool {

namespace {

constexpr char kNotTested[] = "Not tested: ";

}  // namespace

TrialConfig::TrialConfig(const std::string& parent, std::string_view content) {
  std::string pattern = parent + "/halvory-backup-test.XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    error_ = parent + " cannot be written: " + std::strerror(errno);
    return;
  }
  // Set as soon as the folder exists, so the destructor removes it even when the file then fails.
  directory_ = pattern;
  const std::string path = directory_ + "/backup.cfg";
  const int fd =
      open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd < 0) {
    error_ = path + " cannot be written: " + std::strerror(errno);
    return;
  }
  // The umask can take bits from the mode given to open; fchmod sets exactly 0600.
  const bool written = WriteAll(fd, content) && fchmod(fd, S_IRUSR | S_IWUSR) == 0;
  const int error = errno;
  if (close(fd) == 0 && written) {
    path_ = path;
  } else {
    error_ = path + " cannot be written: " + std::strerror(error);
  }
}

TrialConfig::~TrialConfig() {
  if (directory_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(directory_, ignored);
}

std::string TrialOutcome(ServerConfig shown, const std::string& read_password,
                         const std::function<std::string(const std::string&)>& obscure,
                         const std::function<storage_tool::ConnectionResult(
                             const std::string& config_path, const ServerConfig& config)>& check,
                         const std::string& parent) {
  if (const std::string problem = LabelProblem(shown.label); !problem.empty()) {
    return kNotTested + problem;
  }
  if (shown.host.empty()) return std::string(kNotTested) + "the server address is empty";
  const std::string typed = shown.password;
  shown.password = PasswordToStore(typed, read_password, obscure);
  // An empty result counts as a failure to obscure, unless it is the unchanged password that was
  // read.
  if (shown.password.empty() && typed != read_password) {
    return std::string(kNotTested) + "the storage tool could not obscure the password";
  }
  const std::optional<std::string> content = FormatServerConfig(shown);
  if (!content) return std::string(kNotTested) + "the protocol is neither FTP nor SFTP";
  // Lives until the function returns, so the file is there for the whole of the check.
  const TrialConfig trial(parent, *content);
  if (trial.Path().empty()) return kNotTested + trial.Error();
  const storage_tool::ConnectionResult result = check(trial.Path(), shown);
  if (!result.connected) return "Not connected\n" + result.reason;
  const std::string dir = text::SanitizeLine(
      shown.remote_dir.starts_with('/') ? shown.remote_dir : "/" + shown.remote_dir);
  return "Connected: " + std::to_string(result.entries) +
         (result.entries == 1 ? " entry in " : " entries in ") + dir;
}

}  // namespace storage_tool
