/*
 * Compares counts of requests and served draws to tell the loop how long to sleep.
 */
#include "tui/frame_pacer.h"

namespace tui {

void FramePacer::Request(bool now) {
  ++requested_;
  if (now) urgent_ = requested_;
}

void FramePacer::Drawn(uint64_t served, int64_t at_ns) {
  if (served > drawn_) drawn_ = served;
  last_draw_ns_ = at_ns;
}

int FramePacer::WaitMs(int64_t now_ns) const {
  if (requested_ == drawn_) return -1;
  if (urgent_ > drawn_) return 0;
  const int64_t wait_ns = last_draw_ns_ + kFrameNs - now_ns;
  // A full frame of 16'666'666 ns gives 17 ms; rounding down would wake the loop before the frame
  // is over.
  return wait_ns <= 0 ? 0 : static_cast<int>((wait_ns + 999'999) / 1'000'000);
}

}  // namespace tui
