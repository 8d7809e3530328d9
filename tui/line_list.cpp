/*
 * Shows a scrolling list of entries and moves the current one by key. HandleKey changes only the
 * current index; Draw then scrolls `top_` to keep it in view and records the row count and what is
 * out of view. Paging and RowsOutOfView therefore go by the last drawing.
 */
#include "tui/line_list.h"

#include <algorithm>

#include "tui/box.h"
#include "tui/form.h"
#include "tui/theme.h"

namespace tui {

void LineList::SetEntries(std::vector<Entry> entries) {
  entries_ = std::move(entries);
  // Clamps the old index to the new entries, which may be fewer.
  SetCurrent(current_);
}

// An empty list gives 0, as the upper bound never falls below it.
void LineList::SetCurrent(int index) { current_ = std::clamp(index, 0, std::max(Count() - 1, 0)); }

int LineList::FieldHeight() const { return field_height_ < 1 ? 5 : field_height_; }

void LineList::Draw(Canvas& canvas) {
  const Rect field = DrawItemLabel(canvas, *this, field_width_);
  // Reset before the early returns, so that an empty field or list reports nothing out of view.
  out_of_view_ = {};
  if (field.Empty()) return;
  ClipScope clip(canvas, field);
  canvas.Fill(field, StyleFor(Role::kText));
  rows_ = field.h;
  if (entries_.empty()) {
    PutCut(canvas, field.x, field.y, empty_text_, StyleFor(Role::kText), field.w, Align::kLeft);
    return;
  }
  if (current_ < top_) top_ = current_;
  // With 4 rows and entry 6 current, the top becomes 6 - 4 + 1 = 3.
  if (current_ >= top_ + rows_) top_ = current_ - rows_ + 1;
  // No empty rows below the last entry while entries above are out of view (after a resize).
  top_ = std::clamp(top_, 0, std::max(Count() - rows_, 0));
  out_of_view_ = {top_ > 0, top_ + rows_ < Count()};
  for (int i = top_; i < Count() && i < top_ + rows_; ++i) {
    const Entry& entry = entries_[i];
    Style style = StyleFor(entry.alert ? Role::kStatusAlert : Role::kText);
    if (i == current_) {
      style = StyleFor(Role::kMenuHighlight);
      // Fills the whole row first, so the highlight goes on past the end of the text.
      canvas.Fill({field.x, field.y + i - top_, field.w, 1}, style);
    }
    PutCut(canvas, field.x, field.y + i - top_, entry.text, style, field.w, Align::kLeft);
  }
}

bool LineList::HandleKey(const Key& key, const FocusFn&) {
  if (entries_.empty()) return false;
  if (key.Is(KeyCode::kUp) || key.IsRune('k')) {
    SetCurrent(current_ - 1);
  } else if (key.Is(KeyCode::kDown) || key.IsRune('j')) {
    SetCurrent(current_ + 1);
  } else if (key.Is(KeyCode::kPageUp) || key.IsCtrl('b')) {
    SetCurrent(current_ - rows_);
  } else if (key.Is(KeyCode::kPageDown) || key.IsCtrl('f')) {
    SetCurrent(current_ + rows_);
  } else if (key.Is(KeyCode::kHome) || key.IsRune('g')) {
    SetCurrent(0);
  } else if (key.Is(KeyCode::kEnd) || key.IsRune('G')) {
    SetCurrent(Count() - 1);
  } else if (key.Is(KeyCode::kEnter)) {
    // Enter counts as handled even when no callback is set.
    if (activated_) activated_(current_);
  } else {
    return false;
  }
  return true;
}

}  // namespace tui
