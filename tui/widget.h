#ifndef TUI_WIDGET_H_
#define TUI_WIDGET_H_

#include <functional>

#include "tui/canvas.h"
#include "tui/key.h"

namespace tui {

class Widget;

// Whether a widget's content has rows scrolled out of view above and below what it shows.
struct OutOfView {
  bool above = false;
  bool below = false;
  OutOfView& operator|=(const OutOfView& other) {
    above = above || other.above;
    below = below || other.below;
    return *this;
  }
  bool operator==(const OutOfView&) const = default;
};

// Hands the keyboard focus to a widget. The application gives one to every key handler and
// every Focus call, so containers can move the focus among their children.
using FocusFn = std::function<void(Widget*)>;

// The base of every widget. The application holds one focused widget (a leaf); containers
// find the way to it through HasFocus. Layout, drawing and focus changes happen on the UI
// thread only, so a widget needs no lock of its own for them.
class Widget {
 public:
  virtual ~Widget() = default;

  void SetRect(const Rect& rect) { rect_ = rect; }
  const Rect& GetRect() const { return rect_; }

  // Draws the widget into its rectangle, and its children into theirs.
  virtual void Draw(Canvas& canvas) = 0;

  // Offers a key; returns whether the widget used it. A container gives the key to its
  // focused child first and acts itself only when the child did not use it.
  virtual bool HandleKey(const Key& key, const FocusFn& focus);

  // Takes the focus. A container passes it on to a child through `delegate` instead.
  virtual void Focus(const FocusFn& delegate);
  virtual void Blur() { focused_ = false; }
  // Whether this widget or anything inside it holds the focus.
  virtual bool HasFocus() const { return focused_; }
  // Whether the focus may rest here; a container asks before it moves the focus on.
  virtual bool TakesFocus() const { return true; }
  // Rows of its content out of view at its last drawing that no border of its own marks; the
  // nearest container with a border marks them in it.
  virtual OutOfView RowsOutOfView() const { return {}; }

 protected:
  Rect rect_;
  bool focused_ = false;
};

}  // namespace tui

#endif  // TUI_WIDGET_H_
