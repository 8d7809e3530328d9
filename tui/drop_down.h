#ifndef TUI_DROP_DOWN_H_
#define TUI_DROP_DOWN_H_

#include <functional>
#include <string>
#include <vector>

#include "tui/form_item.h"

namespace tui {

// A field that shows the current option and opens a list of all options below it (above it
// when there is more room there). Enter, Down, the space bar or a character key opens the list;
// a character also starts the search. In the open list Up and Down (and Backtab and Tab) move
// the highlight, Home and End go to the first and last option, typed characters highlight the
// first option that begins with them (case aside), Backspace takes the last one back, Enter
// chooses the highlighted option and Esc closes the list without choosing. While the list is
// open the drop-down uses every key.
class DropDown : public FormItem {
 public:
  using SelectedFn = std::function<void(const std::string& text, int index)>;

  explicit DropDown(std::string label = "");

  // Replaces the options; none is current until SetCurrentOption or a choice in the list.
  // `selected` runs whenever an option becomes current, chosen by the user or set.
  void SetOptions(std::vector<std::string> options, SelectedFn selected);
  // Makes an option current and runs the selected function; an index out of range does nothing.
  void SetCurrentOption(int index);
  // The current option, or -1 and "" when there is none.
  int CurrentOption() const { return current_; }
  std::string CurrentText() const;
  int OptionCount() const { return static_cast<int>(options_.size()); }
  bool IsOpen() const { return open_; }
  // The option highlighted in the open list.
  int Highlighted() const { return highlight_; }

  void Draw(Canvas& canvas) override;
  bool HandleKey(const Key& key, const FocusFn& focus) override;
  void Blur() override;

 private:
  // The field's columns: the width set, or the longest option's.
  int ShownWidth() const;
  int LongestOption() const;
  void Open();
  void Close();
  bool HandleOpenKey(const Key& key);
  void Type(char32_t ch);
  bool FindPrefix();
  void DrawField(Canvas& canvas, const Rect& field);
  void DrawList(Canvas& canvas, const Rect& field);

  std::vector<std::string> options_;
  SelectedFn selected_;
  int current_ = -1;
  bool open_ = false;
  int highlight_ = 0;
  std::string prefix_;   // characters typed into the open list
  int list_offset_ = 0;  // first option shown when the list does not fit
};

}  // namespace tui

#endif  // TUI_DROP_DOWN_H_
