/*
 * Draws a bordered menu of two-row entries with notes under them, and turns keys into moves,
 * sideways shifts and entry actions. Handling a key changes only the current entry and the shift;
 * the scroll position follows at the next draw, which also trims both offsets to the size the box
 * has then. Entries and notes settle what lies out of view, so the scroll marks are drawn after
 * them.
 */
#include "tui/list.h"

#include <algorithm>

#include "text/utf8.h"

namespace tui {

namespace {
constexpr int kShortcutColumns = 4;
constexpr int kRowsPerEntry = 2;
}  // namespace

void List::SetCurrent(int index) {
  // std::clamp needs its lower bound at or below the upper one; with no entries the bounds would
  // be 0 and -1.
  if (entries_.empty()) return;
  current_ = std::clamp(index, 0, Count() - 1);
}

bool List::HasShortcuts() const {
  return std::any_of(entries_.begin(), entries_.end(),
                     [](const Entry& e) { return e.shortcut != 0; });
}

int List::TextColumn() const { return HasShortcuts() ? kShortcutColumns : 0; }

bool List::Overflowing() const {
  // Goes negative in a very narrow box, where even an empty text counts as cut until the shift
  // makes up for it.
  const int width = InnerRect().w - TextColumn();
  return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) {
    return text::TextWidth(e.text) - offset_x_ > width ||
           text::TextWidth(e.second) - offset_x_ > width;
  });
}

// Draws text shifted `skip` columns to the left, into `width` columns.
static int PutShifted(Canvas& canvas, int x, int y, const std::string& text, int skip, Style style,
                      int width) {
  int column = 0;
  int used = 0;
  for (size_t pos = 0; pos < text.size();) {
    const size_t start = pos;
    const int w = text::CharWidth(text::DecodeUtf8(text, pos));
    if (w < 0) continue;
    // A two-column character that straddles the shift is dropped whole: with skip 1 and a first
    // character two wide, the next one lands at x.
    if (column < skip) {
      column += w;
      continue;
    }
    if (used + w > width) break;
    used += canvas.Put(x + used, y, std::string_view(text).substr(start, pos - start), style);
  }
  return used;
}

void List::Draw(Canvas& canvas) {
  DrawFrame(canvas);
  out_of_view_ = {};
  DrawEntries(canvas);
  DrawScrollMarks(canvas);
}

void List::DrawEntries(Canvas& canvas) {
  const Rect inner = InnerRect();
  if (inner.Empty() || entries_.empty()) return;
  ClipScope clip(canvas, inner);
  const int visible = std::max(inner.h / kRowsPerEntry, 1);
  if (current_ < offset_y_) offset_y_ = current_;
  if (current_ >= offset_y_ + visible) offset_y_ = current_ - visible + 1;
  // No empty rows below the last entry while entries above are scrolled away (after a resize).
  offset_y_ = std::min(offset_y_, std::max(Count() - visible, 0));
  out_of_view_ = {offset_y_ > 0, offset_y_ + visible < Count()};

  const int text_x = inner.x + TextColumn();
  const int text_width = std::max(inner.w - TextColumn(), 0);
  // Nor a shift left over from a narrower terminal: at most what the widest text still needs.
  int widest = 0;
  for (const Entry& e : entries_)
    widest = std::max({widest, text::TextWidth(e.text), text::TextWidth(e.second)});
  const int needed = std::max(widest - text_width, 0);
  // Keys shift by two columns, so an odd need is rounded up to keep the offset even: 18 columns of
  // text in 13 need 5, which allows 6.
  offset_x_ = std::min(offset_x_, needed + needed % 2);
  for (int i = offset_y_; i < Count(); ++i) {
    const int y = inner.y + (i - offset_y_) * kRowsPerEntry;
    // An odd inner height above one also shows the text row of the entry after the `visible` ones;
    // that entry still counts as out of view below.
    if (y >= inner.Bottom()) break;
    const Entry& entry = entries_[i];
    if (entry.shortcut != 0) {
      const std::string label = "(" + text::EncodeUtf8(entry.shortcut) + ") ";
      canvas.Put(inner.x + kShortcutColumns - text::TextWidth(label), y, label,
                 StyleFor(Role::kMenuShortcut), kShortcutColumns);
    }
    const Style style = i == current_ ? StyleFor(Role::kMenuHighlight) : StyleFor(Role::kMenuEntry);
    PutShifted(canvas, text_x, y, entry.text, offset_x_, style, text_width);
    PutShifted(canvas, text_x, y + 1, entry.second, offset_x_, StyleFor(Role::kMenuEntry),
               text_width);
  }
  DrawNotes(canvas, inner);
}

void List::DrawNotes(Canvas& canvas, const Rect& inner) {
  const int first = inner.y + Count() * kRowsPerEntry + 1;
  const int width = inner.w - TextColumn();
  // Notes that find no room lie below what shows, as rows out of view do: the border marks them.
  const int room = offset_y_ != 0 || width <= 0 ? 0 : std::max(inner.Bottom() - first, 0);
  const int shown = std::min(static_cast<int>(notes_.size()), room);
  if (shown < static_cast<int>(notes_.size())) out_of_view_.below = true;
  for (int i = 0; i < shown; ++i) {
    PutCut(canvas, inner.x + TextColumn(), first + i, notes_[i], StyleFor(Role::kMenuEntry), width,
           Align::kLeft);
  }
}

void List::Move(int delta, bool wrap) {
  if (entries_.empty()) return;
  int next = current_ + delta;
  if (wrap) {
    // The remainder of a negative number is negative in C++: up from the first of three entries
    // gives -1 % 3 = -1, and adding 3 makes it 2, the last.
    next = ((next % Count()) + Count()) % Count();
  }
  SetCurrent(next);
}

// Needs at least one entry, which HandleKey checks first. The entry becomes current before its
// action runs, so the action finds it selected.
void List::Activate(int index) {
  SetCurrent(index);
  if (entries_[current_].action) entries_[current_].action();
}

bool List::HandleKey(const Key& key, const FocusFn&) {
  if (entries_.empty()) return false;
  switch (key.code) {
    case KeyCode::kDown:
    case KeyCode::kTab:
      Move(1, true);
      return true;
    case KeyCode::kUp:
    case KeyCode::kBacktab:
      Move(-1, true);
      return true;
    case KeyCode::kRight:
      // No upper limit is set here; the next draw trims the shift.
      if (Overflowing()) {
        offset_x_ += 2;
      } else {
        Move(1, true);
      }
      return true;
    case KeyCode::kLeft:
      if (offset_x_ > 0) {
        offset_x_ = std::max(offset_x_ - 2, 0);
      } else {
        Move(-1, true);
      }
      return true;
    case KeyCode::kHome:
      SetCurrent(0);
      return true;
    case KeyCode::kEnd:
      SetCurrent(Count() - 1);
      return true;
    case KeyCode::kPageDown:
      SetCurrent(current_ + InnerRect().h);
      return true;
    case KeyCode::kPageUp:
      SetCurrent(current_ - InnerRect().h);
      return true;
    case KeyCode::kEnter:
      Activate(current_);
      return true;
    case KeyCode::kRune:
      if (key.ch == U' ') {
        Activate(current_);
        return true;
      }
      for (int i = 0; i < Count(); ++i) {
        // Without the test for 0, a key whose character is 0 would match entries that have no
        // shortcut. Of entries that share a shortcut, the first one wins.
        if (entries_[i].shortcut != 0 && entries_[i].shortcut == key.ch) {
          Activate(i);
          return true;
        }
      }
      return false;
    default:
      return false;
  }
}

}  // namespace tui
