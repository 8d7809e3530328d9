/*
 * Turns a run record into lines of text and back, and makes and checks the stem of its file name.
 * FormatRecord writes a fixed first line, "key value" lines with escaped values, and a fixed last
 * line. ParseRecord undoes this strictly: a missing, repeated, unknown or malformed field yields
 * nothing instead of a partial record. The name is not in the text; the caller passes it in, and
 * its kind must match the one inside. A field added to one of the two functions must be added to
 * the other, or written records no longer parse.
 */
#include "jobs/run_record.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <utility>

namespace jobs {

namespace {

// ParseRecord compares this line exactly, so changing it makes records already written unreadable.
constexpr char kFirstLine[] = "halvory-backup run 1";
// Closes the text, so that a record cut short is recognised and refused.
constexpr char kLastLine[] = "end of run";

// A value on one line: backslash, and every byte below 0x20 or 0x7F, as an escape.
std::string Escaped(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (const char c : value) {
    // Unsigned, because a plain char may be negative from 0x80 up and would then count as below
    // 0x20. As it is, such bytes, and so UTF-8 text, pass through unchanged.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (byte < 0x20 || byte == 0x7F) {
      // Backslash, x, two digits and the closing null: byte 0x1B becomes \x1B.
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02X", byte);
      out += escape;
    } else {
      out += c;
    }
  }
  return out;
}

// Upper case only, since that is what %02X in Escaped writes; -1 for anything else.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The value that Escaped wrote; nothing for a text that it could not have written.
std::optional<std::string> Unescaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // Escaped leaves no raw control byte behind, so one here means that the text was not written
    // by it.
    if (byte < 0x20 || byte == 0x7F) return std::nullopt;
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    // Steps to the character after the backslash; a backslash at the very end has none and is
    // refused.
    if (++i == text.size()) return std::nullopt;
    if (text[i] == '\\') {
      out += '\\';
    } else if (text[i] == 'n') {
      out += '\n';
    } else if (text[i] == 'x' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 &&
               HexDigit(text[i + 2]) >= 0) {
      // For \x1B this is 1 * 16 + 11 = 27.
      out += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
      // Skips the x and the first digit; the loop's own step passes the second.
      i += 2;
    } else {
      return std::nullopt;
    }
  }
  return out;
}

// Takes the text only when all of it is one number that fits the type. "12 " fails because parsing
// stops before the blank, "+5" and " 5" because from_chars accepts neither, and "-1" fails for an
// unsigned type.
template <class Number>
std::optional<Number> ParseNumber(std::string_view text) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
    return std::nullopt;
  }
  return value;
}

std::string ResultField(const RunResult& result) {
  switch (result.state) {
    case RunResult::State::kRunning:
      return "running";
    case RunResult::State::kExited:
      return "exited " + std::to_string(result.code);
    case RunResult::State::kKilled:
      return "killed " + std::to_string(result.code);
    case RunResult::State::kUnknown:
      return "unknown";
    case RunResult::State::kNotStarted:
      return "not-started";
  }
  return "";
}

// Reads what ResultField writes. Only "exited" and "killed" carry a number; the other states are
// matched whole, so "running 0" is refused.
std::optional<RunResult> ParseResult(std::string_view text) {
  using State = RunResult::State;
  if (text == "running") return RunResult{State::kRunning, 0};
  if (text == "unknown") return RunResult{State::kUnknown, 0};
  if (text == "not-started") return RunResult{State::kNotStarted, 0};
  const size_t blank = text.find(' ');
  if (blank == std::string_view::npos) return std::nullopt;
  const std::string_view word = text.substr(0, blank);
  const std::optional<int> code = ParseNumber<int>(text.substr(blank + 1));
  // An exit status fits in one byte, so 256 or -1 cannot be one.
  if (!code || *code < 0 || *code > 255) return std::nullopt;
  if (word == "exited") return RunResult{State::kExited, *code};
  // Signal numbers run from 1 to 64: "killed 9" is read, "killed 0" is not.
  if (word == "killed" && *code > 0 && *code < 65) return RunResult{State::kKilled, *code};
  return std::nullopt;
}

std::string StampField(const ProcessStamp& stamp) {
  return std::to_string(stamp.pid) + " " + std::to_string(stamp.start_ticks);
}

