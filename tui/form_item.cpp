/*
 * Splits an item's rectangle into a label column and a field beside it, neither reaching past the
 * rectangle's right edge.
 */
#include "tui/form_item.h"

#include <algorithm>

#include "text/utf8.h"

namespace tui {

int FormItem::LabelColumns() const {
  const int columns = label_width_ > 0 ? label_width_ : text::TextWidth(label_);
  return std::min(columns, std::max(rect_.w, 0));
}

Rect FormItem::FieldRect(int field_width) const {
  if (rect_.Empty()) return {rect_.x, rect_.y, 0, 0};
  // LabelColumns is at most the width, so the space left can't be negative.
  const int x = rect_.x + LabelColumns();
  const int space = rect_.Right() - x;
  return {x, rect_.y, field_width > 0 ? std::min(field_width, space) : space, rect_.h};
}

}  // namespace tui
