#include "text/ascii_scan.h"

#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace text {

namespace {

constexpr char kBracket = '[';

template <bool kStopAtBracket>
bool ShowsAsWritten(char c) {
  return c >= 0x20 && c <= 0x7E && (!kStopAtBracket || c != kBracket);
}

uint64_t LoadWord(const char* bytes) {
  uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

// Whether any of eight bytes needs work. A byte from 0x80 has its top bit set; adding 1 to
// every byte sets it in a 0x7F (no byte carries while none is 0x80 or more); subtracting 0x20
// sets it in the lowest byte below 0x20 (no byte under that one borrows). A "[" is a byte that
// the xor with "[[[[[[[[" makes zero, found by the usual zero-byte test.
template <bool kStopAtBracket>
bool WordNeedsWork(uint64_t word) {
  constexpr uint64_t kOnes = 0x0101010101010101;
  constexpr uint64_t kTopBits = kOnes * 0x80;
  uint64_t bits = (word - kOnes * 0x20) | (word + kOnes) | word;
  if (kStopAtBracket) {
    const uint64_t brackets = word ^ (kOnes * static_cast<uint8_t>(kBracket));
    bits |= (brackets - kOnes) & ~brackets;
  }
  return (bits & kTopBits) != 0;
}

template <bool kStopAtBracket>
size_t PrefixPortable(std::string_view text) {
  const size_t size = text.size();
  size_t pos = 0;
  while (pos + 8 <= size && !WordNeedsWork<kStopAtBracket>(LoadWord(text.data() + pos))) pos += 8;
  // The word that needs work, or the last few bytes, byte by byte.
  while (pos < size && ShowsAsWritten<kStopAtBracket>(text[pos])) ++pos;
  return pos;
}

#ifdef __SSE2__
// A bit for each of sixteen bytes that needs work. The compare is signed, so bytes from 0x80
// count as below 0x20.
template <bool kStopAtBracket>
unsigned NeedsWorkMask(const char* bytes) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  __m128i needs =
      _mm_or_si128(_mm_cmplt_epi8(v, _mm_set1_epi8(0x20)), _mm_cmpeq_epi8(v, _mm_set1_epi8(0x7F)));
  if (kStopAtBracket) needs = _mm_or_si128(needs, _mm_cmpeq_epi8(v, _mm_set1_epi8(kBracket)));
  return static_cast<unsigned>(_mm_movemask_epi8(needs));
}

template <bool kStopAtBracket>
size_t Prefix(std::string_view text) {
  const size_t size = text.size();
  if (size < 16) return PrefixPortable<kStopAtBracket>(text);
  size_t pos = 0;
  for (; pos + 16 <= size; pos += 16) {
    if (const unsigned mask = NeedsWorkMask<kStopAtBracket>(text.data() + pos)) {
      return pos + static_cast<size_t>(__builtin_ctz(mask));
    }
  }
  // The last sixteen bytes, of which those before pos are known to show as written.
  const unsigned mask = NeedsWorkMask<kStopAtBracket>(text.data() + size - 16) >> (pos + 16 - size);
  return mask != 0 ? pos + static_cast<size_t>(__builtin_ctz(mask)) : size;
}
#else
template <bool kStopAtBracket>
size_t Prefix(std::string_view text) {
  return PrefixPortable<kStopAtBracket>(text);
}
#endif

}  // namespace

size_t PrintableAsciiPrefix(std::string_view text) { return Prefix<false>(text); }
size_t PlainPrefix(std::string_view text) { return Prefix<true>(text); }
size_t PrintableAsciiPrefixPortable(std::string_view text) { return PrefixPortable<false>(text); }
size_t PlainPrefixPortable(std::string_view text) { return PrefixPortable<true>(text); }

}  // namespace text
