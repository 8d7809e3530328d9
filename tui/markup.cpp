#include "tui/markup.h"

#include <array>
#include <optional>

#include "text/utf8.h"

namespace tui {

namespace {

constexpr std::array<std::string_view, 16> kColorNames = {
    "black", "maroon", "green", "olive",  "navy", "purple",  "teal", "silver",
    "grey",  "red",    "lime",  "yellow", "blue", "fuchsia", "aqua", "white"};

bool IsTagChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
         c == '"' || c == '_' || c == ',' || c == ';' || c == ':' || c == '-' || c == '.' ||
         c == '#';
}

// A tag-like run at some "[": its length and the number of "[" before its "]".
struct TagMatch {
  size_t length = 0;  // 0: no run starts here
  size_t extra_brackets = 0;
};

TagMatch MatchTag(std::string_view text, size_t open) {
  size_t i = open + 1;
  while (i < text.size() && IsTagChar(text[i])) ++i;
  if (i == open + 1) return {};
  const size_t brackets = i;
  while (i < text.size() && text[i] == '[') ++i;
  if (i >= text.size() || text[i] != ']') return {};
  return {i + 1 - open, i - brackets};
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const char c = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
    if (c != b[i]) return false;
  }
  return true;
}

std::optional<uint8_t> ParseColor(std::string_view field) {
  for (size_t i = 0; i < kColorNames.size(); ++i) {
    if (EqualsIgnoringCase(field, kColorNames[i])) return static_cast<uint8_t>(i);
  }
  if (field.empty() || field.size() > 2) return std::nullopt;
  int value = 0;
  for (const char c : field) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > 15) return std::nullopt;
  return static_cast<uint8_t>(value);
}

std::optional<uint8_t> ParseAttrs(std::string_view field) {
  uint8_t attrs = kAttrNone;
  for (const char c : field) {
    switch (c) {
      case 'b':
        attrs |= kAttrBold;
        break;
      case 'u':
        attrs |= kAttrUnderline;
        break;
      case 'r':
        attrs |= kAttrReverse;
        break;
      default:
        return std::nullopt;
    }
  }
  return attrs;
}

// Sets one field of a style tag: empty keeps it, "-" takes the base's, anything else is parsed.
template <typename Parse>
bool SetField(std::string_view field, uint8_t& value, uint8_t base_value, Parse parse) {
  if (field.empty()) return true;
  if (field == "-") {
    value = base_value;
    return true;
  }
  const std::optional<uint8_t> parsed = parse(field);
  if (!parsed) return false;
  value = *parsed;
  return true;
}

// The style after a tag with this body, or nothing when the tag names no style.
std::optional<Style> ApplyTag(std::string_view body, Style style, Style base) {
  if (body == "-") return base;
  std::array<std::string_view, 3> fields;
  size_t count = 0;
  while (true) {
    if (count == fields.size()) return std::nullopt;
    const size_t colon = body.find(':');
    fields[count++] = body.substr(0, colon);
    if (colon == std::string_view::npos) break;
    body.remove_prefix(colon + 1);
  }
  if (!SetField(fields[0], style.fg, base.fg, ParseColor) ||
      !SetField(fields[1], style.bg, base.bg, ParseColor) ||
      !SetField(fields[2], style.attrs, base.attrs, ParseAttrs)) {
    return std::nullopt;
  }
  return style;
}

// Walks what a line shows, one character at a time, with the style of each.
class Reader {
 public:
  Reader(std::string_view line, Style base, bool markup)
      : line_(line), base_(base), style_(base), markup_(markup) {}

  // The next character shown: its code point and its bytes. False at the end of the line.
  bool Next(char32_t& cp, std::string_view& bytes) {
    while (pos_ < line_.size()) {
      if (pos_ == bracket_at_) {
        // The last "[" of an escaped tag stands for its "]".
        pos_ = bracket_at_ + 2;
        cp = ']';
        bytes = "]";
        return true;
      }
      if (markup_ && pos_ >= literal_until_ && line_[pos_] == '[' && !ReadTag()) continue;
      const size_t start = pos_;
      cp = text::DecodeUtf8(line_, pos_);
      bytes = line_.substr(start, pos_ - start);
      return true;
    }
    return false;
  }

  Style CurrentStyle() const { return style_; }

 private:
  // At a "[": hides a tag and returns false, or notes how far the text shows as written.
  bool ReadTag() {
    const TagMatch match = MatchTag(line_, pos_);
    if (match.length == 0) {
      literal_until_ = pos_ + 1;
      return true;
    }
    if (match.extra_brackets == 0) {
      if (const auto style = ApplyTag(line_.substr(pos_ + 1, match.length - 2), style_, base_)) {
        style_ = *style;
      }
      pos_ += match.length;
      return false;
    }
    bracket_at_ = pos_ + match.length - 2;
    literal_until_ = bracket_at_;
    return true;
  }

  std::string_view line_;
  Style base_;
  Style style_;
  bool markup_;
  size_t pos_ = 0;
  size_t literal_until_ = 0;  // text before this shows as written
  size_t bracket_at_ = std::string_view::npos;
};

}  // namespace

