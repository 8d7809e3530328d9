#ifndef RESTORE_BACKUP_CONTROL_PORT_H_
#define RESTORE_BACKUP_CONTROL_PORT_H_

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "process/port_sockets.h"

namespace restore_backup {

// The port of the mount's remote control (rclone's --rc, on localhost).
inline constexpr int kControlPort = 5572;

// Who holds the control port, as far as can be known.
struct PortHolder {
  uid_t uid = 0;          // the holding process's real uid; the socket's when no process is found
  int pid = 0;            // the process that has the socket open; 0 when none is found
  std::string command{};  // that process's name (/proc/PID/comm)

  bool operator==(const PortHolder&) const = default;
};

// Which of `sockets`, those on the control port's number, takes the port from the remote
// control: one at an address that a listener on localhost clashes with (127.0.0.0/8, 0.0.0.0,
// ::1, :: or an IPv4-mapped one of those) that a process holds; a listener first, then one that is
// only bound, then one in any other state (a connection made from the port). With `others_only`,
// only a listener or an only bound socket of an account other than root: those that the mount
// refuses before it starts (one that listened would see the mount's login and every request).
std::optional<process::PortSocket> PortTaker(const std::vector<process::PortSocket>& sockets,
                                             bool others_only);

// The holder of `socket`: the process that has it open and its account, as `proc_root` tells;
// the socket's own account when no process is found.
PortHolder HolderOf(const process::PortSocket& socket, const std::string& proc_root = "/proc");

// The holder in a few words: "alice's python3, pid 4242", or "alice" without a process.
std::string HolderText(const PortHolder& holder);

// Why the mount may not start its remote control, in one line in the style of the other
// refusals ("Refused control port 5572: in use by alice's python3, pid 4242"), or "" when no
// other account listens on the port or holds it bound.
std::string ControlPortRefusal();

// The reason line under "Unable to mount storage server" once rclone has said that its remote
// control could not start, with the port's holder as it is now, looked up again (one may have
// come since the check before the mount): "Reason: control port 5572 in use by root's python3,
// pid 77", or, where the kernel cannot tell (a socket that is only bound, before Linux 6.8),
// "Reason: the mount's remote control could not start (port 5572 in use)".
std::string ControlPortReason();

}  // namespace restore_backup

#endif  // RESTORE_BACKUP_CONTROL_PORT_H_
