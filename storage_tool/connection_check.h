#ifndef STORAGE_TOOL_CONNECTION_CHECK_H_
#define STORAGE_TOOL_CONNECTION_CHECK_H_

#include <chrono>
#include <stop_token>
#include <string>
#include <string_view>

namespace storage_tool {

// How long the storage tool may take to connect, and to wait for any one answer; and the
// limit on the whole listing, after which it is ended and the server counts as silent.
inline constexpr int kConnectSeconds = 5;
inline constexpr std::chrono::seconds kListingLimit{15};
// How much of the storage tool's standard error the check keeps: its reason is in the first
// lines, and a server must not make the program hold without bound what the tool repeats.
inline constexpr size_t kErrorTextKept = 64 * 1024;

// The reasons a connection fails, each as the line shown under the failure.
inline constexpr char kReasonLogin[] = "Reason: the server refused the login (user or password)";
inline constexpr char kReasonUnreachable[] =
    "Reason: the server cannot be reached or refuses the connection";
inline constexpr char kReasonUnknownName[] = "Reason: the server's address is an unknown name";
inline constexpr char kReasonNoAnswer[] = "Reason: the server did not answer in time";
inline constexpr char kReasonNoRemoteDir[] = "Reason: the remote directory does not exist";
// Followed by the storage tool's own message (ToolCause).
inline constexpr char kReasonOther[] = "Reason: ";
inline constexpr char kReasonSilentTool[] = "Reason: the storage tool failed without a message";

// The storage tool's short listing of `label`'s remote directory, as the mount names it
// (label, ":/", remote directory, one quoted word), with the configuration at `config_path`.
std::string ListingCommand(const std::string& config_path, const std::string& label,
                           const std::string& remote_dir);

// The reason line for what the storage tool wrote to its standard error when a listing
// failed: the kind of fault when the text names one, else the tool's own message (ToolCause),
// whole: where it is shown says how much of it fits.
std::string FailureReason(std::string_view error_text);

// A message of the storage tool, innermost cause first: its errors nest as "context: cause"
// ("NewFs: failed to make FTP connection to ...: dial tcp: ...: too many colons in address"), so
// what follows the last ": " outside quotes is the cause, and the rest follows it in parentheses
// as the context. A message without that shape is kept as it is.
std::string CauseFirst(std::string_view message);
// The storage tool's first line that says anything, without its time and log level, made safe
// to show, innermost cause first; "" when it said nothing.
std::string ToolCause(std::string_view error_text);

struct ConnectionResult {
  bool connected = false;
  int entries = 0;     // connected: the entries the remote directory holds
  std::string reason;  // not connected: the reason line
  std::string error;   // not connected: what the storage tool said, its first 64 KiB
};

// Lists the remote directory with the configuration at `config_path` and says whether that
// worked. Gives up after kListingLimit or as soon as `stop` is set; the storage tool's process
// group is ended either way.
ConnectionResult CheckConnection(const std::string& config_path, const std::string& label,
                                 const std::string& remote_dir, const std::stop_token& stop,
                                 std::chrono::milliseconds limit = kListingLimit);

}  // namespace storage_tool

#endif  // STORAGE_TOOL_CONNECTION_CHECK_H_
