#ifndef E2E_JOB_TEXTS_H_
#define E2E_JOB_TEXTS_H_

// What the e2e tests read of a job's times as the program shows them: a time of day, a text
// that names one within a span, and the note in a screen's bottom border.

#include <ctime>
#include <string>

#include "e2e/harness.h"

namespace e2e {

// The local time of day, as the program shows it: "14:02:11".
inline std::string ClockText(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char text[16];
  std::strftime(text, sizeof text, "%H:%M:%S", &local);
  return text;
}

// Whether `text` is `before`, a time of day from `from` to `to` (whole seconds), and `after`.
inline bool SaysTimeWithin(const std::string& text, const std::string& before,
                           const std::string& after, std::time_t from, std::time_t to) {
  for (std::time_t t = from; t <= to; ++t) {
    if (text == before + ClockText(t) + after) return true;
  }
  return false;
}

// The note that stands in the bottom border ("╚═ NOTE ═══…╝"), or "" when none does.
inline std::string BottomNote(const Screen& s) {
  const std::string row = s.Row(s.Rows() - 1);
  const std::string start = "╚═ ";
  if (row.rfind(start, 0) != 0) return "";
  const size_t end = row.find(" ═", start.size());
  return end == std::string::npos ? "" : row.substr(start.size(), end - start.size());
}

}  // namespace e2e

#endif  // E2E_JOB_TEXTS_H_
