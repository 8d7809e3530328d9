/*
 * Turns the choices for a restore into a plan, the plan into text, and the text into a box that
 * asks before starting. MakePlan fills in only the items and the mirroring flag, so the folder,
 * the server and the times of running jobs have to be set before BuildSummary renders the plan
 * through SummaryText. The box keeps the finished text and the two callbacks, so a later change to
 * the plan does not reach it.
 */
#include "restore_backup/restore_summary.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "jobs/job_state.h"
#include "restore_backup/folder_read.h"
#include "storage_tool/paths.h"
#include "text/sanitize.h"
#include "text/utf8.h"

namespace restore_backup {

namespace {

constexpr char kMirroring[] = "mirroring";

// The columns of the widest line of `text`.
int WidestLine(std::string_view text) {
  int widest = 0;
  // The <= gives the part after the last newline a pass of its own, even when it is empty. find's
  // npos is cut down to the text's size, so the last pass moves `from` past it: "ab\nc" measures
  // 2, then 1, and gives 2.
  for (size_t from = 0; from <= text.size();) {
    const size_t end = std::min(text.find('\n', from), text.size());
    widest = std::max(widest, text::TextWidth(text.substr(from, end - from)));
    from = end + 1;
  }
  return widest;
}

}  // namespace

std::string FolderName(const std::string& folder, const std::string& remote_dir) {
  std::string below = PathBelow(storage_tool::kMountPoint, folder);
  if (!below.empty()) return below;
  // "backups" and "/srv/b/" become "/backups" and "/srv/b"; an empty remote directory becomes "/".
  return "/" + PathBelow("", remote_dir);
}

std::string FolderOnServer(const std::string& folder_name, const std::string& label) {
  return folder_name + " on " + label;
}

RestorePlan MakePlan(const std::vector<std::string>& items,
                     const std::vector<std::string>& checked) {
  RestorePlan plan;
  const auto on = [&](const std::string& label) {
    return std::find(checked.begin(), checked.end(), label) != checked.end();
  };
  // Walking `items` rather than `checked` keeps the folder's order and drops labels that are no
  // item, such as "All".
  for (const std::string& item : items) {
    if (on(item)) plan.items.push_back(item);
  }
  plan.mirroring = on(kMirroring);
  return plan;
}

std::string SummaryText(const RestorePlan& plan) {
  // Each outside name is sanitized by itself, before the newlines are added, so a line break
  // inside a name cannot add a line to the summary.
  std::string text = "Backup folder: " + text::SanitizeLine(plan.folder) + "\n";
  text += "Server: " + text::SanitizeLine(plan.label);
  if (!plan.address.empty()) text += ", " + text::SanitizeLine(plan.address);
  text += "\n";
  if (plan.items.empty() && !plan.mirroring) {
    text += "No item chosen: the restore script gets the folder alone\n";
  } else if (plan.items.empty()) {
    text += "Items to restore: none\n";
  } else {
    text += "Items to restore:\n";
    for (const std::string& item : plan.items) text += "• " + text::SanitizeLine(item) + "\n";
  }
  text += plan.mirroring ? "Mirroring: ON — labs, configurations and images that are not in this "
                           "backup will be destroyed"
                         : "Mirroring: off";
  if (plan.backup_since) {
    text += "\nA backup is running since " + jobs::ClockText(*plan.backup_since);
  }
  if (plan.restore_since) {
    text += "\nA restore is running since " + jobs::ClockText(*plan.restore_since) +
            ": Start joins it instead";
  }
  return text;
}

std::shared_ptr<tui::Modal> BuildSummary(const RestorePlan& plan, std::function<void()> start,
                                         std::function<void()> back) {
  auto summary = std::make_shared<tui::Modal>();
  summary->SetTitle(kSummaryTitle);
  const std::string text = SummaryText(plan);
  summary->SetText(text);
  summary->SetTextAlign(tui::Align::kLeft);
  // As wide as its longest line, where the screen allows: a line of the list wraps only where
  // it must.
  summary->SetMinTextWidth(WidestLine(text));
  summary->AddButtons({kStartButton, kBackButton});
  // With mirroring on, Enter by habit destroys nothing.
  if (plan.mirroring) summary->SetFocusedButton(1);
  summary->SetDoneFunc(
      [start = std::move(start), back = std::move(back)](int index, const std::string&) {
        // Indexes follow the order given to AddButtons; any answer but "Start" goes back.
        if (index == 0) {
          start();
        } else {
          back();
        }
      });
  return summary;
}

}  // namespace restore_backup
