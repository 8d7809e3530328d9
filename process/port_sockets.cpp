/*
 * Finds the TCP sockets on a local port and the process behind one. The kernel is consulted in two
 * ways: SocketsInTable reads the text of its /proc/net tables, and BoundOnlySockets asks over
 * netlink for sockets that are only bound. Both give PortSocket values, whose inode SocketHolder
 * looks up among the descriptor links of the processes. Parsing is kept apart from asking, so
 * SocketsInTable and BoundOnlyInReply work on any text or bytes given to them.
 */
#include "process/port_sockets.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <sstream>

namespace process {

namespace {

// A dump of the socket diagnostics holds a message per socket asked for.
constexpr size_t kReplyLimit = 16 * 1024 * 1024;
// The kernel answers at once; a reply that does not come is given up.
constexpr timeval kReplyWait{1, 0};

// A local address as /proc/net/tcp writes it: 8 or 32 hexadecimal digits, each group of 8 the
// 32-bit word in the machine's own byte order, which read back into memory gives the address's
// bytes in network order.
std::optional<std::vector<uint8_t>> AddressBytes(std::string_view hex) {
  if (hex.size() != 8 && hex.size() != 32) return std::nullopt;
  std::vector<uint8_t> bytes;
  for (size_t at = 0; at < hex.size(); at += 8) {
    const std::string group(hex.substr(at, 8));
    char* end = nullptr;
    // On a little-endian machine "0100007F" becomes the word 0x0100007F, whose bytes in memory are
    // 7F 00 00 01, that is 127.0.0.1.
    const uint32_t word = static_cast<uint32_t>(std::strtoul(group.c_str(), &end, 16));
    if (end != group.c_str() + group.size()) return std::nullopt;
    uint8_t part[4];
    std::memcpy(part, &word, sizeof part);
    bytes.insert(bytes.end(), part, part + sizeof part);
  }
  return bytes;
}

// Whether the messages of `datagram` end the dump (its end, or an error).
bool EndsDump(std::string_view datagram) {
  for (size_t offset = 0; offset + sizeof(nlmsghdr) <= datagram.size();) {
    nlmsghdr header;
    std::memcpy(&header, datagram.data() + offset, sizeof header);
    if (header.nlmsg_type == NLMSG_DONE || header.nlmsg_type == NLMSG_ERROR) return true;
    // A length below the header's own size, such as 0, could keep the loop from moving on, so it
    // counts as the end.
    if (header.nlmsg_len < sizeof header) return true;
    offset += NLMSG_ALIGN(header.nlmsg_len);
  }
  return false;
}

// The dump of the TCP sockets of `family` that are only bound, as the kernel sends it; empty
// when the question cannot be asked.
std::string AskForBoundOnly(int family) {
  const int fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (fd < 0) return "";
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &kReplyWait, sizeof kReplyWait);
  struct {
    nlmsghdr header;
    inet_diag_req_v2 body;
  } request{};
  request.header.nlmsg_len = sizeof request;
  request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  request.body.sdiag_family = static_cast<uint8_t>(family);
  request.body.sdiag_protocol = IPPROTO_TCP;
  // The states are asked for as a bit mask, one bit per state number: 1 << 13 is 0x2000, so no
  // other state is requested.
  request.body.idiag_states = 1u << kTcpBoundOnly;
  // The port ID stays 0, which is the kernel's own address on netlink.
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  std::string reply;
  if (sendto(fd, &request, sizeof request, 0, reinterpret_cast<const sockaddr*>(&kernel),
             sizeof kernel) == static_cast<ssize_t>(sizeof request)) {
    std::vector<char> buffer(64 * 1024);
    // The limit is tested before each receive, so the reply can pass it by at most one buffer.
    while (reply.size() < kReplyLimit) {
      const ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
      // On a timeout or an error, what has arrived so far is still returned.
      if (n <= 0) break;
      const std::string_view datagram(buffer.data(), static_cast<size_t>(n));
      reply += datagram;
      if (EndsDump(datagram)) break;
    }
  }
  close(fd);
  return reply;
}

}  // namespace

