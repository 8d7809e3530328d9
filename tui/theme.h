#ifndef TUI_THEME_H_
#define TUI_THEME_H_

#include <cstdint>

#include "tui/canvas.h"

namespace tui {

// The 16 colours of the terminal's standard palette, by number.
enum Color : uint8_t {
  kBlack = 0,
  kMaroon = 1,
  kGreen = 2,
  kOlive = 3,
  kNavy = 4,
  kPurple = 5,
  kTeal = 6,
  kSilver = 7,
  kGrey = 8,
  kRed = 9,
  kLime = 10,
  kYellow = 11,
  kBlue = 12,
  kFuchsia = 13,
  kAqua = 14,
  kWhite = 15,
};

// The colour roles every widget takes its colours from.
struct Theme {
  uint8_t base_background = kBlack;
  uint8_t contrast_background = kBlue;
  uint8_t more_contrast_background = kGreen;
  uint8_t border = kWhite;
  uint8_t title = kWhite;
  uint8_t graphics = kWhite;
  uint8_t primary_text = kWhite;
  uint8_t secondary_text = kYellow;
  uint8_t contrast_secondary_text = kNavy;
  uint8_t tree_root = kRed;        // the root of a tree of folders
  uint8_t tree_folder = kGreen;    // a folder in it, which can be chosen
  uint8_t error_text = kRed;       // a log line that reads as an error, a failure
  uint8_t warning_text = kYellow;  // what the administrator should know before going on
};

// The visible parts of the screens, each with its text colour and background.
enum class Role : uint8_t {
  kBackground,       // a widget's whole area before its content is drawn
  kBorder,           // border lines
  kTitle,            // title in the top border line
  kMenuEntry,        // menu entry text
  kMenuShortcut,     // menu shortcut letter with its parentheses
  kMenuHighlight,    // highlighted menu entry, over the width of its text
  kLabel,            // labels of form items
  kField,            // input and password fields, checkbox cell, closed drop-down
  kFieldFocused,     // checkbox cell and closed drop-down while focused
  kDropDownList,     // open drop-down list
  kDropDownCurrent,  // current option of the open list
  kDropDownTyped,    // characters typed into an open drop-down to find an option
  kText,             // text of a text view
  kTextError,        // a line of a log view that reads as an error
  kTextWarning,      // a line of a log view that reads as a warning
  kTextMatch,        // a match of a search in a text view
  kTextCut,          // the mark at the right edge of a log line cut there
  kButton,           // form button
  kButtonFocused,    // form button while it has the focus
  kModal,            // modal dialog area and message
  kModalButton,      // modal dialog button
  kModalButtonFocused,
  kGraphics,     // tree view connecting lines
  kWarning,      // a warning in a border
  kStatusAlert,  // a state in a top border that tells of a failure
};

const Theme& CurrentTheme();
Style StyleFor(Role role);

}  // namespace tui

#endif  // TUI_THEME_H_
