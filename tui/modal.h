#ifndef TUI_MODAL_H_
#define TUI_MODAL_H_

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tui/box.h"
#include "tui/form.h"

namespace tui {

// A message box with a row of buttons, centred on the screen whatever rectangle it was given:
// a third of the screen wide (wider when its buttons need it), as high as its wrapped text.
// A text too long for the screen is wrapped to the screen's whole width, and what still does
// not fit scrolls with Page Up and Page Down, marked in the border. The arrow keys move between
// the buttons as Tab and Backtab do; Esc ends it like a button with the index -1. The bottom
// border names the keys it takes.
class Modal : public Box {
 public:
  using DoneFn = std::function<void(int index, const std::string& label)>;

  Modal();
  Modal(const Modal&) = delete;
  Modal& operator=(const Modal&) = delete;

  // Plain text; "\n" breaks a line, and long lines wrap at blanks.
  void SetText(std::string text) { text_ = std::move(text); }
  // Each line of the text centred (at first), or to the left, in the box.
  void SetTextAlign(Align align) { text_align_ = align; }
  // The text takes at least `columns` where the screen has them (a list whose lines read
  // better unwrapped), not only a third of the screen.
  void SetMinTextWidth(int columns) { min_text_width_ = columns; }
  // Each paragraph of the text (between two "\n") wraps onto `rows` lines at most and ends with
  // "…" where it goes on; a paragraph that would be cut at a third of the screen's width takes
  // all of it. 0: no limit.
  void SetParagraphRows(int rows) { paragraph_rows_ = rows; }
  void AddButtons(const std::vector<std::string>& labels);
  // The button that has the focus when the box gets it; the first at first.
  void SetFocusedButton(int index) { form_->SetFocusedButton(index); }
  // Runs with the index and label of the pressed button, or with -1 and "" on Esc.
  void SetDoneFunc(DoneFn done) { done_ = std::move(done); }

  void Draw(Canvas& canvas) override;
  bool HandleKey(const Key& key, const FocusFn& focus) override;
  void Focus(const FocusFn& delegate) override;
  bool HasFocus() const override;
  OutOfView ContentOutOfView() const override { return out_of_view_; }

 private:
  std::string Hints(bool scrolls) const;
  // The text's lines at `width` columns.
  std::vector<std::string> Wrapped(int width) const;

  std::string text_;
  Align text_align_ = Align::kCenter;
  int min_text_width_ = 0;
  int paragraph_rows_ = 0;
  std::shared_ptr<Form> form_;
  DoneFn done_;
  int top_ = 0;         // first line of the text shown
  int shown_rows_ = 0;  // rows of text at the last drawing
  OutOfView out_of_view_;
};

}  // namespace tui

#endif  // TUI_MODAL_H_
