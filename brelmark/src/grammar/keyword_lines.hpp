#pragma once
// The starts of lines where an object's keyword ("ltm ...", "auth ...") may stand: the scan behind
// the count estimates of a whole configuration. The runtime's byte scans (runtime/scan.hpp) know no
// keyword; this one knows the first letters of the grammar's.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <tuple>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>
#endif

#include "brelmark/grammar.hpp"
#include "grammars.hpp"
#include "lexer.hpp"

namespace brelmark {

// A kind's keyword and the length of its first word.
struct KeywordShape {
  std::string_view keyword;
  std::size_t word;
};
inline constexpr auto kKeywordShapes = std::apply([](const auto&... g) {
  return std::array<KeywordShape, sizeof...(g)>{KeywordShape{g.keyword, g.keyword.find(' ')}...};
}, kObjectGrammars);
static_assert(std::apply([](const auto&... k) { return ((k.word != std::string_view::npos && k.word != 0) && ...); },
                         kKeywordShapes),
              "each keyword is two words apart by one space (odd_blanks_for)");

// True where the text at `at` may spell the keyword of `shape` with other blanks between its words
// than one space ("ltm\tpool", "ltm  pool"): where a test that compares the keyword as written must
// ask `lex::spelled_keyword`. Two byte tests.
[[gnu::always_inline]] inline bool odd_blanks_for(std::string_view at, const KeywordShape& shape) noexcept {
  const std::size_t word = shape.word;
  return at.size() > word + 1 && (at[word] != ' ' || lex::is_blank(at[word + 1]));
}

// The first words of the kinds' keywords, each once, as the low bytes of eight read by std::memcpy
// (`value` under `mask`), and their lengths.
struct KeywordFirstWord {
  std::uint64_t mask, value;
  std::size_t length;
};
inline constexpr auto kKeywordFirstWords = [] {
  std::array<KeywordFirstWord, kObjectKinds> words{};
  std::size_t n = 0;
  for (const KeywordShape& k : kKeywordShapes) {
    if (k.word + 2 > 8) throw "a keyword's first word and the two bytes after it fit in eight";
    KeywordFirstWord w{(std::uint64_t{1} << (8 * k.word)) - 1, 0, k.word};
    for (std::size_t i = 0; i < k.word; ++i) w.value |= std::uint64_t{static_cast<unsigned char>(k.keyword[i])} << (8 * i);
    bool seen = false;
    for (std::size_t i = 0; i < n; ++i) seen = seen || words[i].value == w.value;
    if (!seen) words[n++] = w;
  }
  return std::pair{words, n};
}();

template <std::size_t... W>
[[gnu::always_inline]] constexpr bool odd_gap_after(std::uint64_t first, std::index_sequence<W...>) noexcept {
  auto odd = [first](const KeywordFirstWord& w) {
    if ((first & w.mask) != w.value) return false;
    const auto gap = static_cast<char>(first >> (8 * w.length)), next = static_cast<char>(first >> (8 * w.length + 8));
    return gap == '\t' || (gap == ' ' && lex::is_blank(next));
  };
  return (odd(kKeywordFirstWords.first[W]) || ...);
}

// True where a line whose first eight bytes are `first` (as std::memcpy reads them) begins with a
// kind's first word followed by a tab or by two blanks ("ltm\tpool", "ltm  pool"): where the
// quick tests, which compare the keywords as written, must ask `lex::spelled_keyword`.
[[gnu::always_inline]] constexpr bool odd_gap_after_first_word(std::uint64_t first) noexcept {
  return odd_gap_after(first, std::make_index_sequence<kKeywordFirstWords.second>{});
}

// The kind of the object the line at `line` begins, where it begins one: its keyword (words apart
// by any run of blanks), blanks, a name and "{". Such a line always begins an object, and no
// quoted text holds it.
inline std::optional<ObjectKind> kind_begun(std::string_view line) noexcept {
  return std::apply([line](const auto&... g) {
    auto begins = [line](std::string_view keyword) {
      const auto spelled = lex::spelled_keyword(line, keyword);
      if (!spelled || spelled->missing != 0) return false;
      std::string_view after = line.substr(spelled->length);
      std::size_t gap = 0;
      while (gap < after.size() && lex::is_blank(after[gap])) ++gap;
      if (gap == 0) return false;
      std::string_view name = after.substr(gap);
      const std::size_t n = lex::span_outside(name, lex::kEntryNameStop);
      return n != 0 && lex::opt_ws(name.substr(n)).starts_with('{');
    };
    std::optional<ObjectKind> kind;
    ((begins(g.keyword) ? void(kind = g.kind) : void()), ...);
    return kind;
  }, kObjectGrammars);
}
inline bool begins_object(std::string_view line) noexcept { return kind_begun(line).has_value(); }

// may_begin_object and each_line_starting_l_or_a find the lines that may begin an object by their
// first character.
static_assert(std::apply([](const auto&... g) { return ((g.keyword[0] == 'l' || g.keyword[0] == 'a') && ...); },
                         kObjectGrammars),
              "a kind's keyword begins with \"l\" or \"a\": may_begin_object and each_line_starting_l_or_a "
              "(keyword_lines.hpp) find the lines of the estimate and the header lines by that first character; a "
              "keyword with another needs its test in both");

// begins_object where the line's first character may begin a keyword: the hot scans' form.
inline bool may_begin_object(std::string_view line) noexcept {
  return !line.empty() && (line[0] == 'l' || line[0] == 'a') && begins_object(line);
}

// The result of an object grammar over a text of its own (the text constructors'): the object
// ends where a line beginning another begins, so one that runs past such a line did not close
// before it, and fails there ("Tag").
template <class Record>
ParseResult<Record> ends_before_next_object(ParseResult<Record>&& r, std::string_view text) {
  if (!r || r.rest().data() == text.data()) return std::move(r);
  const char* end = text.data() + text.size();
  if (const char* line_end = lex::object_line_end(text.data(), r.rest().data() - 1, end)) [[unlikely]] {
    return ParseError::error(ParseErrorKind::Tag, lex::Input(line_end + 1, static_cast<std::size_t>(end - line_end - 1)));
  }
  return std::move(r);
}

#if defined(__x86_64__)
// The line ends of each_line_starting_l_or_a, 64 at a time in two groups of 32, with AVX2: from
// `i` while 64 remain after it, the starts handed to `at`; `i` left where it stopped.
template <class At>
__attribute__((target("avx2"))) void each_line_starting_l_or_a_avx2(std::string_view text, std::size_t& i, At& at) {
  const char* p = text.data();
  const std::size_t n = text.size();
  const __m256i lf = _mm256_set1_epi8('\n'), low = _mm256_set1_epi8(0x0D), la = _mm256_set1_epi8(0x6D);
  for (; i + 65 <= n; i += 64) {
    const __m256i e0 = _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i)), lf);
    const __m256i e1 = _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 32)), lf);
    const __m256i n0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 1));
    const __m256i n1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 33));
    const __m256i g0 = _mm256_and_si256(e0, _mm256_cmpeq_epi8(_mm256_or_si256(n0, low), la));
    const __m256i g1 = _mm256_and_si256(e1, _mm256_cmpeq_epi8(_mm256_or_si256(n1, low), la));
    const __m256i any = _mm256_or_si256(g0, g1);
    if (_mm256_testz_si256(any, any)) continue;
    std::uint64_t mask = static_cast<std::uint32_t>(_mm256_movemask_epi8(g0)) |
                         std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(g1))} << 32;
    for (; mask != 0; mask &= mask - 1) at(text.substr(i + static_cast<std::size_t>(std::countr_zero(mask)) + 1));
  }
}
#endif

// Calls `at(line)` with the rest of the text from each start of a line (the text's own start
// included) whose first character is "l" or "a", and from some other starts of lines: those
// whose first character sets the same bits with 0x0D ("`", "d", "e", "h", "i", "m"), tested
// with one comparison. Sixty-four line ends at a time, in four groups tested together (two with
// AVX2 where the processor has it and `wide`), while that many remain.
inline bool has_avx2() noexcept {
#if defined(__x86_64__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2;
#else
  return false;
#endif
}
template <class At>
void each_line_starting_l_or_a(std::string_view text, At&& at, bool wide = true) {
  const char* p = text.data();
  const std::size_t n = text.size();
  if (n != 0 && (p[0] == 'l' || p[0] == 'a')) at(text);
  std::size_t i = 0;
#if defined(__x86_64__)
  if (wide && has_avx2()) each_line_starting_l_or_a_avx2(text, i, at);
#endif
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
