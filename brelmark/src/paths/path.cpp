#include "brelmark/path.hpp"

#include <array>
#include <bit>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <utf8proc.h>

#include <runtime/unicode.hpp>

namespace brelmark {

namespace {

// The pattern as written for the configuration's object paths. Its \d means
// any Unicode decimal digit (category Nd) and its \S any character without the
// White_Space property; "^" and "$" are the ends of the whole text.
constexpr std::string_view kPatternText =
    "^(?:(?:/?)(?P<partition>[^/:% ]+?)/)?(?:(?:/?)(?P<name>[^/:% ]+))(?:%(?P<rd>\\d+)(?::?))?"
    "(?::?(?:(?P<port>\\d+)|(?P<svc>\\S+)))?$";

}  // namespace

std::string_view PathPattern::text() noexcept { return kPatternText; }

// ---- The pattern ----------------------------------------------------------------------------
//
//   ^(?:(?:/?)(?P<partition>[^/:% ]+?)/)?(?:(?:/?)(?P<name>[^/:% ]+))(?:%(?P<rd>\d+)(?::?))?
//   (?::?(?:(?P<port>\d+)|(?P<svc>\S+)))?$
//
// What backtracking in priority order comes to, part by part (N is the class [^/:% ]):
// - partition: N excludes "/", so the lazy run can only end at the first character outside N,
//   which must be "/". When the rest then fails, the only other choice is no partition at all.
// - name: a leading "/" is skipped, then the longest run of N (at least one). A shorter name never
//   helps: the character after the full run is "/", ":", "%" or a blank, and whatever the tail
//   could do from inside the run it can also do from that character (or not at all, for a blank).
// - rd: after "%", the longest run of digits; a shorter run never helps for the same reason.
//   Then ":" taken before not taken; when neither leads to the end, no rd and the "%" goes to
//   the tail.
// - tail: ":" taken before not taken; then all of the rest as digits (port), else all of the rest
//   without white space (svc); or nothing at the very end.
// Each part scans forward from where the previous one ended, so a match costs a few passes over
// the text at most.

namespace {

using Captures = PathCaptures;

// The code point at `i` of well-formed UTF-8; `i` moves past it.
char32_t decode(std::string_view s, std::size_t& i) noexcept {
  const runtime::Utf8Step step = runtime::decode_utf8(s.data() + i, s.data() + s.size());
  i += step.length;
  return step.code_point;
}

bool is_decimal_digit(char32_t c) noexcept {
  if (c < 0x80) return c >= '0' && c <= '9';
  return utf8proc_category(static_cast<utf8proc_int32_t>(c)) == UTF8PROC_CATEGORY_ND;
}

bool is_white_space_char(char32_t c) noexcept {
  if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
  return runtime::is_white_space(c);
}

}  // namespace

namespace path_scan {

std::size_t name_run_end(std::string_view s, std::size_t from) noexcept {
  while (from < s.size() && in_name_class(s[from])) ++from;
  return from;
}

std::size_t digit_run_end(std::string_view s, std::size_t from) noexcept {
  std::size_t i = from;
  while (i < s.size()) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {  // the usual case, without decoding
      if (s[i] < '0' || s[i] > '9') break;
      ++i;
      continue;
    }
    std::size_t next = i;
    if (!is_decimal_digit(decode(s, next))) break;
    i = next;
  }
  return i;
}

bool rest_is_digits(std::string_view s, std::size_t from) noexcept {
  return from < s.size() && digit_run_end(s, from) == s.size();
}

bool rest_has_no_white_space(std::string_view s, std::size_t from) noexcept {
  if (from >= s.size()) return false;
  for (std::size_t i = from; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {  // the usual case, without decoding
      if (is_white_space_char(static_cast<char32_t>(s[i++]))) return false;
      continue;
    }
    if (is_white_space_char(decode(s, i))) return false;
  }
  return true;
}

}  // namespace path_scan

