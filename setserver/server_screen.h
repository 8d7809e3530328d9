#ifndef SETSERVER_SERVER_SCREEN_H_
#define SETSERVER_SERVER_SCREEN_H_

#include <functional>
#include <memory>
#include <string>

#include "setserver/server_config.h"
#include "tui/application.h"
#include "tui/form.h"
#include "tui/terminal.h"

namespace setserver {

// "Edit Backup Server": reads the stored settings, shows them in a full-screen form and, on
// "Submit", writes them back; "Submit" and "Quit" both return to the menu.
void Run(tui::Application& app);

// Empty rows above and below the items, and empty columns left and right of them, for a
// terminal of `size`: the items stand in the middle when there is room, and the margins are
// never negative, so a small terminal (or one whose size is unknown) still gets every cell.
struct Margins {
  int columns = 0;
  int rows = 0;
};
Margins FormMargins(tui::TerminalSize size);

// What the form's buttons do beyond the form: turn a new plain password into its stored form,
// store the settings, and end the screen.
struct ServerFormActions {
  std::function<std::string(const std::string&)> obscure;
  std::function<void(const ServerConfig&)> write;
  std::function<void()> stop;
};

// The server form for the settings `read`, with margins for a terminal of `size`. "Submit"
// writes the settings shown (the password through the password rule against `read`) and
// stops; "Quit" only stops.
std::shared_ptr<tui::Form> BuildServerForm(const ServerConfig& read, tui::TerminalSize size,
                                           ServerFormActions actions);

}  // namespace setserver

#endif  // SETSERVER_SERVER_SCREEN_H_
