#pragma once
// Scans of a text for bytes of a kind: sixteen bytes at a time, or more, where the machine can.
#include <bit>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace runtime {

// The first place of [p, end) whose byte `stop(byte)` accepts, or `end`. While sixteen bytes
// remain they are looked at together: `stop16(bytes)` takes them as one SSE2 register and gives
// the mask of the ones `stop` accepts (bit i for byte i), through `_mm_movemask_epi8`. Written
// as a generic lambda that names its constants inside it, `stop16` is not compiled where the
// machine has no SSE2. The rest goes one byte at a time.
template <class Stop16, class Stop>
inline const char* find_first(const char* p, const char* end, Stop16&& stop16, Stop&& stop) noexcept {
#if defined(__SSE2__)
  for (; end - p >= 16; p += 16) {
    const auto mask = static_cast<unsigned>(stop16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
    if (mask != 0) return p + std::countr_zero(mask);
  }
#else
  (void)stop16;
#endif
  while (p < end && !stop(static_cast<unsigned char>(*p))) ++p;
  return p;
}

#if defined(__SSE2__)
// marks_32 and first_eight are static, a copy local to each file: GCC lays out the parse loop
// that inlines them better so (0.1% fewer instructions a parse than with one shared copy).

// For the 32 bytes from `p`: bit i set where p[i] is white space (`ws`), or a carriage return or
// line feed (`ends`).
struct Marks {
  std::uint64_t ws, ends;
};
static inline Marks marks_32(const char* p) noexcept {
  auto half = [](const char* q) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    const __m128i ends = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\r')));
    const __m128i blanks = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\t')));
    return Marks{static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_or_si128(ends, blanks))),
                 static_cast<std::uint32_t>(_mm_movemask_epi8(ends))};
  };
  const Marks lo = half(p), hi = half(p + 16);
  return {lo.ws | hi.ws << 16, lo.ends | hi.ends << 16};
}

// The word that std::memcpy reads from eight bytes holding the first eight characters of `s` (at
// least eight long; little-endian, as every machine with SSE2 is): to test a text's first eight
// at once.
static constexpr std::uint64_t first_eight(std::string_view s) noexcept {
  std::uint64_t w = 0;
  for (int i = 7; i >= 0; --i) w = w << 8 | static_cast<unsigned char>(s[i]);
  return w;
}
#endif

}  // namespace runtime
