/*
 * Turns the kept runs into aligned text lines and opens the log of the one picked. A worker reads
 * and settles the records; the callback then makes their lines, marks the failed ones and hands
 * the same vector to the activation handler, so entry and record indexes must stay equal. Leaving
 * a log calls Run again with that run's name, which builds a new screen and reads the store anew.
 */
#include "history/history_screen.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <utility>

#include "jobs/job_state.h"
#include "jobs/run_history.h"
#include "jobs/run_log_screen.h"
#include "jobs/run_store.h"
#include "jobs/run_texts.h"
#include "screens/key_hints.h"
#include "text/sanitize.h"
#include "tui/form.h"
#include "tui/line_list.h"

namespace history {

namespace {

constexpr char kTitle[] = "History";
constexpr char kBackButton[] = "Back to main menu";
constexpr char kNoRuns[] = "No run kept yet: the history begins with the next backup or restore";
// The form's rows besides the list: the border and the margin above and below it, the blank row
// and the button's row.
constexpr int kFormRows = 6;

using jobs::RunRecord;
using jobs::RunResult;

// A run that never started gives "-" even if an end is recorded for it, and so does a run without
// an end. Otherwise the seconds between start and end are worded: 2465 become "41m05s".
std::string Duration(const RunRecord& record) {
  const bool ran = record.result.state != RunResult::State::kNotStarted;
  if (!ran || !record.end) return "-";
  return jobs::DurationText(std::chrono::seconds(*record.end - record.start));
}

// An empty log name means that no log was kept; the count then says nothing about errors, so "-"
// stands in its place.
std::string ErrorLines(const RunRecord& record) {
  return record.log.empty() ? "-" : jobs::ErrorLinesText(record.error_lines);
}

std::string Items(const RunRecord& record) {
  if (record.result.state == RunResult::State::kNotStarted) return record.reason;
  std::string items;
  for (const std::string& argument : record.arguments) {
    items += (items.empty() ? "" : " ") + argument;
  }
  return items;
}

// std::min keeps the unsigned subtraction from wrapping: a text of 9 bytes for a width of 7 gets
// no padding and is not cut.
std::string PadRight(const std::string& text, size_t width) {
  return text + std::string(width - std::min(width, text.size()), ' ');
}

std::string PadLeft(const std::string& text, size_t width) {
  return std::string(width - std::min(width, text.size()), ' ') + text;
}

}  // namespace

std::vector<std::string> HistoryLines(const std::vector<RunRecord>& records) {
  struct Columns {
    std::string kind, start, duration, result, errors, items;
  };
  std::vector<Columns> rows;
  size_t widths[5] = {};
  for (const RunRecord& record : records) {
    Columns row{jobs::KindName(record.kind),
                jobs::DateTimeText(record.start),
                Duration(record),
                jobs::ResultWords(record.result),
                ErrorLines(record),
                Items(record)};
    // Only these five columns are measured and padded. The items come last, so their length pushes
    // nothing out of line.
    const std::string* fixed[] = {&row.kind, &row.start, &row.duration, &row.result, &row.errors};
    for (size_t i = 0; i < 5; ++i) widths[i] = std::max(widths[i], fixed[i]->size());
    rows.push_back(std::move(row));
  }
  std::vector<std::string> lines;
  for (const Columns& row : rows) {
    // The finished line is sanitized after the widths are set; what is dropped from the items,
    // such as a line break in a path, shifts no other column.
    lines.push_back(text::SanitizeLine(
        PadRight(row.kind, widths[0]) + "  " + PadRight(row.start, widths[1]) + "  " +
        PadLeft(row.duration, widths[2]) + "  " + PadRight(row.result, widths[3]) + "  " +
        PadRight(row.errors, widths[4]) + "  " + row.items));
  }
  return lines;
}

void Run(tui::Application& app, const std::string& current) {
  auto list = std::make_shared<tui::LineList>();
  list->SetEmptyText(kNoRuns);
  auto form = std::make_shared<tui::Form>();
  form->AddItem(list);
  form->AddButton(kBackButton, [&app] { app.Stop(); });
  form->SetBorder(true);
  form->SetTitle(kTitle);
  form->SetTitleAlign(tui::Align::kLeft);
  form->SetHints(screens::kHistoryHints);
  app.Open([&](tui::ScreenScope& scope) {
    // Shared by the worker and the activation handler, so that the store outlives this function
    // and is still there when a log is opened.
    const auto store = std::make_shared<const jobs::RunStore>();
    scope.Run(
        [store](const std::stop_token&) {
          std::vector<RunRecord> records = store->List();
          for (RunRecord& record : records) record = jobs::Settled(std::move(record));
          return records;
        },
        [&app, store, list, current](std::vector<RunRecord> records) {
          std::vector<tui::LineList::Entry> entries;
          const std::vector<std::string> lines = HistoryLines(records);
          for (size_t i = 0; i < records.size(); ++i) {
            entries.push_back({lines[i], records[i].result.Failed()});
          }
          list->SetEntries(std::move(entries));
          // Found by name, as newer runs may have moved the positions since the log was opened.
          // The search has to come before the records are moved into the handler below.
          const auto shown = std::find_if(records.begin(), records.end(),
                                          [&](const RunRecord& r) { return r.name == current; });
          list->SetCurrent(shown == records.end() ? 0 : static_cast<int>(shown - records.begin()));
          list->SetActivated([&app, store, records = std::move(records)](int index) {
            const RunRecord& record = records[static_cast<size_t>(index)];
            // The way back carries its own copy of the name, not a reference to the record, which
            // lives inside this handler.
            jobs::OpenRunLog(app, *store, record, [&app, name = record.name] { Run(app, name); });
          });
        });
    return tui::Screen{.root = form, .on_resize = [list = list.get()](tui::TerminalSize size) {
                         // A terminal of 24 rows leaves 18 for the list; one of 7 rows or fewer
                         // still leaves it 1.
                         list->SetFieldHeight(std::max(size.rows - kFormRows, 1));
                       }};
  });
}

}  // namespace history
