/*
 * Builds the shell command that mounts a remote and interprets the output of the mount check.
 */
#include "storage_tool/mount_commands.h"

#include "process/shell.h"

namespace storage_tool {

std::string MountCommand(const std::string& label, const std::string& remote_dir) {
  // kMountProcessesCommand finds the daemon by the mount point followed directly by " --daemon",
  // so that option must stay first after it.
  return kMountCommandStart + process::ShellQuote(label + ":/" + remote_dir) + " " + kMountPoint +
         " --daemon --daemon-wait 0 --rc";
}

// kMountCheckCommand prints with `echo -n`, so no line feed has to be trimmed.
bool ReportsMounted(const std::string& check_output) { return check_output == "OK"; }

}  // namespace storage_tool
