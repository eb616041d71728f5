#pragma once
// The starts of lines where an object's keyword ("ltm ...", "auth ...") may stand: the scan behind
// the count estimates of a whole configuration. The runtime's byte scans (runtime/scan.hpp) know no
// keyword; this one knows the first letters of the grammar's.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace brelmark {

// Calls `at(line)` with the rest of the text from each start of a line (the text's own start
// included) whose first character is "l" or "a", and from some other starts of lines: those
// whose first character sets the same bits with 0x0D ("`", "d", "e", "h", "i", "m"), tested
// with one comparison. Sixty-four line ends at a time, in four groups tested together, while
// that many remain.
template <class At>
void each_line_starting_l_or_a(std::string_view text, At&& at) {
  const char* p = text.data();
  const std::size_t n = text.size();
  if (n != 0 && (p[0] == 'l' || p[0] == 'a')) at(text);
  std::size_t i = 0;
#if defined(__SSE2__)
  static_assert(('l' | 0x0D) == 0x6D && ('a' | 0x0D) == 0x6D);
  const __m128i lf = _mm_set1_epi8('\n'), low = _mm_set1_epi8(0x0D), la = _mm_set1_epi8(0x6D);
  auto group = [&](std::size_t at) {
    const __m128i ends = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at)), lf);
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at + 1));
    return _mm_and_si128(ends, _mm_cmpeq_epi8(_mm_or_si128(next, low), la));
  };
  for (; i + 65 <= n; i += 64) {
    const __m128i g0 = group(i), g1 = group(i + 16), g2 = group(i + 32), g3 = group(i + 48);
    if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(g0, g1), _mm_or_si128(g2, g3))) == 0) continue;
    std::uint64_t mask = static_cast<unsigned>(_mm_movemask_epi8(g0)) |
                         std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(g1))} << 16 |
                         std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(g2))} << 32 |
                         std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(g3))} << 48;
    for (; mask != 0; mask &= mask - 1) at(text.substr(i + static_cast<std::size_t>(std::countr_zero(mask)) + 1));
  }
#endif
  for (; i + 1 < n; ++i) {
    if (p[i] == '\n' && (p[i + 1] == 'l' || p[i + 1] == 'a')) at(text.substr(i + 1));
  }
}

}  // namespace brelmark
