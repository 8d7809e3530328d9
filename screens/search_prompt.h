#ifndef SCREENS_SEARCH_PROMPT_H_
#define SCREENS_SEARCH_PROMPT_H_

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "tui/application.h"
#include "tui/box.h"
#include "tui/input_field.h"
#include "tui/key.h"
#include "tui/text_search.h"

namespace screens {

// What a search says in the bottom border when it went on from the other end, and when it found
// nothing.
inline constexpr char kWrappedForward[] = "search hit BOTTOM, continuing at TOP";
inline constexpr char kWrappedBackward[] = "search hit TOP, continuing at BOTTOM";
// "Pattern not found: TEXT", the text as typed, shown as written.
std::string NotFoundText(const std::string& text);

// A look that goes on longer than this says how far it has come.
inline constexpr std::chrono::milliseconds kLookShownAfter{500};
// "Searching… 42%".
std::string SearchingText(int percent);

// Runs a screen's looks through a long text (its searches and jumps), one at a time, on a worker
// of the screen. Keys typed meanwhile wait for the look's end and then reach the screen in order;
// Esc or Ctrl-C stops it instead, with the view left where it was and the keys typed before it
// dropped. A look that goes on for more than half a second says how far it has come in the
// bottom border of `box`, in place of its note: "Searching… 42%".
class LookRunner {
 public:
  LookRunner(tui::ScreenScope scope, tui::Box& box) : scope_(scope), box_(box) {}

  // On the UI thread: runs `look`, then `then` with its result on the UI thread if the screen
  // is still open.
  void Run(tui::Look look, std::function<void(tui::SearchResult)> then);
  // Esc and Ctrl-C while a look runs: they stop it, and are taken. Any other key is not.
  bool HandleKey(const tui::Key& key);

 private:
  tui::ScreenScope scope_;
  tui::Box& box_;
  // The UI thread's own.
  std::stop_source stop_;
  bool running_ = false;
};

// The one-line prompt of a search, in the bottom border of a box: its mark ("/" forward, "?"
// backward) and the text typed, edited as an input field is (Left/Right, Home/End, Backspace,
// Delete, Ctrl-U, Ctrl-K, Ctrl-W). While it is open the box's note and hints give way to it.
class SearchPrompt {
 public:
  enum class Outcome : uint8_t { kEditing, kSubmitted, kClosed };

  explicit SearchPrompt(tui::Box& box) : box_(box) {}

  // Opens the prompt, empty, after `mark`.
  void Open(char mark);
  bool IsOpen() const { return open_; }
  // Whether the open prompt searches backward ("?").
  bool Backward() const { return mark_ == '?'; }
  // A key for the open prompt: it edits the text; Enter submits it, and Esc, Ctrl-G or Backspace
  // on an empty text closes the prompt with nothing searched. Either way the prompt closes.
  // Every key is taken.
  Outcome HandleKey(const tui::Key& key);
  // The text typed.
  const std::string& Text() const { return field_.GetText(); }

 private:
  void Show();
  void Close();

  tui::Box& box_;
  tui::InputField field_;
  char mark_ = '/';
  bool open_ = false;
};

// The search of a screen: its prompt in the bottom border of `box`, and the last text searched
// with its way, for "n" and "N". What is searched, and how, is the screen's: `find` begins the
// look for a text on the UI thread. `runner` runs the looks on a worker (a long log); without
// one they run at once (a list that is quick to look through).
class ScreenSearch {
 public:
  using FindFn = std::function<tui::Look(const tui::TextPattern&, bool forward)>;

  ScreenSearch(tui::Box& box, FindFn find, std::shared_ptr<LookRunner> runner = nullptr)
      : box_(box), prompt_(box), find_(std::move(find)), runner_(std::move(runner)) {}

  // While the prompt is open, every key goes to it, and Enter searches. Otherwise "/" and "?"
  // open it and "n" and "N" search again the same way and the other; any key first takes away
  // what the last search said in the border. Ctrl-C closes the prompt and is never taken.
  // Whether the key was taken.
  bool HandleKey(const tui::Key& key);
  bool PromptOpen() const { return prompt_.IsOpen(); }

 private:
  void Find(bool forward);

  tui::Box& box_;
  SearchPrompt prompt_;
  FindFn find_;
  std::shared_ptr<LookRunner> runner_;
  std::optional<tui::TextPattern> last_;
  bool last_forward_ = true;
};

}  // namespace screens

#endif  // SCREENS_SEARCH_PROMPT_H_
