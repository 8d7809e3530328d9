#ifndef TUI_FRAME_PACER_H_
#define TUI_FRAME_PACER_H_

#include <cstdint>

namespace tui {

// When the loop draws. Any number of requests made before a draw begins are served by it; a
// stream of requests is drawn at most kFramesPerSecond times a second, each waiting for the
// rest of the frame that the last draw began; a request for a change the user waits for is
// drawn at once. Times are nanoseconds on the steady clock. The application guards it with its
// own lock.
class FramePacer {
 public:
  static constexpr int kFramesPerSecond = 60;
  static constexpr int64_t kFrameNs = 1'000'000'000 / kFramesPerSecond;

  // A request for a draw; `now`: one that does not wait for the frame.
  void Request(bool now);
  // The requests made so far: a draw that begins now serves them.
  uint64_t Requested() const { return requested_; }
  // A draw that served the first `served` requests ended at `at_ns`.
  void Drawn(uint64_t served, int64_t at_ns);
  // How long the loop may sleep at `now_ns` before it draws, in whole milliseconds rounded up:
  // -1 while no request waits (no timer at all), 0 to draw now.
  int WaitMs(int64_t now_ns) const;

 private:
  uint64_t requested_ = 0;
  uint64_t drawn_ = 0;   // requests served by a finished draw
  uint64_t urgent_ = 0;  // the last request that does not wait for the frame
  int64_t last_draw_ns_ = 0;
};

}  // namespace tui

#endif  // TUI_FRAME_PACER_H_
