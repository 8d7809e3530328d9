#ifndef LIB_OBSCURE_H_
#define LIB_OBSCURE_H_

#include <string>

namespace lib {

// The storage tool and the configuration file it keeps the backup server in.
inline constexpr char kRclonePath[] = "/opt/vestrol/scripts/rclone";
inline constexpr char kRcloneConfigPath[] = "/opt/vestrol/backup.cfg";

// Turns a plain password into the obscured form that the configuration file holds, with the
// storage tool at kRclonePath. Empty text when the tool cannot start or fails.
std::string RunRcloneObscure(const std::string& password);

// The same with the tool at `rclone`. The password goes to the tool's standard input as one
// line ("obscure -"), never into its argument list, where any local user could read it. A
// password holding a line feed cannot travel as one line and yields empty text.
std::string RunRcloneObscure(const std::string& password, const std::string& rclone);

}  // namespace lib

#endif  // LIB_OBSCURE_H_
