#ifndef TEXT_ASCII_SCAN_H_
#define TEXT_ASCII_SCAN_H_

#include <cstddef>
#include <string_view>
#include <vector>

namespace text {

// Scans for the bytes of outside text that need work before a view shows them. Most log lines
// need none, so these run over every byte of a big log: thirty-two bytes at a time with AVX2
// where the CPU has it (chosen when the program runs), else sixteen with SSE2 (always there on
// x86-64), and eight at a time in a plain word elsewhere.

// The length of the leading run of printable ASCII (0x20 to 0x7E): text that the sanitiser
// leaves as it is.
size_t PrintableAsciiPrefix(std::string_view text);

// The scans PrintableAsciiPrefix chooses from, narrowest first: those this machine can run, so
// that the tests hold each to the same results.
struct PrintableAsciiScan {
  using Function = size_t (*)(std::string_view);
  const char* name;
  Function function;
};
std::vector<PrintableAsciiScan> PrintableAsciiScans();
// The one in a plain word, which every machine runs.
size_t PrintableAsciiPrefixPortable(std::string_view text);

}  // namespace text

#endif  // TEXT_ASCII_SCAN_H_
