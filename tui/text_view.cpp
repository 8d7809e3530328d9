/*
 * Keeps text as lines in a LineStore and shows a field-sized part of it, cut or wrapped, while one
 * mutex lets other threads append. The stored position may be stale or too large, so scrolling,
 * searching and drawing go through TopOf, which works out the real top from the text and the
 * field. Text changes release the lock before Changed runs the callback. Search and JumpTo fix
 * their range and the text's number under the lock, then hand back a look that retakes the lock
 * for each block and gives up once SetText has changed that number.
 */
#include "tui/text_view.h"

#include <algorithm>

#include "text/utf8.h"
#include "tui/form.h"
#include "tui/markup.h"
#include "tui/theme.h"

namespace tui {

namespace {

// What a log's pager shows in the last column of a line cut there, as less marks it.
constexpr char32_t kCutMark = U'>';

}  // namespace

void TextView::SetScrollable(bool scrollable) {
  std::lock_guard lock(mutex_);
  scrollable_ = scrollable;
}

bool TextView::Scrollable() const {
  std::lock_guard lock(mutex_);
  return scrollable_;
}

void TextView::SetMarkup(bool markup) {
  std::lock_guard lock(mutex_);
  markup_ = markup;
}

int TextView::FieldHeight() const { return field_height_ < 1 ? 5 : field_height_; }

bool TextView::TakesFocus() const { return Scrollable(); }

void TextView::SetText(std::string_view text) {
  {
    // Resets the position, the pause and the last match in one hold of the lock, so no drawing
    // sees new text with old line numbers. `follows_end_` is kept: a scrollable view that was
    // following shows the end of the new text, a paused one its start.
    std::lock_guard lock(mutex_);
    lines_.Clear();
    lines_.Append(text);
    top_line_ = 0;
    top_row_ = 0;
    column_ = 0;
    paused_ = false;
    new_lines_ = 0;
    current_ = kNoLine;
    // Raised in the same hold that replaces the lines, so a look that finds its own number
    // unchanged can still use its line numbers.
    ++text_;
  }
  Changed();
}

void TextView::Clear() { SetText({}); }

void TextView::AppendLines(std::span<const std::string_view> lines) {
  // An empty `still` counts as no condition, so the lines go in unconditionally.
  AppendLinesWhile(lines, {});
}

void TextView::AppendLinesWhile(std::span<const std::string_view> lines,
                                const std::function<bool()>& still) {
  {
    std::lock_guard lock(mutex_);
    // `still` runs with the lock held, so it must not call methods of this view that lock: the
    // mutex is not recursive. When it refuses, the change function is not run either.
    if (still && !still()) return;
    lines_.AppendLines(lines);
    if (paused_) {
      new_lines_ += lines.size();
    } else {
      // Following starts false, so the first append to an unpaused view is what turns it on, even
      // after SetText showed the text from its start.
      follows_end_ = true;
      column_ = 0;
    }
  }
  Changed();
}

void TextView::Prepare(size_t bytes) {
  std::lock_guard lock(mutex_);
  lines_.Prepare(bytes);
}

void TextView::ShowNow() { Changed(Redraw::kNow); }

void TextView::SetChangedFunc(std::function<void(Redraw)> changed) {
  std::lock_guard lock(mutex_);
  changed_ = std::move(changed);
}

void TextView::Changed(Redraw redraw) {
  std::function<void(Redraw)> changed;
  {
    std::lock_guard lock(mutex_);
    // The copy lets the function run after the lock is released. It may then read the view, and
    // another thread may replace `changed_` while it runs.
    changed = changed_;
  }
  if (changed) changed(redraw);
}

std::string TextView::GetText() const {
  std::lock_guard lock(mutex_);
  return lines_.Text();
}

std::string TextView::GetLine(size_t index) const {
  std::lock_guard lock(mutex_);
  // An index past the end gives an empty string, the same as an empty line; LineCount tells them
  // apart. The text is copied while the lock is held because Line returns a view into the store.
  return index < lines_.Count() ? std::string(lines_.Line(index)) : std::string();
}

size_t TextView::LineCount() const {
  std::lock_guard lock(mutex_);
  return lines_.Count();
}

TextView::ScrollPosition TextView::GetScrollPosition() const {
  const Rect field = FieldRect(field_width_);
  std::lock_guard lock(mutex_);
  // Reports the top worked out for this field rather than the stored one, which is stale while the
  // view follows the end.
  const Top top = TopOf(field);
  return {top.line, column_, follows_end_, top.row};
}

TextView::Shown TextView::GetShown() const {
  const Rect field = FieldRect(field_width_);
  std::lock_guard lock(mutex_);
  return ShownFrom(field, TopOf(field));
}

TextView::Shown TextView::ShownFrom(const Rect& field, Top top) const {
  const size_t rows = static_cast<size_t>(std::max(field.h, 1));
  const size_t count = lines_.Count();
  if (!wrap_) return {std::min(top.line + rows, count), count <= rows};
  // Rows of the top line and of those after it, until the field is full.
  size_t line = top.line;
  size_t filled = 0;
  while (line < count && filled < rows) {
    filled += RowsOf(line, field.w) - (line == top.line ? top.row : 0);
    ++line;
  }
  // The whole text is in view only from its very first row, with no line left over and the last
  // line not running past the field.
  return {line, top == Top{} && line == count && filled <= rows};
}

size_t TextView::RowsOf(size_t line, int width) const {
  return MarkupRows(lines_.Line(line), width, markup_);
}

TextView::Top TextView::LastWrappedTop(const Rect& field) const {
  const size_t rows = static_cast<size_t>(std::max(field.h, 1));
  size_t filled = 0;
  for (size_t line = lines_.Count(); line-- > 0;) {
    filled += RowsOf(line, field.w);
    if (filled >= rows) return {line, filled - rows};
  }
  return {};
}

TextView::Top TextView::TopOf(const Rect& field) const {
  if (wrap_ && scrollable_) {
    const Top last = LastWrappedTop(field);
    // Tops compare by line, then by row, so a stored position past the end is pulled back to the
    // last full view.
    return follows_end_ ? last : std::min(Top{top_line_, top_row_}, last);
  }
  const size_t page = static_cast<size_t>(std::max(field.h, 1));
  // The top that puts the last line in the bottom row: 100 lines in 24 rows give 76, and text that
  // fits gives 0.
  const size_t last_top = lines_.Count() > page ? lines_.Count() - page : 0;
  if (follows_end_ || !scrollable_) return {last_top, 0};
  return {std::min(top_line_, last_top), 0};
}

void TextView::ScrollVertically(long delta, const Rect& field) {
  // A following view already shows the last rows, so moving down changes nothing and following
  // stays on.
  if (delta > 0 && follows_end_) return;
  if (wrap_) {
    ScrollWrapped(delta, field);
    return;
  }
  // Starts from the top in view, since `top_line_` is not kept up to date while following. A page
  // up from the end of 100 lines in 24 rows goes from 76 to 52.
  const long top = static_cast<long>(TopLine(field));
  const long last_top = std::max(static_cast<long>(lines_.Count()) - std::max(field.h, 1), 0L);
  top_line_ = static_cast<size_t>(std::clamp(top + delta, 0L, last_top));
  // Pauses only when the view really moved: Up in a text that fits leaves it following.
  if (delta < 0 && static_cast<long>(top_line_) < top) Pause();
}

void TextView::ScrollWrapped(long delta, const Rect& field) {
  const Top from = TopOf(field);
  Top top = from;
  if (delta < 0) {
    for (size_t up = static_cast<size_t>(-delta); up > 0;) {
      if (top.row >= up) {
        top.row -= up;
        break;
      }
      up -= top.row;
      if (top.line == 0) {
        top.row = 0;
        break;
      }
      --top.line;
      top.row = RowsOf(top.line, field.w);
    }
  } else {
    const Top last = LastWrappedTop(field);
    for (size_t down = static_cast<size_t>(delta); down > 0 && top < last;) {
      // Rows of the top line still below the view's start. Down 2 from the start, past a one-row
      // line, uses 1 and lands on row 1 of the next line.
      const size_t left = RowsOf(top.line, field.w) - top.row;
      if (down < left) {
        top.row += down;
        break;
      }
      down -= left;
      top = {top.line + 1, 0};
    }
    top = std::min(top, last);
  }
  top_line_ = top.line;
  top_row_ = top.row;
  if (top < from) Pause();
}

// From here TopOf reads the stored position, so callers must store the top they want within the
// same hold of the lock. Scrolling back down to the end does not undo the pause; FollowLocked and
// SetText do. `new_lines_` is left alone, so the count goes on through further moves.
void TextView::Pause() {
  follows_end_ = false;
  paused_ = true;
}

TextView::Following TextView::GetFollowing() const {
  std::lock_guard lock(mutex_);
  return {paused_, new_lines_};
}

void TextView::Follow() {
  std::lock_guard lock(mutex_);
  FollowLocked();
}

// Apart from Follow so that HandleKey, which already holds the lock, can use it without locking
// twice.
void TextView::FollowLocked() {
  follows_end_ = true;
  paused_ = false;
  new_lines_ = 0;
  // The next search starts from the end's view, not from a match left behind.
  current_ = kNoLine;
}

void TextView::SetPager(bool pager) {
  std::lock_guard lock(mutex_);
  pager_ = pager;
}

bool TextView::Wraps() const {
  std::lock_guard lock(mutex_);
  return wrap_;
}

void TextView::SetMarkErrors(bool mark) {
  std::lock_guard lock(mutex_);
  mark_errors_ = mark;
}

void TextView::SetMarked(TextPattern pattern) {
  std::lock_guard lock(mutex_);
  marked_ = std::move(pattern);
}

size_t TextView::SearchOrigin(const Rect& field, bool forward) const {
  const Top from = TopOf(field);
  const size_t top = from.line;
  const size_t bottom = ShownFrom(field, from).end;
  if (current_ != kNoLine && current_ >= top && current_ < bottom) {
    return forward ? current_ + 1 : current_;
  }
  return forward ? top : bottom;
}

void TextView::Reveal(size_t line, const Rect& field) {
  // A few rows of what comes before stay in view, as less leaves them.
  constexpr size_t kRowsAbove = 3;
  const Top top = TopOf(field);
  if (line < top.line || line >= ShownFrom(field, top).end) {
    top_line_ = line > kRowsAbove ? line - kRowsAbove : 0;
    top_row_ = 0;
  } else {
    // Stores the top in view, because Pause makes the stored one count and it may be stale after
    // following.
    top_line_ = top.line;
    top_row_ = top.row;
  }
  current_ = line;
  Pause();
}

std::optional<size_t> TextView::LookThrough(size_t first, size_t last, bool forward,
                                            LookState& state,
                                            const std::function<size_t(size_t, size_t)>& find) {
  // About a millisecond of scanning: lines that come meanwhile wait no longer than that.
  constexpr size_t kBlockLines = size_t{1} << 16;
  while (first < last && !state.stopped) {
    // Takes a block from the near end of what is left, or all of it when smaller. Backward over
    // 300,000 lines, the first block is 234,464 up to 300,000 and the fifth and last is 0 up to
    // 37,856.
    const size_t from = forward || last - first <= kBlockLines ? first : last - kBlockLines;
    const size_t to = !forward || last - first <= kBlockLines ? last : first + kBlockLines;
    {
      std::lock_guard lock(mutex_);
      // Checked in the same hold as the scan: after SetText the range may reach past the end of
      // the new text.
      if (text_ != state.text) {
        state.stopped = true;
        return std::nullopt;
      }
      const size_t line = find(from, to);
      if (line != to) return line;
    }
    state.done += to - from;
    (forward ? first : last) = forward ? to : from;
    // Runs with the lock released, so it may call the view, even SetText. A block that holds the
    // match ends the look before its progress is reported.
    if (state.go_on && !state.go_on(state.done, state.total)) state.stopped = true;
  }
  // No line means either not found or stopped; `state.stopped` tells Found which.
  return std::nullopt;
}

SearchResult TextView::Found(std::optional<size_t> line, const Rect& field, SearchResult found,
                             const LookState& state) {
  if (state.stopped) return SearchResult::kStopped;
  if (!line) return SearchResult::kNotFound;
  std::lock_guard lock(mutex_);
  // The lock was free between the scan and here, so the text is checked once more before its line
  // number is used.
  if (text_ != state.text) return SearchResult::kStopped;
  Reveal(*line, field);
  return found;
}

Look TextView::Search(TextPattern pattern, bool forward) {
  const Rect field = FieldRect(field_width_);
  std::lock_guard lock(mutex_);
  const size_t count = lines_.Count();
  const size_t origin = SearchOrigin(field, forward);
  // The look keeps the field, the line count and the start as they are now; lines appended later
  // are not searched.
  return [this, pattern = std::move(pattern), forward, field, count, origin,
          text = text_](const LookProgress& go_on) {
    if (pattern.Empty() || count == 0) return SearchResult::kNotFound;
    const auto find = [&](size_t from, size_t to) { return FindLine(from, to, pattern, forward); };
    // The part from the origin to the end that the search goes to, then the part before it.
    LookState state{.text = text, .total = count, .go_on = go_on};
    std::optional<size_t> line = forward ? LookThrough(origin, count, true, state, find)
                                         : LookThrough(0, origin, false, state, find);
    SearchResult found = SearchResult::kFound;
    // A look stopped in the first part also comes here, but the second LookThrough returns at once
    // and Found reports kStopped. The second part takes in the last match itself, so a lone match
    // is found again as kWrapped.
    if (!line) {
      found = SearchResult::kWrapped;
      line = forward ? LookThrough(0, origin, true, state, find)
                     : LookThrough(origin, count, false, state, find);
    }
    return Found(line, field, found, state);
  };
}

size_t TextView::FindLine(size_t first, size_t last, const TextPattern& pattern,
                          bool forward) const {
  // Brackets are where the stored text and what it shows differ (an escaped tag): such a text
  // is looked for in what each line shows.
  if (markup_ && pattern.Text().find_first_of("[]") != std::string::npos) {
    const auto shows = [&](size_t line) { return pattern.In(MarkupPlainText(lines_.Line(line))); };
    if (forward) {
      for (size_t line = first; line < last; ++line) {
        if (shows(line)) return line;
      }
    } else {
      for (size_t line = last; line-- > first;) {
        if (shows(line)) return line;
      }
    }
    return last;
  }
  return forward ? lines_.Find(first, last, pattern) : lines_.FindLast(first, last, pattern);
}

// Each pass asks FindLine for the nearest hit of every pattern in what is left of the range. If
// ClassifyLine reads that line as another kind, as with a word that merely contains "error", the
// range shrinks past it and the next pass begins.
size_t TextView::FindKind(size_t first, size_t last, LineKind kind,
                          const std::vector<TextPattern>& patterns, bool forward) const {
  // The nearest line that holds one of the kind's texts, until one of them reads as the kind.
  size_t from = first;
  size_t to = last;
  while (from < to) {
    size_t nearest = forward ? to : from;
    // Backward, `nearest` starts out as `from`, which can itself be a hit, so a flag is needed to
    // tell a hit there from none.
    bool any = false;
    for (const TextPattern& pattern : patterns) {
      const size_t line = FindLine(from, to, pattern, forward);
      if (line == to) continue;
      if (!any || (forward ? line < nearest : line > nearest)) nearest = line;
      any = true;
    }
    if (!any) break;
    if (ClassifyLine(lines_.Line(nearest)) == kind) return nearest;
    if (forward) {
      from = nearest + 1;
    } else {
      to = nearest;
    }
  }
  // `to` may have moved down by now, while LookThrough takes the end it passed in as the sign of
  // no match.
  return last;
}

Look TextView::JumpTo(LineKind kind, bool forward) {
  const Rect field = FieldRect(field_width_);
  std::lock_guard lock(mutex_);
  const size_t first = forward ? SearchOrigin(field, true) : 0;
  const size_t last = forward ? lines_.Count() : SearchOrigin(field, false);
  return [this, kind, forward, field, first, last, text = text_](const LookProgress& go_on) {
    const std::vector<TextPattern> patterns = KindPatterns(kind);
    const auto find = [&](size_t from, size_t to) {
      return FindKind(from, to, kind, patterns, forward);
    };
    LookState state{.text = text, .total = last - first, .go_on = go_on};
    return Found(LookThrough(first, last, forward, state, find), field, SearchResult::kFound,
                 state);
  };
}

// Moves one column right while some line in view still has text beyond the right edge.
void TextView::ScrollRight(const Rect& field) {
  const size_t top = TopLine(field);
  for (size_t i = top; i < top + static_cast<size_t>(field.h) && i < lines_.Count(); ++i) {
    if (MarkupWiderThan(lines_.Line(i), column_ + field.w, markup_)) {
      ++column_;
      return;
    }
  }
}

void TextView::ScrollToLineEnds(const Rect& field) {
  const size_t top = TopLine(field);
  int widest = 0;
  for (size_t i = top; i < top + static_cast<size_t>(field.h) && i < lines_.Count(); ++i) {
    widest = std::max(widest, MarkupWidth(lines_.Line(i), markup_));
  }
  // Can also move left, when the lines now in view are shorter; it is 0 when they all fit.
  column_ = std::max(widest - field.w, 0);
}

void TextView::ToggleWrap(const Rect& field) {
  // The line at the top stays at the top, from its start.
  const size_t top = TopLine(field);
  wrap_ = !wrap_;
  top_line_ = top;
  top_row_ = 0;
  column_ = 0;
}

bool TextView::HandleKey(const Key& key, const FocusFn&) {
  const Rect field = FieldRect(field_width_);
  const long page = std::max(field.h, 1);
  std::lock_guard lock(mutex_);
  // False leaves the key to the caller. A key handled below returns true even when nothing moves,
  // such as Down at the end.
  if (!scrollable_) return false;
  if (key.Is(KeyCode::kUp) || key.IsRune('k')) {
    ScrollVertically(-1, field);
  } else if (key.Is(KeyCode::kDown) || key.IsRune('j')) {
    ScrollVertically(1, field);
  } else if (key.Is(KeyCode::kPageUp) || key.IsCtrl('b')) {
    ScrollVertically(-page, field);
  } else if (key.Is(KeyCode::kPageDown) || key.IsCtrl('f')) {
    ScrollVertically(page, field);
  } else if (key.Is(KeyCode::kHome) || key.IsRune('g')) {
    // Judged before the stored top is reset. A text already shown from its first row has nowhere
    // to go and keeps following.
    if (TopOf(field) > Top{}) Pause();
    top_line_ = 0;
    top_row_ = 0;
  } else if (key.Is(KeyCode::kEnd) || key.IsRune('G')) {
    FollowLocked();
  } else if (key.Is(KeyCode::kLeft) || key.IsRune('h')) {
    column_ = std::max(column_ - 1, 0);
  } else if (key.Is(KeyCode::kRight) || key.IsRune('l')) {
    if (!wrap_) ScrollRight(field);
  } else if (pager_ && key.IsRune('0')) {
    column_ = 0;
  } else if (pager_ && key.IsRune('$')) {
    if (!wrap_) ScrollToLineEnds(field);
  } else if (pager_ && key.IsRune('S')) {
    ToggleWrap(field);
  } else {
    return false;
  }
  return true;
}

bool TextView::DrawLines(Canvas& canvas, const Rect& field, Top top) {
  const Style style = StyleFor(Role::kText);
  const Style error_style = StyleFor(Role::kTextError);
  const Style warning_style = StyleFor(Role::kTextWarning);
  const Style match_style = StyleFor(Role::kTextMatch);
  const Style cut_style = StyleFor(Role::kTextCut);
  int row = 0;
  size_t line_index = top.line;
  for (; row < field.h && line_index < lines_.Count(); ++line_index) {
    const std::string_view line = lines_.Line(line_index);
    const LineKind kind = mark_errors_ ? ClassifyLine(line) : LineKind::kPlain;
    const Style line_style = kind == LineKind::kError     ? error_style
                             : kind == LineKind::kWarning ? warning_style
                                                          : style;
    const int y = field.y + row;
    if (wrap_) {
      const size_t first_row = line_index == top.line ? top.row : 0;
      // Just the first line can begin partway down; the rows above the view are not counted
      // against the field.
      const size_t left = RowsOf(line_index, field.w) - first_row;
      const int room = field.h - row;
      const std::vector<std::pair<size_t, size_t>> matches =
          marked_.Empty() ? std::vector<std::pair<size_t, size_t>>{}
                          : marked_.MatchesIn(markup_ ? MarkupPlainText(line) : std::string(line));
      DrawMarkupWrapped(canvas, field.x, y, line, field.w, first_row, room, line_style, markup_,
                        {matches, match_style});
      // The line itself runs below the field, so there is more text even when it is the last line.
      if (left > static_cast<size_t>(room)) return true;
      row += static_cast<int>(left);
      continue;
    }
    ++row;
    DrawMarkupLine(canvas, field.x, y, line, column_, field.w, line_style, markup_);
    // The mark replaces what was drawn in the last column, so it must come after the line.
    if (pager_ && MarkupWiderThan(line, column_ + field.w, markup_)) {
      canvas.PutChar(field.x + field.w - 1, y, kCutMark, 1, cut_style);
    }
    if (marked_.Empty()) continue;
    // The matches in what the line shows, by their columns.
    const std::string shown = markup_ ? MarkupPlainText(line) : std::string(line);
    for (const auto& [start, end] : marked_.MatchesIn(shown)) {
      // Matches are byte offsets in the shown text, while the screen counts columns, so the width
      // of the text before the match gives its place: after two wide characters that is column 4,
      // not byte 6.
      const int from = text::TextWidth(std::string_view(shown).substr(0, start)) - column_;
      const int to = from + text::TextWidth(std::string_view(shown).substr(start, end - start));
      // Clips the match to the field. At column 10, a match over columns 8 to 12 runs from -2 to
      // 2, and its visible 2 columns are restyled at the left edge.
      canvas.Restyle({field.x + std::max(from, 0), y, std::min(to, field.w) - std::max(from, 0), 1},
                     match_style);
    }
  }
  return line_index < lines_.Count();
}

void TextView::Draw(Canvas& canvas) {
  canvas.Fill(rect_, StyleFor(Role::kBackground));
  // Cleared before the early return, so a view with no room reports nothing out of view instead of
  // the last drawing's answer.
  out_of_view_ = {};
  const Rect field = DrawItemLabel(canvas, *this, field_width_);
  if (field.Empty()) return;
  ClipScope clip(canvas, field);
  std::lock_guard lock(mutex_);
  const Top top = TopOf(field);
  const bool more_below = DrawLines(canvas, field, top);
  // Only a view that scrolls has rows to look for.
  out_of_view_ = {scrollable_ && top > Top{}, scrollable_ && more_below};
}

}  // namespace tui
