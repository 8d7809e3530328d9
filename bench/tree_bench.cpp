// The backup browser's tree with many folders: the CPU time of Down, Page Down and End, each
// key with the draw at 80x24 that follows it, on a tree of 100,000 folders in one level and on
// one of 100 folders holding 100 folders each (10,000 in the second level), against the same
// keys on a tree of 100 folders in the same run; and what a change costs, the first folder
// collapsed and expanded again, each with its draw. Times are CPU time of the measuring
// thread, medians of 5 rounds. Prints figures and ratios; it checks nothing.
//
//   tree_bench [FOLDERS]   (default 100000: the folders of the one-level tree)

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/figures.h"
#include "text/utf8.h"
#include "tui/canvas.h"
#include "tui/key.h"
#include "tui/theme.h"
#include "tui/tree_view.h"

namespace {

using bench::LoadAverage;
using bench::Median;

constexpr int kDefaultFolders = 100000;
constexpr int kRounds = 5;
// Keys timed in a round; each starts from the root, as the browser opens.
constexpr int kTimedKeys = 20;
// Down and Page Down go on from where the last one left the highlight: a few of them stay
// within the 100 folders of the anchor.
constexpr int kDownsInARow = 20;
constexpr int kPageDownsInARow = 3;

// CPU time of the calling thread: the machine is shared, so wall time says little.
double Now() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// A folder as the browser makes it: green, selectable, expanded, named like a backup.
std::shared_ptr<tui::TreeNode> Folder(int i) {
  char name[32];
  std::snprintf(name, sizeof name, "backup-2026-12-%06d", i);
  return std::make_shared<tui::TreeNode>(name, tui::CurrentTheme().tree_folder);
}

std::shared_ptr<tui::TreeNode> Root() {
  return std::make_shared<tui::TreeNode>("/tmp/kiv-bkp-storage", tui::CurrentTheme().tree_root);
}

// `top` folders under the root, each holding `inner` folders.
std::shared_ptr<tui::TreeNode> MakeTree(int top, int inner) {
  auto root = Root();
  for (int i = 0; i < top; ++i) {
    auto folder = Folder(i);
    for (int j = 0; j < inner; ++j) folder->AddChild(Folder(i * inner + j));
    root->AddChild(std::move(folder));
  }
  return root;
}

// Microseconds per key (with its draw), the median of kRounds rounds.
struct Figures {
  double down = 0;
  double page_down = 0;
  double end = 0;
  double change = 0;  // a collapse or an expand of the first folder
};

class Bench {
 public:
  explicit Bench(std::shared_ptr<tui::TreeNode> root)
      : canvas_(80, 24), first_(root->Children().front()) {
    tree_.SetRoot(std::move(root));
    tree_.SetRect(canvas_.Bounds());
    tree_.Draw(canvas_);
  }

  Figures Measure() {
    const tui::Key down = tui::Key::Named(tui::KeyCode::kDown);
    const tui::Key page_down = tui::Key::Named(tui::KeyCode::kPageDown);
    const tui::Key end = tui::Key::Named(tui::KeyCode::kEnd);
    Figures f;
    f.down = Rounds(down, kDownsInARow);
    f.page_down = Rounds(page_down, kPageDownsInARow);
    f.end = Rounds(end, 1);
    f.change = Changes();
    return f;
  }

 private:
  void Press(const tui::Key& key) {
    tree_.HandleKey(key, nullptr);
    tree_.Draw(canvas_);
  }

  // Each round: kTimedKeys presses of `key`, `in_a_row` at a time from the root.
  double Rounds(const tui::Key& key, int in_a_row) {
    std::vector<double> rounds;
    for (int r = 0; r < kRounds; ++r) {
      double spent = 0;
      for (int done = 0; done < kTimedKeys; done += in_a_row) {
        Press(tui::Key::Named(tui::KeyCode::kHome));
        const double start = Now();
        for (int i = 0; i < in_a_row; ++i) Press(key);
        spent += Now() - start;
      }
      const int presses = (kTimedKeys + in_a_row - 1) / in_a_row * in_a_row;
      rounds.push_back(spent / presses * 1e6);
    }
    return Median(rounds);
  }

  double Changes() {
    std::vector<double> rounds;
    for (int r = 0; r < kRounds; ++r) {
      const double start = Now();
      for (int i = 0; i < kTimedKeys; ++i) {
        first_->SetExpanded(!first_->Expanded());
        tree_.Draw(canvas_);
      }
      rounds.push_back((Now() - start) / kTimedKeys * 1e6);
    }
    return Median(rounds);
  }

  tui::Canvas canvas_;
  std::shared_ptr<tui::TreeNode> first_;
  tui::TreeView tree_;
};

void Print(const char* name, const Figures& f, const Figures& anchor) {
  std::printf(
      "%-44s Down %8.1f us (%6.2fx)  Page Down %8.1f us (%6.2fx)  End %8.1f us (%6.2fx)  "
      "change %8.1f us (%6.2fx)\n",
      name, f.down, f.down / anchor.down, f.page_down, f.page_down / anchor.page_down, f.end,
      f.end / anchor.end, f.change, f.change / anchor.change);
}

}  // namespace

int main(int argc, char** argv) {
  const int folders = argc > 1 ? std::stoi(argv[1]) : kDefaultFolders;
  text::EnsureUtf8Locale();
  std::printf("load average at the start: %s\n", LoadAverage().c_str());
  std::printf(
      "CPU time of the measuring thread per key with the draw at 80x24 that follows it, "
      "medians of %d rounds of %d keys; ratios against the anchor\n",
      kRounds, kTimedKeys);
  std::fflush(stdout);
  const Figures anchor = Bench(MakeTree(100, 0)).Measure();
  const Figures wide = Bench(MakeTree(folders, 0)).Measure();
  const Figures deep = Bench(MakeTree(100, 100)).Measure();
  Print("anchor: 100 folders in one level", anchor, anchor);
  char name[64];
  std::snprintf(name, sizeof name, "%d folders in one level", folders);
  Print(name, wide, anchor);
  Print("100 folders of 100 folders (10,100 in all)", deep, anchor);
  std::printf("load average at the end: %s\n", LoadAverage().c_str());
  return 0;
}
