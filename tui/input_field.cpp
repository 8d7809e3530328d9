/*
 * Edits one line of UTF-8 text and shows the part of it around the cursor. HandleKey sends
 * character keys to Insert and others to Delete, then MoveCursor; Draw later scrolls to wherever
 * the cursor ended up. The cursor is a byte offset kept on a character boundary, while the scroll
 * offset counts screen columns, and Glyphs links the two. While replace_on_edit_ is set, the next
 * insertion or deletion drops the whole text first.
 */
#include "tui/input_field.h"

#include <algorithm>
#include <vector>

#include "text/utf8.h"
#include "tui/form.h"
#include "tui/theme.h"

namespace tui {

namespace {

// One character as the field shows it: the code point (or the mask), its columns and the byte
// offset where it starts in the text.
struct Glyph {
  char32_t cp;
  int width;
  size_t start;
};

std::vector<Glyph> Glyphs(const std::string& text, char32_t mask) {
  std::vector<Glyph> glyphs;
  for (size_t pos = 0; pos < text.size();) {
    const size_t start = pos;
    const char32_t cp = text::DecodeUtf8(text, pos);
    // Under a mask each character takes one column whatever its real width, but keeps its own byte
    // offset so the cursor still maps to the right cell.
    if (mask != 0) {
      glyphs.push_back({mask, 1, start});
    } else {
      glyphs.push_back({cp, std::max(text::CharWidth(cp), 0), start});
    }
  }
  return glyphs;
}

}  // namespace

InputField::InputField(std::string label, std::string text, int field_width) {
  SetLabel(std::move(label));
  SetFieldWidth(field_width);
  SetText(std::move(text));
}

// Puts the cursor after the last byte. The scroll offset may be out of date until Draw corrects
// it.
void InputField::SetText(std::string text) {
  text_ = std::move(text);
  cursor_ = text_.size();
}

// Decodes from the start, as characters differ in length. For "aé" and pos 3 it passes 0 and 1,
// then reaches 3 and returns 1; for pos 0 it returns 0.
size_t InputField::PreviousBoundary(size_t pos) const {
  size_t previous = 0;
  for (size_t p = 0; p < pos;) {
    previous = p;
    text::DecodeUtf8(text_, p);
  }
  return previous;
}

size_t InputField::NextBoundary(size_t pos) const {
  if (pos < text_.size()) text::DecodeUtf8(text_, pos);
  return pos;
}

void InputField::Draw(Canvas& canvas) {
  const Rect field = DrawItemLabel(canvas, *this, FieldWidth());
  if (field.w <= 0) return;
  const Style style = StyleFor(Role::kField);
  canvas.Fill({field.x, field.y, field.w, 1}, style);

  const std::vector<Glyph> glyphs = Glyphs(text_, mask_);
  int cursor_column = 0;
  int total = 0;
  for (const Glyph& glyph : glyphs) {
    if (glyph.start < cursor_) cursor_column += glyph.width;
    total += glyph.width;
  }
  // The cursor needs a cell of its own after the last character.
  if (total < field.w) {
    offset_ = 0;
  } else {
    // Moves the window only as far as the cursor requires. With 10 columns, 15 characters and the
    // cursor at the end, offset 0 becomes 15 - 10 + 1 = 6. The clamp needs a width of at least 1,
    // which the early return ensures.
    offset_ = std::clamp(offset_, cursor_column - field.w + 1, cursor_column);
    // Pulls the window back after a deletion so that no more than the cursor's cell stays blank at
    // the end: 12 characters in 10 columns limit the offset to 3.
    offset_ = std::min(offset_, total + 1 - field.w);
  }

  ClipScope clip(canvas, {field.x, field.y, field.w, 1});
  int column = 0;
  for (const Glyph& glyph : glyphs) {
    // A wide character cut by either edge is left out whole. Characters with a negative width are
    // not drawn; Glyphs counts them as zero columns.
    if (column >= offset_ && column + glyph.width <= offset_ + field.w &&
        text::CharWidth(glyph.cp) >= 0) {
      canvas.PutChar(field.x + column - offset_, field.y, glyph.cp, glyph.width, style);
    }
    column += glyph.width;
  }
  if (HasFocus()) canvas.SetCursor(field.x + cursor_column - offset_, field.y);
}

bool InputField::Insert(const Key& key) {
  if (!key.Is(KeyCode::kRune) || (key.mods & (kModCtrl | kModAlt | kModMeta)) != 0) return false;
  if (text::CharWidth(key.ch) < 0) return false;
  // Runs only after the key is accepted, so a refused key leaves the old text alone. Erase also
  // moves the cursor to 0, where the new character goes.
  if (replace_on_edit_) Erase(0, text_.size());
  const std::string bytes = text::EncodeUtf8(key.ch);
  text_.insert(cursor_, bytes);
  cursor_ += bytes.size();
  return true;
}

void InputField::Erase(size_t start, size_t end) {
  text_.erase(start, end - start);
  cursor_ = start;
  replace_on_edit_ = false;
}

// Skips the blanks before the cursor, then the word before them: at the end of "foo bar  " it goes
// from 9 to 7, then to 4.
size_t InputField::WordStart() const {
  size_t start = cursor_;
  while (start > 0 && text_[start - 1] == ' ') --start;
  // A blank is one byte and never part of a multi-byte character, so stepping back byte by
  // byte stops on a character boundary.
  while (start > 0 && text_[start - 1] != ' ') --start;
  return start;
}

bool InputField::Delete(const Key& key) {
  size_t start = cursor_;
  size_t end = cursor_;
  if (key.Is(KeyCode::kBackspace)) {
    start = PreviousBoundary(cursor_);
  } else if (key.Is(KeyCode::kDelete)) {
    end = NextBoundary(cursor_);
  } else if (key.IsCtrl('u')) {
    start = 0;
  } else if (key.IsCtrl('k')) {
    end = text_.size();
  } else if (key.IsCtrl('w')) {
    start = WordStart();
  } else {
    return false;
  }
  // The whole text goes even if the key alone would remove nothing, such as Delete at the end.
  // Otherwise an empty range changes nothing, yet the key still counts as handled.
  if (replace_on_edit_) {
    Erase(0, text_.size());
  } else if (start < end) {
    Erase(start, end);
  }
  return true;
}

bool InputField::MoveCursor(const Key& key) {
  if (key.Is(KeyCode::kLeft)) {
    cursor_ = PreviousBoundary(cursor_);
  } else if (key.Is(KeyCode::kRight)) {
    cursor_ = NextBoundary(cursor_);
  } else if (key.Is(KeyCode::kHome) || key.IsCtrl('a')) {
    cursor_ = 0;
  } else if (key.Is(KeyCode::kEnd) || key.IsCtrl('e')) {
    cursor_ = text_.size();
  } else {
    return false;
  }
  return true;
}

bool InputField::HandleKey(const Key& key, const FocusFn&) {
  if (key.Is(KeyCode::kRune)) return Insert(key);
  return Delete(key) || MoveCursor(key);
}

}  // namespace tui
