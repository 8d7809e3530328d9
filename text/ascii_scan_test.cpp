#include "text/ascii_scan.h"

#include <gtest/gtest.h>

#include <string>

namespace text {
namespace {

TEST(AsciiScanTest, StopsAtTheFirstByteThatNeedsWork) {
  struct Case {
    char byte;
    bool stops;  // the scan stops at it
  };
  const Case cases[] = {
      {'\0', true},   {'\n', true}, {'\r', true}, {'\x1f', true}, {'\x7f', true},
      {'\x80', true}, {'\xff', true}, {'[', false}, {' ', false},   {'~', false},
      {'Z', false},   {'\\', false}, {']', false}, {'\xdb', true},
  };
  const std::vector<PrintableAsciiScan> scans = PrintableAsciiScans();
#ifdef __SSE2__
  ASSERT_GE(scans.size(), 2u);
#endif
  // The byte at every place of texts of every length up to a few of the widest vectors, which
  // start at every offset from a narrow vector's boundary; a later byte that needs work and one just past the text's
  // end must not be taken for it.
  std::string buffer;
  for (const Case& c : cases) {
    for (size_t start = 0; start < 16; ++start) {
      for (size_t size = 0; size <= 100; ++size) {
        for (size_t at = 0; at <= size; ++at) {
          buffer.assign(start + size + 16, 'a');
          buffer[start + size] = '\x01';
          if (at < size) buffer[start + at] = c.byte;
          if (at + 1 < size) buffer[start + size - 1] = '\x7f';
          const std::string_view text(buffer.data() + start, size);
          for (const PrintableAsciiScan& scan : scans) {
            const bool stops = at < size && c.stops;
            const size_t expected = stops || at + 1 < size ? (stops ? at : size - 1) : size;
            ASSERT_EQ(scan.function(text), expected)
                << scan.name << ": byte " << int{static_cast<unsigned char>(c.byte)} << " at " << at
                << " of " << size << " from offset " << start;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace text
