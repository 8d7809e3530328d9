/*
 * Carries a search from typed keys to a note in a box's border. While the prompt is open it gets
 * the keys; a submitted text becomes the pattern kept for repeats, and the screen's own function
 * turns it into a look. That look runs at once, or through the runner on a worker, which sends its
 * progress back through the screen's scope. Both ways end in the same handling of the result.
 */
#include "screens/search_prompt.h"

#include "text/sanitize.h"
#include "text/utf8.h"

namespace screens {

std::string NotFoundText(const std::string& text) {
  return "Pattern not found: " + text::SanitizeLine(text);
}

std::string SearchingText(int percent) { return "Searching… " + std::to_string(percent) + "%"; }

void LookRunner::Run(tui::Look look, std::function<void(tui::SearchResult)> then) {
  // A stopped source stays stopped, so each look needs a new one; otherwise the look after a
  // stopped one would be told to end at its first report.
  stop_ = std::stop_source();
  running_ = true;
  scope_.Run(
      [look = std::move(look), stopped = stop_.get_token(), scope = scope_,
       box = &box_](const std::stop_token& left) {
        const auto start = std::chrono::steady_clock::now();
        int shown = -1;
        return look([&](size_t done, size_t total) {
          if (left.stop_requested() || stopped.stop_requested()) return false;
          if (std::chrono::steady_clock::now() - start < kLookShownAfter) return true;
          // Multiplying before dividing keeps the integer result useful: 21 of 50 gives 42, not 0.
          // A total of zero counts as finished.
          const int percent = total == 0 ? 100 : static_cast<int>(done * 100 / total);
          if (percent != shown) {
            shown = percent;
            scope.Deliver([box, percent] { box->SetNote(SearchingText(percent)); });
          }
          return true;
        });
      },
      [this, then = std::move(then)](tui::SearchResult result) {
        // State and progress note are cleared before `then`, which may set a note of its own.
        running_ = false;
        box_.SetNote("");
        then(result);
      },
      [](const tui::Key& key) { return key.Is(tui::KeyCode::kEsc); });
}

bool LookRunner::HandleKey(const tui::Key& key) {
  if (!running_ || !(key.Is(tui::KeyCode::kEsc) || key.IsCtrl('c'))) return false;
  stop_.request_stop();
  return true;
}

void SearchPrompt::Open(char mark) {
  mark_ = mark;
  open_ = true;
  field_.SetText("");
  Show();
}

void SearchPrompt::Show() {
  const std::string& text = field_.GetText();
  // The cursor's column is the mark's one cell plus the display width of the text before it: "/ab"
  // with the cursor after "a" gives 2.
  box_.SetPrompt(std::string(1, mark_) + text,
                 1 + text::TextWidth(std::string_view(text).substr(0, field_.CursorPosition())));
}

void SearchPrompt::Close() {
  open_ = false;
  box_.ClearPrompt();
}

SearchPrompt::Outcome SearchPrompt::HandleKey(const tui::Key& key) {
  if (key.Is(tui::KeyCode::kEnter)) {
    // Closing leaves the text in the field, so the caller can still read it; the next Open empties
    // it.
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
  tui::Look look = find_(*last_, forward);
  // The text is copied because the result may arrive after this call has returned.
  auto show = [&box = box_, forward, text = last_->Text()](tui::SearchResult result) {
    switch (result) {
      case tui::SearchResult::kFound:
      case tui::SearchResult::kStopped:
        break;
      case tui::SearchResult::kWrapped:
        box.SetNote(forward ? kWrappedForward : kWrappedBackward);
        break;
      case tui::SearchResult::kNotFound:
        box.SetNote(NotFoundText(text));
        break;
    }
  };
  if (runner_) {
    runner_->Run(std::move(look), std::move(show));
  } else {
    show(look(nullptr));
  }
}

bool ScreenSearch::HandleKey(const tui::Key& key) {
  // Ctrl-C keeps its meaning everywhere: it closes the prompt and goes on to the screen.
  if (key.IsCtrl('c')) {
    if (prompt_.IsOpen()) prompt_.HandleKey(tui::Key::Named(tui::KeyCode::kEsc));
    return false;
  }
  if (prompt_.IsOpen()) {
    // Enter on an empty prompt only closes it and keeps the last pattern and direction.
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
    // After a "?" search `last_forward_` is false, so "n" looks backward and "N" forward; repeats
    // leave it unchanged.
    Find(key.IsRune('n') == last_forward_);
    return true;
  }
  return false;
}

}  // namespace screens
