/*
 * Checks what SanitizeLine makes of escape sequences, cursor moves, broken UTF-8, wide characters
 * and very long lines, and then the table of format controls and the character widths it relies
 * on. Fixed tables pair an input with the exact text expected. Random input has no known answer,
 * so it is held to two properties instead: the result decodes to characters without a negative
 * width, and a second pass changes nothing. That first property leans on CharWidth, which the
 * FormatControlTest tests tie to IsFormatControl and kFormatControls.
 */
#include "text/sanitize.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "text/format_table.h"
#include "text/utf8.h"

namespace text {
namespace {

// Whether text is valid UTF-8 that holds no control character at all.
bool SafeForTerminal(std::string_view text) {
  // The loop has no step of its own: DecodeUtf8 moves pos past what it read, and start keeps where
  // that began.
  for (size_t pos = 0; pos < text.size();) {
    const size_t start = pos;
    const char32_t cp = DecodeUtf8(text, pos);
    if (CharWidth(cp) < 0) return false;
    // Invalid bytes decode to U+FFFD, just as a real U+FFFD does, so the code point alone cannot
    // tell them apart. Encoding it again can: a lone 0xFF is one byte but comes back as the three
    // bytes of U+FFFD, while a real U+FFFD comes back the same.
    if (text.substr(start, pos - start) != EncodeUtf8(cp)) return false;
  }
  return true;
}

// Names a code point in failure messages, padded to at least four digits: 0xAD gives U+00AD and
// 0xE0041 gives U+E0041.
std::string CodePoint(char32_t cp) {
  char name[16];
  std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(cp));
  return name;
}

TEST(SanitizeTest, ShowsWhatATerminalWouldShowWithoutControls) {
  struct Case {
    std::string name;
    // A std::string rather than a C string, so that a row can hold a NUL in the middle when it
    // gives the length, as the NUL row does.
    std::string raw;
    std::string shown;
  };
  // ESC, BEL and the C1 controls CSI, ST, OSC and DCS as UTF-8.
  const std::string esc = "\x1b";
  // The controls are joined on with + because a hex escape in a literal takes in every hex digit
  // after it: ESC followed by "c" written as one literal would be read as the single escape \x1bc.
  const std::string bel = "\a";
  const std::string csi = "\u009b";
  const std::string st = "\u009c";
  const std::string osc = "\u009d";
  const std::string dcs = "\u0090";
  // Rows that move the cursor are easiest to check by columns. In "wide overwritten by a run" the
  // three characters fill columns 0-1, 2-3 and 4-5; after the CR, "ab" replaces the first, "c"
  // lands on the left half of the second and its right half becomes a blank, giving "abc 語". In
  // "tab after CR keeps the text" the tab only moves the cursor from 0 to 8, so "abc" stays, and
  // writing x fills columns 3 to 7 with blanks. A tab with nothing after it leaves no blanks.
  const Case cases[] = {
      {"plain", "plain text", "plain text"},
      {"cursor moves", "a" + esc + "[2Ab" + esc + "[10;5Hc" + esc + "[?25l", "abc"},
      {"clear screen", esc + "[2J" + esc + "[Hx" + esc + "c", "x"},
      {"colours", esc + "[1;31mred" + esc + "[0m " + esc + "[38;5;196mx" + esc + "[m", "red x"},
      {"window title ended by BEL", esc + "]0;evil title" + bel + "after", "after"},
      {"window title ended by ST", esc + "]2;t" + esc + "\\after", "after"},
      {"clipboard", esc + "]52;c;ZXZpbA==" + bel + "ok", "ok"},
      {"device control string", esc + "Pq#0;2;0;0;0" + bel + "still" + esc + "\\ok", "ok"},
      {"APC, PM and SOS",
       esc + "_a" + esc + "\\1" + esc + "^b" + esc + "\\2" + esc + "Xc" + esc + "\\3", "123"},
      {"C1 CSI", csi + "31mred", "red"},
      {"C1 OSC ended by C1 ST", osc + "0;t" + st + "ok", "ok"},
      {"C1 OSC ended by BEL", osc + "0;t" + bel + "ok", "ok"},
      {"C1 DCS ended by ST", dcs + "q" + esc + "\\ok", "ok"},
      {"lone C1 bytes are invalid UTF-8", std::string("\x9b") + "31m", "\uFFFD31m"},
      {"two-character sequences", esc + "7a" + esc + "8b" + esc + "Mc" + esc + "=d", "abcd"},
      {"sequences with intermediates", esc + "(Bx" + esc + "#8y" + esc + "%Gz", "xyz"},
      {"CAN cancels", esc + "[31\x18x", "x"},
      {"sequence at the end", "ok" + esc + "]0;title", "ok"},
      {"ESC at the end", "ok" + esc, "ok"},
      {"ESC before a non-ASCII character", esc + "é", "é"},
      {"BEL", "a" + bel + "b", "ab"},
      {"NUL", std::string("a\0b", 3), "ab"},
      {"DEL", "a\177b", "ab"},
      {"other C0", "\x01\x02\x0b\x0c\x0e\x0f\x1c\x1f" + std::string("a"), "a"},
      {"other C1", "a\u0085b\u008dc", "abc"},
      {"newline inside", "a\nb", "ab"},
      {"invalid UTF-8", "a\xff" + std::string("b\xe2\x82"), "a\uFFFDb\uFFFD\uFFFD"},
      {"overlong and surrogate", "\xc0\xaf\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"replacement character kept", "\uFFFD", "\uFFFD"},
      {"progress bar", "10%\r20%\r100%", "100%"},
      {"CR overwrites only what follows", "12345\rab", "ab345"},
      {"CR after runs between sequences", "ab" + esc + "[1mcd" + esc + "[m\rX\tY", "Xbcd    Y"},
      {"CR LF", "abc\r", "abc"},
      {"backspace", "abc\b\bX", "aXc"},
      {"backspace at the start", "\bx", "x"},
      {"backspace at the end", "ab\b", "ab"},
      {"tab", "a\tb", "a       b"},
      {"tab at a tab stop", "12345678\tx", "12345678        x"},
      {"tab at the end", "a\t", "a"},
      {"tab after CR keeps the text", "abc\r\tx", "abc     x"},
      {"wide characters", "日本語", "日本語"},
      {"wide overwritten whole", "日本\r語", "語本"},
      {"wide overwritten by half", "日本\rx", "x 本"},
      {"wide overwritten by a run", "日本語\rabc", "abc 語"},
      {"backspace into a wide character", "a日\b\bx", "ax "},
      {"combining mark", "e\u0301x", "e\u0301x"},
      {"combining mark at the start", "\u0301x", "x"},
      {"combining mark after an overwrite", "ab\re\u0301", "e\u0301b"},
      {"overwritten with its mark", "e\u0301\rE", "E"},
      {"combining on a wide character", "日\u0301", "日\u0301"},
      {"bidi override and isolates", "a\u202Egnp.exe\u202C\u2066b\u2069", "agnp.exeb"},
      {"bidi marks and embeddings", "\u200E\u200F\u061C\u202A\u202B\u202Dx", "x"},
      {"zero-width characters", "a\u200Bb\u200Cc\u200Dd\u2060e\u2064f\uFEFFg", "abcdefg"},
      {"line and paragraph separators", "a\u2028b\u2029c", "abc"},
      {"format character inside a sequence", esc + "[3\u202E1mx", "x"},
      {"neighbours kept", "\u200A\u2010\u2030\uFEFE", "\u200A\u2010\u2030\uFEFE"},
      {"folder name with a tag character", "2026-12-01\U000E0041", "2026-12-01"},
      {"text spelt in tag characters", "a\U000E0001\U000E0065\U000E0076\U000E007Fb", "ab"},
      {"soft hyphen", "back\u00ADup", "backup"},
      {"Mongolian vowel separator", "a\u180Eb", "ab"},
      {"deprecated format characters", "\u206Aa\u206B\u206C\u206D\u206E\u206Fb", "ab"},
      {"interlinear annotation", "a\uFFF9b\uFFFAc\uFFFB", "abc"},
      {"variation selectors", "1\uFE0F\u180B2\U000E0100\U000E01EF", "12"},
      {"emoji with a variation selector", "\u2764\uFE0F", "\u2764"},
      {"emoji joined by ZWJ", "\U0001F468\u200D\U0001F469", "\U0001F468\U0001F469"},
      {"Hangul fillers", "a\u115F\u1160\u3164\uFFA0b", "ab"},
      {"grapheme joiner and Khmer inherent vowels", "e\u034F\u17B4\u17B5x", "ex"},
      {"reserved ignorables", "a\u2065\uFFF0\uFFF8\U000E0000\U000E0FFFb", "ab"},
      {"visible format characters of scripts", "\u0600\u06DD\U000110BD1", "1"},
      {"outside the ignorables kept", "\u00AC\u00AE\u180A\u3165\uFFA1\uFFFC\U000E1000",
       "\u00AC\u00AE\u180A\u3165\uFFA1\uFFFC\U000E1000"},
  };
  for (const Case& c : cases) {
    const std::string shown = SanitizeLine(c.raw);
    EXPECT_EQ(shown, c.shown) << c.name;
    EXPECT_TRUE(SafeForTerminal(shown)) << c.name;
    // Shown text must come through a second pass unchanged; a leftover piece of a sequence or a
    // control would make it differ.
    EXPECT_EQ(SanitizeLine(shown), shown) << c.name;
    // The buffer starts with old content, which would turn up in the result if it were not cleared
    // before writing. When the raw text is all printable ASCII the result is a view of c.raw and
    // the buffer is not touched.
    std::string buffer = "日\r";
    EXPECT_EQ(SanitizeLine(c.raw, buffer), c.shown) << c.name;
  }
}

TEST(SanitizeTest, OneOddByteIsFoundAtEveryPlaceAndAlignment) {
  struct Case {
    char byte;
    std::string shown;
  };
  // The bytes sit on both sides of each limit of printable ASCII: 0x1F and space, ~ and 0x7F, then
  // the lowest and highest bytes with the top bit set. An empty shown means that the byte is
  // dropped.
  const Case cases[] = {
      {'\0', ""},         {'\x1f', ""}, {'\x7f', ""}, {'\x80', "\uFFFD"},
      {'\xff', "\uFFFD"}, {' ', " "},   {'~', "~"},
  };
  // Text is tested in words of eight bytes: the odd byte goes at every place of lines of every
  // length up to a few words, which start at every offset from a word boundary.
  std::string buffer(64, 'a');
  for (const Case& c : cases) {
    for (size_t start = 0; start < 8; ++start) {
      for (size_t size = 1; size <= 40; ++size) {
        for (size_t at = 0; at < size; ++at) {
          // Puts back the 'a' that the previous round replaced. The furthest byte of a line is at
          // 7 + 39 = 46, so the 64 bytes leave more 'a's beyond its end.
          buffer.assign(64, 'a');
          buffer[start + at] = c.byte;
          const std::string_view raw(buffer.data() + start, size);
          const std::string shown =
              std::string(at, 'a') + c.shown + std::string(size - at - 1, 'a');
          // ASSERT stops at the first mismatch, as one fault could otherwise print thousands of
          // these combinations.
          ASSERT_EQ(SanitizeLine(raw), shown)
              << "byte " << int{static_cast<unsigned char>(c.byte)} << " at " << at << " of "
              << size << " from offset " << start;
        }
      }
    }
  }
}

TEST(SanitizeTest, RandomBytesNeverGiveAControl) {
  // The fixed seed makes the generator repeat its numbers on each run, though the distributions
  // may turn them into different picks with another standard library.
  std::mt19937 random(7);
  // Pieces that open, end or cancel sequences, move the cursor or take an unusual width, so that
  // they meet far more often than in purely random bytes. The lone \xc2 is the lead byte of a
  // two-byte character: a random 0x9B after it makes a C1 CSI.
  const std::string_view kPieces[] = {
      "\x1b", "[", "]",   "P",  "\\",     "\a",   "\u009b", "\u009c", "\u009d", "\r",     "\b",
      "\t",   ";", "31m", "日", "\u0301", "\xc2", "a",      "\x18",   "\u202E", "\u2066", "\uFEFF"};
  // Both bounds are inclusive, hence the - 1.
  std::uniform_int_distribution<size_t> piece(0, std::size(kPieces) - 1);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int i = 0; i < 5000; ++i) {
    std::string raw;
    for (int n = 0; n < 40; ++n) {
      // Every third item is a random byte, 14 of the 40, so that broken UTF-8 falls between the
      // pieces.
      if (n % 3 == 0) {
        raw += static_cast<char>(byte(random));
      } else {
        raw += kPieces[piece(random)];
      }
    }
    const std::string shown = SanitizeLine(raw);
    ASSERT_TRUE(SafeForTerminal(shown)) << raw;
    ASSERT_EQ(SanitizeLine(shown), shown) << raw;
  }
}

TEST(SanitizeTest, LongLinesAreDrawn) {
  std::string progress;
  // The last redraw is i = 23793, with 43 hashes and 51 columns. The redraw for 23749 had 49
  // hashes and filled 57, so its last six columns, " 23749", still show after the newer text.
  for (int i = 0; progress.size() < 1000000; ++i) {
    progress += "\r\x1b[32m[" + std::string(i % 50, '#') + "]\x1b[0m " + std::to_string(i);
  }
  const std::string last = SanitizeLine(progress);
  EXPECT_EQ(last.substr(0, 2), "[#");
  EXPECT_TRUE(SafeForTerminal(last));

  const std::string word(10000, 'w');
  // The wide character takes columns 5000 and 5001, so the tab moves from 5002 to the next
  // multiple of 8, 5008, leaving the six blanks expected below.
  const std::string wide_word = std::string(5000, 'x') + std::string("日") + "\t|";
  EXPECT_EQ(SanitizeLine(word), word);
  EXPECT_EQ(SanitizeLine(wide_word), std::string(5000, 'x') + "日" + std::string(6, ' ') + "|");

  // A million parameter digits must be passed over without being kept or shown.
  const std::string sequence = "\x1b[" + std::string(1000000, '1') + "mok";
  EXPECT_EQ(SanitizeLine(sequence), "ok");
  // The NULs are dropped, so the marks after them still join the "e".
  const std::string marks = "e" + std::string(1000000 / 2, '\0') + [] {
    std::string s;
    for (int i = 0; i < 200000; ++i) s += "\u0301";
    return s;
  }();
  const std::string capped = SanitizeLine(marks);
  // The "e" is one byte and each mark two, so fifteen marks make 31 bytes and a sixteenth would
  // pass the limit of 32.
  EXPECT_LE(capped.size(), 32u);
  EXPECT_EQ(capped.substr(0, 3), "e\u0301");
}

TEST(FormatControlTest, TableIsSortedAndApart) {
  // With an empty table the loop below would check nothing and pass.
  ASSERT_GT(std::size(kFormatControls), 0u);
  for (size_t i = 0; i < std::size(kFormatControls); ++i) {
    const CodeRange& range = kFormatControls[i];
    EXPECT_LE(range.first, range.last) << i;
    EXPECT_LE(range.last, char32_t{0x10FFFF}) << i;
    if (i > 0) {
      // Ranges that touch must be written as one: after a range ending at 0x200F, one starting at
      // 0x2010 fails and one at 0x2011 passes.
      EXPECT_GT(range.first, kFormatControls[i - 1].last + 1) << i;
    }
  }
}

TEST(FormatControlTest, EveryCodePointAsTheTableSays) {
  size_t next = 0;  // the first range that does not end before cp
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    // One step is enough for each cp: the ranges are sorted with a gap between them, so when cp
    // has just passed one range it cannot also be past the next. After the last range, next stays
    // at the table's size and nothing more counts as in the table.
    if (next < std::size(kFormatControls) && kFormatControls[next].last < cp) ++next;
    const bool in_table = next < std::size(kFormatControls) && kFormatControls[next].first <= cp;
    ASSERT_EQ(IsFormatControl(cp), in_table) << CodePoint(cp);
    if (in_table) {
      ASSERT_EQ(CharWidth(cp), -1) << CodePoint(cp);
    }
  }
}

