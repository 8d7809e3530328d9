#ifndef STORAGE_TOOL_SERVER_CONFIG_H_
#define STORAGE_TOOL_SERVER_CONFIG_H_

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace storage_tool {

// The backup server's settings, every field exactly as read or typed. The password is always
// in the storage tool's obscured form, never plain.
struct ServerConfig {
  std::string label;
  std::string protocol;  // "FTP" or "SFTP"
  std::string host;
  std::string remote_dir;
  std::string user;
  std::string password;

  bool operator==(const ServerConfig&) const = default;
};

// Reads the settings through the storage tool's `config show`. Never fails: what cannot be
// found is empty, and the protocol is then "SFTP".
ServerConfig ReadServerConfig();

// The settings in what `config show` printed. Each value comes from the first place in the
// whole text where its key stands (even as the end of a longer key), up to the end of that
// line; the label from the first bracketed header. Several sections therefore mix.
ServerConfig ParseServerConfig(std::string_view config_show_output);

// Replaces the configuration file with the one section that `config` describes. Writes
// nothing when the protocol is neither "FTP" nor "SFTP". Returns why the file was not
// written, in a few words, or "" once it is.
std::string WriteServerConfig(const ServerConfig& config);

// Why `label` cannot name the server's section, in a few words, or "" when it can. The section
// is written as "[label]"; the label must come back from the file as typed and name a remote
// that Debian's rclone (1.60) finds, also on command lines that give it without "--" before it
// (the mount's). So it holds ASCII letters, digits, "_", "-", "." and spaces only: rclone
// refuses any other character in a remote name, "[", "]" and line breaks among them. It starts
// with neither a space nor "-" (read as an option), ends with no space (rclone's reader trims
// the blanks around a section's name) and is not "DEFAULT" (rclone's reader keeps that section
// apart and `config show` prints it without its header). The text names what is wrong:
// `the server label may not hold "[", "]"`, `the server label may not start with "-"`.
std::string LabelProblem(std::string_view label);

// The configuration file's text for `config`; nothing for a protocol other than exactly
// "FTP" or "SFTP".
std::optional<std::string> FormatServerConfig(const ServerConfig& config);

// Replaces the file at `path` with `content` so that readers see either the old file whole or
// the new one: a new file beside it is written, flushed to disk and renamed over it. It keeps
// the old file's owner, and is readable and writable by its owner only, whatever mode the old
// file had (it holds the password, obscured in a form that anyone can undo). A
// symbolic link stays and the file it leads to is replaced. On any failure the old file is
// left as it was, nothing is left behind, and the result is false; `reason`, when given, then
// says why: the folder, "cannot be written:" and the system's reason.
bool ReplaceFileAtomically(const std::string& path, std::string_view content,
                           std::string* reason = nullptr);

// What the password field's text becomes in the file. The field starts with the obscured
// password that was read; text still equal to it is stored unchanged, anything else (also an
// emptied field) is a new plain password and is stored as `obscure` returns it.
std::string PasswordToStore(const std::string& field_text, const std::string& read_password,
                            const std::function<std::string(const std::string&)>& obscure);

// Writes the whole of `data` to `fd`, again after an interrupted write; false when a write fails.
bool WriteAll(int fd, std::string_view data);

}  // namespace storage_tool

#endif  // STORAGE_TOOL_SERVER_CONFIG_H_
