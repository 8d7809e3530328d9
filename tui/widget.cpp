/*
 * Defaults for widgets: keys go unused, and focus stays without delegating.
 */
#include "tui/widget.h"

namespace tui {

bool Widget::HandleKey(const Key&, const FocusFn&) { return false; }

void Widget::Focus(const FocusFn&) { focused_ = true; }

}  // namespace tui
