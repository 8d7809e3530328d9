/*
 * Checks the readers of the socket tables and of the diagnostics dump on input built by hand, then
 * the whole path on the running kernel. Line and DiagMessage make one table line or one netlink
 * message, which the tests join into complete inputs, along with cut, foreign and misplaced ones.
 * SocketHolder is tried on a made-up /proc in a temporary folder. The last test binds a real
 * socket and follows it from its port to its inode and on to this process's pid.
 */
#include "process/port_sockets.h"

#include <gtest/gtest.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace process {
namespace {

namespace fs = std::filesystem;

constexpr int kPort = 5572;  // 15C4 in hexadecimal

const std::vector<uint8_t> kLoopback{127, 0, 0, 1};
const std::vector<uint8_t> kAnyIpv6(16, 0);

std::string Header() {
  return "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
         "timeout inode\n";
}

// One socket's line of /proc/net/tcp or tcp6 as the kernel writes it.
std::string Line(const std::string& local, const std::string& remote, const std::string& state,
                 int uid, unsigned long inode) {
  // The inode must stay the tenth field, where SocketsInTable looks for it; what follows it is not
  // read.
  return "   0: " + local + " " + remote + " " + state +
         " 00000000:00000000 00:00000000 00000000 " + std::to_string(uid) + "        0 " +
         std::to_string(inode) + " 1 0000000000000000 100 0 0 10 0\n";
}

TEST(PortSocketsTest, TheTablesGiveEverySocketOnThePortInEveryState) {
  // Every state the tables show, 01 (established) to 0B (closing), on 127.0.0.1:5572: each is
  // a socket of the port, its process known by its inode; a TIME_WAIT socket (06) belongs to no
  // process any more and has inode 0.
  std::string table = Header();
  std::vector<PortSocket> expected;
  for (int state = 1; state <= 11; ++state) {
    char code[3];
    std::snprintf(code, sizeof code, "%02X", state);
    // Each state gets an inode of its own, 1001 for state 1 up to 1011 for state 11, so a mix-up
    // of lines would show in the comparison.
    const unsigned long inode = state == 6 ? 0 : 1000 + state;
    table += Line("0100007F:15C4", "0100007F:9C40", code, 1001, inode);
    expected.push_back(
        {.address = kLoopback, .state = state, .uid = 1001, .inode = static_cast<ino_t>(inode)});
  }
  EXPECT_EQ(SocketsInTable(table, kPort), expected);

  struct Case {
    std::string name;
    std::string lines;
    std::vector<PortSocket> sockets;
  };
  const Case cases[] = {
      {"[::]:5572 listening",
       Line("00000000000000000000000000000000:15C4", "00000000000000000000000000000000:0000", "0A",
            0, 77),
       {{.address = kAnyIpv6, .state = kTcpListening, .uid = 0, .inode = 77}}},
      {"[::ffff:127.0.0.1]:5572",
       Line("0000000000000000FFFF00000100007F:15C4", "00000000000000000000000000000000:0000", "0A",
            7, 78),
       {{.address = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 127, 0, 0, 1},
         .state = kTcpListening,
         .uid = 7,
         .inode = 78}}},
      {"192.168.1.5:5572",
       Line("0501A8C0:15C4", "00000000:0000", "0A", 7, 79),
       {{.address = {192, 168, 1, 5}, .state = kTcpListening, .uid = 7, .inode = 79}}},
      {"another port", Line("0100007F:15C5", "00000000:0000", "0A", 7, 80), {}},
      {"a connection to the port, from another",
       Line("0100007F:9C40", "0100007F:15C4", "01", 7, 81),
       {}},
      {"a cut line", "   0: 0100007F:15C4 00000000:0000 0A\n", {}},
      {"an address of the wrong length", Line("0100007:15C4", "00000000:0000", "0A", 7, 82), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SocketsInTable(Header() + c.lines, kPort), c.sockets);
  }
}

// The messages of a socket diagnostics dump, as the kernel sends them.
std::string DiagMessage(uint8_t family, int port, const std::vector<uint8_t>& address, uid_t uid,
                        ino_t inode) {
  // Header and body lie next to each other as in a real message, and the braces set to zero the
  // fields not filled in below.
  struct {
    nlmsghdr header;
    inet_diag_msg body;
  } message{};
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_MULTI;
  message.body.idiag_family = family;
  message.body.idiag_state = kTcpBoundOnly;
  message.body.id.idiag_sport = htons(static_cast<uint16_t>(port));
  // Copies 4 or 16 bytes by the family; for IPv4 the other 12 stay zero. The address must not be
  // longer than 16.
  std::memcpy(message.body.id.idiag_src, address.data(), address.size());
  message.body.idiag_uid = uid;
  message.body.idiag_inode = static_cast<uint32_t>(inode);
  return std::string(reinterpret_cast<const char*>(&message), sizeof message);
}
std::string DiagEnd(uint16_t type) {
  nlmsghdr header{};
  // The length counts the header and the int behind it, 16 + 4 = 20 bytes, and the returned string
  // has just that size.
  header.nlmsg_len = NLMSG_LENGTH(sizeof(int));
  header.nlmsg_type = type;
  return std::string(reinterpret_cast<const char*>(&header), sizeof header) +
         std::string(sizeof(int), '\0');
}

