/*
 * Stores the screen as a row-by-row vector of cells and clips what is drawn to one current
 * rectangle. Put decodes text and hands each code point to PutChar, which keeps the two cells of a
 * wide character consistent through ClearWide, as Fill does. ClipScope swaps in a narrower clip
 * and restores the old one on destruction, so nested scopes must end in reverse order.
 */
#include "tui/canvas.h"

#include <algorithm>

#include "text/utf8.h"

namespace tui {

Rect Rect::Inset(int left, int top, int right, int bottom) const {
  Rect r{x + left, y + top, w - left - right, h - top - bottom};
  r.w = std::max(r.w, 0);
  r.h = std::max(r.h, 0);
  return r;
}

Rect Rect::Intersect(const Rect& other) const {
  const int left = std::max(x, other.x);
  const int top = std::max(y, other.y);
  const int right = std::min(Right(), other.Right());
  const int bottom = std::min(Bottom(), other.Bottom());
  // Rectangles that do not overlap give size 0, never a negative one.
  return {left, top, std::max(right - left, 0), std::max(bottom - top, 0)};
}

Canvas::Canvas(int width, int height) { Resize(width, height); }

void Canvas::Resize(int width, int height) {
  width_ = std::max(width, 0);
  height_ = std::max(height, 0);
  cells_.assign(static_cast<size_t>(width_) * height_, Cell{});
  clip_ = Bounds();
  cursor_visible_ = false;
}

bool Canvas::Visible(int x, int y) const {
  return x >= clip_.x && x < clip_.Right() && y >= clip_.y && y < clip_.Bottom();
}

// Overwriting either half of a wide character blanks the other half, as a terminal does.
void Canvas::ClearWide(int x, int y) {
  Cell& cell = Mutable(x, y);
  // Works beyond the clip rectangle too: the other half is blanked even if it lies outside,
  // keeping its own style.
  if (cell.width == 2 && x + 1 < width_) {
    Mutable(x + 1, y) = Cell{" ", 1, Mutable(x + 1, y).style};
  } else if (cell.width == 0 && x > 0) {
    Cell& left = Mutable(x - 1, y);
    left = Cell{" ", 1, left.style};
  }
}

void Canvas::PutChar(int x, int y, char32_t cp, int width, Style style) {
  if (width == 0) {
    // A combining mark joins the nearest visible base cell to its left.
    for (int bx = x - 1; bx >= 0 && bx >= x - 2; --bx) {
      // Two cells back are enough: after a wide character x - 1 is its empty half and x - 2 holds
      // the text.
      if (!Visible(bx, y)) return;
      Cell& base = Mutable(bx, y);
      if (base.width > 0) {
        // Limits how far a run of marks can grow one cell.
        if (base.text.size() < 32) text::AppendUtf8(base.text, cp);
        return;
      }
    }
    return;
  }
  if (!Visible(x, y) || (width == 2 && !Visible(x + 1, y))) return;
  // Must come before the write, which would lose the old width that tells where the other half is.
  ClearWide(x, y);
  if (width == 2) ClearWide(x + 1, y);
  Mutable(x, y) = Cell{text::EncodeUtf8(cp), static_cast<uint8_t>(width), style};
  if (width == 2) Mutable(x + 1, y) = Cell{"", 0, style};
}

int Canvas::Put(int x, int y, std::string_view text, Style style, int max_width) {
  int used = 0;
  for (size_t pos = 0; pos < text.size();) {
    const char32_t cp = text::DecodeUtf8(text, pos);
    const int w = text::CharWidth(cp);
    if (w < 0) continue;
    // Marks of width 0 still pass when the columns are used up, so the last character keeps its
    // accents.
    if (w > 0 && used + w > max_width) break;
    PutChar(x + used, y, cp, w, style);
    used += w;
  }
  return used;
}

void Canvas::Restyle(const Rect& rect, Style style) {
  const Rect area = rect.Intersect(clip_);
  for (int y = area.y; y < area.Bottom(); ++y) {
    for (int x = area.x; x < area.Right(); ++x) Mutable(x, y).style = style;
  }
}

void Canvas::Fill(const Rect& rect, Style style) {
  const Rect r = rect.Intersect(clip_);
  for (int y = r.y; y < r.Bottom(); ++y) {
    for (int x = r.x; x < r.Right(); ++x) {
      ClearWide(x, y);
      Mutable(x, y) = Cell{" ", 1, style};
    }
  }
}

void Canvas::SetCursor(int x, int y) {
  // A position outside the clip leaves an earlier cursor as it was.
  if (!Visible(x, y)) return;
  cursor_visible_ = true;
  cursor_x_ = x;
  cursor_y_ = y;
}

std::string Canvas::Row(int y) const {
  std::string row;
  for (int x = 0; x < width_; ++x) row += At(x, y).text;
  return row;
}

std::string Canvas::ToString() const {
  std::string out;
  for (int y = 0; y < height_; ++y) {
    out += Row(y);
    out += '\n';
  }
  return out;
}

ClipScope::ClipScope(Canvas& canvas, const Rect& rect) : canvas_(canvas), saved_(canvas.clip_) {
  // Intersecting with the saved clip means an inner scope can only narrow, never widen.
  canvas_.clip_ = saved_.Intersect(rect);
}

ClipScope::~ClipScope() { canvas_.clip_ = saved_; }

}  // namespace tui
