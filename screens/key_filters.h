#ifndef SCREENS_KEY_FILTERS_H_
#define SCREENS_KEY_FILTERS_H_

#include <optional>

#include "tui/key.h"

namespace screens {

// The form screens' filter: Esc is dropped, Up becomes Backtab and Down becomes Tab (both
// with no modifiers and a blank as their character); every other key, Ctrl-C included,
// passes unchanged.
std::optional<tui::Key> NavKeyFilter(const tui::Key& key);

}  // namespace screens

#endif  // SCREENS_KEY_FILTERS_H_
