#ifndef TUI_BUTTON_H_
#define TUI_BUTTON_H_

#include <functional>
#include <string>

#include "tui/theme.h"
#include "tui/widget.h"

namespace tui {

// A button: its label centred in a field four columns wider than the label. Enter presses it.
class Button : public Widget {
 public:
  explicit Button(std::string label, std::function<void()> pressed = nullptr);

  const std::string& Label() const { return label_; }
  // Columns the button asks for: the label and two on either side.
  int Width() const;
  // The colours of the button and of the button while it has the focus (a modal dialog's
  // buttons differ from a form's).
  void SetStyles(Style normal, Style focused);

  void Draw(Canvas& canvas) override;
  bool HandleKey(const Key& key, const FocusFn& focus) override;

 private:
  std::string label_;
  std::function<void()> pressed_;
  Style style_ = StyleFor(Role::kButton);
  Style focused_style_ = StyleFor(Role::kButtonFocused);
};

}  // namespace tui

#endif  // TUI_BUTTON_H_