std::vector<PortSocket> SocketsInTable(std::string_view table, int port) {
  std::vector<PortSocket> sockets;
  std::istringstream lines{std::string(table)};
  std::string line;
  std::getline(lines, line);  // the column names
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    // The two queue sizes are joined by a colon and so read as one field, as are the timer and its
    // time; that makes the inode the tenth field. A line with fewer is skipped.
    if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
          timeout >> inode)) {
      continue;
    }
    const size_t colon = local.find(':');
    if (colon == std::string::npos) continue;
    // The port is in hexadecimal after the colon: "0100007F:15C4" is port 5572. Only the local
    // address is compared, so a connection to that port from another one does not count.
    if (std::strtol(local.c_str() + colon + 1, nullptr, 16) != port) continue;
    std::optional<std::vector<uint8_t>> address =
        AddressBytes(std::string_view(local).substr(0, colon));
    if (!address) continue;
    sockets.push_back({.address = std::move(*address),
                       .state = static_cast<int>(std::strtol(state.c_str(), nullptr, 16)),
                       .uid = static_cast<uid_t>(std::strtoul(uid.c_str(), nullptr, 10)),
                       .inode = static_cast<ino_t>(std::strtoull(inode.c_str(), nullptr, 10))});
  }
  return sockets;
}

std::vector<PortSocket> BoundOnlyInReply(std::string_view reply, int port) {
  std::vector<PortSocket> sockets;
  for (size_t offset = 0; offset + sizeof(nlmsghdr) <= reply.size();) {
    nlmsghdr header;
    std::memcpy(&header, reply.data() + offset, sizeof header);
    // The loop condition keeps offset within the reply, so the subtraction cannot wrap; a message
    // that claims more bytes than are left ends the reading.
    if (header.nlmsg_len < sizeof header || header.nlmsg_len > reply.size() - offset) break;
    if (header.nlmsg_type == NLMSG_DONE || header.nlmsg_type == NLMSG_ERROR) break;
    if (header.nlmsg_type == SOCK_DIAG_BY_FAMILY &&
        header.nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
      inet_diag_msg message;
      std::memcpy(&message, reply.data() + offset + NLMSG_HDRLEN, sizeof message);
      // The address field has room for 16 bytes and IPv4 uses the first 4; size 0 marks another
      // family, which is skipped.
      const size_t size = message.idiag_family == AF_INET    ? 4
                          : message.idiag_family == AF_INET6 ? 16
                                                             : 0;
      if (size > 0 && ntohs(message.id.idiag_sport) == port) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(message.id.idiag_src);
        sockets.push_back({.address = std::vector<uint8_t>(bytes, bytes + size),
                           .state = kTcpBoundOnly,
                           .uid = message.idiag_uid,
                           .inode = message.idiag_inode});
      }
    }
    // Messages start at multiples of 4 bytes. The rounding may step past the end of the reply,
    // which the loop condition catches.
    offset += NLMSG_ALIGN(header.nlmsg_len);
  }
  return sockets;
}

std::vector<PortSocket> BoundOnlySockets(int port) {
  std::vector<PortSocket> sockets = BoundOnlyInReply(AskForBoundOnly(AF_INET), port);
  for (PortSocket& socket : BoundOnlyInReply(AskForBoundOnly(AF_INET6), port)) {
    sockets.push_back(std::move(socket));
  }
  return sockets;
}

std::optional<int> SocketHolder(ino_t inode, const std::string& proc_root) {
  const std::string wanted = "socket:[" + std::to_string(inode) + "]";
  std::optional<int> holder;
  DIR* processes = opendir(proc_root.c_str());
  if (!processes) return holder;
  while (const dirent* process = readdir(processes)) {
    const std::string_view name = process->d_name;
    // Process folders have names of digits only, which leaves out "self"; nine digits at most keep
    // the number within an int.
    if (name.empty() || name.size() > 9 ||
        name.find_first_not_of("0123456789") != std::string_view::npos) {
      continue;
    }
    const int pid = std::atoi(process->d_name);
    // readdir promises no order, so the search goes on after a find, but a higher pid can no
    // longer win and its descriptors need no reading.
    if (holder && *holder < pid) continue;
    const int fd_folder = open((proc_root + "/" + process->d_name + "/fd").c_str(),
                               O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_folder < 0) continue;
    DIR* descriptors = fdopendir(fd_folder);
    if (!descriptors) {
      // fdopendir takes over the descriptor only when it succeeds, and closedir then closes it; on
      // failure it must be closed here.
      close(fd_folder);
      continue;
    }
    while (const dirent* descriptor = readdir(descriptors)) {
      char target[64];
      const ssize_t n = readlinkat(fd_folder, descriptor->d_name, target, sizeof target);
      // readlinkat adds no terminating null, so the length it returns bounds the comparison. It
      // fails for "." and "..", which are not links.
      if (n > 0 && std::string_view(target, static_cast<size_t>(n)) == wanted) {
        holder = pid;
        break;
      }
    }
    closedir(descriptors);
  }
  closedir(processes);
  return holder;
}

}  // namespace process
