#ifndef TEXT_UTF8_H_
#define TEXT_UTF8_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace text {

inline constexpr char32_t kReplacementChar = 0xFFFD;

// Decodes the code point at `text[pos]`. Invalid or truncated sequences, overlong forms,
// surrogates and values above U+10FFFF decode as U+FFFD and consume one byte, so decoding
// always makes progress.
char32_t DecodeUtf8(std::string_view text, size_t& pos);

std::string EncodeUtf8(char32_t cp);
void AppendUtf8(std::string& out, char32_t cp);

// Unicode format characters that reorder or hide what a terminal shows: every format
// character (the bidi marks, embeddings, overrides and isolates, the zero-width characters,
// the soft hyphen, the tag characters U+E0001-E007F), the variation selectors, the Hangul
// fillers, the other default-ignorable code points, and the line and paragraph separators.
// text/gen_format_table.py says which they are and writes their table. Outside text must not
// bring them to the terminal: the sanitiser and the canvas treat them as controls.
bool IsFormatControl(char32_t cp);

// Terminal columns taken by a code point: 0 for combining marks, 2 for wide characters,
// -1 for controls (C0, DEL, C1, and the format controls above), which are never drawn.
int CharWidth(char32_t cp);

// Display columns of plain text, controls counted as nothing.
int TextWidth(std::string_view text);

// Makes the C library's character functions speak UTF-8 when the environment's locale does
// not: the terminal output and the width tables depend on it.
void EnsureUtf8Locale();

}  // namespace text

#endif  // TEXT_UTF8_H_
