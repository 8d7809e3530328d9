#include "restore_backup/control_port.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "process/proc_file.h"
#include "process/root_processes.h"
#include "process/safe_file.h"

namespace restore_backup {

namespace {

// A process's name is at most 15 bytes, and a newline.
constexpr size_t kCommandLimit = 64;

// Whether a local address (4 or 16 bytes, in network order) is one that a listener on localhost
// would clash with: 127.0.0.0/8, 0.0.0.0, ::1, :: or an IPv4-mapped one of those.
bool ClashesWithLocalhost(const std::vector<uint8_t>& address) {
  const auto v4 = [](const uint8_t* bytes) {
    return bytes[0] == 127 || std::all_of(bytes, bytes + 4, [](uint8_t b) { return b == 0; });
  };
  if (address.size() == 4) return v4(address.data());
  if (address.size() != 16) return false;
  const auto zero = [&address](size_t from, size_t to) {
    return std::all_of(address.begin() + from, address.begin() + to,
                       [](uint8_t b) { return b == 0; });
  };
  if (!zero(0, 10)) return false;
  if (address[10] == 0xff && address[11] == 0xff) return v4(address.data() + 12);
  return zero(10, 15) && address[15] <= 1;
}

// How soon a socket in `state` is named: a listener first, then one that is only bound.
int Rank(int state) {
  if (state == process::kTcpListening) return 0;
  return state == process::kTcpBoundOnly ? 1 : 2;
}

// Every socket on the control port's number: the listeners and connections of both tables and
// the sockets that are only bound.
std::vector<process::PortSocket> ControlPortSockets() {
  // A table holds a line per socket of the whole network namespace.
  constexpr size_t kTableLimit = 16 * 1024 * 1024;
  std::vector<process::PortSocket> sockets;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    for (process::PortSocket& socket : process::SocketsInTable(
             process::ReadProcRecords(table, '\n', kTableLimit).value_or(""), kControlPort)) {
      sockets.push_back(std::move(socket));
    }
  }
  for (process::PortSocket& socket : process::BoundOnlySockets(kControlPort)) {
    sockets.push_back(std::move(socket));
  }
  return sockets;
}

}  // namespace

std::optional<process::PortSocket> PortTaker(const std::vector<process::PortSocket>& sockets,
                                             bool others_only) {
  const process::PortSocket* taker = nullptr;
  for (const process::PortSocket& socket : sockets) {
    if (socket.inode == 0 || !ClashesWithLocalhost(socket.address)) continue;
    if (others_only && (socket.uid == 0 || Rank(socket.state) > 1)) continue;
    if (!taker || Rank(socket.state) < Rank(taker->state)) taker = &socket;
  }
  if (!taker) return std::nullopt;
  return *taker;
}

PortHolder HolderOf(const process::PortSocket& socket, const std::string& proc_root) {
  const std::optional<int> pid = process::SocketHolder(socket.inode, proc_root);
  if (!pid) return {.uid = socket.uid};
  std::string command = process::ReadProcRecords(proc_root + "/" + std::to_string(*pid) + "/comm",
                                                 '\n', kCommandLimit)
                            .value_or("");
  if (!command.empty() && command.back() == '\n') command.pop_back();
  return {.uid = process::RealUid(*pid, proc_root).value_or(socket.uid),
          .pid = *pid,
          .command = command};
}

std::string HolderText(const PortHolder& holder) {
  const std::string account = process::AccountName(holder.uid);
  if (holder.pid == 0) return account;
  return account + "'s " + holder.command + ", pid " + std::to_string(holder.pid);
}

std::string ControlPortRefusal() {
  const std::optional<process::PortSocket> taker = PortTaker(ControlPortSockets(), true);
  if (!taker) return "";
  return "Refused control port " + std::to_string(kControlPort) + ": in use by " +
         HolderText(HolderOf(*taker));
}

std::string ControlPortReason() {
  const std::optional<process::PortSocket> taker = PortTaker(ControlPortSockets(), false);
  const std::string port = std::to_string(kControlPort);
  // Short enough for a line of a standard terminal, holder and all.
  if (taker) return "Reason: control port " + port + " in use by " + HolderText(HolderOf(*taker));
  return "Reason: the mount's remote control could not start (port " + port + " in use)";
}

}  // namespace restore_backup
