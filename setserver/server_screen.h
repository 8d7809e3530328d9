#ifndef SETSERVER_SERVER_SCREEN_H_
#define SETSERVER_SERVER_SCREEN_H_

#include <functional>
#include <memory>
#include <string>

#include "storage_tool/server_config.h"
#include "tui/application.h"
#include "tui/form.h"
#include "tui/terminal.h"

namespace setserver {

// "Edit Backup Server": reads the stored settings, shows them in a full-screen form and, on
// "Submit", writes them back; "Submit" and "Quit" both return to the menu. Settings that cannot
// work are refused on the form, and a write that fails says so for 3 seconds before the menu.
// Reading and writing run on workers; the form opens once the settings are read.
void Run(tui::Application& app);

// Empty rows above and below the items, and empty columns left and right of them, for a
// terminal of `size`: the items stand in the middle when there is room, and the margins are
// never negative, so a small terminal (or one whose size is unknown) still gets every cell.
struct Margins {
  int columns = 0;
  int rows = 0;
};
Margins FormMargins(tui::TerminalSize size);

// What "Submit" says instead of saving when the settings `shown` cannot work: the one-line
// message for a label that the file cannot carry (LabelProblem: an empty one would be stored as
// "[]", which the storage tool cannot read back, so the next visit would show empty fields; one
// with "[" or "]" would be read back as another) or for an empty address; "" when they may be
// saved.
std::string RefusedSettings(const storage_tool::ServerConfig& shown);

// Stores the settings `shown` on the form, whose password is as typed, for settings read
// with the password `read_password`: the password through the password rule. When obscuring
// a new password fails, nothing is written, so the stored settings stay whole. Returns the
// one-line message that says why nothing was saved ("Settings not saved: ..."), or "".
std::string SaveSettings(
    storage_tool::ServerConfig shown, const std::string& read_password,
    const std::function<std::string(const std::string&)>& obscure,
    const std::function<std::string(const storage_tool::ServerConfig&)>& write);

// What the form's buttons do beyond the form: "Submit" hands on the settings shown, with the
// password as typed, when they may be saved, and else the one-line message of RefusedSettings
// to `refused`; "Test" hands on the settings shown; "Quit" ends the screen.
struct ServerFormActions {
  std::function<void(const storage_tool::ServerConfig&)> submit;
  std::function<void(const std::string&)> refused;
  std::function<void(const storage_tool::ServerConfig&)> test;
  std::function<void()> quit;
};

// The server form for the settings `read`, with margins for a terminal of `size`.
std::shared_ptr<tui::Form> BuildServerForm(const storage_tool::ServerConfig& read,
                                           tui::TerminalSize size, ServerFormActions actions);
// Sets the form's margins for a terminal of `size`.
void FitServerForm(tui::Form& form, tui::TerminalSize size);

}  // namespace setserver

#endif  // SETSERVER_SERVER_SCREEN_H_
