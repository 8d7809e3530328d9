/*
 * Turns a part of the screen into its pair of colours, text first and background second. Widgets
 * ask by role, and the colours come from one shared theme made of the defaults in Theme.
 */
#include "tui/theme.h"

namespace tui {

const Theme& CurrentTheme() {
  // Built on the first call, even if threads race to it, and constant afterwards, so the reference
  // stays valid until static objects are destroyed at exit.
  static const Theme theme;
  return theme;
}

Style StyleFor(Role role) {
  const Theme& t = CurrentTheme();
  switch (role) {
    // The tree view also takes this background as the text colour of its current node.
    case Role::kBackground:
      return {t.primary_text, t.base_background};
    case Role::kBorder:
      return {t.border, t.base_background};
    case Role::kTitle:
      return {t.title, t.base_background};
    case Role::kMenuEntry:
      return {t.primary_text, t.base_background};
    case Role::kMenuShortcut:
      return {t.secondary_text, t.base_background};
    // The entry's pair swapped: white 15 on black 0 becomes 0 on 15.
    case Role::kMenuHighlight:
      return {t.base_background, t.primary_text};
    case Role::kLabel:
      return {t.secondary_text, t.base_background};
    case Role::kField:
      return {t.primary_text, t.contrast_background};
    case Role::kFieldFocused:
      return {t.contrast_background, t.primary_text};
    case Role::kDropDownList:
      return {t.base_background, t.more_contrast_background};
    case Role::kDropDownCurrent:
      return {t.base_background, t.primary_text};
    case Role::kDropDownTyped:
      return {t.contrast_secondary_text, t.contrast_background};
    case Role::kText:
      return {t.primary_text, t.base_background};
    case Role::kTextError:
      return {t.error_text, t.base_background};
    case Role::kTextWarning:
      return {t.warning_text, t.base_background};
    case Role::kTextMatch:
      return {t.base_background, t.secondary_text};
    case Role::kTextCut:
      return {t.base_background, t.primary_text};
    case Role::kButton:
      return {t.primary_text, t.contrast_background};
    case Role::kButtonFocused:
      return {t.contrast_background, t.primary_text};
    case Role::kModal:
      return {t.primary_text, t.contrast_background};
    // Takes the base background, black 0, to stand out from the dialog's blue 12.
    case Role::kModalButton:
      return {t.primary_text, t.base_background};
    case Role::kModalButtonFocused:
      return {t.base_background, t.primary_text};
    case Role::kGraphics:
      return {t.graphics, t.base_background};
    case Role::kWarning:
      return {t.warning_text, t.base_background};
    case Role::kStatusAlert:
      return {t.error_text, t.base_background};
  }
  // Reached only by a value that names no role; without it, such a call would run off the end,
  // which is undefined.
  return {};
}

}  // namespace tui