void EscapeInto(std::string_view text, std::string& out) {
  size_t open = text.find('[');
  if (open == std::string_view::npos) {
    out.append(text);
    return;
  }
  // A tag-like run takes three bytes or more and gains one: room for as many as can be.
  out.reserve(out.size() + text.size() + text.size() / 3);
  size_t pos = 0;  // the text before pos is written
  while (open != std::string_view::npos) {
    const TagMatch match = MatchTag(text, open);
    if (match.length == 0) {
      open = text.find('[', open + 1);
      continue;
    }
    // A "[" goes in before the closing bracket, which is written with the text after it.
    const size_t close = open + match.length - 1;
    out.append(text.substr(pos, close - pos));
    out += '[';
    pos = close;
    open = text.find('[', close + 1);
  }
  out.append(text.substr(pos));
}

std::string Escape(std::string_view text) {
  std::string out;
  EscapeInto(text, out);
  return out;
}

int DrawMarkupLine(Canvas& canvas, int x, int y, std::string_view line, int offset, int width,
                   Style base, bool markup) {
  Reader reader(line, base, markup);
  int column = 0;  // columns of the line passed so far
  int used = 0;
  bool base_drawn = false;  // whether a combining mark has a drawn character to join
  char32_t cp;
  std::string_view bytes;
  while (reader.Next(cp, bytes)) {
    const int w = text::CharWidth(cp);
    if (w < 0) continue;
    if (w == 0) {
      if (base_drawn) canvas.PutChar(x + used, y, cp, 0, reader.CurrentStyle());
      continue;
    }
    const int start = column - offset;
    column += w;
    if (start + w <= 0) continue;
    if (start + w > width) break;
    if (start < 0) {
      // A wide character cut by the left edge: its visible half shows blank.
      canvas.PutChar(x, y, ' ', 1, reader.CurrentStyle());
      base_drawn = false;
    } else {
      canvas.PutChar(x + start, y, cp, w, reader.CurrentStyle());
      base_drawn = true;
    }
    used = start + w;
  }
  return used;
}

bool MarkupWiderThan(std::string_view line, int columns, bool markup) {
  Reader reader(line, Style{}, markup);
  int width = 0;
  char32_t cp;
  std::string_view bytes;
  while (reader.Next(cp, bytes)) {
    const int w = text::CharWidth(cp);
    if (w > 0) width += w;
    if (width > columns) return true;
  }
  return false;
}

int MarkupWidth(std::string_view line, bool markup) {
  Reader reader(line, Style{}, markup);
  int width = 0;
  char32_t cp;
  std::string_view bytes;
  while (reader.Next(cp, bytes)) width += std::max(text::CharWidth(cp), 0);
  return width;
}

namespace {

// Where a character of a wrapped line stands: its row and column, and where its bytes begin in
// what the line shows (MarkupPlainText).
struct Place {
  size_t row;
  int column;
  size_t shown_at;
};

// Walks a line wrapped at `width`: calls `shown(place, cp, w, style)` for each character shown
// (w 0 for a combining mark, which joins the character before it on its row) until it returns
// false.
template <typename Shown>
void WalkWrapped(std::string_view line, int width, Style base, bool markup, Shown shown) {
  Reader reader(line, base, markup);
  Place place{0, 0, 0};
  char32_t cp;
  std::string_view bytes;
  for (; reader.Next(cp, bytes); place.shown_at += bytes.size()) {
    const int w = text::CharWidth(cp);
    if (w < 0) continue;
    if (w > 0 && place.column + w > width && place.column > 0) {
      ++place.row;
      place.column = 0;
    }
    if (!shown(place, cp, w, reader.CurrentStyle())) return;
    place.column += w;
  }
}

}  // namespace

size_t MarkupRows(std::string_view line, int width, bool markup) {
  width = std::max(width, 1);
  // A character shows in one byte at least: a line of no more bytes than the width fits a row.
  if (line.size() <= static_cast<size_t>(width)) return 1;
  size_t rows = 1;
  WalkWrapped(line, width, Style{}, markup, [&](const Place& place, char32_t, int, Style) {
    rows = place.row + 1;
    return true;
  });
  return rows;
}

void DrawMarkupWrapped(Canvas& canvas, int x, int y, std::string_view line, int width,
                       size_t first_row, int rows, Style base, bool markup,
                       const MarkedRanges& marked) {
  width = std::max(width, 1);
  const size_t end_row = first_row + static_cast<size_t>(std::max(rows, 0));
  bool base_drawn = false;  // whether a combining mark has a drawn character to join
  int last_end = 0;         // where the last drawn character ends on its row
  auto range = marked.ranges.begin();
  WalkWrapped(line, width, base, markup, [&](const Place& place, char32_t cp, int w, Style style) {
    if (place.row >= end_row) return false;
    while (range != marked.ranges.end() && range->second <= place.shown_at) ++range;
    if (range != marked.ranges.end() && range->first <= place.shown_at) style = marked.style;
    if (place.row < first_row) return true;
    const int at_y = y + static_cast<int>(place.row - first_row);
    if (w == 0) {
      if (base_drawn) canvas.PutChar(x + last_end, at_y, cp, 0, style);
      return true;
    }
    // A character wider than the whole row shows nothing.
    base_drawn = place.column + w <= width;
    if (base_drawn) canvas.PutChar(x + place.column, at_y, cp, w, style);
    last_end = place.column + w;
    return true;
  });
}

std::string MarkupPlainText(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  Reader reader(line, Style{}, true);
  char32_t cp;
  std::string_view bytes;
  while (reader.Next(cp, bytes)) out.append(bytes);
  return out;
}

}  // namespace tui
