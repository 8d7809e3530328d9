#ifndef TUI_NULL_TERMINAL_H_
#define TUI_NULL_TERMINAL_H_

#include <string>
#include <vector>

#include "tui/terminal.h"

namespace tui {

// A terminal that shows nothing and never has a key: for tests that build screens on an
// application whose loop does not run.
class NullTerminal : public Terminal {
 public:
  bool Start(std::string*) override { return true; }
  void Stop() override {}
  std::vector<int> PollFds() const override { return {}; }
  bool ReadEvents(std::vector<TerminalEvent>&, std::string*) override { return true; }
  int Width() const override { return 80; }
  int Height() const override { return 24; }
  void Clear() override {}
  void Present(const Canvas&) override {}
};

}  // namespace tui

#endif  // TUI_NULL_TERMINAL_H_