// Reads the process id and start ticks that StampField joined with one blank. "0 0" is valid and
// stands for a process not known, as in a run that never started a job; negative numbers are
// refused.
std::optional<ProcessStamp> ParseStamp(std::string_view text) {
  const size_t blank = text.find(' ');
  if (blank == std::string_view::npos) return std::nullopt;
  const std::optional<int> pid = ParseNumber<int>(text.substr(0, blank));
  const std::optional<long long> ticks = ParseNumber<long long>(text.substr(blank + 1));
  if (!pid || !ticks || *pid < 0 || *ticks < 0) return std::nullopt;
  return ProcessStamp{*pid, *ticks};
}

}  // namespace

// These words stand both in the record's "kind" field and at the start of its file name;
// ParseRecord and KindOfStem rely on them.
const char* KindName(RunKind kind) { return kind == RunKind::kBackup ? "backup" : "restore"; }

std::optional<RunKind> KindOfStem(std::string_view stem) {
  std::optional<RunKind> kind;
  for (const RunKind candidate : {RunKind::kBackup, RunKind::kRestore}) {
    const std::string prefix = std::string(KindName(candidate)) + "-";
    if (stem.starts_with(prefix)) {
      kind = candidate;
      stem.remove_prefix(prefix.size());
    }
  }
  // "YYYYMMDDTHHMMSSZ", then "-N" for the second and later run of a second.
  if (!kind || stem.size() < 16) return std::nullopt;
  // Positions 0 to 7 and 9 to 14 must be digits, 8 a T and 15 a Z. The shape alone is checked, not
  // whether such a day or hour exists.
  for (size_t i = 0; i < 16; ++i) {
    const char c = stem[i];
    const bool ok = i == 8 ? c == 'T' : i == 15 ? c == 'Z' : c >= '0' && c <= '9';
    if (!ok) return std::nullopt;
  }
  const std::string_view rest = stem.substr(16);
  if (rest.empty()) return kind;
  // A lone "-" gives no number here, so the test below stops before it reads rest[1].
  const std::optional<int> n = rest.size() > 1 ? ParseNumber<int>(rest.substr(1)) : std::nullopt;
  // Accepts just what RunStem appends: "-2" and "-13" pass, while "-1", "-0" and "-02" do not.
  if (rest[0] != '-' || !n || *n < 2 || rest[1] == '0') return std::nullopt;
  return kind;
}

