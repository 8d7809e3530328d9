#include "tui/text_search.h"

#include <algorithm>
#include <cstring>

namespace tui {

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// How common a byte is in log text, higher for more common: blanks, lower-case letters by their
// frequency in English, digits and the punctuation of dates and paths. Other bytes count as rare.
int Commonness(char c) {
  static constexpr std::string_view kByFrequency = " etaoinsrhldcumfpgwybvkxjqz0123456789:-./_";
  const size_t at = kByFrequency.find(Lower(c));
  return at == std::string_view::npos ? 0 : static_cast<int>(kByFrequency.size() - at);
}

bool IsWordByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != b[i]) return false;
  }
  return true;
}

// Whether a count of nought follows the word that ends at `end`: ':' or '=' and then 0 as a whole
// number, which ends the line, or a clause (',', ';', ')'), or stands before the next count
// ("failed=0 skipped=2").
bool NoughtFollows(std::string_view line, size_t end) {
  const auto blanks = [&](size_t at) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    return at;
  };
  const auto named = [&](size_t at) {  // a word and then ':' or '='
    const size_t word = at;
    while (at < line.size() && IsWordByte(line[at])) ++at;
    at = blanks(at);
    return at > word && at < line.size() && (line[at] == ':' || line[at] == '=');
  };
  size_t at = blanks(end);
  if (at == line.size() || (line[at] != ':' && line[at] != '=')) return false;
  at = blanks(at + 1);
  if (at == line.size() || line[at] != '0') return false;
  const size_t after = at + 1;
  at = blanks(after);
  if (at == line.size()) return true;
  if (std::string_view(",;)").find(line[at]) != std::string_view::npos) return true;
  return at > after && named(at);
}

}  // namespace

TextPattern::TextPattern(std::string text) : text_(std::move(text)) {
  ignore_case_ =
      std::none_of(text_.begin(), text_.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
  for (size_t i = 1; i < text_.size(); ++i) {
    if (Commonness(text_[i]) < Commonness(text_[rare_])) rare_ = i;
  }
  const char rare = text_.empty() ? '\0' : text_[rare_];
  rare_bytes_ = ignore_case_ ? std::array<char, 2>{Lower(rare), Upper(rare)}
                             : std::array<char, 2>{rare, rare};
}

bool TextPattern::MatchesAt(const char* at) const {
  if (!ignore_case_) return std::memcmp(at, text_.data(), text_.size()) == 0;
  for (size_t i = 0; i < text_.size(); ++i) {
    if (Lower(at[i]) != Lower(text_[i])) return false;
  }
  return true;
}

const char* TextPattern::FindIn(const char* begin, const char* end) const {
  if (text_.empty() || end - begin < static_cast<std::ptrdiff_t>(text_.size())) return nullptr;
  // The rare byte of a match that starts at p stands at p + rare_, and matches start up to
  // end - size.
  const char* to = end - text_.size() + rare_ + 1;
  const auto next = [to](const char* from, char byte) {
    return static_cast<const char*>(std::memchr(from, byte, to - from));
  };
  // The next place of each case of the rare byte.
  const char* lower = next(begin + rare_, rare_bytes_[0]);
  const char* upper =
      rare_bytes_[0] == rare_bytes_[1] ? nullptr : next(begin + rare_, rare_bytes_[1]);
  while (lower != nullptr || upper != nullptr) {
    const bool take_lower = upper == nullptr || (lower != nullptr && lower < upper);
    const char* hit = take_lower ? lower : upper;
    if (MatchesAt(hit - rare_)) return hit - rare_;
    if (take_lower) {
      lower = next(hit + 1, rare_bytes_[0]);
    } else {
      upper = next(hit + 1, rare_bytes_[1]);
    }
  }
  return nullptr;
}

std::vector<std::pair<size_t, size_t>> TextPattern::MatchesIn(std::string_view text) const {
  std::vector<std::pair<size_t, size_t>> matches;
  const char* end = text.data() + text.size();
  for (const char* at = FindIn(text.data(), end); at != nullptr;
       at = FindIn(at + text_.size(), end)) {
    const size_t start = static_cast<size_t>(at - text.data());
    matches.emplace_back(start, start + text_.size());
  }
  return matches;
}

LineKind ClassifyLine(std::string_view line) {
  // The first three also name a count, which says nothing went wrong when it is nought.
  static constexpr std::string_view kErrorWords[] = {"error", "errors", "failed", "fatal",
                                                     "denied"};
  constexpr size_t kCountWords = 3;
  static constexpr std::string_view kWarningWords[] = {"warning", "warnings", "warn"};
  LineKind kind = LineKind::kPlain;
  std::string_view before;  // the word before, for the phrases
  std::string_view two_before;
  size_t i = 0;
  while (i < line.size()) {
    if (!IsWordByte(line[i])) {
      ++i;
      continue;
    }
    const size_t start = i;
    while (i < line.size() && IsWordByte(line[i])) ++i;
    const std::string_view word = line.substr(start, i - start);
    // Words longer than the longest looked for are never one of them.
    if (word.size() <= 8) {
      for (size_t e = 0; e < std::size(kErrorWords); ++e) {
        if (!EqualsIgnoringCase(word, kErrorWords[e])) continue;
        const bool nought = e < kCountWords && (before == "0" || NoughtFollows(line, i));
        if (!nought) return LineKind::kError;
      }
      if ((EqualsIgnoringCase(word, "found") && EqualsIgnoringCase(before, "not")) ||
          (EqualsIgnoringCase(word, "file") && EqualsIgnoringCase(before, "such") &&
           EqualsIgnoringCase(two_before, "no"))) {
        return LineKind::kError;
      }
      for (const std::string_view warning : kWarningWords) {
        if (EqualsIgnoringCase(word, warning)) kind = LineKind::kWarning;
      }
    }
    two_before = before;
    before = word;
  }
  return kind;
}

std::vector<TextPattern> KindPatterns(LineKind kind) {
  std::vector<TextPattern> patterns;
  if (kind == LineKind::kError) {
    for (const char* text : {"error", "failed", "fatal", "denied", "file", "found"}) {
      patterns.emplace_back(text);
    }
  } else if (kind == LineKind::kWarning) {
    patterns.emplace_back("warn");
  }
  return patterns;
}

}  // namespace tui
