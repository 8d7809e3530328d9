#ifndef TUI_FORM_H_
#define TUI_FORM_H_

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tui/box.h"
#include "tui/button.h"
#include "tui/form_item.h"

namespace tui {

// Items from top to bottom, one empty row between two, their labels in a column as wide as the
// widest label plus one (narrower, with the labels cut by "…", where the fields that take the
// focus would not keep a few columns otherwise); then a row of buttons one empty row below the last
// item. The focus goes through the items, then the buttons, and wraps around; an item that takes no
// focus is passed over in the direction of the last move.
//
// Keys the focused element does not use: Tab and Enter move the focus on, Backtab moves it
// back, Esc runs the cancel function or, without one, moves the focus to the first element
// that takes it.
class Form : public Box {
 public:
  // Rows of an item that asks for less than one.
  static constexpr int kDefaultItemHeight = 5;

  void AddItem(std::shared_ptr<FormItem> item);
  std::shared_ptr<Button> AddButton(std::string label, std::function<void()> pressed);

  // Empty cells between the border (or the edge) and the items; one on every side at first.
  void SetMargins(int left, int top, int right, int bottom);
  void SetButtonsAlign(Align align) { buttons_align_ = align; }
  // Colours of the buttons, those added before and after.
  void SetButtonStyles(Style normal, Style focused);
  // What Esc runs instead of moving the focus to the first element.
  void SetCancelFunc(std::function<void()> cancel) { cancel_ = std::move(cancel); }

  int ItemCount() const { return static_cast<int>(items_.size()); }
  const std::shared_ptr<FormItem>& ItemAt(int index) const { return items_.at(index); }
  int ButtonCount() const { return static_cast<int>(buttons_.size()); }
  const std::shared_ptr<Button>& ButtonAt(int index) const { return buttons_.at(index); }
  // The first item with this label, or null.
  std::shared_ptr<FormItem> FindItem(const std::string& label) const;
  // The first item with this label if it is a T (Find<Checkbox>("All")), or null.
  template <class T>
  std::shared_ptr<T> Find(const std::string& label) const {
    return std::dynamic_pointer_cast<T>(FindItem(label));
  }

  // The element that holds the focus, or, while none does, the one the form gives the focus
  // to when it gets it: an index over the items, then the buttons; -1 before the first focus.
  int FocusedIndex() const;
  // FocusedIndex as an index of the buttons; -1 when it is an item or nothing.
  int FocusedButton() const;
  // Chooses the element that the next Focus of the form goes to.
  void SetFocusedIndex(int index);
  void SetFocusedButton(int index) { SetFocusedIndex(ItemCount() + index); }

  void Draw(Canvas& canvas) override;
  bool HandleKey(const Key& key, const FocusFn& focus) override;
  void Focus(const FocusFn& delegate) override;
  bool HasFocus() const override;
  OutOfView ContentOutOfView() const override { return out_of_view_; }

 protected:
  // Runs in each drawing once the items have their places, before the border is drawn: a form
  // whose border tells what an item shows at its size sets that here.
  virtual void Arranged() {}

 private:
  int ElementCount() const { return ItemCount() + ButtonCount(); }
  Widget& Element(int index) const;
  bool Focusable(int index) const { return Element(index).TakesFocus(); }
  // The first element that takes the focus after `from` in `direction`, wrapping; -1 if none.
  int NextFocusable(int from, int direction) const;
  // Tab, Backtab, Enter and Esc, when the focused element did not use them.
  bool MoveFocus(const Key& key, const FocusFn& focus);
  bool FocusElement(int index, const FocusFn& focus);
  // The elements' rectangles in `content`, before scrolling.
  std::vector<Rect> Layout(const Rect& content) const;
  void DrawElement(Canvas& canvas, int index, const Rect& clip);

  std::vector<std::shared_ptr<FormItem>> items_;
  std::vector<std::shared_ptr<Button>> buttons_;
  int margin_left_ = 1;
  int margin_top_ = 1;
  int margin_right_ = 1;
  int margin_bottom_ = 1;
  Align buttons_align_ = Align::kLeft;
  Style button_style_ = StyleFor(Role::kButton);
  Style button_focused_style_ = StyleFor(Role::kButtonFocused);
  std::function<void()> cancel_;
  int current_ = -1;
  int last_direction_ = 1;
  OutOfView out_of_view_;
};

// For form items: draws the item's label in its label column (as wide as the label when no
// form has set one) and returns the field's area beside it, `field_width` columns wide (0: all
// that is left), cut at the item's right edge.
Rect DrawItemLabel(Canvas& canvas, const FormItem& item, int field_width);

}  // namespace tui

#endif  // TUI_FORM_H_
