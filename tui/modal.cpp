#include "tui/modal.h"

#include <algorithm>

#include "text/utf8.h"
#include "text/wrap.h"

namespace tui {

namespace {

// Border and padding on each side of the text and the buttons.
constexpr int kInset = 2;
// Columns between two buttons, as the width of the box counts them.
constexpr int kButtonGap = 2;

}  // namespace

Modal::Modal() : form_(std::make_shared<Form>()) {
  SetBorder(true);
  SetBackground(StyleFor(Role::kModal));
  border_style_ = {StyleFor(Role::kBorder).fg, StyleFor(Role::kModal).bg, kAttrNone};
  // The key hints and a note in the border stand on the message's colour, as the border does.
  title_style_ = {StyleFor(Role::kTitle).fg, StyleFor(Role::kModal).bg,
                  StyleFor(Role::kTitle).attrs};
  form_->SetMargins(0, 0, 0, 0);
  form_->SetBackground(StyleFor(Role::kModal));
  form_->SetButtonsAlign(Align::kCenter);
  form_->SetButtonStyles(StyleFor(Role::kModalButton), StyleFor(Role::kModalButtonFocused));
  form_->SetCancelFunc([this] {
    if (done_) done_(-1, "");
  });
}

void Modal::AddButtons(const std::vector<std::string>& labels) {
  for (const std::string& label : labels) {
    const int index = form_->ButtonCount();
    form_->AddButton(label, [this, index, label] {
      if (done_) done_(index, label);
    });
  }
}

void Modal::Draw(Canvas& canvas) {
  const int screen_width = canvas.Width();
  const int screen_height = canvas.Height();
  int buttons_width = -kButtonGap;
  for (int i = 0; i < form_->ButtonCount(); ++i) {
    buttons_width += form_->ButtonAt(i)->Width() + kButtonGap;
  }
  const int widest = std::max(screen_width - 2 * kInset, 1);
  int text_width =
      std::clamp(std::max({screen_width / 3, buttons_width, min_text_width_}), 1, widest);
  std::vector<std::string> lines = Wrapped(text_width);
  // The text, a blank row, the buttons, and the border and padding around them.
  const int text_rows = screen_height - 2 - 2 * kInset;
  // A text too long for the screen at a third of its width, or a paragraph that would be cut
  // there, takes all the width there is before it has to scroll or be cut.
  const bool cut = paragraph_rows_ > 0 && lines.size() < text::WrapText(text_, text_width).size();
  if ((static_cast<int>(lines.size()) > text_rows || cut) && text_width < widest) {
    text_width = widest;
    lines = Wrapped(text_width);
  }
  const int width = std::min(text_width + 2 * kInset, screen_width);
  const int height = std::min(static_cast<int>(lines.size()) + 2 + 2 * kInset, screen_height);
  SetRect({(screen_width - width) / 2, (screen_height - height) / 2, width, height});

  const Rect content = rect_.Inset(kInset, kInset, kInset, kInset);
  // The buttons keep the bottom row; the text gets the rows above it but one.
  const int buttons_y = content.Bottom() - 1;
  shown_rows_ = std::max(buttons_y - 1 - content.y, 0);
  const int count = static_cast<int>(lines.size());
  top_ = std::clamp(top_, 0, std::max(count - shown_rows_, 0));
  out_of_view_ = {top_ > 0 && shown_rows_ > 0, top_ + shown_rows_ < count};
  SetHints(Hints(out_of_view_.above || out_of_view_.below));
  DrawFrame(canvas);
  if (content.Empty()) {
    form_->SetRect({content.x, content.y, 0, 0});
    DrawScrollMarks(canvas);
    return;
  }
  {
    ClipScope clip(canvas, content);
    for (int i = 0; i < shown_rows_ && top_ + i < count; ++i) {
      PutCut(canvas, content.x, content.y + i, lines[top_ + i], StyleFor(Role::kModal), content.w,
             text_align_);
    }
    form_->SetRect({content.x, buttons_y, content.w, 1});
    form_->Draw(canvas);
  }
  DrawScrollMarks(canvas);
}

std::vector<std::string> Modal::Wrapped(int width) const {
  return paragraph_rows_ > 0 ? text::WrapText(text_, width, paragraph_rows_)
                             : text::WrapText(text_, width);
}

std::string Modal::Hints(bool scrolls) const {
  std::string hints = scrolls ? "PgUp/PgDn scroll" : "";
  // A message without buttons takes no keys; Ctrl-C, which leaves any screen, needs no word.
  if (form_->ButtonCount() == 0) return hints;
  if (!hints.empty()) hints += "  ";
  return hints + (form_->ButtonCount() > 1 ? "Tab next  Enter press" : "Enter press");
}

bool Modal::HandleKey(const Key& key, const FocusFn& focus) {
  switch (key.code) {
    case KeyCode::kPageUp:
      top_ -= std::max(shown_rows_, 1);
      return true;
    case KeyCode::kPageDown:
      // Drawing keeps it within the text.
      top_ += std::max(shown_rows_, 1);
      return true;
    case KeyCode::kLeft:
    case KeyCode::kUp:
      return form_->HandleKey(Key::Named(KeyCode::kBacktab), focus);
    case KeyCode::kRight:
    case KeyCode::kDown:
      return form_->HandleKey(Key::Named(KeyCode::kTab), focus);
    default:
      return form_->HandleKey(key, focus);
  }
}

void Modal::Focus(const FocusFn& delegate) { delegate(form_.get()); }

bool Modal::HasFocus() const { return form_->HasFocus(); }

}  // namespace tui
