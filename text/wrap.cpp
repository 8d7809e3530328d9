#include "text/wrap.h"

#include <algorithm>
#include <cstddef>

#include "text/utf8.h"

namespace text {

namespace {

// A wrapped line and where it begins in its paragraph.
struct Line {
  std::string text;
  size_t start = 0;
};

int Columns(char32_t cp) { return std::max(CharWidth(cp), 0); }

// Appends `word`, which begins at `start` in its paragraph, cut into pieces of at most `width`
// columns.
void AppendCut(std::vector<Line>& lines, std::string_view word, size_t start, int width) {
  Line piece{.text = {}, .start = start};
  int piece_width = 0;
  for (size_t pos = 0; pos < word.size();) {
    const size_t from = pos;
    const int w = Columns(DecodeUtf8(word, pos));
    if (piece_width + w > width && !piece.text.empty()) {
      lines.push_back(std::move(piece));
      piece = Line{.text = {}, .start = start + from};
      piece_width = 0;
    }
    piece.text.append(word.substr(from, pos - from));
    piece_width += w;
  }
  if (!piece.text.empty()) lines.push_back(std::move(piece));
}

std::vector<Line> WrapParagraph(std::string_view paragraph, int width) {
  std::vector<Line> lines;
  Line line;
  size_t pos = 0;
  while (pos <= paragraph.size()) {
    size_t end = paragraph.find(' ', pos);
    if (end == std::string_view::npos) end = paragraph.size();
    const std::string_view word = paragraph.substr(pos, end - pos);
    const size_t word_start = pos;
    pos = end + 1;
    if (word.empty()) continue;
    if (!line.text.empty() && TextWidth(line.text) + 1 + TextWidth(word) <= width) {
      line.text += ' ';
      line.text += word;
      continue;
    }
    if (!line.text.empty()) lines.push_back(std::move(line));
    line = Line{};
    if (TextWidth(word) <= width) {
      line = Line{.text = std::string(word), .start = word_start};
    } else {
      AppendCut(lines, word, word_start, width);
    }
  }
  // An empty paragraph is an empty line.
  if (!line.text.empty() || lines.empty()) lines.push_back(std::move(line));
  return lines;
}

// Wraps each paragraph of `text`; `rows` > 0 keeps each on that many lines at most.
std::vector<std::string> Wrap(std::string_view text, int width, int rows) {
  std::vector<std::string> wrapped;
  width = std::max(width, 1);
  size_t start = 0;
  while (true) {
    const size_t end = text.find('\n', start);
    const std::string_view paragraph =
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    std::vector<Line> lines = WrapParagraph(paragraph, width);
    const size_t kept = rows > 0 ? std::min(lines.size(), static_cast<size_t>(rows)) : lines.size();
    for (size_t i = 0; i < kept; ++i) {
      if (i + 1 == kept && kept < lines.size()) {
        // The last row takes the rest of the paragraph as far as it goes.
        std::string_view rest = paragraph.substr(lines[i].start);
        rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
        wrapped.push_back(CutEnd(rest, width));
      } else {
        wrapped.push_back(std::move(lines[i].text));
      }
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return wrapped;
}

}  // namespace

std::vector<std::string> WrapText(std::string_view text, int width) { return Wrap(text, width, 0); }

std::vector<std::string> WrapText(std::string_view text, int width, int rows) {
  return Wrap(text, width, std::max(rows, 1));
}

std::string CutEnd(std::string_view text, int width) {
  if (TextWidth(text) <= width) return std::string(text);
  if (width <= 0) return "";
  std::string cut;
  int used = 0;
  for (size_t pos = 0; pos < text.size();) {
    const size_t start = pos;
    const int columns = Columns(DecodeUtf8(text, pos));
    if (used + columns > width - 1) break;
    used += columns;
    cut.append(text.substr(start, pos - start));
  }
  // The mark stands right after the last word kept.
  cut.erase(cut.find_last_not_of(' ') + 1);
  return cut + "…";
}

std::string CutStart(std::string_view text, int width) {
  const int total = TextWidth(text);
  if (total <= width) return std::string(text);
  if (width <= 0) return "";
  // Skips characters from the start until what is left takes width - 1 columns at most.
  int left = total;
  size_t pos = 0;
  while (pos < text.size() && left > width - 1) left -= Columns(DecodeUtf8(text, pos));
  // A mark that combines with the character cut away goes with it.
  while (pos < text.size()) {
    size_t next = pos;
    if (Columns(DecodeUtf8(text, next)) != 0) break;
    pos = next;
  }
  // The mark stands right before the first word kept.
  while (pos < text.size() && text[pos] == ' ') ++pos;
  return "…" + std::string(text.substr(pos));
}

}  // namespace text
