/*
 * Puts a run's times, result and line counts into the English words that the screens show. The
 * texts come in a long form, a short form for narrow borders, and a one-line summary with the
 * date. RunStateText and RunStateShortText deal with runs that have no end themselves and hand the
 * others to EndedText and EndedShortText. Nothing is kept between calls, and dates are in the
 * process's local time zone.
 */
#include "jobs/run_texts.h"

#include <algorithm>
#include <cstdio>

#include "jobs/job_state.h"
#include "text/grouped_number.h"

namespace jobs {

namespace {

// "exit status 3", "killed by signal 9"; empty for any other result.
std::string HowItFailed(const RunResult& result) {
  // Tested before Failed(), which holds for a killed run as well; the other way round, signal 9
  // would read as "exit status 9".
  if (result.state == RunResult::State::kKilled) {
    return "killed by signal " + std::to_string(result.code);
  }
  if (result.Failed()) return "exit status " + std::to_string(result.code);
  return "";
}

// Only 1 takes the singular, so 0 gives "0 error lines".
std::string Counted(uint64_t count, const char* one, const char* many) {
  return text::GroupedNumber(count) + " " + (count == 1 ? one : many);
}

}  // namespace

std::string EndedText(std::time_t start, std::time_t end, const RunResult& result) {
  const std::string at = ClockText(end);
  // Without a known result the text gives no duration and does not say whether the run failed.
  if (result.state != RunResult::State::kExited && result.state != RunResult::State::kKilled) {
    return "ended at " + at + ", exit status not known";
  }
  const std::string after = " after " + DurationText(std::chrono::seconds(end - start));
  if (result.Failed()) return "failed at " + at + after + " (" + HowItFailed(result) + ")";
  return "ended at " + at + after;
}

std::string EndedShortText(std::time_t end, const RunResult& result) {
  // A result can be neither failed nor succeeded, so both are asked and the rest reads "not
  // known".
  if (result.Failed()) return "failed " + ClockText(end);
  if (result.Succeeded()) return "ended " + ClockText(end);
  return "ended " + ClockText(end) + ", not known";
}

std::string DateTimeText(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
  return text;
}

std::string ShortDurationText(std::chrono::seconds span) {
  // The end can lie before the start when the clock was set back; such a span reads "0s".
  const long long total = std::max<long long>(span.count(), 0);
  char text[48];
  if (total < 60) {
    std::snprintf(text, sizeof text, "%llds", total);
  } else if (total < 3600) {
    // Rounded down: 119 seconds give "1m", and 3599 give "59m".
    std::snprintf(text, sizeof text, "%lldm", total / 60);
  } else {
    // 10920 seconds: 10920 / 3600 is 3, and 182 minutes % 60 is 2, padded to "3h02m".
    std::snprintf(text, sizeof text, "%lldh%02lldm", total / 3600, total / 60 % 60);
  }
  return text;
}

std::string ErrorLinesText(uint64_t count) { return Counted(count, "error line", "error lines"); }

std::string WarningLinesText(uint64_t count) {
  return Counted(count, "warning line", "warning lines");
}

std::string ResultWords(const RunResult& result) {
  // There is no default, so a compiler that warns about unhandled enum values points here when a
  // state is added.
  switch (result.state) {
    case RunResult::State::kRunning:
      return "running";
    case RunResult::State::kNotStarted:
      return "not started";
    case RunResult::State::kUnknown:
      return "exit status not known";
    case RunResult::State::kExited:
    case RunResult::State::kKilled:
      break;
  }
  return result.Failed() ? "failed (" + HowItFailed(result) + ")" : "ended";
}

std::string RunTitle(const RunRecord& record) {
  std::tm local{};
  localtime_r(&record.start, &local);
  char when[32];
  // Shown to the second, unlike DateTimeText, so that two runs within one minute have different
  // titles.
  std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
  return std::string(record.kind == RunKind::kBackup ? "Backup of " : "Restore of ") + when;
}

std::string RunStateText(const RunRecord& record) {
  switch (record.result.state) {
    case RunResult::State::kRunning:
      return RunningSinceText(record.start);
    case RunResult::State::kNotStarted:
      return "not started";
    case RunResult::State::kUnknown:
    case RunResult::State::kExited:
    case RunResult::State::kKilled:
      break;
  }
  // An unknown result may still have an end, and EndedText then names the time. Without an end
  // there is no time to give.
  return record.end ? EndedText(record.start, *record.end, record.result) : "exit status not known";
}

std::string RunStateShortText(const RunRecord& record) {
  switch (record.result.state) {
    case RunResult::State::kRunning:
      return RunningSinceShortText(record.start);
    case RunResult::State::kNotStarted:
      return "not started";
    case RunResult::State::kUnknown:
    case RunResult::State::kExited:
    case RunResult::State::kKilled:
      break;
  }
  // Follows the same cases as RunStateText; keep the two in step.
  return record.end ? EndedShortText(*record.end, record.result) : "not known";
}

std::string RunSummary(const RunRecord& record) {
  const RunResult& result = record.result;
  switch (result.state) {
    case RunResult::State::kRunning:
      return "running since " + DateTimeText(record.start);
    case RunResult::State::kNotStarted:
      return "not started " + DateTimeText(record.start) + ": " + record.reason;
    case RunResult::State::kUnknown:
      // With no end the start is shown instead, and the verb changes to "started" so that the time
      // is not taken for the end.
      return record.end ? "ended " + DateTimeText(*record.end) + ", exit status not known"
                        : "started " + DateTimeText(record.start) + ", exit status not known";
    case RunResult::State::kExited:
    case RunResult::State::kKilled:
      break;
  }
  // A run whose end was seen always has one; the start stands in for a record without.
  const std::time_t end = record.end.value_or(record.start);
  // When the start stands in for the end, the span is 0 and reads "after 0s".
  std::string summary = (result.Failed() ? "failed " : "ended ") + DateTimeText(end) + " after " +
                        ShortDurationText(std::chrono::seconds(end - record.start));
  // Empty for a run that succeeded, so the comma goes in only after a failure: "(exit status 3, 12
  // error lines)" against "(12 error lines)". A run with exit status 0 can therefore still show
  // error lines; warnings are not mentioned.
  std::string details = HowItFailed(result);
  if (record.error_lines > 0) {
    details += (details.empty() ? "" : ", ") + ErrorLinesText(record.error_lines);
  }
  if (!details.empty()) summary += " (" + details + ")";
  return summary;
}

std::string LastRunLine(const RunRecord& record) {
  return std::string(record.kind == RunKind::kBackup ? "Last backup: " : "Last restore: ") +
         RunSummary(record);
}

}  // namespace jobs
