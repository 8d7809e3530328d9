/*
 * Turns the arguments and the root flag into an Outcome: a text with an exit status, or leave to
 * start the program. Read settles the arguments before it looks at root, taking its texts from
 * Help and Unexpected. Nothing is printed here and the process is not ended, so the caller has to
 * write out and err and exit with status.
 */
#include "command_line/command_line.h"

#include <algorithm>
#include <string>

#include "command_line/version.h"
#include "storage_tool/paths.h"
#include "text/sanitize.h"

namespace command_line {
namespace {

constexpr char kHelpOption[] = "--help";
constexpr char kVersionOption[] = "--version";

std::string Help() {
  // path owns its text because the row for the logs joins two paths into a new string.
  struct File {
    std::string path;
    const char* what;
  };
  const File files[] = {
      {storage_tool::kRcloneConfigPath, "the backup server's settings (rclone's)"},
      {storage_tool::kRclonePath, "the storage tool"},
      {storage_tool::kBackupScript, "the lab's backup script"},
      {storage_tool::kRestoreScript, "the lab's restore script"},
      {std::string(storage_tool::kBackupLog) + ", " + storage_tool::kRestoreLog, "the jobs' logs"},
      {storage_tool::kMountPoint, "where the backup server is mounted"},
      {storage_tool::kRunDirectory, "root's start locks and the mount's login"},
      {storage_tool::kHistoryDirectory, "the jobs' past runs and their logs"},
  };
  // The longest path sets the column where the descriptions start.
  size_t width = 0;
  for (const File& file : files) width = std::max(width, file.path.size());

  std::string help =
      "Usage: halvory-backup [--help | --version]\n"
      "Back this network-lab server up to an FTP or SFTP server and restore it from\n"
      "there: a full-screen, keyboard-only program for the lab's administrator. Run it\n"
      "as root, on a terminal, with no arguments.\n"
      "\n"
      "      --help     display this help and exit\n"
      "      --version  output version information and exit\n"
      "\n"
      "Files:\n";
  for (const File& file : files) {
    // With a longest path of 20 characters, one of 12 gets 20 - 12 + 2 = 10 spaces and the longest
    // itself gets 2. The subtraction cannot wrap below zero, since width is the maximum over these
    // same rows.
    help += "  " + file.path + std::string(width - file.path.size() + 2, ' ') + file.what + "\n";
  }
  help += "\nFull documentation: man 8 halvory-backup\n";
  return help;
}

// The argument as a terminal would show it, so that one holding escape sequences (pasted, or
// from a script's variable) cannot act on the terminal it is reported to.
Outcome Unexpected(std::string_view argument) {
  // Status 2 tells a wrong argument from the 1 of the refusal to non-root users; run keeps its
  // default, false.
  return {.status = 2,
          .err = "halvory-backup: unexpected argument '" + text::SanitizeLine(argument) +
                 "' (try --help)\n"};
}

}  // namespace

Outcome Read(const std::vector<std::string_view>& args, bool root) {
  if (!args.empty()) {
    // One argument at most, alone: the first one that is not taken is the one named.
    const bool known = args[0] == kHelpOption || args[0] == kVersionOption;
    if (!known) return Unexpected(args[0]);
    // "--help --version" is refused here and names "--version", while "now --help" has already
    // been refused for "now".
    if (args.size() > 1) return Unexpected(args[1]);
    if (args[0] == kHelpOption) return {.status = 0, .out = Help()};
    return {.status = 0, .out = "halvory-backup " + std::string(kVersion) + "\n"};
  }
  // Reached only without arguments.
  if (!root) {
    return {.status = 1,
            .err = "halvory-backup: must be run as root (it edits " +
                   std::string(storage_tool::kRcloneConfigPath) +
                   ", mounts the backup server and starts the lab's job scripts)\n"};
  }
  return {.run = true};
}

}  // namespace command_line
