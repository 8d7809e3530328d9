#ifndef RESTORE_BACKUP_CONTROL_PORT_H_
#define RESTORE_BACKUP_CONTROL_PORT_H_

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace restore_backup {

// The port of the mount's remote control (rclone's --rc, on localhost).
inline constexpr int kControlPort = 5572;

// The uid of an account other than root that listens on `port` where the remote control would
// (a loopback or wildcard address, IPv4 or IPv6), from the texts of /proc/net/tcp and
// /proc/net/tcp6; none when no such listener stands there.
std::optional<uid_t> ForeignListener(std::string_view tcp, std::string_view tcp6, int port);

// Why the mount may not start its remote control, in one line in the style of the other
// refusals ("Refused control port 5572: in use by alice"), or "" when the port is free of other
// accounts. An account that held the port would see the mount's login and every request.
std::string ControlPortRefusal();

}  // namespace restore_backup

#endif  // RESTORE_BACKUP_CONTROL_PORT_H_
