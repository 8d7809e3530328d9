#include "tui/line_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tui {
namespace {

using Lines = std::vector<std::string_view>;
// Text for Append, or whole lines for AppendLines.
using Piece = std::variant<std::string, Lines>;

// Adds `piece` to the store, and to `text` the text it makes.
void Add(LineStore& store, const Piece& piece, std::string& text) {
  if (const auto* plain = std::get_if<std::string>(&piece)) {
    store.Append(*plain);
    text += *plain;
    return;
  }
  store.AppendLines(std::get<Lines>(piece));
  for (const std::string_view line : std::get<Lines>(piece)) (text += line) += '\n';
}

// The store holds `lines`, which make `text`: Count, Line, Text and Bytes agree.
void ExpectHolds(const LineStore& store, const std::vector<std::string>& lines,
                 const std::string& text, const std::string& name) {
  ASSERT_EQ(store.Count(), lines.size()) << name;
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(store.Line(i), lines[i]) << name << ", line " << i;
  }
  EXPECT_EQ(store.Text(), text) << name;
  EXPECT_EQ(store.Bytes(), text.size()) << name;
}

// Text after the last newline is an open line, which the next text continues and the next
// whole lines end.
TEST(LineStoreTest, SplitsTextIntoLines) {
  struct Case {
    std::string name;
    std::vector<Piece> pieces;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"nothing", {}, {}},
      {"empty append", {""}, {}},
      {"only a newline", {"\n"}, {""}},
      {"one open line", {"abc"}, {"abc"}},
      {"closed line", {"abc\n"}, {"abc"}},
      {"lines", {"a\nb\nc"}, {"a", "b", "c"}},
      {"empty lines", {"\n\na\n\n"}, {"", "", "a", ""}},
      {"open line continued", {"ab", "c\nd", "e"}, {"abc", "de"}},
      {"newline alone", {"a", "\n", "\n"}, {"a", ""}},
      {"no whole lines", {Lines{}}, {}},
      {"one empty whole line", {Lines{""}}, {""}},
      {"open line ended by whole lines", {"ab", Lines{"c", "d"}, "e"}, {"abc", "d", "e"}},
      {"open line ended by an empty whole line", {"ab", Lines{""}, "c"}, {"ab", "c"}},
      {"open line kept by no whole lines", {"ab", Lines{}, "c"}, {"abc"}},
      {"text after whole lines", {Lines{"a"}, "b\nc"}, {"a", "b", "c"}},
  };
  for (const Case& c : cases) {
    LineStore store;
    std::string text;
    for (const Piece& piece : c.pieces) Add(store, piece, text);
    ExpectHolds(store, c.lines, text, c.name);
  }
}

TEST(LineStoreTest, LinesStayWholeAcrossChunks) {
  LineStore store;
  std::string text;
  const auto add = [&](const std::string& piece) {
    store.Append(piece);
    text += piece;
  };
  for (int i = 0; i < 60000; ++i) add("line " + std::to_string(i) + std::string(90, '.') + "\n");
  // An open line that grows past the end of its chunk, in small and in huge steps.
  std::string grown;
  for (int i = 0; i < 20000; ++i) grown += "grow" + std::to_string(i);
  for (size_t i = 0; i < grown.size(); i += 8) add(grown.substr(i, 8));
  grown += std::string(LineStore::kChunkSize * 2, 'x');
  add(std::string(LineStore::kChunkSize * 2, 'x'));
  add("\nafter\n");
  add(std::string(LineStore::kChunkSize + 3, 'y') + "\nlast");

  ASSERT_EQ(store.Count(), 60004u);
  EXPECT_EQ(store.Line(0), "line 0" + std::string(90, '.'));
  EXPECT_EQ(store.Line(43000), "line 43000" + std::string(90, '.'));
  EXPECT_EQ(store.Line(59999), "line 59999" + std::string(90, '.'));
  EXPECT_EQ(store.Line(60000), grown);
  EXPECT_EQ(store.Line(60001), "after");
  EXPECT_EQ(store.Line(60002), std::string(LineStore::kChunkSize + 3, 'y'));
  EXPECT_EQ(store.Line(60003), "last");
  EXPECT_EQ(store.Text(), text);
  store.Clear();
  EXPECT_EQ(store.Count(), 0u);
  EXPECT_EQ(store.Text(), "");
}

