#include "storage_tool/connection_check.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>

#include "process/shell.h"
#include "storage_tool/obscure.h"
#include "text/sanitize.h"
#include "text/utf8.h"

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

// `text` cut to `width` columns, its end marked with "…" when anything was cut.
std::string CutToWidth(const std::string& text, int width) {
  if (text::TextWidth(text) <= width) return text;
  std::string cut;
  int used = 0;
  for (size_t pos = 0; pos < text.size();) {
    const size_t start = pos;
    const int columns = std::max(text::CharWidth(text::DecodeUtf8(text, pos)), 0);
    if (used + columns > width - 1) break;
    used += columns;
    cut.append(text, start, pos - start);
  }
  return cut + "…";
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
  const std::string line = text::SanitizeLine(WithoutTimestamp(FirstLine(error_text)));
  if (line.empty()) return kReasonSilentTool;
  return CutToWidth(kReasonOther + line, kReasonWidth);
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
  }
  return result;
}

}  // namespace storage_tool
