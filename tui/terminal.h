#ifndef TUI_TERMINAL_H_
#define TUI_TERMINAL_H_

#include <memory>
#include <string>
#include <vector>

#include "tui/canvas.h"
#include "tui/key.h"

namespace tui {

struct TerminalEvent {
  enum class Kind : uint8_t { kKey, kResize, kSignal };
  Kind kind = Kind::kKey;
  Key key;
  int signal = 0;  // for kSignal: the terminating signal that arrived
};

// What the application loop needs of a terminal. The ncurses backend is the real one; tests
// use an in-memory one.
class Terminal {
 public:
  virtual ~Terminal() = default;

  // Takes the terminal: full-screen, raw keys, no echo. On failure nothing is drawn and
  // `error` says why.
  virtual bool Start(std::string* error) = 0;
  // Gives the terminal back in the state it was found in.
  virtual void Stop() = 0;
  // Descriptors that become readable when events wait; valid between Start and Stop.
  virtual std::vector<int> PollFds() const = 0;
  // Reads the events that wait; false when the terminal failed (hung up), with `error`.
  virtual bool ReadEvents(std::vector<TerminalEvent>& events, std::string* error) = 0;
  virtual int Width() const = 0;
  virtual int Height() const = 0;
  // Forgets what is on the terminal: the next Present repaints every cell.
  virtual void Clear() = 0;
  // Shows the canvas.
  virtual void Present(const Canvas& canvas) = 0;
};

// The ncurses backend on the controlling terminal (/dev/tty).
std::unique_ptr<Terminal> MakeCursesTerminal();

// Blocks the signals that the loop handles (window size, terminate, hang-up) in the calling
// thread and every thread started after, so they arrive only through the backend's signal
// descriptor. Call first thing in main. Child processes start with them unblocked again.
void BlockLoopSignals();

struct TerminalSize {
  int columns = 0;
  int rows = 0;
};

}  // namespace tui

#endif  // TUI_TERMINAL_H_
