#ifndef RESTORE_BACKUP_RESTORE_SUMMARY_H_
#define RESTORE_BACKUP_RESTORE_SUMMARY_H_

#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tui/modal.h"

namespace restore_backup {

// The chosen backup folder as the administrator knows it: its path below the server's remote
// directory ("2026-12-01_0300"), or, for the mount point itself, the remote directory
// ("/backups").
std::string FolderName(const std::string& folder, const std::string& remote_dir);

// What the item selection's top border names: "2026-12-01_0300 on lab-ftp".
std::string FolderOnServer(const std::string& folder_name, const std::string& label);

// What a restore will run, for its summary.
struct RestorePlan {
  std::string folder;                        // FolderName
  std::string label;                         // the backup server's label
  std::string address;                       // and its address
  std::vector<std::string> items;            // the items chosen, in their order
  bool mirroring = false;                    // "mirroring" is on
  std::optional<std::time_t> backup_since;   // a backup job runs, started then
  std::optional<std::time_t> restore_since;  // a restore job runs (Start joins it), started then
};

// The plan of the selection whose boxes `checked` are on (CheckedLabels), for the folder's
// restorable `items`.
RestorePlan MakePlan(const std::vector<std::string>& items,
                     const std::vector<std::string>& checked);

// The summary's text, one line each: the folder, the server, the items (or, with no box on,
// that the script gets the folder alone), mirroring, and the jobs that run. Outside text shows
// as written, with nothing in it acting on the terminal.
std::string SummaryText(const RestorePlan& plan);

inline constexpr char kSummaryTitle[] = "Start restore?";
inline constexpr char kStartButton[] = "Start";
inline constexpr char kBackButton[] = "Back";

// The summary box, titled "Start restore?", with "Start" and "Back": "Start" has the focus,
// "Back" with mirroring on. Esc answers as "Back" does.
std::shared_ptr<tui::Modal> BuildSummary(const RestorePlan& plan, std::function<void()> start,
                                         std::function<void()> back);

}  // namespace restore_backup

#endif  // RESTORE_BACKUP_RESTORE_SUMMARY_H_
