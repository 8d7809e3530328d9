#ifndef LIB_KEY_FILTERS_H_
#define LIB_KEY_FILTERS_H_

#include <optional>

#include "tui/key.h"

namespace lib {

// The form screens' filter: Esc is dropped, Up becomes Backtab and Down becomes Tab (both
// with no modifiers and a blank as their character); every other key, Ctrl-C included,
// passes unchanged.
std::optional<tui::Key> NavKeyFilter(const tui::Key& key);

// Passes every key unchanged; screens install it where the widgets get all their keys again.
std::optional<tui::Key> PassThroughFilter(const tui::Key& key);

}  // namespace lib

#endif  // LIB_KEY_FILTERS_H_
