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
// Followed by the first line of the storage tool's own message.
inline constexpr char kReasonOther[] = "Reason: ";
inline constexpr char kReasonSilentTool[] = "Reason: the storage tool failed without a message";
// The widest reason line, in columns, so that it fits the status screen and the test's box.
inline constexpr int kReasonWidth = 72;

// The storage tool's short listing of `label`'s remote directory, as the mount names it
// (label, ":/", remote directory, one quoted word), with the configuration at `config_path`.
std::string ListingCommand(const std::string& config_path, const std::string& label,
                           const std::string& remote_dir);

// The reason line for what the storage tool wrote to its standard error when a listing
// failed: the kind of fault when the text names one, else the first line of the text itself,
// made safe to show and cut to kReasonWidth columns.
std::string FailureReason(std::string_view error_text);

struct ConnectionResult {
  bool connected = false;
  int entries = 0;     // connected: the entries the remote directory holds
  std::string reason;  // not connected: the reason line
};

// Lists the remote directory with the configuration at `config_path` and says whether that
// worked. Gives up after kListingLimit or as soon as `stop` is set; the storage tool's process
// group is ended either way.
ConnectionResult CheckConnection(const std::string& config_path, const std::string& label,
                                 const std::string& remote_dir, const std::stop_token& stop,
                                 std::chrono::milliseconds limit = kListingLimit);

}  // namespace storage_tool

#endif  // STORAGE_TOOL_CONNECTION_CHECK_H_
