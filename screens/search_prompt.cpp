#include "screens/search_prompt.h"

#include "text/sanitize.h"
#include "text/utf8.h"

namespace screens {

std::string NotFoundText(const std::string& text) {
  return "Pattern not found: " + text::SanitizeLine(text);
}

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

void ScreenSearch::Find(bool forward) {
  switch (find_(*last_, forward)) {
    case tui::SearchResult::kFound:
      break;
    case tui::SearchResult::kWrapped:
      box_.SetNote(forward ? kWrappedForward : kWrappedBackward);
      break;
    case tui::SearchResult::kNotFound:
      box_.SetNote(NotFoundText(last_->Text()));
      break;
  }
}

bool ScreenSearch::HandleKey(const tui::Key& key) {
  // Ctrl-C keeps its meaning everywhere: it closes the prompt and goes on to the screen.
  if (key.IsCtrl('c')) {
    if (prompt_.IsOpen()) prompt_.HandleKey(tui::Key::Named(tui::KeyCode::kEsc));
    return false;
  }
  if (prompt_.IsOpen()) {
    if (prompt_.HandleKey(key) == SearchPrompt::Outcome::kSubmitted && !prompt_.Text().empty()) {
      last_.emplace(prompt_.Text());
      last_forward_ = !prompt_.Backward();
      Find(last_forward_);
    }
    return true;
  }
  box_.SetNote("");
  if (key.IsRune('/') || key.IsRune('?')) {
    prompt_.Open(static_cast<char>(key.ch));
    return true;
  }
  if ((key.IsRune('n') || key.IsRune('N')) && last_) {
    Find(key.IsRune('n') == last_forward_);
    return true;
  }
  return false;
}

}  // namespace screens