namespace {

using namespace path_scan;

std::string_view slice(std::string_view s, std::size_t from, std::size_t to) noexcept {
  return s.substr(from, to - from);
}

// (?::?(?:(?P<port>\d+)|(?P<svc>\S+)))?$ from position p.
bool match_tail(std::string_view s, std::size_t p, Captures& out) noexcept {
  if (p == s.size()) return true;
  for (std::size_t start : {p + 1, p}) {
    if (start == p + 1 && s[p] != ':') continue;
    if (rest_is_digits(s, start)) {
      out.port = s.substr(start);
      return true;
    }
    if (rest_has_no_white_space(s, start)) {
      out.svc = s.substr(start);
      return true;
    }
  }
  return false;
}

// Name, route domain and tail from position b.
bool match_from_name(std::string_view s, std::size_t b, Captures& out) noexcept {
  if (b < s.size() && s[b] == '/') ++b;
  std::size_t name_end = name_run_end(s, b);
  if (name_end == b) return false;
  out.name = slice(s, b, name_end);
  if (name_end < s.size() && s[name_end] == '%') {
    std::size_t rd_end = digit_run_end(s, name_end + 1);
    if (rd_end > name_end + 1) {
      if ((rd_end < s.size() && s[rd_end] == ':' && match_tail(s, rd_end + 1, out)) || match_tail(s, rd_end, out)) {
        out.rd = slice(s, name_end + 1, rd_end);
        return true;
      }
    }
  }
  return match_tail(s, name_end, out);
}

// ---- The usual shapes at once ----------------------------------------------------------------
//
// The names of a listing are nearly all ASCII "/partition/name", "/partition/name:port" or
// "/partition/name%rd[:port]" with digits for rd and port. For such a text the walk above comes to
// where the four excluded characters lie and whether what follows them is all digits, and both
// are read off two bit masks made in one look at the text. Every other text (a byte outside ASCII,
// another shape, more than 64 bytes) is left to the walk.

// Bit i of `excluded`: byte i is "/", ":", "%", " " or not ASCII; of `non_digit`: byte i is not
// an ASCII digit.
struct ByteMasks {
  std::uint64_t excluded = 0;
  std::uint64_t non_digit = 0;
};

constexpr unsigned char kExcluded = 1, kNonDigit = 2;
constexpr auto kByteClass = [] {
  std::array<unsigned char, 256> table{};
  for (unsigned b = 0; b < 256; ++b) {
    if (b >= 0x80 || !in_name_class(static_cast<char>(b))) table[b] |= kExcluded;
    if (b < '0' || b > '9') table[b] |= kNonDigit;
  }
  return table;
}();

// The masks of n <= 64 bytes: sixteen at a time where the machine can (the last sixteen overlap
// the ones before them), else one at a time.
ByteMasks byte_masks(const char* p, std::size_t n) noexcept {
  ByteMasks m;
#if defined(__SSE2__)
  if (n >= 16) {
    auto sixteen = [&](std::size_t at) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
      const __m128i excluded =
          _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('/')), _mm_cmpeq_epi8(v, _mm_set1_epi8(':'))),
                       _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('%')), _mm_cmpeq_epi8(v, _mm_set1_epi8(' '))));
      // "0".."9" move to -128..-119 and every other byte above -119.
      const __m128i non_digit =
          _mm_cmpgt_epi8(_mm_add_epi8(v, _mm_set1_epi8(0x50)), _mm_set1_epi8(static_cast<char>(-119)));
      // The sign bit of a byte outside ASCII marks it as excluded too.
      m.excluded |= std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(excluded, v)))} << at;
      m.non_digit |= std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(non_digit))} << at;
    };
    for (std::size_t at = 0; at + 16 < n; at += 16) sixteen(at);
    sixteen(n - 16);
    return m;
  }
#endif
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char c = kByteClass[static_cast<unsigned char>(p[i])];
    m.excluded |= std::uint64_t{(c & kExcluded) != 0} << i;
    m.non_digit |= std::uint64_t{(c & kNonDigit) != 0} << i;
  }
  return m;
}

// The groups of a text of the usual shapes, every group set or cleared; false, with `out`
// untouched, for any other text.
bool match_usual_shape(std::string_view s, Captures& out) noexcept {
  const std::size_t n = s.size();
  if (n < 4 || n > 64 || s[0] != '/') return false;
  const char* p = s.data();
  const ByteMasks m = byte_masks(p, n);
  std::uint64_t excluded = m.excluded & ~std::uint64_t{1};  // the leading "/"
  if (excluded == 0) return false;
  const auto partition_end = static_cast<std::size_t>(std::countr_zero(excluded));
  if (partition_end == 1 || p[partition_end] != '/') return false;
  excluded &= excluded - 1;
  const std::size_t name_begin = partition_end + 1;
  const std::size_t name_end = excluded == 0 ? n : static_cast<std::size_t>(std::countr_zero(excluded));
  if (name_end == name_begin) return false;  // no name, or a second "/" before it
  std::size_t tail = name_end;               // n, or the ":" before the port
  std::size_t rd_begin = 0;
  if (tail < n && p[tail] == '%') {
    rd_begin = tail + 1;
    if (rd_begin == n) return false;
    const std::uint64_t after = m.non_digit >> rd_begin;
    tail = after == 0 ? n : rd_begin + static_cast<std::size_t>(std::countr_zero(after));
    if (tail == rd_begin) return false;
  }
  if (tail < n && (p[tail] != ':' || tail + 1 == n || (m.non_digit >> (tail + 1)) != 0)) return false;
  out.partition.emplace(p + 1, partition_end - 1);
  out.name.emplace(p + name_begin, name_end - name_begin);
  if (rd_begin != 0) {
    out.rd.emplace(p + rd_begin, tail - rd_begin);
  } else {
    out.rd.reset();
  }
  if (tail < n) {
    out.port.emplace(p + tail + 1, n - tail - 1);
  } else {
    out.port.reset();
  }
  out.svc.reset();
  return true;
}

// The walk over any text, kept out of the usual shapes' way (which then need few registers).
[[gnu::noinline]] bool match_walk(std::string_view text, Captures& out) noexcept {
  out.clear();
  if (!runtime::is_valid_utf8(text)) return false;
  std::size_t start = !text.empty() && text[0] == '/' ? 1 : 0;
  std::size_t partition_end = name_run_end(text, start);
  if (partition_end > start && partition_end < text.size() && text[partition_end] == '/') {
    if (match_from_name(text, partition_end + 1, out)) {
      out.partition = slice(text, start, partition_end);
      return true;
    }
    out.clear();
  }
  if (match_from_name(text, 0, out)) return true;
  out.clear();
  return false;
}

}  // namespace

bool PathPattern::match(std::string_view text, PathCaptures& out) noexcept {
  return match_usual_shape(text, out) || match_walk(text, out);
}

std::optional<PathCaptures> PathPattern::match(std::string_view text) noexcept {
  PathCaptures c;
  if (!match(text, c)) return std::nullopt;
  return c;
}

ObjectPath::ObjectPath(std::string_view text) noexcept : text_(runtime::trim_white_space(text)) {}

std::optional<std::string_view> ObjectPath::name() const {
  PathCaptures c;
  if (!PathPattern::match(text_, c)) return std::nullopt;
  return c.name;
}

std::optional<std::string_view> ObjectPath::partition(std::optional<std::string_view> dflt) const {
  PathCaptures c;
  if (PathPattern::match(text_, c) && c.partition) return c.partition;
  return dflt;
}

}  // namespace brelmark
