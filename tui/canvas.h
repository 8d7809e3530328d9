#ifndef TUI_CANVAS_H_
#define TUI_CANVAS_H_

#include <climits>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tui {

enum Attr : uint8_t { kAttrNone = 0, kAttrBold = 1, kAttrUnderline = 2, kAttrReverse = 4 };

// Colours are numbers of the terminal's 16-colour palette (0 black ... 15 white).
struct Style {
  uint8_t fg = 15;
  uint8_t bg = 0;
  uint8_t attrs = kAttrNone;
  bool operator==(const Style&) const = default;
};

// One terminal cell: a grapheme (a base character with its combining marks) as UTF-8.
// A wide character takes two cells; the second holds no text and has width 0.
struct Cell {
  std::string text = " ";
  uint8_t width = 1;
  Style style;
  bool operator==(const Cell&) const = default;
};

struct Rect {
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;

  bool Empty() const { return w <= 0 || h <= 0; }
  int Right() const { return x + w; }
  int Bottom() const { return y + h; }
  // The rectangle shrunk by the given margins; never negative in size.
  Rect Inset(int left, int top, int right, int bottom) const;
  Rect Intersect(const Rect& other) const;
  bool operator==(const Rect&) const = default;
};

// A grid of cells that widgets draw onto. Only the terminal backend turns it into output, so
// widgets can be drawn and checked without a terminal. Everything drawn is clipped to the
// current clip rectangle (the whole canvas unless narrowed by a ClipScope).
class Canvas {
 public:
  Canvas(int width, int height);

  int Width() const { return width_; }
  int Height() const { return height_; }
  Rect Bounds() const { return {0, 0, width_, height_}; }
  void Resize(int width, int height);

  const Cell& At(int x, int y) const { return cells_[static_cast<size_t>(y) * width_ + x]; }

  // Draws plain text from (x, y), at most `max_width` columns, and returns the columns the text
  // takes (what the clip rectangle hides counts too).
  // The text is never interpreted: invalid UTF-8 shows as U+FFFD and control characters are
  // skipped, so nothing drawn can act as a terminal control. A wide character that would
  // not fit whole is not drawn.
  int Put(int x, int y, std::string_view text, Style style, int max_width = INT_MAX);
  // Draws one code point of the given width (1 or 2) at (x, y); combining marks (width 0)
  // join the cell to their left.
  void PutChar(int x, int y, char32_t cp, int width, Style style);
  // Blanks a rectangle with a style.
  void Fill(const Rect& rect, Style style);
  // Gives the cells of a rectangle another style, keeping their text.
  void Restyle(const Rect& rect, Style style);

  // The text of a row, wide characters once, and the styles of its cells, for tests.
  std::string Row(int y) const;
  std::string ToString() const;

  Rect Clip() const { return clip_; }

  // Where the terminal shows its cursor (an input field being edited), if anywhere.
  void SetCursor(int x, int y);
  void HideCursor() { cursor_visible_ = false; }
  bool CursorVisible() const { return cursor_visible_; }
  int CursorX() const { return cursor_x_; }
  int CursorY() const { return cursor_y_; }

 private:
  friend class ClipScope;
  bool Visible(int x, int y) const;
  Cell& Mutable(int x, int y) { return cells_[static_cast<size_t>(y) * width_ + x]; }
  void ClearWide(int x, int y);

  int width_;
  int height_;
  std::vector<Cell> cells_;
  Rect clip_;
  bool cursor_visible_ = false;
  int cursor_x_ = 0;
  int cursor_y_ = 0;
};

// Narrows a canvas's clip rectangle for its lifetime.
class ClipScope {
 public:
  ClipScope(Canvas& canvas, const Rect& rect);
  ~ClipScope();
  ClipScope(const ClipScope&) = delete;
  ClipScope& operator=(const ClipScope&) = delete;

 private:
  Canvas& canvas_;
  Rect saved_;
};

}  // namespace tui

#endif  // TUI_CANVAS_H_
