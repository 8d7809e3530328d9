#include "text/ascii_scan.h"

#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#ifdef __x86_64__
#include <immintrin.h>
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
namespace {

size_t PrintableAsciiPrefixSse2(std::string_view text) {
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

}  // namespace
#endif

#ifdef __x86_64__
namespace {

// NeedsWorkMask for thirty-two bytes.
__attribute__((target("avx2"))) uint64_t NeedsWorkMask32(const char* bytes) {
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
  const __m256i needs = _mm256_or_si256(_mm256_cmpgt_epi8(_mm256_set1_epi8(0x20), v),
                                        _mm256_cmpeq_epi8(v, _mm256_set1_epi8(0x7F)));
  return static_cast<uint32_t>(_mm256_movemask_epi8(needs));
}

__attribute__((target("avx2"))) size_t PrintableAsciiPrefixAvx2(std::string_view text) {
  const size_t size = text.size();
  if (size < 32) return PrintableAsciiPrefixSse2(text);
  size_t pos = 0;
  for (; pos + 32 <= size; pos += 32) {
    if (const uint64_t mask = NeedsWorkMask32(text.data() + pos)) {
      return pos + static_cast<size_t>(__builtin_ctzll(mask));
    }
  }
  const uint64_t mask = NeedsWorkMask32(text.data() + size - 32) >> (pos + 32 - size);
  return mask != 0 ? pos + static_cast<size_t>(__builtin_ctzll(mask)) : size;
}

}  // namespace
#endif

std::vector<PrintableAsciiScan> PrintableAsciiScans() {
  std::vector<PrintableAsciiScan> scans = {{"portable", PrintableAsciiPrefixPortable}};
#ifdef __SSE2__
  scans.push_back({"SSE2", PrintableAsciiPrefixSse2});
#endif
#ifdef __x86_64__
  if (__builtin_cpu_supports("avx2")) scans.push_back({"AVX2", PrintableAsciiPrefixAvx2});
#endif
  return scans;
}

size_t PrintableAsciiPrefix(std::string_view text) {
  // The widest scan this machine runs, chosen once.
  static const PrintableAsciiScan::Function scan = PrintableAsciiScans().back().function;
  return scan(text);
}

}  // namespace text
