/*
 * Measures and draws a one-line label centred on a filled rectangle, styled by focus, and runs the
 * stored callback on Enter.
 */
#include "tui/button.h"

#include "text/utf8.h"
#include "tui/box.h"

namespace tui {

namespace {
constexpr int kPadding = 4;
}  // namespace

Button::Button(std::string label, std::function<void()> pressed)
    : label_(std::move(label)), pressed_(std::move(pressed)) {}

int Button::Width() const { return text::TextWidth(label_) + kPadding; }

void Button::SetStyles(Style normal, Style focused) {
  style_ = normal;
  focused_style_ = focused;
}

void Button::Draw(Canvas& canvas) {
  if (rect_.Empty()) return;
  ClipScope clip(canvas, rect_);
  const Style style = HasFocus() ? focused_style_ : style_;
  canvas.Fill(rect_, style);
  // Picks the middle row, or the upper of two: height 3 gives y + 1, height 2 gives y.
  const int y = rect_.y + (rect_.h - 1) / 2;
  PutCut(canvas, rect_.x, y, label_, style, rect_.w, Align::kCenter);
}

bool Button::HandleKey(const Key& key, const FocusFn&) {
  if (!key.Is(KeyCode::kEnter)) return false;
  // Enter counts as handled even without a callback.
  if (pressed_) pressed_();
  return true;
}

}  // namespace tui
