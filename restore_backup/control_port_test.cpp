#include "restore_backup/control_port.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace restore_backup {
namespace {

constexpr char kHeader[] =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout "
    "inode\n";
constexpr char kHeader6[] =
    "  sl  local_address                         remote_address                        st "
    "tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";

// One socket's line: its local address and port (hexadecimal), state and uid.
std::string Line(const std::string& local, const std::string& state, int uid) {
  return "   0: " + local + " 00000000:0000 " + state + " 00000000:00000000 00:00000000 00000000 " +
         std::to_string(uid) + "        0 12782 1 0000000000000000 100 0 0 10 0\n";
}
std::string Line6(const std::string& local, const std::string& state, int uid) {
  return "   0: " + local + " 00000000000000000000000000000000:0000 " + state +
         " 00000000:00000000 00:00000000 00000000 " + std::to_string(uid) +
         "        0 15724 1 0000000000000000 100 0 0 10 0\n";
}

TEST(ForeignListenerTest, NamesTheAccountThatListensWhereTheControlWould) {
  struct Case {
    std::string name;
    std::string tcp, tcp6;  // lines after the header
    std::optional<uid_t> owner;
  };
  const Case cases[] = {
      {"nothing there", "", "", std::nullopt},
      {"127.0.0.1:5572", Line("0100007F:15C4", "0A", 1001), "", 1001},
      {"0.0.0.0:5572", Line("00000000:15C4", "0A", 1001), "", 1001},
      {"127.0.0.2:5572", Line("0200007F:15C4", "0A", 1001), "", 1001},
      {"[::]:5572", "", Line6("00000000000000000000000000000000:15C4", "0A", 1002), 1002},
      {"[::1]:5572", "", Line6("00000000000000000000000001000000:15C4", "0A", 1002), 1002},
      {"[::ffff:127.0.0.1]:5572", "", Line6("0000000000000000FFFF00000100007F:15C4", "0A", 1003),
       1003},
      {"root's own", Line("0100007F:15C4", "0A", 0), "", std::nullopt},
      {"another port", Line("0100007F:15C5", "0A", 1001), "", std::nullopt},
      {"a connection, not a listener", Line("0100007F:15C4", "01", 1001), "", std::nullopt},
      {"another host's address", Line("0501A8C0:15C4", "0A", 1001), "", std::nullopt},
      {"another IPv6 address", "", Line6("B80D0120000000000000000001000000:15C4", "0A", 1002),
       std::nullopt},
      {"root first, then another", Line("00000000:15C4", "0A", 0) + Line("0100007F:15C4", "0A", 7),
       "", 7},
      {"a cut line", "   0: 0100007F:15C4 00000000:0000 0A\n", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ForeignListener(kHeader + c.tcp, kHeader6 + c.tcp6, kControlPort), c.owner);
  }
}

}  // namespace
}  // namespace restore_backup
