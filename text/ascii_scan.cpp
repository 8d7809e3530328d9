#include "text/ascii_scan.h"

#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace text {

namespace {

bool ShowsAsWritten(char c) { return c >= 0x20 && c <= 0x7E; }

uint64_t LoadWord(const char* bytes) {
  uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

// Whether any of eight bytes needs work. A byte from 0x80 has its top bit set; adding 1 to
// every byte sets it in a 0x7F (no byte carries while none is 0x80 or more); subtracting 0x20
// sets it in the lowest byte below 0x20 (no byte under that one borrows).
bool WordNeedsWork(uint64_t word) {
  constexpr uint64_t kOnes = 0x0101010101010101;
  constexpr uint64_t kTopBits = kOnes * 0x80;
  return (((word - kOnes * 0x20) | (word + kOnes) | word) & kTopBits) != 0;
}

#ifdef __SSE2__
// A bit for each of sixteen bytes that needs work. The compare is signed, so bytes from 0x80
// count as below 0x20.
unsigned NeedsWorkMask(const char* bytes) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  const __m128i needs =
      _mm_or_si128(_mm_cmplt_epi8(v, _mm_set1_epi8(0x20)), _mm_cmpeq_epi8(v, _mm_set1_epi8(0x7F)));
  return static_cast<unsigned>(_mm_movemask_epi8(needs));
}
#endif

}  // namespace

size_t PrintableAsciiPrefixPortable(std::string_view text) {
  const size_t size = text.size();
  size_t pos = 0;
  while (pos + 8 <= size && !WordNeedsWork(LoadWord(text.data() + pos))) pos += 8;
  // The word that needs work, or the last few bytes, byte by byte.
  while (pos < size && ShowsAsWritten(text[pos])) ++pos;
  return pos;
}

#ifdef __SSE2__
size_t PrintableAsciiPrefix(std::string_view text) {
  const size_t size = text.size();
  if (size < 16) return PrintableAsciiPrefixPortable(text);
  size_t pos = 0;
  for (; pos + 16 <= size; pos += 16) {
    if (const unsigned mask = NeedsWorkMask(text.data() + pos)) {
      return pos + static_cast<size_t>(__builtin_ctz(mask));
    }
  }
  // The last sixteen bytes, of which those before pos are known to show as written.
  const unsigned mask = NeedsWorkMask(text.data() + size - 16) >> (pos + 16 - size);
  return mask != 0 ? pos + static_cast<size_t>(__builtin_ctz(mask)) : size;
}
#else
size_t PrintableAsciiPrefix(std::string_view text) { return PrintableAsciiPrefixPortable(text); }
#endif

}  // namespace text
