/*
 * Checks which socket PortTaker picks as the one in the way of the control port, and how HolderOf
 * and HolderText describe its owner. The first test writes kernel table lines as text and runs
 * them through SocketsInTable, so the parsing of addresses is exercised along with the choice;
 * sockets that are only bound are built directly. The second test lays out a small process tree in
 * a temporary folder and passes it as proc_root, so the result does not depend on the processes of
 * the machine.
 */
#include "restore_backup/control_port.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace restore_backup {
namespace {

namespace fs = std::filesystem;

constexpr char kHeader[] =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout "
    "inode\n";

// One socket's line of /proc/net/tcp or tcp6: its local address and port (hexadecimal), state,
// uid and inode, as the kernel writes them.
std::string Line(const std::string& local, const std::string& state, int uid, int inode) {
  // An IPv4 address is 8 hex digits, a colon and 4 digits of port, 13 characters in all; anything
  // longer is IPv6 and needs a remote address of 32 digits to match.
  const std::string remote = local.size() > 13 ? std::string(32, '0') + ":0000" : "00000000:0000";
  return "   0: " + local + " " + remote + " " + state +
         " 00000000:00000000 00:00000000 00000000 " + std::to_string(uid) + "        0 " +
         std::to_string(inode) + " 1 0000000000000000 100 0 0 10 0\n";
}

// A socket that is only bound, as the socket diagnostics list it.
process::PortSocket BoundOnly(std::vector<uint8_t> address, uid_t uid, ino_t inode) {
  return {
      .address = std::move(address), .state = process::kTcpBoundOnly, .uid = uid, .inode = inode};
}

TEST(PortTakerTest, NamesTheSocketThatTakesThePortFromTheRemoteControl) {
  // Network order, as PortTaker expects; the table text writes the same address as 0100007F.
  const std::vector<uint8_t> loopback{127, 0, 0, 1};
  struct Case {
    std::string name;
    std::string tcp;                         // lines after the header
    std::vector<process::PortSocket> bound;  // only bound, from the diagnostics
    // `any` is expected with others_only false, `others` with it true; nullopt means that nothing
    // takes the port.
    std::optional<ino_t> any, others;        // the taker's inode: any account's, another's
  };
  // The kernel prints an address as 32-bit words in the machine's byte order, so on a
  // little-endian machine 0501A8C0 reads backwards as 192.168.1.5. The port is plain hexadecimal:
  // 15C4 is 5572 and 15C5 is 5573. State 0A is listening, 01 an established connection. Each
  // socket that can be picked has its own inode, so the number alone tells which one was chosen.
  const Case cases[] = {
      {"nothing there", "", {}, std::nullopt, std::nullopt},
      {"another's listener on 127.0.0.1", Line("0100007F:15C4", "0A", 1001, 11), {}, 11, 11},
      {"another's listener on 0.0.0.0", Line("00000000:15C4", "0A", 1001, 12), {}, 12, 12},
      {"another's listener on 127.0.0.2", Line("0200007F:15C4", "0A", 1001, 13), {}, 13, 13},
      {"another's listener on [::]",
       Line("00000000000000000000000000000000:15C4", "0A", 1002, 14),
       {},
       14,
       14},
      {"another's listener on [::1]",
       Line("00000000000000000000000001000000:15C4", "0A", 1002, 15),
       {},
       15,
       15},
      {"another's listener on [::ffff:127.0.0.1]",
       Line("0000000000000000FFFF00000100007F:15C4", "0A", 1003, 16),
       {},
       16,
       16},
      {"root's listener", Line("0100007F:15C4", "0A", 0, 17), {}, 17, std::nullopt},
      {"another's listener elsewhere",
       Line("0501A8C0:15C4", "0A", 1001, 18),
       {},
       std::nullopt,
       std::nullopt},
      {"another's listener on another IPv6 address",
       Line("B80D0120000000000000000001000000:15C4", "0A", 1002, 19),
       {},
       std::nullopt,
       std::nullopt},
      {"another's socket only bound", "", {BoundOnly(loopback, 1001, 20)}, 20, 20},
      {"root's socket only bound",
       "",
       {BoundOnly(std::vector<uint8_t>(16, 0), 0, 21)},
       21,
       std::nullopt},
      {"another's socket only bound elsewhere",
       "",
       {BoundOnly({10, 0, 0, 1}, 1001, 22)},
       std::nullopt,
       std::nullopt},
      // A connection made from the port keeps rclone from binding it too, but sees nothing.
      {"another's connection from the port",
       Line("0100007F:15C4", "01", 1001, 23),
       {},
       23,
       std::nullopt},
      {"a connection in TIME_WAIT, which no process holds",
       Line("0100007F:15C4", "06", 0, 0),
       {},
       std::nullopt,
       std::nullopt},
      {"a listener before a bound socket before a connection",
       Line("0100007F:15C4", "01", 1001, 24) + Line("0100007F:15C4", "0A", 0, 25),
       {BoundOnly(loopback, 1001, 26)},
       25,
       26},
      {"root's listener, then another's",
       Line("00000000:15C4", "0A", 0, 27) + Line("0100007F:15C4", "0A", 7, 28),
       {},
       27,
       28},
      {"another port", Line("0100007F:15C5", "0A", 1001, 29), {}, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<process::PortSocket> sockets =
        process::SocketsInTable(kHeader + c.tcp, kControlPort);
    // Bound sockets go after those of the table, as in ControlPortSockets. In the mixed case the
    // order is 24, 25, 26: root's listener 25 outranks the connection before it, and with
    // others_only both 24 and 25 are skipped, which leaves 26.
    sockets.insert(sockets.end(), c.bound.begin(), c.bound.end());
    const auto inode = [](const std::optional<process::PortSocket>& taker) {
      return taker ? std::optional<ino_t>(taker->inode) : std::nullopt;
    };
    EXPECT_EQ(inode(PortTaker(sockets, false)), c.any);
    EXPECT_EQ(inode(PortTaker(sockets, true)), c.others);
  }
}

// A /proc where the process that holds the socket is found by its descriptor's link.
TEST(PortTakerTest, TheHolderIsTheProcessThatHasTheSocketOpen) {
  // mkdtemp writes the final name over the X's, so this must be a writable array and not a pointer
  // to a literal.
  char pattern[] = "/tmp/halvory-control-port-test-XXXXXX";
  const std::string proc = mkdtemp(pattern);
  fs::create_directories(proc + "/4242/fd");
  // The link points at nothing that exists, which is fine: its text carries the inode.
  fs::create_symlink("socket:[77]", proc + "/4242/fd/3");
  // The newline is there for HolderOf to strip. The temporary stream closes at the end of the
  // statement, so the file is complete before it is read.
  std::ofstream(proc + "/4242/comm") << "python3\n";
  std::ofstream(proc + "/4242/status") << "Name:\tpython3\nUid:\t1001\t1001\t1001\t1001\n";
  const std::vector<uint8_t> loopback{127, 0, 0, 1};
  // The socket's uid, 60000, differs from the 1001 in the status file, so this passes only if the
  // process's real uid wins.
  EXPECT_EQ(HolderOf(BoundOnly(loopback, 60000, 77), proc),
            (PortHolder{.uid = 1001, .pid = 4242, .command = "python3"}));
  // A socket whose process cannot be found is named by its own account.
  EXPECT_EQ(HolderOf(BoundOnly(loopback, 60000, 78), proc), PortHolder{.uid = 60000});
  fs::remove_all(proc);

  EXPECT_EQ(HolderText({.uid = 0, .pid = 77, .command = "python3"}), "root's python3, pid 77");
  // With pid left at 0, HolderText stops at the account name.
  EXPECT_EQ(HolderText({.uid = 0}), "root");
}

}  // namespace
}  // namespace restore_backup
