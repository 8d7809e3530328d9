#ifndef RESTORE_BACKUP_RESTORE_STATUS_H_
#define RESTORE_BACKUP_RESTORE_STATUS_H_

#include <memory>
#include <string>

#include "tui/form.h"

namespace restore_backup {

// The status texts of the restore.
inline constexpr char kConnecting[] = "Connection to Backup Server...";
inline constexpr char kAlreadyMounted[] = "Storage allready mounted";
inline constexpr char kUnableToMount[] = "Unable to mount storage server";
// The reason under kUnableToMount when the server lists its remote directory all the same.
inline constexpr char kServerAnswersMountFailed[] =
    "Reason: the server answers; the mount itself did not come up";
// What rclone says when its remote control cannot start (ControlPortReason says why).
inline constexpr char kRemoteControlFailed[] = "Failed to start remote control";
// The offer under "Storage allready mounted" when the mount is this program's own kind.
inline constexpr char kUnmountButton[] = "Unmount";
inline constexpr char kCancelButton[] = "Cancel";
// Shown when a folder of the mounted storage cannot be listed.
inline constexpr char kListingFailed[] = "Unable to read the backup server";
// What the restore's screens wait for, shown with the time waited once a wait lasts: under the
// status screen's message, or in the browser's bottom border (the folder's name follows
// kListingWait there).
inline constexpr char kUnmountWait[] = "Unmounting";
inline constexpr char kMountWait[] = "Waiting for the mount";
inline constexpr char kListingWait[] = "Listing ";
inline constexpr char kItemsWait[] = "Looking for items";

// The message for a backup server without a label, with whatever label and remote directory
// the configuration holds.
std::string NotSetMessage(const std::string& label, const std::string& remote_dir);

// What the history keeps of a restore that ended with the status `message` and `reason` under
// it ("" when none): the message without its trailing blanks, then " — " and the reason without
// its "Reason: " ("Unable to mount storage server — the server refused the login (user or
// password)").
std::string NotStartedReason(const std::string& message, const std::string& reason);

// The status screen: a form holding one scrollable text view, with no label and no text.
std::shared_ptr<tui::Form> BuildStatusForm();
// Replaces the status text, on the UI thread. `text` is shown exactly as written: controls and
// escape sequences are taken out and nothing in it reads as style markup.
void SetStatus(const tui::Form& status, const std::string& text);
// The same with `reason` under `text`: on the line under it, wrapped to the screen's width onto
// the rows free under it (screens::kReasonRows).
void SetStatus(const tui::Form& status, const std::string& text, const std::string& reason);

}  // namespace restore_backup

#endif  // RESTORE_BACKUP_RESTORE_STATUS_H_