std::string RunStem(RunKind kind, std::time_t start, int n) {
  // UTC, so that a change of time zone or summer time does not alter the name that a start time
  // gives.
  std::tm utc{};
  gmtime_r(&start, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
  std::string stem = std::string(KindName(kind)) + "-" + stamp;
  // The first run of a second has no number; with n = 2 the stem ends in "Z-2".
  if (n > 1) stem += "-" + std::to_string(n);
  return stem;
}

std::string FormatRecord(const RunRecord& record) {
  std::string text = std::string(kFirstLine) + "\n";
  const auto field = [&text](std::string_view key, std::string_view value) {
    // The blank is written even before an empty value, because ParseRecord refuses a line without
    // one. Escaping keeps a newline in a value from starting another field.
    text.append(key).append(" ").append(Escaped(value)).append("\n");
  };
  field("kind", KindName(record.kind));
  field("start", std::to_string(record.start));
  // The one field that may be absent: a run without a known end has no such line.
  if (record.end) field("end", std::to_string(*record.end));
  field("result", ResultField(record.result));
  // One line for each argument, in order, which is how ParseRecord rebuilds the list; none for an
  // empty list.
  for (const std::string& argument : record.arguments) field("argument", argument);
  field("server", record.server);
  field("reason", record.reason);
  field("log", record.log);
  field("lines", std::to_string(record.lines));
  field("error-lines", std::to_string(record.error_lines));
  field("warning-lines", std::to_string(record.warning_lines));
  field("complete", record.complete ? "yes" : "no");
  field("job", StampField(record.job));
  field("watcher", StampField(record.watcher));
  field("boot", record.boot_id);
  text.append(kLastLine).append("\n");
  return text;
}

std::optional<RunRecord> ParseRecord(std::string_view text, const std::string& name) {
  const std::string head = std::string(kFirstLine) + "\n";
  const std::string tail = std::string(kLastLine) + "\n";
  // The size check comes before the unsigned subtraction below, which would otherwise wrap round
  // if the two fixed lines overlapped.
  if (!text.starts_with(head) || !text.ends_with(tail) || text.size() < head.size() + tail.size()) {
    return std::nullopt;
  }
  text = text.substr(head.size(), text.size() - head.size() - tail.size());
  RunRecord record;
  std::map<std::string, std::string, std::less<>> fields;
  while (!text.empty()) {
    const size_t newline = text.find('\n');
    if (newline == std::string_view::npos) return std::nullopt;
    const std::string_view line = text.substr(0, newline);
    text.remove_prefix(newline + 1);
    // The first blank ends the key, so the value may contain blanks of its own.
    const size_t blank = line.find(' ');
    if (blank == std::string_view::npos) return std::nullopt;
    const std::string key(line.substr(0, blank));
    std::optional<std::string> value = Unescaped(line.substr(blank + 1));
    if (!value) return std::nullopt;
    // The only key that may repeat. A second line of any other key makes emplace fail and the
    // record is refused.
    if (key == "argument") {
      record.arguments.push_back(std::move(*value));
    } else if (!fields.emplace(key, std::move(*value)).second) {
      return std::nullopt;
    }
  }
  // Removes the field it returns, so whatever is left in the map after the last call is an unknown
  // key.
  const auto take = [&fields](std::string_view key) -> std::optional<std::string> {
    const auto found = fields.find(key);
    if (found == fields.end()) return std::nullopt;
    std::string value = std::move(found->second);
    fields.erase(found);
    return value;
  };
  const std::optional<std::string> kind = take("kind");
  if (kind == "backup") {
    record.kind = RunKind::kBackup;
  } else if (kind == "restore") {
    record.kind = RunKind::kRestore;
  } else {
    return std::nullopt;
  }
  // Runs before the suffix is checked, so min keeps a name shorter than the suffix from wrapping
  // the length round. The view points into name and is used again for the log's check below.
  const std::string_view stem = std::string_view(name).substr(
      0, name.size() - std::min(name.size(), std::strlen(kRecordSuffix)));
  // Refuses a record whose file name gives no kind or a different one from its "kind" field.
  if (!name.ends_with(kRecordSuffix) || KindOfStem(stem) != record.kind) return std::nullopt;
  record.name = name;
  const std::optional<std::string> start = take("start");
  const std::optional<std::string> end = take("end");
  const std::optional<std::string> result = take("result");
  const std::optional<std::string> server = take("server");
  const std::optional<std::string> reason = take("reason");
  const std::optional<std::string> log = take("log");
  const std::optional<std::string> lines = take("lines");
  const std::optional<std::string> errors = take("error-lines");
  const std::optional<std::string> warnings = take("warning-lines");
  const std::optional<std::string> complete = take("complete");
  const std::optional<std::string> job = take("job");
  const std::optional<std::string> watcher = take("watcher");
  const std::optional<std::string> boot = take("boot");
  // The end is left out of this test because a run may lack one.
  if (!fields.empty() || !start || !result || !server || !reason || !log || !lines || !errors ||
      !warnings || !complete || !job || !watcher || !boot) {
    return std::nullopt;
  }
  const std::optional<long long> start_time = ParseNumber<long long>(*start);
  // A missing end reads as 0 here, so that an empty optional means only an end that is no number.
  // The 0 is not stored: record.end is set only when the field was there.
  const std::optional<long long> end_time =
      end ? ParseNumber<long long>(*end) : std::optional<long long>(0);
  const std::optional<RunResult> parsed_result = ParseResult(*result);
  const std::optional<uint64_t> line_count = ParseNumber<uint64_t>(*lines);
  const std::optional<uint64_t> error_count = ParseNumber<uint64_t>(*errors);
  const std::optional<uint64_t> warning_count = ParseNumber<uint64_t>(*warnings);
  const std::optional<ProcessStamp> job_stamp = ParseStamp(*job);
  const std::optional<ProcessStamp> watcher_stamp = ParseStamp(*watcher);
  if (!start_time || !end_time || !parsed_result || !line_count || !error_count || !warning_count ||
      !job_stamp || !watcher_stamp || (*complete != "yes" && *complete != "no")) {
    return std::nullopt;
  }
  // A log is the run's own, beside its record: never a path elsewhere.
  if (!log->empty() && *log != std::string(stem) + kLogSuffix) return std::nullopt;
  record.start = static_cast<std::time_t>(*start_time);
  if (end) record.end = static_cast<std::time_t>(*end_time);
  record.result = *parsed_result;
  record.server = *server;
  record.reason = *reason;
  record.log = *log;
  record.lines = *line_count;
  record.error_lines = *error_count;
  record.warning_lines = *warning_count;
  record.complete = *complete == "yes";
  record.job = *job_stamp;
  record.watcher = *watcher_stamp;
  record.boot_id = *boot;
  return record;
}

}  // namespace jobs
