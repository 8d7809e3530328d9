#ifndef TEXT_WRAP_H_
#define TEXT_WRAP_H_

#include <string>
#include <string_view>
#include <vector>

namespace text {

// Breaks text into lines of at most `width` columns: at each "\n", and at blanks where a line
// would grow too wide; a word wider than a line is cut.
std::vector<std::string> WrapText(std::string_view text, int width);

// The same, with every paragraph (the text between two "\n") on at most `rows` lines: the last
// of them takes as much of the rest as fits and ends with "…" where the rest does not.
std::vector<std::string> WrapText(std::string_view text, int width, int rows);

// `text` in at most `width` columns: whole when it fits, otherwise its start (CutEnd) or its end
// (CutStart) with "…" in place of the rest.
std::string CutEnd(std::string_view text, int width);
std::string CutStart(std::string_view text, int width);

}  // namespace text

#endif  // TEXT_WRAP_H_
