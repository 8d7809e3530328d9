/*
 * Checks literal text search and the sorting of log lines into plain, warning and error. Tables
 * pair each input with the expected byte offsets or kind, and the loops name the failing input.
 * The range test instead calls FindIn with pointers into one string, since its results are
 * addresses in that string.
 */
#include "tui/text_search.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace tui {
namespace {

TEST(TextPatternTest, FindsPlainTextWithSmartcase) {
  using Matches = std::vector<std::pair<size_t, size_t>>;
  struct Case {
    std::string pattern;
    std::string text;
    Matches matches;
  };
  // Offsets count bytes, with the end exclusive. After a match the search resumes at its end, so
  // "aa" in "aaaaa" gives 0 and 2, and the one byte left is too short. "ä" takes two bytes in
  // UTF-8, hence {3, 5}.
  const Case cases[] = {
      {"error", "an Error, an ERROR and an error", {{3, 8}, {13, 18}, {26, 31}}},
      {"Error", "an Error, an ERROR and an error", {{3, 8}}},
      {"disk full", "line 7 ERROR: Disk Full", {{14, 23}}},
      {"aa", "aaaaa", {{0, 2}, {2, 4}}},
      {"x", "", {}},
      {"abc", "ab", {}},
      {"[red]", "shows [red] as written", {{6, 11}}},
      {"ä", "Ä ä", {{3, 5}}},  // capitals beyond ASCII are not folded
      {"qz", "the match is at the very end: qz", {{30, 32}}},
      {"q", "q at the start", {{0, 1}}},
  };
  for (const Case& c : cases) {
    const TextPattern pattern(c.pattern);
    EXPECT_EQ(pattern.MatchesIn(c.text), c.matches) << c.pattern << " in " << c.text;
    EXPECT_EQ(pattern.In(c.text), !c.matches.empty()) << c.pattern << " in " << c.text;
  }
  EXPECT_TRUE(TextPattern("error").IgnoresCase());
  EXPECT_FALSE(TextPattern("Error").IgnoresCase());
  // FindIn returns nullptr for an empty pattern, which also keeps MatchesIn from advancing by zero
  // bytes forever.
  EXPECT_FALSE(TextPattern("").In("anything"));
}

// A match must end by the end of the range: text after it is not looked at.
TEST(TextPatternTest, StaysWithinItsRange) {
  const std::string text = "abcXYZ";
  const TextPattern pattern("cXY");
  EXPECT_EQ(pattern.FindIn(text.data(), text.data() + 5), text.data() + 2);
  // The match at 2 would need to end at 5, one byte past this range.
  EXPECT_EQ(pattern.FindIn(text.data(), text.data() + 4), nullptr);
  EXPECT_EQ(pattern.FindIn(text.data() + 3, text.data() + 6), nullptr);
}

TEST(ClassifyLineTest, ErrorsAndWarningsAsWholeWords) {
  struct Case {
    std::string line;
    LineKind kind;
  };
  // A nought excuses only the word it counts, so the scan goes on: "0 errors, 3 failed" is still
  // an error. In "errors: 0.5%" the 0 is not a whole number, and in "Error: 0 bytes left" no next
  // count follows it.
  const Case cases[] = {
      {"ERROR: disk full", LineKind::kError},
      {"rsync error: some files could not be transferred", LineKind::kError},
      {"2 errors", LineKind::kError},
      {"upload Failed", LineKind::kError},
      {"fatal: not a git repository", LineKind::kError},
      {"Permission denied (publickey)", LineKind::kError},
      {"cp: cannot stat 'x': No such file or directory", LineKind::kError},
      {"lab.unl not found", LineKind::kError},
      {"warning: slow link", LineKind::kWarning},
      {"[WARN] retrying", LineKind::kWarning},
      {"warning: 1 error", LineKind::kError},
      {"copied error_log.txt", LineKind::kPlain},
      {"terrorism", LineKind::kPlain},
      {"errorless run", LineKind::kPlain},
      {"found nothing to do", LineKind::kPlain},
      {"no such thing", LineKind::kPlain},
      {"warned before", LineKind::kPlain},
      // A count of nought is no error; any other count, or another error word, is.
      {"Transferred: 12 files, 0 errors", LineKind::kPlain},
      {"Errors: 0", LineKind::kPlain},
      {"copied=12 failed=0 skipped=1", LineKind::kPlain},
      {"0 error(s), 2 warning(s)", LineKind::kWarning},
      {"errors : 0; done", LineKind::kPlain},
      {"10 errors", LineKind::kError},
      {"errors: 10", LineKind::kError},
      {"errors: 0.5%", LineKind::kError},
      {"Error: 0 bytes left", LineKind::kError},
      {"errors=0 warnings=2", LineKind::kWarning},
      {"errors: 0x1f", LineKind::kError},
      {"0 errors, 3 failed", LineKind::kError},
      {"0 fatal", LineKind::kError},
      {"", LineKind::kPlain},
  };
  for (const Case& c : cases) EXPECT_EQ(ClassifyLine(c.line), c.kind) << c.line;
}

}  // namespace
}  // namespace tui