// Whole lines hold the same lines as their text appended with newlines, in every mix with
// plain appends, across chunks and blocks of the index, also for lines bigger than a chunk,
// and whether or not room was readied for them (while its pages are still being faulted in).
TEST(LineStoreTest, WholeLinesAreStoredAsTheirTextWithNewlines) {
  const std::string huge(LineStore::kChunkSize + 3, 'h');
  const std::string bigger(LineStore::kLeastPrepared + 1, 'b');
  struct Step {
    std::string text;  // appended as it is when `lines` is empty and nothing is readied
    Lines lines;
    size_t prepare = 0;  // room readied instead, when not 0
  };
  struct Case {
    std::string name;
    std::vector<Step> steps;
  };
  std::vector<Step> many;
  std::vector<std::string> numbered;
  // More lines than a block of the index holds (2^18), more text than a chunk.
  for (int i = 0; i < 300000; ++i) numbered.push_back("line " + std::to_string(i) + "........");
  for (size_t i = 0; i < numbered.size(); i += 700) {
    many.push_back(
        {"", Lines(numbered.begin() + i, numbered.begin() + std::min(i + 700, numbered.size()))});
    if (i == 140000) many.push_back({"", {huge, "", huge}});
  }
  const Case cases[] = {
      {"lines", {{"", {"a", "bc"}}}},
      {"empty lines", {{"", {"", "", "x", ""}}}},
      {"after an open line", {{"ab", {}}, {"", {"c", "d"}}, {"e", {}}}},
      {"after closed text", {{"a\n", {}}, {"", {"b"}}, {"c\n", {}}}},
      {"a line bigger than a chunk", {{"", {"a", huge, "b"}}, {"", {huge}}}},
      {"many batches across chunks", many},
      {"after readied room",
       [&] {
         std::vector<Step> readied = {{"", {}, LineStore::kLeastPrepared}};
         readied.insert(readied.end(), many.begin(), many.end());
         return readied;
       }()},
      {"readied after closed text",
       {{"a\n", {}}, {"", {}, LineStore::kLeastPrepared}, {"b\n", {}}}},
      {"readied after an open line",
       {{"ab", {}}, {"", {}, LineStore::kLeastPrepared}, {"c\n", {}}}},
      {"a line bigger than the readied room",
       {{"", {}, LineStore::kLeastPrepared}, {"", {bigger, "a", huge}}}},
      {"room readied twice",
       {{"", {}, LineStore::kLeastPrepared},
        {"", {"a"}},
        {"", {}, 2 * LineStore::kLeastPrepared},
        {"", {"b"}}}},
  };
  for (const Case& c : cases) {
    LineStore store;
    LineStore reference;
    for (const Step& step : c.steps) {
      if (step.prepare > 0) {
        store.Prepare(step.prepare);
        continue;
      }
      if (step.lines.empty()) {
        store.Append(step.text);
        reference.Append(step.text);
        continue;
      }
      store.AppendLines(step.lines);
      for (const std::string_view line : step.lines) {
        reference.Append(line);
        reference.Append("\n");
      }
    }
    ASSERT_EQ(store.Count(), reference.Count()) << c.name;
    for (size_t i = 0; i < store.Count(); ++i) {
      ASSERT_EQ(store.Line(i), reference.Line(i)) << c.name << ", line " << i;
    }
    EXPECT_EQ(store.Text(), reference.Text()) << c.name;
    EXPECT_EQ(store.Bytes(), reference.Bytes()) << c.name;
  }
}

// Whatever a store held, an open line, lines in several chunks or room still being readied,
// Clear leaves it empty, and text after it starts a line of its own, as in a new store.
TEST(LineStoreTest, ClearedStoreStartsAfresh) {
  const std::string big(LineStore::kChunkSize + 3, 'b');
  struct Case {
    std::string name;
    std::function<void(LineStore&)> fill;
  };
  const Case cases[] = {
      {"nothing", [](LineStore&) {}},
      {"closed lines", [](LineStore& store) { store.Append("a\nb\n"); }},
      {"an open line", [](LineStore& store) { store.Append("a\nopen"); }},
      {"lines in several chunks",
       [&](LineStore& store) {
         store.AppendLines(Lines{big, big});
         store.Append("open");
       }},
      {"readied room",
       [](LineStore& store) {
         store.Prepare(LineStore::kLeastPrepared);
         store.Append("a\n");
       }},
  };
  for (const Case& c : cases) {
    LineStore store;
    c.fill(store);
    store.Clear();
    ExpectHolds(store, {}, "", c.name + ", cleared");
    std::string text;
    store.Prepare(LineStore::kLeastPrepared);
    for (const Piece& piece : {Piece{Lines{"new", big}}, Piece{"more\nopen"}}) {
      Add(store, piece, text);
    }
    ExpectHolds(store, {"new", big, "more", "open"}, text, c.name + ", reused");
  }
}

}  // namespace
}  // namespace tui

namespace tui {
namespace {

// Searches run over whole chunks: matches in the first and a later chunk, on the last line
// (still open), and none across a line's end or outside the lines asked for.
TEST(LineStoreTest, FindsTheFirstAndLastLineThatHoldsAPattern) {
  LineStore store;
  std::string text;
  constexpr size_t kLines = 100000;  // about 6 MB: two chunks
  for (size_t i = 0; i < kLines; ++i) {
    std::string line = "line " + std::to_string(i) + std::string(50, '.');
    if (i == 5 || i == 70000) line += " Needle";
    // A line that ends with half of the pattern and a line that starts with the rest.
    if (i == 300) line += " Nee";
    if (i == 301) line = "dle " + line;
    text += line + "\n";
  }
  text += "last Needle";
  store.Append(text);
  ASSERT_GT(store.Bytes(), LineStore::kChunkSize);
  const size_t count = store.Count();
  ASSERT_EQ(count, kLines + 1);
  const TextPattern needle("Needle");
  const TextPattern lower("needle");  // smartcase: the same lines
  struct Case {
    size_t first;
    size_t last;
    size_t found;       // Find
    size_t found_last;  // FindLast
  };
  const Case cases[] = {
      {0, count, 5, kLines},
      {6, count, 70000, kLines},
      {6, 70000, 70000, 70000},  // none: `last` both times
      {70000, 70001, 70000, 70000},
      {70001, kLines, kLines, kLines},
      {0, 70000, 5, 5},
      {count, count, count, count},
      {0, count + 10, 5, kLines},  // a range past the end ends at the end
  };
  for (const Case& c : cases) {
    const std::string name = std::to_string(c.first) + ".." + std::to_string(c.last);
    EXPECT_EQ(store.Find(c.first, c.last, needle), c.found) << name;
    EXPECT_EQ(store.FindLast(c.first, c.last, needle), c.found_last) << name;
    EXPECT_EQ(store.Find(c.first, c.last, lower), c.found) << name;
  }
  EXPECT_EQ(store.Find(0, count, TextPattern("NEEDLE")), count);
}

}  // namespace
}  // namespace tui
