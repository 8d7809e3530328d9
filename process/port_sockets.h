#ifndef PROCESS_PORT_SOCKETS_H_
#define PROCESS_PORT_SOCKETS_H_

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace process {

// The kernel's numbers for the TCP states that matter here.
inline constexpr int kTcpListening = 10;
// Not a state of the socket itself: how the kernel's socket diagnostics list a socket that is
// bound to its port and neither listens nor connects.
inline constexpr int kTcpBoundOnly = 13;

// A TCP socket of the network namespace whose local port is the one asked for.
struct PortSocket {
  std::vector<uint8_t> address;  // local address, 4 or 16 bytes in network order
  int state = 0;                 // the kernel's TCP state
  uid_t uid = 0;                 // the account that made it
  ino_t inode = 0;  // what /proc/PID/fd links name it by; 0 when no process holds it (TIME_WAIT)

  bool operator==(const PortSocket&) const = default;
};

// The sockets on local port `port` in the text of /proc/net/tcp or /proc/net/tcp6, in any state.
// Those tables hold listeners and connections but no socket that is only bound. Cut or
// malformed lines are left out.
std::vector<PortSocket> SocketsInTable(std::string_view table, int port);

// The sockets on local port `port` that are only bound (bind without listen or connect), from
// `reply`, the messages of a dump of the kernel's TCP socket diagnostics (netlink sock_diag,
// inet_diag) that asked for them; up to the dump's end or error.
std::vector<PortSocket> BoundOnlyInReply(std::string_view reply, int port);

// Asks the kernel for the TCP sockets, IPv4 and IPv6, that are only bound to local port `port`.
// Kernels before Linux 6.8 do not list such sockets: there, as when the question cannot be asked,
// the answer is empty.
std::vector<PortSocket> BoundOnlySockets(int port);

// The process that holds the socket with inode `inode` open, as the links of
// `proc_root`/PID/fd name it ("socket:[INODE]"): the lowest pid of those that do, or none.
std::optional<int> SocketHolder(ino_t inode, const std::string& proc_root = "/proc");

}  // namespace process

#endif  // PROCESS_PORT_SOCKETS_H_
