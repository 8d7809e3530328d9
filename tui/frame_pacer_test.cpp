#include "tui/frame_pacer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tui {
namespace {

constexpr int64_t kMs = 1'000'000;
// Some time after the clock's start, as the loop's times are.
constexpr int64_t kStart = 5'000 * kMs;

// What happens to the pacer, in order: requests, and draws that end at a time.
struct Step {
  enum class Kind : uint8_t { kRequest, kRequestNow, kDraw };
  Kind kind;
  int64_t at_ns = 0;
  // kDraw: the requests made while it ran, after it began; it serves only those before.
  int made_while_drawing = 0;
};

const Step kRequest{Step::Kind::kRequest};
const Step kRequestNow{Step::Kind::kRequestNow};
Step Draw(int64_t at_ns, int made_while_drawing = 0) {
  return {Step::Kind::kDraw, at_ns, made_while_drawing};
}

// How long the loop sleeps before it draws: the poll timeout it computes from the pacer. A
// request right after a draw waits for the rest of the frame, a request for a draw now does not.
TEST(FramePacerTest, ARedrawNowIsNotHeldForTheFrame) {
  struct Case {
    std::string name;
    std::vector<Step> steps;
    int64_t asked_at_ns;
    int wait_ms;
  };
  const Case cases[] = {
      {"nothing asked: no timer", {}, kStart, -1},
      {"all served: no timer", {kRequest, Draw(kStart)}, kStart + 100 * kMs, -1},
      {"the first request ever is drawn at once", {kRequest}, kStart, 0},
      {"right after a draw: the whole frame, rounded up", {Draw(kStart), kRequest}, kStart, 17},
      {"later in the frame: its rest", {Draw(kStart), kRequest}, kStart + 10 * kMs, 7},
      {"a stream waits for the frame however many ask",
       {Draw(kStart), kRequest, kRequest, kRequest},
       kStart + 2 * kMs,
       15},
      {"the frame is over", {Draw(kStart), kRequest}, kStart + FramePacer::kFrameNs, 0},
      {"long after the frame", {Draw(kStart), kRequest}, kStart + 900 * kMs, 0},
      {"a redraw now right after a draw", {Draw(kStart), kRequestNow}, kStart, 0},
      {"a redraw now among requests that wait",
       {Draw(kStart), kRequest, kRequestNow, kRequest},
       kStart,
       0},
      {"a redraw now that was drawn leaves the next request waiting",
       {kRequestNow, Draw(kStart), kRequest},
       kStart,
       17},
      {"a request made while a draw ran waits for the frame",
       {kRequest, Draw(kStart, 1)},
       kStart,
       17},
      {"a redraw now made while a draw ran is drawn at once",
       {kRequest, kRequestNow, Draw(kStart, 1)},
       kStart,
       0},
  };
  for (const Case& c : cases) {
    FramePacer pacer;
    for (const Step& step : c.steps) {
      switch (step.kind) {
        case Step::Kind::kRequest:
          pacer.Request(false);
          break;
        case Step::Kind::kRequestNow:
          pacer.Request(true);
          break;
        case Step::Kind::kDraw:
          pacer.Drawn(pacer.Requested() - static_cast<uint64_t>(step.made_while_drawing),
                      step.at_ns);
          break;
      }
    }
    EXPECT_EQ(pacer.WaitMs(c.asked_at_ns), c.wait_ms) << c.name;
  }
}

}  // namespace
}  // namespace tui
