#ifndef TUI_TEXT_VIEW_H_
#define TUI_TEXT_VIEW_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tui/form_item.h"
#include "tui/line_store.h"
#include "tui/text_search.h"

namespace tui {

// A view of text, as a form item: a heading that shows a few lines, or a scrollable log that
// takes lines from other threads. A long line is cut at the right edge and the view scrolls
// sideways; a log's pager can wrap lines instead.
//
// When a text view's change wants to be seen: with the next frame, or at once (text that
// someone waits for has all come).
enum class Redraw : uint8_t { kNextFrame, kNow };

// The text and the scroll position are guarded by the view's own lock, so text may be set and
// appended from any thread while the UI thread draws. Layout, drawing and keys belong to the
// UI thread.
class TextView : public FormItem {
 public:
  TextView() = default;
  TextView(const TextView&) = delete;
  TextView& operator=(const TextView&) = delete;

  // A view that can't scroll takes no focus and always shows the end of its text.
  void SetScrollable(bool scrollable);
  bool Scrollable() const;
  // Whether style markup in the text is interpreted (tui/markup.h). Tags last to the end of
  // their line.
  void SetMarkup(bool markup);

  // Rows the item takes: those given, or five when that is less than one.
  void SetFieldHeight(int rows) { field_height_ = rows; }
  int FieldHeight() const override;

  // Text changes; each runs the change function afterwards.
  void SetText(std::string_view text);
  void Clear();
  // For a log follower: appends lines that hold no newline (a follower's lines, cut at their
  // newlines), each with a newline, and moves the view to follow the end and back to the
  // first column, all under one hold of the lock. Each line is copied once into the store,
  // with no scan of its text.
  void AppendLines(std::span<const std::string_view> lines);
  // AppendLines when `still` holds once the view's lock is taken: for a follower's own line
  // that is true only of the text it follows (whose replacement clears the view after it).
  void AppendLinesWhile(std::span<const std::string_view> lines, const std::function<bool()>& still);
  // Readies room for about `bytes` more text that is on its way (LineStore::Prepare).
  void Prepare(size_t bytes);
  // Text that someone waits for has all come: runs the change function with Redraw::kNow, so
  // that the view is drawn now rather than with the next frame.
  void ShowNow();

  // Runs `changed` after each change of the text (with Redraw::kNextFrame) and on each ShowNow
  // (with Redraw::kNow), on the thread that made it and outside the view's lock: it must be
  // quick and must not wait for the UI thread (posting a redraw request to the loop is what it
  // is for).
  void SetChangedFunc(std::function<void(Redraw)> changed);

  // The text as set and appended; its lines and their count.
  std::string GetText() const;
  std::string GetLine(size_t index) const;
  size_t LineCount() const;

  // Following the end, or paused: a key that moves up (a line, a page, Home), a search or a
  // jump pauses it, and lines that come meanwhile are counted instead of moving the view; End
  // (and Follow) follows again.
  struct Following {
    bool paused = false;
    size_t new_lines = 0;  // lines appended while paused
    bool operator==(const Following&) const = default;
  };
  Following GetFollowing() const;
  // Follows the end again (End, G, F).
  void Follow();

  // A log's pager, as less is one: a line cut at the right edge shows a mark in its last column;
  // "0" and "$" scroll to the start of the lines and to the end of the longest one in view; "S"
  // wraps lines at the right edge instead of cutting them, and back. While lines are wrapped the
  // view scrolls by rows, not lines, and not sideways.
  void SetPager(bool pager);
  bool Wraps() const;

  // Colours lines that read as errors or warnings (ClassifyLine) in the theme's error and
  // warning roles.
  void SetMarkErrors(bool mark);
  // Marks every match of `pattern` in view; an empty pattern marks none.
  void SetMarked(TextPattern pattern);

  // A search for the next line that holds `pattern` (`forward`, or the one before), from the last
  // match or jump when it is still in view, otherwise from the top of the view (forward) or its
  // bottom; past an end it goes on from the other. A line found is brought into view a few rows
  // below the top, and following pauses. The search begins here, on the UI thread, from what the
  // view shows; the look it returns may run on any thread while the view lives. It takes the
  // view's lock for one block of lines at a time, so that lines keep coming and the view keeps
  // being drawn while it looks through a huge log; text set anew meanwhile stops it.
  Look Search(TextPattern pattern, bool forward);
  // The same for the next (or previous) line of kind `kind`, without going on past an end.
  Look JumpTo(LineKind kind, bool forward);

