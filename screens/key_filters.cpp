/*
 * Turns vertical arrows into focus moves by building new keys, so modifiers held with an arrow do
 * not reach the form.
 */
#include "screens/key_filters.h"

namespace screens {

std::optional<tui::Key> NavKeyFilter(const tui::Key& key) {
  switch (key.code) {
    case tui::KeyCode::kEsc:
      return std::nullopt;
    case tui::KeyCode::kUp:
      return tui::Key{tui::KeyCode::kBacktab, U' ', tui::kModNone};
    case tui::KeyCode::kDown:
      return tui::Key{tui::KeyCode::kTab, U' ', tui::kModNone};
    default:
      return key;
  }
}

}  // namespace screens
