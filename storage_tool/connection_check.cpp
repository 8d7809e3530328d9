#include "storage_tool/connection_check.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <iterator>

#include "process/shell.h"
#include "storage_tool/obscure.h"
#include "text/sanitize.h"

namespace storage_tool {

namespace {

std::string Lower(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

bool HoldsAny(const std::string& text, std::initializer_list<std::string_view> needles) {
  return std::any_of(needles.begin(), needles.end(), [&](std::string_view needle) {
    return text.find(needle) != std::string::npos;
  });
}

// The storage tool starts each line of its log with the date and time ("2026/12/16 08:57:11 ");
// the reason needs only what follows.
std::string_view WithoutTimestamp(std::string_view line) {
  constexpr std::string_view kShape = "0000/00/00 00:00:00 ";
  if (line.size() < kShape.size()) return line;
  for (size_t i = 0; i < kShape.size(); ++i) {
    const bool digit = std::isdigit(static_cast<unsigned char>(line[i])) != 0;
    if (kShape[i] == '0' ? !digit : line[i] != kShape[i]) return line;
  }
  return line.substr(kShape.size());
}

// The first line that holds anything but blanks.
std::string_view FirstLine(std::string_view text) {
  while (!text.empty()) {
    const size_t end = std::min(text.find('\n'), text.size());
    const std::string_view line = text.substr(0, end);
    if (line.find_first_not_of(" \t\r") != std::string_view::npos) return line;
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return {};
}

// The log level that the storage tool writes before a message ("ERROR : ", "NOTICE: "), and
// the object it is about when that is none (": "): neither says anything of the cause.
std::string_view WithoutLevel(std::string_view line) {
  constexpr std::string_view kLevels[] = {"EMERGENCY", "ALERT",  "CRITICAL", "ERROR",
                                          "WARNING",   "NOTICE", "INFO",     "DEBUG"};
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return line;
  std::string_view level = line.substr(0, colon);
  level.remove_suffix(level.size() - (level.find_last_not_of(' ') + 1));
  if (std::find(std::begin(kLevels), std::end(kLevels), level) == std::end(kLevels)) return line;
  line.remove_prefix(colon + 1);
  if (line.starts_with(' ')) line.remove_prefix(1);
  if (line.starts_with(": ")) line.remove_prefix(2);
  return line;
}

}  // namespace

std::string ListingCommand(const std::string& config_path, const std::string& label,
                           const std::string& remote_dir) {
  const std::string seconds = std::to_string(kConnectSeconds) + "s";
  return std::string(kRclonePath) + " lsf --config " + process::ShellQuote(config_path) +
         " --contimeout " + seconds + " --timeout " + seconds +
         " --retries 1 --low-level-retries 1 -- " + process::ShellQuote(label + ":/" + remote_dir);
}

std::string FailureReason(std::string_view error_text) {
  const std::string text = Lower(error_text);
  // A name that cannot be looked up comes first: the lookup's own failure may read as an
  // unreachable network (the name server's).
  if (HoldsAny(text, {"no such host", "lookup "})) return kReasonUnknownName;
  if (HoldsAny(text,
               {"authentication failed", "unable to authenticate", "login incorrect", "530 "})) {
    return kReasonLogin;
  }
  if (HoldsAny(text, {"connection refused", "no route to host", "network is unreachable",
                      "host is unreachable", "connection reset"})) {
    return kReasonUnreachable;
  }
  if (HoldsAny(text, {"i/o timeout", "deadline exceeded", "timed out"})) return kReasonNoAnswer;
  if (HoldsAny(text, {"directory not found", "no such directory", "no such file or directory"})) {
    return kReasonNoRemoteDir;
  }
  const std::string cause = ToolCause(error_text);
  if (cause.empty()) return kReasonSilentTool;
  return kReasonOther + cause;
}

std::string CauseFirst(std::string_view message) {
  // The last ": " that no quoted name holds ("lab-ftp:/a: b" is one).
  size_t last = std::string_view::npos;
  bool quoted = false;
  for (size_t i = 0; i < message.size(); ++i) {
    if (quoted && message[i] == '\\') {
      ++i;
    } else if (message[i] == '"') {
      quoted = !quoted;
    } else if (!quoted && message.substr(i, 2) == ": ") {
      last = i;
    }
  }
  if (last == std::string_view::npos || last + 2 == message.size() || last == 0) {
    return std::string(message);
  }
  return std::string(message.substr(last + 2)) + " (" + std::string(message.substr(0, last)) + ")";
}

std::string ToolCause(std::string_view error_text) {
  const std::string line =
      text::SanitizeLine(WithoutLevel(WithoutTimestamp(FirstLine(error_text))));
  return CauseFirst(line);
}

ConnectionResult CheckConnection(const std::string& config_path, const std::string& label,
                                 const std::string& remote_dir, const std::stop_token& stop,
                                 std::chrono::milliseconds limit) {
  // The entries are only counted; the reason needs no more than the first lines of the error.
  const process::CommandOutcome outcome =
      process::RunCmdLimited(ListingCommand(config_path, label, remote_dir), stop, limit,
                             {.output_bytes = 0, .error_bytes = kErrorTextKept});
  ConnectionResult result;
  if (outcome.timed_out) {
    result.reason = kReasonNoAnswer;
  } else if (outcome.exit_status == 0) {
    result.connected = true;
    result.entries = static_cast<int>(outcome.output_lines);
  } else {
    result.reason = FailureReason(outcome.error);
    result.error = outcome.error;
  }
  return result;
}

}  // namespace storage_tool
