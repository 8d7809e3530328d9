#include "restore_backup/control_port.h"

#include <cstdlib>
#include <sstream>
#include <vector>

#include "process/proc_file.h"
#include "process/safe_file.h"

namespace restore_backup {

namespace {

constexpr char kListening[] = "0A";

// Whether a local address of /proc/net/tcp or tcp6 (hexadecimal, in the kernel's byte order)
// is one that a listener on localhost would clash with: 127.0.0.0/8, 0.0.0.0, ::1, :: or an
// IPv4-mapped one of those.
bool ClashesWithLocalhost(std::string_view address) {
  // An IPv4 address is one 32-bit word whose lowest byte, the first octet, is written last.
  const auto v4 = [](std::string_view word) {
    return word == "00000000" || word.substr(6, 2) == "7F";
  };
  if (address.size() == 8) return v4(address);
  if (address.size() != 32) return false;
  const std::string_view head = address.substr(0, 16);
  const std::string_view third = address.substr(16, 8);
  const std::string_view last = address.substr(24, 8);
  if (head != "0000000000000000") return false;
  if (third == "00000000") return last == "00000000" || last == "01000000";
  return third == "FFFF0000" && v4(last);
}

std::optional<uid_t> ListenerIn(std::string_view table, int port) {
  std::istringstream lines{std::string(table)};
  std::string line;
  std::getline(lines, line);  // the column names
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid;
    if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid)) {
      continue;
    }
    const size_t colon = local.find(':');
    if (state != kListening || colon == std::string::npos) continue;
    if (std::strtol(local.c_str() + colon + 1, nullptr, 16) != port) continue;
    if (!ClashesWithLocalhost(std::string_view(local).substr(0, colon))) continue;
    const unsigned long owner = std::strtoul(uid.c_str(), nullptr, 10);
    if (owner != 0) return static_cast<uid_t>(owner);
  }
  return std::nullopt;
}

}  // namespace

std::optional<uid_t> ForeignListener(std::string_view tcp, std::string_view tcp6, int port) {
  if (const std::optional<uid_t> owner = ListenerIn(tcp, port)) return owner;
  return ListenerIn(tcp6, port);
}

std::string ControlPortRefusal() {
  // A listening table holds a line per socket of the whole network namespace.
  constexpr size_t kTableLimit = 16 * 1024 * 1024;
  const std::optional<uid_t> owner = ForeignListener(
      process::ReadProcRecords("/proc/net/tcp", '\n', kTableLimit).value_or(""),
      process::ReadProcRecords("/proc/net/tcp6", '\n', kTableLimit).value_or(""), kControlPort);
  if (!owner) return "";
  return "Refused control port " + std::to_string(kControlPort) + ": in use by " +
         process::AccountName(*owner);
}

}  // namespace restore_backup
