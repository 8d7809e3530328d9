/*
 * Keeps one boolean, draws it as a one-column field beside the label, and flips it on Enter or
 * space.
 */
#include "tui/checkbox.h"

#include "tui/form.h"
#include "tui/theme.h"

namespace tui {

Checkbox::Checkbox(std::string label, bool checked) : checked_(checked) {
  SetLabel(std::move(label));
  SetFieldWidth(1);
}

void Checkbox::SetChecked(bool checked) {
  if (checked == checked_) return;
  if (changed_) changed_(checked);
  checked_ = checked;
}

void Checkbox::Draw(Canvas& canvas) {
  const Rect field = DrawItemLabel(canvas, *this, FieldWidth());
  // The label has left no columns for the field.
  if (field.w <= 0) return;
  const Style style = StyleFor(HasFocus() ? Role::kFieldFocused : Role::kField);
  canvas.Fill({field.x, field.y, field.w, 1}, style);
  if (checked_) canvas.Put(field.x, field.y, "X", style, field.w);
}

bool Checkbox::HandleKey(const Key& key, const FocusFn&) {
  // A false return tells the caller that the key was not used here.
  if (!key.Is(KeyCode::kEnter) && !key.IsRune(U' ')) return false;
  checked_ = !checked_;
  if (changed_) changed_(checked_);
  return true;
}

}  // namespace tui
