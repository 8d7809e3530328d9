#ifndef TUI_LINE_LIST_H_
#define TUI_LINE_LIST_H_

#include <functional>
#include <string>
#include <vector>

#include "tui/form_item.h"

namespace tui {

// A list of one-line entries, as a form item: one row each, the current one in reversed colours
// over the field's whole width, an entry with `alert` in the theme's alert colours. Lines are
// plain text, drawn as written and cut with "…" at the right edge. Up/Down (or k/j), Page
// Up/Down (or Ctrl-B/Ctrl-F) and Home/End (or g/G) move; Enter activates the current entry.
// With no entries it shows its empty text and takes no keys but those of the form.
class LineList : public FormItem {
 public:
  struct Entry {
    std::string text;
    bool alert = false;
  };

  void SetEntries(std::vector<Entry> entries);
  int Count() const { return static_cast<int>(entries_.size()); }
  int Current() const { return current_; }
  void SetCurrent(int index);
  // What the field shows while there is no entry.
  void SetEmptyText(std::string text) { empty_text_ = std::move(text); }
  // Runs with the index of the entry that Enter activates.
  void SetActivated(std::function<void(int)> activated) { activated_ = std::move(activated); }

  // Rows the item takes: those given, or five when that is less than one.
  void SetFieldHeight(int rows) { field_height_ = rows; }
  int FieldHeight() const override;

  void Draw(Canvas& canvas) override;
  bool HandleKey(const Key& key, const FocusFn& focus) override;
  OutOfView RowsOutOfView() const override { return out_of_view_; }

 private:
  std::vector<Entry> entries_;
  int current_ = 0;
  int top_ = 0;   // the first entry shown
  int rows_ = 1;  // rows of the field at the last drawing
  std::string empty_text_;
  std::function<void(int)> activated_;
  int field_height_ = 0;
  OutOfView out_of_view_;
};

}  // namespace tui

#endif  // TUI_LINE_LIST_H_
