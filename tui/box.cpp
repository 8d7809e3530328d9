#include "tui/box.h"

#include <algorithm>

#include "text/utf8.h"
#include "text/wrap.h"
#include "tui/markup.h"

namespace tui {

namespace {

struct BorderChars {
  char32_t horizontal, vertical, top_left, top_right, bottom_left, bottom_right;
};

constexpr BorderChars kSingle{U'─', U'│', U'┌', U'┐', U'└', U'┘'};
constexpr BorderChars kDouble{U'═', U'║', U'╔', U'╗', U'╚', U'╝'};

constexpr char kHintSeparator[] = "  ";
// The narrowest box whose border has room for a scroll mark between two line cells.
constexpr int kMarkMinWidth = 5;

}  // namespace

Rect Box::InnerRect() const { return border_ ? rect_.Inset(1, 1, 1, 1) : rect_; }

void Box::Draw(Canvas& canvas) { DrawFrame(canvas); }

void Box::DrawFrame(Canvas& canvas) {
  ClipScope clip(canvas, rect_);
  canvas.Fill(rect_, background_);
  if (!border_ || rect_.w < 2 || rect_.h < 2) return;
  const BorderChars& b = HasFocus() ? kDouble : kSingle;
  const int right = rect_.Right() - 1;
  const int bottom = rect_.Bottom() - 1;
  for (int x = rect_.x + 1; x < right; ++x) {
    canvas.PutChar(x, rect_.y, b.horizontal, 1, border_style_);
    canvas.PutChar(x, bottom, b.horizontal, 1, border_style_);
  }
  for (int y = rect_.y + 1; y < bottom; ++y) {
    canvas.PutChar(rect_.x, y, b.vertical, 1, border_style_);
    canvas.PutChar(right, y, b.vertical, 1, border_style_);
  }
  canvas.PutChar(rect_.x, rect_.y, b.top_left, 1, border_style_);
  canvas.PutChar(right, rect_.y, b.top_right, 1, border_style_);
  canvas.PutChar(rect_.x, bottom, b.bottom_left, 1, border_style_);
  canvas.PutChar(right, bottom, b.bottom_right, 1, border_style_);
  int title_end = rect_.x + 1;
  if (!title_.empty()) {
    const int space = rect_.w - 2;
    const int used =
        PutCut(canvas, rect_.x + 1, rect_.y, title_, title_style_, space, title_align_);
    const int offset = title_align_ == Align::kCenter && used < space ? (space - used) / 2 : 0;
    title_end = rect_.x + 1 + offset + used;
  }
  // The note, the hints and the position begin after one line cell and end one line cell before
  // the marks' column; one line cell stands between them. A prompt takes their place.
  int hints_x = rect_.x + 2;
  int end = MarkColumn() - 1;
  if (HasPrompt()) {
    DrawPrompt(canvas, hints_x, end);
  } else {
    if (!note_.empty() && end - hints_x > 2) {
      const int width = std::min(text::TextWidth(note_), end - hints_x - 2);
      // On the border's own background, as the hints stand.
      const Style note_style =
          note_role_ ? Style{StyleFor(*note_role_).fg, title_style_.bg, StyleFor(*note_role_).attrs}
                     : title_style_;
      canvas.Put(hints_x, bottom, " ", title_style_);
      PutCut(canvas, hints_x + 1, bottom, note_, note_style, width, Align::kLeft);
      canvas.Put(hints_x + 1 + width, bottom, " ", title_style_);
      hints_x += width + 3;
    }
    end = DrawPosition(canvas, hints_x, end);
    if (!hints_.empty() && end > hints_x) {
      PutHints(canvas, hints_x, bottom, hints_, title_style_, end - hints_x, !note_.empty());
    }
  }
  DrawStatus(canvas, title_end);
}

void Box::DrawPrompt(Canvas& canvas, int x, int end) {
  // One blank on each side, and a cell for the cursor after the last character.
  const int width = end - x - 2;
  if (width < 1) return;
  const int offset = std::max(prompt_cursor_ + 1 - width, 0);
  const int bottom = rect_.Bottom() - 1;
  canvas.Fill({x, bottom, width + 2, 1}, title_style_);
  DrawMarkupLine(canvas, x + 1, bottom, prompt_, offset, width, title_style_, false);
  canvas.SetCursor(x + 1 + prompt_cursor_ - offset, bottom);
}

int Box::DrawPosition(Canvas& canvas, int from, int end) {
  if (position_.empty()) return end;
  // A blank either side of the text.
  const int space = end - from - 2;
  const std::string& shown = text::TextWidth(position_) <= space ? position_ : short_position_;
  const int width = text::TextWidth(shown);
  if (shown.empty() || width > space) return end;
  const int start = end - (width + 2);
  const int bottom = rect_.Bottom() - 1;
  canvas.Put(start, bottom, " ", title_style_);
  canvas.Put(start + 1, bottom, shown, title_style_);
  canvas.Put(start + 1 + width, bottom, " ", title_style_);
  // One line cell between the hints and the position.
  return start - 1;
}

void Box::DrawStatus(Canvas& canvas, int title_end) {
  if (status_.empty()) return;
  // One border cell after the title and one before the marks' column; a blank either side of
  // the text.
  const int right = MarkColumn();
  const int space = (right - 1) - (title_end + 1) - 2;
  if (space < 1) return;
  std::string shown =
      text::TextWidth(status_) > space && !short_status_.empty() ? short_status_ : status_;
  if (status_keeps_end_) shown = text::CutStart(shown, space);
  const int width = std::min(text::TextWidth(shown), space);
  const int start = right - 1 - (width + 2);
  const Style style = status_alert_ ? StyleFor(Role::kStatusAlert) : title_style_;
  canvas.Put(start, rect_.y, " ", title_style_);
  PutCut(canvas, start + 1, rect_.y, shown, style, width, Align::kLeft);
  canvas.Put(start + 1 + width, rect_.y, " ", title_style_);
}

void Box::DrawScrollMarks(Canvas& canvas) {
  const OutOfView hidden = ContentOutOfView();
  if (!border_ || rect_.w < kMarkMinWidth || rect_.h < 2 || !(hidden.above || hidden.below)) {
    return;
  }
  ClipScope clip(canvas, rect_);
  const int column = MarkColumn();
  // The title keeps its place: where it reaches the mark's column or the line cell before it,
  // the top mark is left out.
  const int space = rect_.w - 2;
  const int title_width = text::TextWidth(title_);
  const int title_end = rect_.x + 1 +
                        (title_width > space              ? space
                         : title_align_ == Align::kCenter ? (space - title_width) / 2 + title_width
                                                          : title_width);
  if (hidden.above && (title_.empty() || title_end < column)) {
    canvas.PutChar(column, rect_.y, U'▲', 1, border_style_);
  }
  if (hidden.below) canvas.PutChar(column, rect_.Bottom() - 1, U'▼', 1, border_style_);
}

int PutCut(Canvas& canvas, int x, int y, const std::string& text, Style style, int width,
           Align align) {
  if (width <= 0) return 0;
  const int text_width = text::TextWidth(text);
  if (text_width > width) {
    canvas.Put(x, y, text, style, width - 1);
    canvas.PutChar(x + width - 1, y, U'…', 1, style);
    return width;
  }
  const int start = align == Align::kCenter ? x + (width - text_width) / 2 : x;
  return canvas.Put(start, y, text, style, width);
}

int PutHints(Canvas& canvas, int x, int y, const std::string& hints, Style style, int width,
             bool whole_only) {
  // A blank on either side keeps the hints apart from the line.
  const int room = width - 2;
  if (room <= 0) return 0;
  std::string shown;
  for (size_t start = 0; start <= hints.size();) {
    size_t end = hints.find(kHintSeparator, start);
    if (end == std::string::npos) end = hints.size();
    const std::string longer = shown.empty()
                                   ? hints.substr(start, end - start)
                                   : shown + kHintSeparator + hints.substr(start, end - start);
    if (text::TextWidth(longer) > room) break;
    shown = longer;
    start = end + sizeof(kHintSeparator) - 1;
  }
  if (shown.empty()) {
    if (whole_only) return 0;
    const size_t first = hints.find(kHintSeparator);
    shown = hints.substr(0, first);
  }
  canvas.Put(x, y, " ", style);
  const int used = PutCut(canvas, x + 1, y, shown, style, room, Align::kLeft);
  canvas.Put(x + 1 + used, y, " ", style);
  return used + 2;
}

}  // namespace tui
