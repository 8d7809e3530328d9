#ifndef TUI_INPUT_FIELD_H_
#define TUI_INPUT_FIELD_H_

#include <string>

#include "tui/form_item.h"

namespace tui {

// A one-line text field. Typing inserts at the cursor; Backspace, Delete, Left, Right, Home and
// End edit and move, and so do the usual line-editing keys: Ctrl-A (start), Ctrl-E (end),
// Ctrl-U (delete to the start), Ctrl-K (delete to the end), Ctrl-W (delete the word before the
// cursor). A text wider than the field scrolls so that the cursor stays in view. With a mask
// character every character shows as the mask (password fields). Tab, Backtab, Enter, Esc, Up
// and Down are left to the form.
class InputField : public FormItem {
 public:
  explicit InputField(std::string label = "", std::string text = "", int field_width = 0);

  const std::string& GetText() const { return text_; }
  // Replaces the text and puts the cursor after its end. The text is kept byte for byte.
  void SetText(std::string text);
  // 0 shows the text itself.
  void SetMaskChar(char32_t mask) { mask_ = mask; }
  // While set, the first key that changes the text replaces all of it: a typed character
  // becomes the whole text, a deleting key empties it. Keys that only move the cursor keep
  // it. For a field that shows a stored value which cannot be edited in place (an obscured
  // password): nothing typed keeps the value, anything typed is a new one.
  void SetReplaceOnEdit(bool replace) { replace_on_edit_ = replace; }
  // The cursor as a byte offset into the text.
  size_t CursorPosition() const { return cursor_; }

  void Draw(Canvas& canvas) override;
  bool HandleKey(const Key& key, const FocusFn& focus) override;

 private:
  size_t PreviousBoundary(size_t pos) const;
  size_t NextBoundary(size_t pos) const;
  // Inserts a typed character; false when the key is not one.
  bool Insert(const Key& key);
  // Deletes the bytes from `start` to `end` and leaves the cursor at `start`.
  void Erase(size_t start, size_t end);
  // The start of the word before the cursor, blanks after it included.
  size_t WordStart() const;
  // Keys that delete; false for keys that are not deleting keys.
  bool Delete(const Key& key);
  // Keys that move the cursor; false for keys that do not.
  bool MoveCursor(const Key& key);

  std::string text_;
  size_t cursor_ = 0;
  char32_t mask_ = 0;
  bool replace_on_edit_ = false;
  int offset_ = 0;  // columns of the text scrolled out on the left
};

}  // namespace tui

#endif  // TUI_INPUT_FIELD_H_
