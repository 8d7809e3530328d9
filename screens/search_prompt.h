#ifndef SCREENS_SEARCH_PROMPT_H_
#define SCREENS_SEARCH_PROMPT_H_

#include <string>

#include "tui/box.h"
#include "tui/input_field.h"
#include "tui/key.h"

namespace screens {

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

}  // namespace screens

#endif  // SCREENS_SEARCH_PROMPT_H_
