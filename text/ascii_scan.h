#ifndef TEXT_ASCII_SCAN_H_
#define TEXT_ASCII_SCAN_H_

#include <cstddef>
#include <string_view>

namespace text {

// Scans for the bytes of outside text that need work before a view shows them. Most log lines
// need none, so these run over every byte of a big log: sixteen bytes at a time with SSE2
// (always there on x86-64), eight at a time in a plain word elsewhere.

// The length of the leading run of printable ASCII (0x20 to 0x7E): text that the sanitiser
// leaves as it is.
size_t PrintableAsciiPrefix(std::string_view text);

// The same scan eight bytes at a time in a plain word: what machines without SSE2 run, here also
// so that the tests hold both to the same results on every machine.
size_t PrintableAsciiPrefixPortable(std::string_view text);

}  // namespace text

#endif  // TEXT_ASCII_SCAN_H_