TEST(PortSocketsTest, TheDiagnosticsGiveTheSocketsOnlyBoundToThePort) {
  const std::string v4 = DiagMessage(AF_INET, kPort, kLoopback, 1001, 4242);
  const std::string v6 = DiagMessage(AF_INET6, kPort, kAnyIpv6, 0, 4343);
  const PortSocket bound_v4{
      .address = kLoopback, .state = kTcpBoundOnly, .uid = 1001, .inode = 4242};
  const PortSocket bound_v6{.address = kAnyIpv6, .state = kTcpBoundOnly, .uid = 0, .inode = 4343};
  struct Case {
    std::string name;
    std::string reply;
    std::vector<PortSocket> sockets;
  };
  // In the case cut short, the second message loses its last 8 bytes while its header still gives
  // the full length, so it is refused and the first one is kept. After an end or an error, even a
  // well-formed message must not be read.
  const Case cases[] = {
      {"IPv4 and IPv6", v4 + v6 + DiagEnd(NLMSG_DONE), {bound_v4, bound_v6}},
      {"another port",
       DiagMessage(AF_INET, kPort + 1, kLoopback, 1001, 1) + DiagEnd(NLMSG_DONE),
       {}},
      {"nothing after the end", v4 + DiagEnd(NLMSG_DONE) + v6, {bound_v4}},
      {"an error ends it", DiagEnd(NLMSG_ERROR) + v4, {}},
      {"a message cut short", v4 + v6.substr(0, v6.size() - 8), {bound_v4}},
      {"nothing (a kernel that cannot tell)", DiagEnd(NLMSG_DONE), {}},
      {"no reply", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(BoundOnlyInReply(c.reply, kPort), c.sockets);
  }
}

// A /proc of processes with descriptors, as the kernel shows their links.
TEST(PortSocketsTest, TheHolderIsTheLowestPidWithALinkToTheSocket) {
  char pattern[] = "/tmp/halvory-port-sockets-test-XXXXXX";
  const std::string proc = mkdtemp(pattern);
  // Socket 42 is held by 300 and 200, and the lower pid must win whatever order the folders are
  // read in. The links to socket 4, socket 420 and pipe 42 are near misses that a comparison of
  // only part of the text would take for it.
  const std::pair<std::string, std::vector<std::string>> processes[] = {
      {"300", {"/dev/null", "socket:[42]"}},
      {"200", {"pipe:[42]", "socket:[420]", "socket:[42]"}},
      {"100", {"socket:[4]", "anon_inode:[eventpoll]"}},
      {"self", {"socket:[42]"}},  // not a process's own folder
  };
  for (const auto& [pid, links] : processes) {
    fs::create_directories(proc + "/" + pid + "/fd");
    for (size_t fd = 0; fd < links.size(); ++fd) {
      // The links lead nowhere, which does no harm, since only their text is read.
      fs::create_symlink(links[fd], proc + "/" + pid + "/fd/" + std::to_string(fd));
    }
  }
  fs::create_directories(proc + "/400");  // gone, or its descriptors hidden
  EXPECT_EQ(SocketHolder(42, proc), 200);
  EXPECT_EQ(SocketHolder(420, proc), 200);
  EXPECT_EQ(SocketHolder(4, proc), 100);
  EXPECT_EQ(SocketHolder(7, proc), std::nullopt);
  fs::remove_all(proc);
}

// Whether the running kernel lists sockets that are only bound (Linux 6.8 and later).
bool KernelListsBoundOnly() {
  utsname name{};
  int major = 0;
  int minor = 0;
  // Major and minor are compared as numbers, so 6.10 counts as later than 6.8; a release text that
  // does not start with two numbers gives false.
  return uname(&name) == 0 && std::sscanf(name.release, "%d.%d", &major, &minor) == 2 &&
         (major > 6 || (major == 6 && minor >= 8));
}

// This process binds a socket on a free port of the loopback and neither listens nor connects.
TEST(PortSocketsTest, TheRunningKernelNamesASocketThatIsOnlyBound) {
  if (!KernelListsBoundOnly()) {
    GTEST_SKIP() << "this kernel cannot tell who holds a port that is only bound (Linux 6.8 and "
                    "later can)";
  }
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  // The port is left at 0, so that bind picks a free one; getsockname then tells which.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t size = sizeof address;
  ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size), 0);
  const int port = ntohs(address.sin_port);
  struct stat info {};
  // The inode fstat gives for a socket is the one in its /proc link, so it serves as the expected
  // value for both lookups below.
  ASSERT_EQ(fstat(fd, &info), 0);

  const std::vector<PortSocket> bound = BoundOnlySockets(port);
  EXPECT_EQ(
      bound,
      (std::vector<PortSocket>{
          {.address = kLoopback, .state = kTcpBoundOnly, .uid = geteuid(), .inode = info.st_ino}}));
  EXPECT_EQ(SocketHolder(info.st_ino), getpid());
  close(fd);
  // Once the only descriptor is closed the port is free again, so the kernel must no longer list
  // the socket.
  EXPECT_EQ(BoundOnlySockets(port), std::vector<PortSocket>{});
}

}  // namespace
}  // namespace process
