#include "tui/form.h"

#include <algorithm>

#include "text/utf8.h"

namespace tui {

namespace {

// Columns a field keeps when the label column has to give way: its own width, up to this.
constexpr int kMinFieldColumns = 8;

int MinFieldColumns(const FormItem& item) {
  return item.FieldWidth() > 0 ? std::min(item.FieldWidth(), kMinFieldColumns) : kMinFieldColumns;
}

}  // namespace

void Form::AddItem(std::shared_ptr<FormItem> item) { items_.push_back(std::move(item)); }

std::shared_ptr<Button> Form::AddButton(std::string label, std::function<void()> pressed) {
  auto button = std::make_shared<Button>(std::move(label), std::move(pressed));
  button->SetStyles(button_style_, button_focused_style_);
  buttons_.push_back(button);
  return button;
}

void Form::SetMargins(int left, int top, int right, int bottom) {
  // A margin worked out from a small terminal may come out negative; it never reaches past the
  // form's own edges.
  margin_left_ = std::max(left, 0);
  margin_top_ = std::max(top, 0);
  margin_right_ = std::max(right, 0);
  margin_bottom_ = std::max(bottom, 0);
}

void Form::SetButtonStyles(Style normal, Style focused) {
  button_style_ = normal;
  button_focused_style_ = focused;
  for (const auto& button : buttons_) button->SetStyles(normal, focused);
}

std::shared_ptr<FormItem> Form::FindItem(const std::string& label) const {
  for (const auto& item : items_) {
    if (item->Label() == label) return item;
  }
  return nullptr;
}

Widget& Form::Element(int index) const {
  if (index < ItemCount()) return *items_[index];
  return *buttons_[index - ItemCount()];
}

int Form::FocusedIndex() const {
  for (int i = 0; i < ElementCount(); ++i) {
    if (Element(i).HasFocus()) return i;
  }
  return current_;
}

int Form::FocusedButton() const {
  const int index = FocusedIndex();
  return index >= ItemCount() ? index - ItemCount() : -1;
}

void Form::SetFocusedIndex(int index) {
  if (index >= 0 && index < ElementCount()) current_ = index;
}

int Form::NextFocusable(int from, int direction) const {
  const int count = ElementCount();
  for (int step = 1; step <= count; ++step) {
    const int index = ((from + direction * step) % count + count) % count;
    if (Focusable(index)) return index;
  }
  return -1;
}

void Form::Focus(const FocusFn& delegate) {
  int target = current_;
  if (target < 0 || target >= ElementCount()) {
    target = NextFocusable(-1, 1);
  } else if (!Focusable(target)) {
    target = NextFocusable(target, last_direction_);
  }
  if (target < 0) {
    // Nothing inside takes the focus: the form holds it itself.
    Widget::Focus(delegate);
    return;
  }
  current_ = target;
  delegate(&Element(target));
}

bool Form::HasFocus() const {
  if (focused_) return true;
  for (int i = 0; i < ElementCount(); ++i) {
    if (Element(i).HasFocus()) return true;
  }
  return false;
}

bool Form::HandleKey(const Key& key, const FocusFn& focus) {
  const int focused = FocusedIndex();
  if (focused < 0 || !Element(focused).HasFocus()) return false;
  current_ = focused;
  if (Element(focused).HandleKey(key, focus)) return true;
  return MoveFocus(key, focus);
}

bool Form::MoveFocus(const Key& key, const FocusFn& focus) {
  switch (key.code) {
    case KeyCode::kTab:
    case KeyCode::kEnter:
      last_direction_ = 1;
      return FocusElement(NextFocusable(current_, 1), focus);
    case KeyCode::kBacktab:
      last_direction_ = -1;
      return FocusElement(NextFocusable(current_, -1), focus);
    case KeyCode::kEsc:
      if (cancel_) {
        cancel_();
        return true;
      }
      last_direction_ = 1;
      return FocusElement(NextFocusable(-1, 1), focus);
    default:
      return false;
  }
}

bool Form::FocusElement(int index, const FocusFn& focus) {
  if (index < 0) return false;
  current_ = index;
  focus(&Element(index));
  return true;
}

std::vector<Rect> Form::Layout(const Rect& content) const {
  std::vector<Rect> rects;
  int y = content.y;
  for (const auto& item : items_) {
    const int height = item->FieldHeight() < 1 ? kDefaultItemHeight : item->FieldHeight();
    rects.push_back({content.x, y, content.w, height});
    y += height + 1;
  }
  int buttons_width = -1;
  for (const auto& button : buttons_) buttons_width += button->Width() + 1;
  int x = content.x;
  if (buttons_align_ == Align::kCenter && buttons_width < content.w) {
    x += (content.w - buttons_width) / 2;
  }
  for (const auto& button : buttons_) {
    const int width = std::clamp(content.Right() - x, 0, button->Width());
    rects.push_back({x, y, width, 1});
    x += width + 1;
  }
  return rects;
}

void Form::Draw(Canvas& canvas) {
  const Rect inner = InnerRect();
  const Rect content = inner.Inset(margin_left_, margin_top_, margin_right_, margin_bottom_);
  int label_width = 0;
  int field_room = 0;
  for (const auto& item : items_) {
    label_width = std::max(label_width, text::TextWidth(item->Label()));
    if (item->TakesFocus()) field_room = std::max(field_room, MinFieldColumns(*item));
  }
  // On a narrow screen the label column gives way, its labels cut, before the fields that take
  // the focus leave the form: a checkbox and the focus on it stay in view.
  const int label_columns = std::clamp(content.w - field_room, 1, label_width + 1);
  for (const auto& item : items_) item->SetLabelWidth(label_columns);

  std::vector<Rect> rects = Layout(content);
  // Scroll so that the current element shows whole, its top row at least.
  int offset = 0;
  if (current_ >= 0 && current_ < ElementCount()) {
    const Rect& shown = rects[current_];
    if (shown.Bottom() > content.Bottom()) offset = shown.Bottom() - content.Bottom();
    if (shown.y - offset < content.y) offset = shown.y - content.y;
  }
  out_of_view_ = {offset > 0, false};
  for (int i = 0; i < ElementCount(); ++i) {
    rects[i].y -= offset;
    Element(i).SetRect(rects[i]);
    if (rects[i].Bottom() > content.Bottom()) out_of_view_.below = true;
  }
  Arranged();
  DrawFrame(canvas);
  // The focused item comes last, so that an open drop-down list lies over the items below.
  // It may use the margins.
  int last = -1;
  for (int i = 0; i < ElementCount(); ++i) {
    if (i < ItemCount() && Element(i).HasFocus()) {
      last = i;
    } else {
      DrawElement(canvas, i, content);
    }
  }
  if (last >= 0) DrawElement(canvas, last, inner);
  // What the items themselves scroll out of view (a long log) is marked too.
  for (int i = 0; i < ItemCount(); ++i) {
    if (!rects[i].Intersect(content).Empty()) out_of_view_ |= items_[i]->RowsOutOfView();
  }
  DrawScrollMarks(canvas);
}

void Form::DrawElement(Canvas& canvas, int index, const Rect& clip) {
  Widget& element = Element(index);
  if (element.GetRect().Intersect(clip).Empty()) return;
  ClipScope scope(canvas, clip);
  element.Draw(canvas);
}

Rect DrawItemLabel(Canvas& canvas, const FormItem& item, int field_width) {
  const Rect& rect = item.GetRect();
  if (!rect.Empty()) {
    const int columns = item.LabelColumns();
    // A label that fills a form's column, which keeps a blank after every label, was cut to fit.
    if (item.LabelWidth() > 0 && text::TextWidth(item.Label()) >= columns) {
      PutCut(canvas, rect.x, rect.y, item.Label(), StyleFor(Role::kLabel), columns - 1,
             Align::kLeft);
    } else {
      canvas.Put(rect.x, rect.y, item.Label(), StyleFor(Role::kLabel), columns);
    }
  }
  return item.FieldRect(field_width);
}

}  // namespace tui
