#ifndef TUI_MARKUP_H_
#define TUI_MARKUP_H_

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "tui/canvas.h"

namespace tui {

// Style markup in the text of text views, one line at a time.
//
// Tag characters are the ASCII letters and digits, the blank, the double quote and _ , ; : - . #
//
// A tag is "[" + one or more tag characters + "]". It is never shown. When it names a style it
// sets the style of the text after it, up to the end of the line (every line starts in the
// view's base style); any other tag changes nothing.
//   [fg]  [fg:bg]  [fg:bg:attrs]
//     Each field is empty (kept as it is), "-" (back to the base style's value) or a value.
//     Colours are the palette's names (black maroon green olive navy purple teal silver grey red
//     lime yellow blue fuchsia aqua white, in any case) or numbers 0 to 15. Attributes are the
//     letters b (bold), u (underline) and r (reverse), which replace the current attributes.
//   [-]   the base style again.
//
// An escaped tag is "[" + one or more tag characters + one or more "[" + "]". It shows with one
// "[" left out: "[red[]" shows "[red]", "[red[[]" shows "[red[]".
//
// Everything else shows as written.

// Makes text show exactly as written when drawn as markup: in every run of "[", one or more
// tag characters, any number of "[" and "]", found from left to right without overlapping, the
// closing bracket becomes "[]".
std::string Escape(std::string_view text);
// Escape, appending to `out`: a caller that reuses `out` from line to line allocates nothing
// once it has grown.
void EscapeInto(std::string_view text, std::string& out);

// Draws one line at (x, y): skips the first `offset` columns of what the line shows and draws
// at most `width` columns after them, starting in `base`. With `markup` off the line shows as
// written. Invalid UTF-8 shows as U+FFFD and control characters are skipped, as Canvas::Put
// does. Returns the columns drawn. Work is proportional to the columns up to offset + width,
// not to the length of the line.
int DrawMarkupLine(Canvas& canvas, int x, int y, std::string_view line, int offset, int width,
                   Style base, bool markup = true);

// Whether the line shows more than `columns` columns.
bool MarkupWiderThan(std::string_view line, int columns, bool markup = true);
// The columns the line shows.
int MarkupWidth(std::string_view line, bool markup = true);

// Lines wrapped at `width` columns: a row holds what fits whole, so a wide character that would
// cross the right edge begins the next row. The rows the line takes, at least one.
size_t MarkupRows(std::string_view line, int width, bool markup = true);
// Parts of what a line shows to draw in another style: [start, end) ranges of the bytes that
// MarkupPlainText gives, in order and apart.
struct MarkedRanges {
  std::span<const std::pair<size_t, size_t>> ranges;
  Style style;
};
// Draws rows [first_row, first_row + rows) of the line wrapped at `width`, each from x, the
// first at y, with the characters in `marked` in its style. Work is proportional to the line up
// to the last row drawn.
void DrawMarkupWrapped(Canvas& canvas, int x, int y, std::string_view line, int width,
                       size_t first_row, int rows, Style base, bool markup = true,
                       const MarkedRanges& marked = {});

// The bytes the line shows, with tags removed and escaped tags unescaped.
std::string MarkupPlainText(std::string_view line);

}  // namespace tui

#endif  // TUI_MARKUP_H_
