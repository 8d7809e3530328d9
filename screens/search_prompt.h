#ifndef SCREENS_SEARCH_PROMPT_H_
#define SCREENS_SEARCH_PROMPT_H_

#include <functional>
#include <optional>
#include <string>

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
// with its way, for "n" and "N". What is searched, and how, is the screen's (`find`).
class ScreenSearch {
 public:
  using FindFn = std::function<tui::SearchResult(const tui::TextPattern&, bool forward)>;

  ScreenSearch(tui::Box& box, FindFn find) : box_(box), prompt_(box), find_(std::move(find)) {}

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
  std::optional<tui::TextPattern> last_;
  bool last_forward_ = true;
};

}  // namespace screens

#endif  // SCREENS_SEARCH_PROMPT_H_
