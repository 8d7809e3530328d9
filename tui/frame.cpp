/*
 * Draws a widget inside blank margins with header and footer text, and passes focus and keys
 * through to it. Draw paints the box, then DrawContent lays out the text and gives the widget the
 * rectangle that remains. ContentOutOfView reads that rectangle back, so its answer belongs to the
 * latest drawing.
 */
#include "tui/frame.h"

#include <algorithm>

namespace tui {

Frame::Frame(std::shared_ptr<Widget> inner) : inner_(std::move(inner)) {}

void Frame::SetBorders(int top, int bottom, int header_spacing, int footer_spacing, int left,
                       int right) {
  top_ = std::max(top, 0);
  bottom_ = std::max(bottom, 0);
  header_spacing_ = std::max(header_spacing, 0);
  footer_spacing_ = std::max(footer_spacing, 0);
  left_ = std::max(left, 0);
  right_ = std::max(right, 0);
}

void Frame::AddText(std::string text, bool header, Align align, uint8_t color) {
  lines_.push_back({std::move(text), header, align, color});
}

void Frame::Draw(Canvas& canvas) {
  DrawFrame(canvas);
  DrawContent(canvas);
  DrawScrollMarks(canvas);
}

OutOfView Frame::ContentOutOfView() const {
  return inner_->GetRect().Empty() ? OutOfView{} : inner_->RowsOutOfView();
}

void Frame::DrawContent(Canvas& canvas) {
  const Rect area = InnerRect().Inset(left_, top_, right_, bottom_);
  if (area.Empty()) {
    // An empty rectangle replaces the one from an earlier, larger drawing, so ContentOutOfView
    // reports nothing for a widget that is not shown.
    inner_->SetRect({area.x, area.y, 0, 0});
    return;
  }
  ClipScope clip(canvas, area);
  // Rows taken from the top by the header and from the bottom by the footer.
  int header_rows = 0;
  int footer_rows = 0;
  for (const Line& line : lines_) {
    int y;
    if (line.header) {
      y = area.y + header_rows++;
    } else {
      y = area.Bottom() - 1 - footer_rows++;
    }
    // A line that does not fit is still counted, so the insets below use up the whole height and
    // the widget gets no row. With one row and two header lines, the second is skipped.
    if (header_rows + footer_rows > area.h) continue;
    const Style style{line.color, background_.bg, kAttrNone};
    PutCut(canvas, area.x, y, line.text, style, area.w, line.align);
  }
  const int top = header_rows > 0 ? header_rows + header_spacing_ : 0;
  const int bottom = footer_rows > 0 ? footer_rows + footer_spacing_ : 0;
  const Rect inner = area.Inset(0, top, 0, bottom);
  inner_->SetRect(inner);
  if (!inner.Empty()) inner_->Draw(canvas);
}

bool Frame::HandleKey(const Key& key, const FocusFn& focus) {
  return inner_->HasFocus() && inner_->HandleKey(key, focus);
}

void Frame::Focus(const FocusFn& delegate) { delegate(inner_.get()); }

bool Frame::HasFocus() const { return inner_->HasFocus(); }

}  // namespace tui
