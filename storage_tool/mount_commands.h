#ifndef STORAGE_TOOL_MOUNT_COMMANDS_H_
#define STORAGE_TOOL_MOUNT_COMMANDS_H_

#include <string>

#include "storage_tool/paths.h"

namespace storage_tool {

// The storage tool's command that mounts the remote directory of the remote named `label` at
// the mount point, in the background.
std::string MountCommand(const std::string& label, const std::string& remote_dir);

// Whether the mount check's output says that the storage is mounted.
bool ReportsMounted(const std::string& check_output);

}  // namespace storage_tool

#endif  // STORAGE_TOOL_MOUNT_COMMANDS_H_
