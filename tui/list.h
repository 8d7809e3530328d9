#ifndef TUI_LIST_H_
#define TUI_LIST_H_

#include <functional>
#include <string>
#include <vector>

#include "tui/box.h"

namespace tui {

// A list of entries, each two rows high (its text, then a second line), with an optional
// shortcut letter shown as "(x) " in the four columns before the text. The current entry
// shows its text in reversed colours over the width of the text.
class List : public Box {
 public:
  struct Entry {
    std::string text;
    std::string second;
    char32_t shortcut = 0;
    std::function<void()> action;
  };

  void AddEntry(Entry entry) { entries_.push_back(std::move(entry)); }
  int Current() const { return current_; }
  void SetCurrent(int index);
  int Count() const { return static_cast<int>(entries_.size()); }
  int HorizontalOffset() const { return offset_x_; }
  // Lines of plain text under the entries, one blank row below the last entry's rows, in the
  // entries' text column: a state to read at a glance. They take only rows that are free while
  // every entry shows, so they never push an entry out of view; each is cut with "…" to the
  // width, and lines with no room are left out, marked by the "▼" scroll mark in the bottom
  // border.
  void SetNotes(std::vector<std::string> notes) { notes_ = std::move(notes); }
  const std::vector<std::string>& Notes() const { return notes_; }

  void Draw(Canvas& canvas) override;
  bool HandleKey(const Key& key, const FocusFn& focus) override;
  OutOfView ContentOutOfView() const override { return out_of_view_; }

 private:
  bool HasShortcuts() const;
  void DrawEntries(Canvas& canvas);
  int TextColumn() const;
  // Whether some entry's text is cut off at the right edge at the current offset.
  bool Overflowing() const;
  void Move(int delta, bool wrap);
  void Activate(int index);
  void DrawNotes(Canvas& canvas, const Rect& inner);

  std::vector<Entry> entries_;
  std::vector<std::string> notes_;
  int current_ = 0;
  int offset_y_ = 0;  // first entry shown
  int offset_x_ = 0;  // columns the entry texts are shifted to the left
  OutOfView out_of_view_;
};

}  // namespace tui

#endif  // TUI_LIST_H_
