/*
 * Turns keys into a choice from a list of options, and draws the field and the open list.
 * HandleKey opens the list or hands the key to HandleOpenKey, which moves highlight_; Enter there
 * passes it to SetCurrentOption, which makes it current_. Typed characters gather in prefix_, and
 * a character stays only if some option begins with the result. A non-empty prefix_ therefore
 * matches the highlighted option, and DrawField depends on that.
 */
#include "tui/drop_down.h"

#include <algorithm>

#include "text/utf8.h"
#include "tui/form.h"
#include "tui/theme.h"

namespace tui {

namespace {

// Folds ASCII letters only. The bytes of other UTF-8 characters pass unchanged, so a match always
// covers as many bytes of the option as the prefix has.
char FoldCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool StartsWithFolded(const std::string& text, const std::string& prefix) {
  if (prefix.size() > text.size()) return false;
  return std::equal(prefix.begin(), prefix.end(), text.begin(),
                    [](char a, char b) { return FoldCase(a) == FoldCase(b); });
}

// Drops the last character of a UTF-8 text.
void PopCharacter(std::string& text) {
  // Decoding from the start finds where the last character begins: for "aé" pos goes 0, 1, 3 and
  // last ends at 1. An empty text stays empty.
  size_t last = 0;
  for (size_t pos = 0; pos < text.size();) {
    last = pos;
    text::DecodeUtf8(text, pos);
  }
  text.erase(last);
}

}  // namespace

DropDown::DropDown(std::string label) { SetLabel(std::move(label)); }

void DropDown::SetOptions(std::vector<std::string> options, SelectedFn selected) {
  options_ = std::move(options);
  selected_ = std::move(selected);
  // Old indexes mean nothing in the new list, so the choice is dropped and the list closed,
  // without running the new function.
  current_ = -1;
  Close();
}

void DropDown::SetCurrentOption(int index) {
  if (index < 0 || index >= OptionCount()) return;
  // Stored before the call, so the function already sees the new option as current.
  current_ = index;
  if (selected_) selected_(options_[index], index);
}

std::string DropDown::CurrentText() const { return current_ >= 0 ? options_[current_] : ""; }

int DropDown::LongestOption() const {
  int longest = 0;
  for (const std::string& option : options_) longest = std::max(longest, text::TextWidth(option));
  return longest;
}

int DropDown::ShownWidth() const { return FieldWidth() > 0 ? FieldWidth() : LongestOption(); }

void DropDown::Open() {
  if (options_.empty()) return;
  open_ = true;
  // With no current option, -1 becomes 0 and the first option is highlighted.
  highlight_ = std::max(current_, 0);
  prefix_.clear();
  list_offset_ = 0;
}

void DropDown::Close() {
  open_ = false;
  prefix_.clear();
}

void DropDown::Blur() {
  Close();
  FormItem::Blur();
}

bool DropDown::HandleKey(const Key& key, const FocusFn&) {
  if (open_) return HandleOpenKey(key);
  switch (key.code) {
    case KeyCode::kEnter:
    case KeyCode::kDown:
      Open();
      return true;
    case KeyCode::kRune:
      if ((key.mods & (kModCtrl | kModAlt | kModMeta)) != 0) return false;
      Open();
      // Open does nothing when there are no options, hence the check. A space only opens the list
      // and is not typed into the search.
      if (open_ && key.ch != U' ') Type(key.ch);
      return true;
    default:
      return false;
  }
}

bool DropDown::HandleOpenKey(const Key& key) {
  const int count = OptionCount();
  switch (key.code) {
    case KeyCode::kRune:
      Type(key.ch);
      return true;
    case KeyCode::kBackspace:
      PopCharacter(prefix_);
      FindPrefix();
      return true;
    case KeyCode::kEnter: {
      const int chosen = highlight_;
      // Closed first, so the selected function runs with IsOpen() already false.
      Close();
      SetCurrentOption(chosen);
      return true;
    }
    case KeyCode::kEsc:
      Close();
      return true;
    case KeyCode::kUp:
    case KeyCode::kBacktab:
      // Adding count keeps the remainder from going negative: with three options, 0 becomes 2. The
      // count is not zero here, since Open refuses an empty list.
      highlight_ = (highlight_ + count - 1) % count;
      break;
    case KeyCode::kDown:
    case KeyCode::kTab:
      highlight_ = (highlight_ + 1) % count;
      break;
    case KeyCode::kHome:
      highlight_ = 0;
      break;
    case KeyCode::kEnd:
      highlight_ = count - 1;
      break;
    default:
      break;
  }
  // Every key that reaches this point ends the search, even one that moved nothing.
  prefix_.clear();
  return true;
}

void DropDown::Type(char32_t ch) {
  if (text::CharWidth(ch) < 0) return;
  text::AppendUtf8(prefix_, ch);
  // A character that leads to no option is taken back, and the highlight stays where it was.
  if (!FindPrefix()) PopCharacter(prefix_);
}

bool DropDown::FindPrefix() {
  if (prefix_.empty()) return true;
  for (int i = 0; i < OptionCount(); ++i) {
    if (StartsWithFolded(options_[i], prefix_)) {
      highlight_ = i;
      return true;
    }
  }
  return false;
}

void DropDown::Draw(Canvas& canvas) {
  const Rect field = DrawItemLabel(canvas, *this, ShownWidth());
  if (field.w <= 0) return;
  DrawField(canvas, field);
  if (open_) DrawList(canvas, field);
}

void DropDown::DrawField(Canvas& canvas, const Rect& field) {
  const Style style = StyleFor(HasFocus() && !open_ ? Role::kFieldFocused : Role::kField);
  canvas.Fill({field.x, field.y, field.w, 1}, style);
  if (open_ && !prefix_.empty()) {
    // The typed characters, then the rest of the option they found.
    const int used = canvas.Put(field.x, field.y, prefix_, StyleFor(Role::kDropDownTyped), field.w);
    // The prefix is cut off by its byte length: "s" typed for SFTP shows as "sFTP".
    canvas.Put(field.x + used, field.y, options_[highlight_].substr(prefix_.size()), style,
               field.w - used);
  } else if (current_ >= 0) {
    canvas.Put(field.x, field.y, options_[current_], style, field.w);
  }
}

void DropDown::DrawList(Canvas& canvas, const Rect& field) {
  const Rect bounds = canvas.Clip();
  const int width = std::min(std::max(LongestOption(), 1), bounds.w);
  int x = field.x;
  if (x + width > bounds.Right()) x = std::max(bounds.Right() - width, bounds.x);
  int y = field.y + 1;
  int height = OptionCount();
  const int room_below = bounds.Bottom() - y;
  const int room_above = field.y - bounds.y;
  // The list goes above only when it does not fit below and there is more room above. With the
  // field on row 4 of 6 and three options, one row is free below and four above, so the list
  // starts on row 1.
  if (height > room_below && room_above > room_below) {
    height = std::min(height, room_above);
    y = field.y - height;
  } else {
    height = std::min(height, room_below);
  }
  if (height <= 0 || width <= 0) return;
  // Scrolls just far enough to show the highlight: highlight 2 in two rows moves an offset of 0 to
  // 1. The height check above keeps the lower bound from passing the upper one, as std::clamp
  // requires.
  list_offset_ = std::clamp(list_offset_, highlight_ - height + 1, highlight_);
  for (int row = 0; row < height; ++row) {
    const int index = list_offset_ + row;
    const Style style =
        StyleFor(index == highlight_ ? Role::kDropDownCurrent : Role::kDropDownList);
    canvas.Fill({x, y + row, width, 1}, style);
    canvas.Put(x, y + row, options_[index], style, width);
  }
}

}  // namespace tui
