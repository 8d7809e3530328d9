#ifndef TUI_TEXT_SEARCH_H_
#define TUI_TEXT_SEARCH_H_

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tui {

// Plain text to look for, as less and vi take it with smartcase: case-insensitive (ASCII
// letters) unless the text holds a capital. Text never holds a newline, so a match never spans
// two lines.
class TextPattern {
 public:
  explicit TextPattern(std::string text);

  const std::string& Text() const { return text_; }
  bool Empty() const { return text_.empty(); }
  bool IgnoresCase() const { return ignore_case_; }

  // The first match that starts in [begin, end) and ends by `end`, or nullptr. It looks for the
  // pattern's rarest byte with memchr and compares the rest only where that byte stands, so
  // text without it goes by at memchr's speed.
  const char* FindIn(const char* begin, const char* end) const;
  bool In(std::string_view text) const { return FindIn(text.data(), text.data() + text.size()); }
  // Every match in `text`, left to right without overlapping, as [start, end) byte offsets.
  std::vector<std::pair<size_t, size_t>> MatchesIn(std::string_view text) const;

 private:
  bool MatchesAt(const char* at) const;

  std::string text_;
  bool ignore_case_ = false;
  size_t rare_ = 0;                 // the offset of the byte looked for first
  std::array<char, 2> rare_bytes_;  // that byte in both cases (the same twice when it has one)
};

// What a search found: a match, a match past an end (it went on from the other end), or none;
// or that it was stopped before it knew (a key, the screen left, the text set anew).
enum class SearchResult : uint8_t { kFound, kWrapped, kNotFound, kStopped };

// How far a look through a text has come: `done` of `total` lines. False stops it.
using LookProgress = std::function<bool(size_t done, size_t total)>;
// A search or a jump, begun from what a view shows and run later, on any thread; `go_on`, when
// set, is asked between blocks of lines.
using Look = std::function<SearchResult(const LookProgress& go_on)>;

// What a log line reads as, for the jumps and the colours of the log view.
enum class LineKind : uint8_t { kPlain, kWarning, kError };

// A line reads as an error when it holds, as whole words and in any case (ASCII), one of: error,
// errors, failed, fatal, denied, "No such file", "not found"; as a warning when it holds warning,
// warnings or warn, and no error word. Error, errors and failed do not count where they count
// nothing: "0 errors", "errors: 0", "failed=0".
LineKind ClassifyLine(std::string_view line);
// Texts that every line of `kind` holds one of, in any case: a fast scan for them finds the
// lines that ClassifyLine is then asked about.
std::vector<TextPattern> KindPatterns(LineKind kind);

}  // namespace tui

#endif  // TUI_TEXT_SEARCH_H_