TEST(FormatControlTest, CharWidth) {
  struct Case {
    std::string name;
    char32_t cp;
    int width;
  };
  // Several rows stand just outside a range to catch a limit that is off by one: 0xAC and 0xAE
  // around the soft hyphen, 0xFFFC after 0xFFFB, and 0xE1000 after 0xE0FFF.
  const Case cases[] = {
      {"letter", 'a', 1},
      {"Latin-1 letter", 0xE9, 1},
      {"not sign, before the soft hyphen", 0xAC, 1},
      {"registered sign", 0xAE, 1},
      {"combining acute accent", 0x0301, 0},
      {"CJK", 0x65E5, 2},
      {"emoji", 0x1F600, 2},
      {"object replacement character", 0xFFFC, 1},
      {"unassigned, past the tags", 0xE1000, 1},
      {"soft hyphen", 0xAD, -1},
      {"Mongolian vowel separator", 0x180E, -1},
      {"inhibit symmetric swapping", 0x206A, -1},
      {"nominal digit shapes", 0x206F, -1},
      {"interlinear annotation anchor", 0xFFF9, -1},
      {"interlinear annotation terminator", 0xFFFB, -1},
      {"language tag", 0xE0001, -1},
      {"tag Latin capital A", 0xE0041, -1},
      {"cancel tag", 0xE007F, -1},
      {"zero width joiner", 0x200D, -1},
      {"variation selector-16", 0xFE0F, -1},
      {"variation selector-256", 0xE01EF, -1},
      {"Mongolian free variation selector four", 0x180F, -1},
      {"combining grapheme joiner", 0x034F, -1},
      {"Hangul choseong filler", 0x115F, -1},
      {"Hangul jungseong filler", 0x1160, -1},
      {"Hangul filler", 0x3164, -1},
      {"halfwidth Hangul filler", 0xFFA0, -1},
      {"Khmer vowel inherent", 0x17B5, -1},
      {"reserved U+2065", 0x2065, -1},
      {"reserved U+FFF0", 0xFFF0, -1},
      {"reserved end of the tag block", 0xE0FFF, -1},
      {"right-to-left override", 0x202E, -1},
      {"byte order mark", 0xFEFF, -1},
      {"line separator", 0x2028, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CharWidth(c.cp), c.width) << c.name << " " << CodePoint(c.cp);
    EXPECT_EQ(IsFormatControl(c.cp), c.width < 0) << c.name << " " << CodePoint(c.cp);
  }
}

}  // namespace
}  // namespace text
