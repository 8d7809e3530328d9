#include "storage_tool/server_config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "process/shell.h"
#include "storage_tool/obscure.h"
#include "text/utf8.h"

namespace storage_tool {

namespace {

namespace fs = std::filesystem;

// The kernel's own limit on the links followed while resolving one path.
constexpr int kMaxLinkHops = 40;

// A refused label names this many characters at most, so that its message stays one line.
constexpr size_t kCharactersNamed = 4;

// The rest of the line after the first occurrence of `key` anywhere in `text`; empty when it
// does not occur.
std::string RestOfLine(std::string_view text, std::string_view key) {
  const size_t found = text.find(key);
  if (found == std::string_view::npos) return "";
  const size_t start = found + key.size();
  size_t end = text.find('\n', start);
  if (end == std::string_view::npos) end = text.size();
  return std::string(text.substr(start, end - start));
}

// The first "[" of the first line that holds a "]" after it, up to that line's last "]".
std::string_view FirstHeader(std::string_view text) {
  size_t line_start = 0;
  for (;;) {
    size_t line_end = text.find('\n', line_start);
    if (line_end == std::string_view::npos) line_end = text.size();
    const std::string_view line = text.substr(line_start, line_end - line_start);
    const size_t open = line.find('[');
    const size_t close = line.rfind(']');
    if (open != std::string_view::npos && close != std::string_view::npos && close > open) {
      return line.substr(open, close - open + 1);
    }
    if (line_end == text.size()) return {};
    line_start = line_end + 1;
  }
}

std::string Join(const std::vector<std::string>& names) {
  std::string joined;
  for (const std::string& name : names) joined += (joined.empty() ? "" : ", ") + name;
  return joined;
}

std::string_view TrimEvery(std::string_view text, char c) {
  while (!text.empty() && text.front() == c) text.remove_prefix(1);
  while (!text.empty() && text.back() == c) text.remove_suffix(1);
  return text;
}

// The characters that an rclone 1.60 remote name may hold: ASCII letters and digits, "_", "-",
// "." and the space.
bool RemoteNameCharacter(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-' || c == '.' || c == ' ';
}

// A character as a refusal names it: quoted as it shows, or by name when it shows nothing.
std::string CharacterName(char32_t c) {
  if (c == '\t') return "a tab";
  if (c == '\n') return "a line break";
  if (c == '\r') return "a carriage return";
  if (c == '"') return "'\"'";
  if (text::CharWidth(c) < 0) {
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
    return code;
  }
  return "\"" + text::EncodeUtf8(c) + "\"";
}

// The characters of `label` that no remote name may hold, each named once in the order they
// come, the first few only; "" when there are none. Bytes that are not UTF-8 are named as the
// screen shows them, as U+FFFD.
std::string CharactersNamed(std::string_view label) {
  std::vector<std::string> names;
  for (size_t pos = 0; pos < label.size();) {
    const char32_t c = text::DecodeUtf8(label, pos);
    if (RemoteNameCharacter(c)) continue;
    std::string name = CharacterName(c);
    if (std::find(names.begin(), names.end(), name) != names.end()) continue;
    if (names.size() == kCharactersNamed) return Join(names) + " and others";
    names.push_back(std::move(name));
  }
  return Join(names);
}

// Follows symbolic links from `path` to the file they lead to, which need not exist yet.
std::optional<std::string> FinalTarget(std::string path) {
  for (int hops = 0; hops <= kMaxLinkHops; ++hops) {
    struct stat info;
    if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    std::error_code error;
    const fs::path target = fs::read_symlink(path, error);
    if (error) return std::nullopt;
    path = target.is_absolute() ? target : fs::path(path).parent_path() / target;
  }
  return std::nullopt;
}

// Gives the new file the old one's owner, if there was one, and owner-only access whatever mode
// the old one had: the file holds the password in a form that `rclone reveal` undoes.
bool MatchOwnerOwnerOnly(int fd, const struct stat* old) {
  if (old != nullptr) {
    struct stat now;
    if (fstat(fd, &now) != 0) return false;
    if ((now.st_uid != old->st_uid || now.st_gid != old->st_gid) &&
        fchown(fd, old->st_uid, old->st_gid) != 0) {
      return false;
    }
  }
  return fchmod(fd, 0600) == 0;
}

// Makes a rename in `directory` survive a crash; the file is in place either way.
void SyncDirectory(const std::string& directory) {
  const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

ServerConfig ParseServerConfig(std::string_view config_show_output) {
  ServerConfig config;
  config.label = TrimEvery(TrimEvery(FirstHeader(config_show_output), '['), ']');
  config.protocol = RestOfLine(config_show_output, "type = ") == "ftp" ? "FTP" : "SFTP";
  config.host = RestOfLine(config_show_output, "host = ");
  config.remote_dir = RestOfLine(config_show_output, "remote_dir = ");
  config.user = RestOfLine(config_show_output, "user = ");
  config.password = RestOfLine(config_show_output, "pass = ");
  return config;
}

ServerConfig ReadServerConfig() {
  return ParseServerConfig(process::RunCmd(std::string(storage_tool::kRclonePath) + " --config " +
                                           storage_tool::kRcloneConfigPath + " config show"));
}

std::string LabelProblem(std::string_view label) {
  const std::string label_is = "the server label ";
  if (label.empty()) return label_is + "is empty";
  const std::string held = CharactersNamed(label);
  if (!held.empty()) return label_is + "may not hold " + held;
  if (label.front() == ' ') return label_is + "may not start with a space";
  if (label.front() == '-') return label_is + "may not start with \"-\"";
  if (label.back() == ' ') return label_is + "may not end with a space";
  if (label == "DEFAULT") return label_is + "may not be \"DEFAULT\"";
  return "";
}

std::optional<std::string> FormatServerConfig(const ServerConfig& config) {
  const bool ftp = config.protocol == "FTP";
  if (!ftp && config.protocol != "SFTP") return std::nullopt;
  std::string text = "[" + config.label + "]\n";
  text += ftp ? "type = ftp\n" : "type = sftp\n";
  text += "host = " + config.host + "\n";
  text += "remote_dir = " + config.remote_dir + "\n";
  text += "user = " + config.user + "\n";
  text += "pass = " + config.password + "\n";
  text += ftp ? "disable_epsv = false\n"
              : "use_insecure_cipher = true\nmd5sum_command = none\nsha1sum_command = none\n";
  return text;
}

bool ReplaceFileAtomically(const std::string& path, std::string_view content, std::string* reason) {
  const auto fail = [reason](const std::string& why, int error) {
    if (reason) *reason = why + (error ? std::string(": ") + std::strerror(error) : "");
    return false;
  };
  const std::optional<std::string> target = FinalTarget(path);
  if (!target) return fail(path + " leads nowhere", 0);
  struct stat old;
  const bool exists = stat(target->c_str(), &old) == 0;
  if (!exists && errno != ENOENT) return fail(*target + " cannot be read", errno);
  if (exists && !S_ISREG(old.st_mode)) return fail(*target + " is not a file", 0);

  std::string directory = fs::path(*target).parent_path();
  if (directory.empty()) directory = ".";
  std::string temp = directory + "/." + fs::path(*target).filename().string() + ".XXXXXX";
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return fail(directory + " cannot be written", errno);
  int error = 0;
  if (!MatchOwnerOwnerOnly(fd, exists ? &old : nullptr) || !WriteAll(fd, content) ||
      fsync(fd) != 0) {
    error = errno != 0 ? errno : EIO;
  }
  if (close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && rename(temp.c_str(), target->c_str()) != 0) error = errno;
  if (error != 0) {
    unlink(temp.c_str());
    return fail(*target + " cannot be written", error);
  }
  SyncDirectory(directory);
  return true;
}

std::string WriteServerConfig(const ServerConfig& config) {
  const std::optional<std::string> content = FormatServerConfig(config);
  if (!content) return "the protocol is neither FTP nor SFTP";
  std::string reason;
  ReplaceFileAtomically(storage_tool::kRcloneConfigPath, *content, &reason);
  return reason;
}

std::string PasswordToStore(const std::string& field_text, const std::string& read_password,
                            const std::function<std::string(const std::string&)>& obscure) {
  if (field_text == read_password) return field_text;
  return obscure(field_text);
}

}  // namespace storage_tool
