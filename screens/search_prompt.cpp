#include "screens/search_prompt.h"

#include "text/utf8.h"

namespace screens {

void SearchPrompt::Open(char mark) {
  mark_ = mark;
  open_ = true;
  field_.SetText("");
  Show();
}

void SearchPrompt::Show() {
  const std::string& text = field_.GetText();
  box_.SetPrompt(std::string(1, mark_) + text,
                 1 + text::TextWidth(std::string_view(text).substr(0, field_.CursorPosition())));
}

void SearchPrompt::Close() {
  open_ = false;
  box_.ClearPrompt();
}

SearchPrompt::Outcome SearchPrompt::HandleKey(const tui::Key& key) {
  if (key.Is(tui::KeyCode::kEnter)) {
    Close();
    return Outcome::kSubmitted;
  }
  // Backspace on an empty prompt closes it, as in less.
  if (key.Is(tui::KeyCode::kEsc) || key.IsCtrl('g') ||
      (key.Is(tui::KeyCode::kBackspace) && field_.GetText().empty())) {
    Close();
    return Outcome::kClosed;
  }
  field_.HandleKey(key, [](tui::Widget*) {});
  Show();
  return Outcome::kEditing;
}

}  // namespace screens
