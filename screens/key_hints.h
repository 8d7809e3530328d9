#ifndef SCREENS_KEY_HINTS_H_
#define SCREENS_KEY_HINTS_H_

namespace screens {

// The keys each screen takes, shown in its bottom border (tui::Box::SetHints), in one place so
// that screens which take the same keys say so in the same words.

inline constexpr char kMenuHints[] = "Up/Down move  Enter open  e/c/r/q open  h history";
inline constexpr char kHistoryHints[] = "Up/Down move  Enter open  Tab next  Ctrl-C menu";
inline constexpr char kServerFormHints[] =
    "Tab next  Up/Down move  Enter open/press  Ctrl-U clear  Ctrl-C menu";
// The backup form and the restore's item form.
inline constexpr char kChoiceFormHints[] =
    "Tab next  Up/Down move  Space toggle  Enter press  Ctrl-C menu";
inline constexpr char kJobHints[] = "PgUp/PgDn scroll  End follow  / search  Tab next  Ctrl-C menu";
inline constexpr char kStatusHints[] = "Ctrl-C menu";
// A status screen that offers a choice.
inline constexpr char kStatusChoiceHints[] = "Tab next  Enter press  Ctrl-C menu";
inline constexpr char kBrowserHints[] =
    "Up/Down move  Enter open/close  / search  Tab next  Ctrl-C menu";

}  // namespace screens

#endif  // SCREENS_KEY_HINTS_H_
