#ifndef STORAGE_TOOL_OBSCURE_H_
#define STORAGE_TOOL_OBSCURE_H_

#include <string>

#include "storage_tool/paths.h"

namespace storage_tool {

// Turns a plain password into the obscured form that the configuration file holds, with the
// storage tool at kRclonePath. Empty text when the tool cannot start or fails.
std::string RunRcloneObscure(const std::string& password);

// The same with the tool at `rclone`. The password goes to the tool's standard input as one
// line ("obscure -"), never into its argument list, where any local user could read it. A
// password holding a line feed cannot travel as one line and yields empty text.
std::string RunRcloneObscure(const std::string& password, const std::string& rclone);

}  // namespace storage_tool

#endif  // STORAGE_TOOL_OBSCURE_H_