  struct ScrollPosition {
    size_t top_line = 0;  // the line shown in the first row
    int column = 0;       // columns every line is shifted to the left
    bool follows_end = false;
    size_t row = 0;  // of wrapped lines, the top line's row shown in the first row
    bool operator==(const ScrollPosition&) const = default;
  };
  ScrollPosition GetScrollPosition() const;

  // What the view shows at its size: lines up to `end` (the last one in part, perhaps), and
  // whether that is the whole text.
  struct Shown {
    size_t end = 0;
    bool whole = true;
    bool operator==(const Shown&) const = default;
  };
  Shown GetShown() const;

  void Draw(Canvas& canvas) override;
  bool HandleKey(const Key& key, const FocusFn& focus) override;
  bool TakesFocus() const override;
  // Lines out of view at the last drawing, for the form's border; none for a view that can't
  // scroll, whose hidden lines no key would bring into view.
  OutOfView RowsOutOfView() const override { return out_of_view_; }

 private:
  // Where the view begins: a line and, of wrapped lines, its row shown first.
  struct Top {
    size_t line = 0;
    size_t row = 0;
    auto operator<=>(const Top&) const = default;
  };
  // The first line shown in the field; the lock is held.
  size_t TopLine(const Rect& field) const { return TopOf(field).line; }
  Top TopOf(const Rect& field) const;
  // What the field shows from `top`; the lock is held.
  Shown ShownFrom(const Rect& field, Top top) const;
  // Of wrapped lines: the rows of `line`, and the top that shows the end of the text.
  size_t RowsOf(size_t line, int width) const;
  Top LastWrappedTop(const Rect& field) const;
  void ScrollVertically(long delta, const Rect& field);
  void ScrollWrapped(long delta, const Rect& field);
  void ScrollRight(const Rect& field);
  // "$": the end of the longest line in view at the right edge.
  void ScrollToLineEnds(const Rect& field);
  void ToggleWrap(const Rect& field);
  // Draws the lines from `top` into the field, cut or wrapped; the lock is held. Whether the
  // text goes on below the field.
  bool DrawLines(Canvas& canvas, const Rect& field, Top top);
  // The first (or, not `forward`, the last) line of [first, last) that shows `pattern`, or `last`;
  // the lock is held.
  size_t FindLine(size_t first, size_t last, const TextPattern& pattern, bool forward) const;
  // The nearest line of [first, last) that reads as `kind`, in the look's way, or `last`; the lock
  // is held.
  size_t FindKind(size_t first, size_t last, LineKind kind,
                  const std::vector<TextPattern>& patterns, bool forward) const;
  // The line searches and jumps start from, given the field; the lock is held.
  size_t SearchOrigin(const Rect& field, bool forward) const;
  // A look under way: the text it began on, and how far it has come.
  struct LookState {
    uint64_t text = 0;
    size_t done = 0;
    size_t total = 0;
    const LookProgress& go_on;
    bool stopped = false;
  };
  // Looks for a line in [first, last) a block of lines at a time, in the look's way, with the lock
  // held for one block: `find(from, to)` is the line looked for in a block, or `to`. Nothing when
  // none is found, or when the look is stopped (`state.stopped`).
  std::optional<size_t> LookThrough(size_t first, size_t last, bool forward, LookState& state,
                                    const std::function<size_t(size_t, size_t)>& find);
  // Brings the line found into view unless the text was set anew; the look's result.
  SearchResult Found(std::optional<size_t> line, const Rect& field, SearchResult found,
                     const LookState& state);
  // Shows `line` a few rows below the top and pauses following; the lock is held.
  void Reveal(size_t line, const Rect& field);
  void Pause();
  void FollowLocked();
  void Changed(Redraw redraw = Redraw::kNextFrame);

  mutable std::mutex mutex_;
  LineStore lines_;
  bool scrollable_ = true;
  bool markup_ = true;
  size_t top_line_ = 0;
  size_t top_row_ = 0;  // of wrapped lines
  int column_ = 0;
  bool pager_ = false;
  bool wrap_ = false;
  bool follows_end_ = false;
  bool paused_ = false;
  size_t new_lines_ = 0;
  // Counts the times the text was set anew, which stops the looks begun on the old one.
  uint64_t text_ = 0;
  // The line of the last match or jump, where the next one starts when it is still in view.
  size_t current_ = kNoLine;
  bool mark_errors_ = false;
  TextPattern marked_{""};

  static constexpr size_t kNoLine = static_cast<size_t>(-1);
  int field_height_ = 0;
  std::function<void(Redraw)> changed_;
  OutOfView out_of_view_;  // drawing's own, on the UI thread
};

}  // namespace tui

#endif  // TUI_TEXT_VIEW_H_
