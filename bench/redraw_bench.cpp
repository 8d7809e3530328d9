// The loop's pacing of draws, in wall time: right after a draw, how long a request of each kind
// waits for the draw that serves it. A stream's request (PostRedraw) waits for the rest of the
// frame; a request for a change the user waits for (PostRedrawNow) does not. The anchor is the
// frame itself, 1/60 s. Medians and the quickest of the rounds (the quickest tells most on a busy
// machine, where every wait only grows). Prints figures; it checks nothing.
//
//   redraw_bench [ROUNDS]   (default 200)

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/figures.h"
#include "tui/application.h"
#include "tui/null_terminal.h"

namespace {

using bench::LoadAverage;
using bench::Median;
using Ms = std::chrono::duration<double, std::milli>;

constexpr int kDefaultRounds = 200;

// A root that tells each draw to the thread that waits for it.
class DrawSignal : public tui::Widget {
 public:
  void Draw(tui::Canvas&) override {
    {
      std::lock_guard lock(mutex_);
      ++draws_;
    }
    drawn_.notify_all();
  }
  uint64_t Draws() {
    std::lock_guard lock(mutex_);
    return draws_;
  }
  // Waits for the draw after the first `seen`.
  void WaitPast(uint64_t seen) {
    std::unique_lock lock(mutex_);
    drawn_.wait(lock, [&] { return draws_ > seen; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable drawn_;
  uint64_t draws_ = 0;
};

struct Waits {
  std::vector<double> plain;  // PostRedraw, milliseconds
  std::vector<double> now;    // PostRedrawNow
};

Waits Measure(int rounds) {
  tui::Application app(std::make_unique<tui::NullTerminal>());
  auto signal = std::make_shared<DrawSignal>();
  app.Open({signal});
  Waits waits;
  std::thread asker([&] {
    // The run's first draw comes before any round: in a round begun before it, the run's first
    // draw would stand for the round's own, and the measured request would be drawn at once with
    // the round's.
    signal->WaitPast(0);
    for (int round = 0; round < rounds; ++round) {
      for (const bool now : {false, true}) {
        // A draw at once, then the request measured right after it.
        uint64_t seen = signal->Draws();
        app.PostRedrawNow();
        signal->WaitPast(seen);
        seen = signal->Draws();
        const auto asked = std::chrono::steady_clock::now();
        if (now) {
          app.PostRedrawNow();
        } else {
          app.PostRedraw();
        }
        signal->WaitPast(seen);
        (now ? waits.now : waits.plain)
            .push_back(Ms(std::chrono::steady_clock::now() - asked).count());
      }
    }
    app.Post([&app] { app.Stop(); });
  });
  app.Run();
  asker.join();
  app.Shutdown();
  return waits;
}

void Print(const char* name, const std::vector<double>& waits, double frame_ms) {
  const double median = Median(waits);
  const double quickest = *std::min_element(waits.begin(), waits.end());
  std::printf("%-40s median %6.2f ms (%.2fx the frame), quickest %6.2f ms (%.2fx)\n", name, median,
              median / frame_ms, quickest, quickest / frame_ms);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::stoi(argv[1]) : kDefaultRounds;
  const double frame_ms = 1000.0 / tui::Application::kMaxFramesPerSecond;
  std::printf("load average at the start: %s\n", LoadAverage().c_str());
  std::printf("wall time from a request right after a draw to the draw that serves it, %d rounds\n",
              rounds);
  std::printf("%-40s %6.2f ms\n", "anchor: the frame", frame_ms);
  const Waits waits = Measure(rounds);
  Print("PostRedraw (waits for the frame)", waits.plain, frame_ms);
  Print("PostRedrawNow (drawn at once)", waits.now, frame_ms);
  std::printf("load average at the end: %s\n", LoadAverage().c_str());
  return 0;
}
