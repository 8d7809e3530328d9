#ifndef TUI_CHECKBOX_H_
#define TUI_CHECKBOX_H_

#include <functional>
#include <string>

#include "tui/form_item.h"

namespace tui {

// A one-cell box: "X" when checked, blank when not. Enter or the space bar toggles it.
//
// The changed function runs at every change of state, with the new state. When the user
// toggles the box, the state is stored first and the function runs after; when the program
// sets it, the function runs first and the state is stored after, so a reaction still sees the
// old state. Setting the state the box already has does neither.
class Checkbox : public FormItem {
 public:
  explicit Checkbox(std::string label = "", bool checked = false);

  bool Checked() const { return checked_; }
  void SetChecked(bool checked);
  void SetChangedFunc(std::function<void(bool)> changed) { changed_ = std::move(changed); }

  void Draw(Canvas& canvas) override;
  bool HandleKey(const Key& key, const FocusFn& focus) override;

 private:
  bool checked_;
  std::function<void(bool)> changed_;
};

}  // namespace tui

#endif  // TUI_CHECKBOX_H_
