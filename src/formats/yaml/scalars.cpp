// Scalar resolution by the core schema: null words, booleans, integers and floats.
#include "formats/yaml/scalars.hpp"

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>

namespace qv::yaml {

bool is_null_word(std::string_view v) noexcept {
  return v == "~" || v == "null" || v == "Null" || v == "NULL";
}

std::optional<bool> parse_bool(std::string_view v) noexcept {
  if (v == "true" || v == "True" || v == "TRUE") return true;
  if (v == "false" || v == "False" || v == "FALSE") return false;
  return std::nullopt;
}

// Strips one sign, then needs a '0' followed by one or more decimal digits: "-007" and "00" count,
// while "0", "0x1" and "7" do not.
bool digits_but_not_number(std::string_view v) noexcept {
  if (!v.empty() && (v[0] == '-' || v[0] == '+')) v.remove_prefix(1);
  return v.size() > 1 && v[0] == '0' &&
         std::all_of(v.begin() + 1, v.end(), [](char c) { return c >= '0' && c <= '9'; });
}

namespace {

bool starts_with_sign(std::string_view v) noexcept {
  return !v.empty() && (v[0] == '+' || v[0] == '-');
}

// The magnitude of a run of digits of the radix, at least one, nothing else;
// none on overflow past `max`.
template <class U>
std::optional<U> magnitude(std::string_view digits, unsigned radix, U max) noexcept {
  // An empty run fails, so a bare "0x" or "-" is no integer.
  if (digits.empty()) return std::nullopt;
  U value = 0;
  for (char c : digits) {
    // digit_value gives 99 for anything that is not a letter or digit, so underscores, signs and
    // blanks fail this check in every radix.
    auto d = static_cast<unsigned>(digit_value(c));
    if (d >= radix) return std::nullopt;
    // Overflow check done before the multiply, so it cannot wrap: value*radix+d fits in max only
    // if value <= (max-d)/radix. For max 255 and radix 10, value 25 and digit 6 give (255-6)/10 =
    // 24, so "256" is rejected.
    if (value > (max - d) / radix) return std::nullopt;
    value = value * radix + d;
  }
  return value;
}

struct Radix {
  std::string_view prefix;
  unsigned radix;
};
constexpr Radix kRadixes[] = {{"0x", 16}, {"0o", 8}, {"0b", 2}};

// An unsigned integer: an optional "+", then 0x/0o/0b digits or decimal
// digits (not with a leading zero followed by more digits).
template <class U>
std::optional<U> unsigned_int(std::string_view scalar, U max) noexcept {
  std::string_view unpositive = scalar;
  if (!unpositive.empty() && unpositive[0] == '+') unpositive.remove_prefix(1);
  for (const Radix& r : kRadixes) {
    // Only lowercase prefixes match. If the digits after a prefix fail, the decimal path below
    // still runs, and it rejects the text at the letter.
    if (unpositive.substr(0, 2) == r.prefix) {
      std::string_view rest = unpositive.substr(2);
      if (starts_with_sign(rest)) return std::nullopt;
      if (auto v = magnitude<U>(rest, r.radix, max)) return v;
    }
  }
  // A second sign ("++5", "+-5") or a negative text is refused here; negatives go through
  // negative_int.
  if (starts_with_sign(unpositive)) return std::nullopt;
  // Takes the scalar with its sign, so "+007" is rejected as well.
  if (digits_but_not_number(scalar)) return std::nullopt;
  return magnitude<U>(unpositive, 10, max);
}

// A negative integer: "-", then 0x/0o/0b digits or decimal digits.
template <class S, class U>
std::optional<S> negative_int(std::string_view scalar, U limit) noexcept {
  if (scalar.empty() || scalar[0] != '-') return std::nullopt;
  std::string_view negative = scalar.substr(1);
  // Negates as -(m-1)-1 so that a magnitude of exactly 2^63 becomes INT64_MIN without overflowing
  // S; "-0" gives 0.
  auto negate = [](U m) { return m == 0 ? S(0) : static_cast<S>(-static_cast<S>(m - 1) - 1); };
  for (const Radix& r : kRadixes) {
    if (negative.substr(0, 2) == r.prefix) {
      std::string_view rest = negative.substr(2);
      if (starts_with_sign(rest)) return std::nullopt;
      if (auto m = magnitude<U>(rest, r.radix, limit)) return negate(*m);
    }
  }
  if (digits_but_not_number(scalar)) return std::nullopt;
  if (auto m = magnitude<U>(negative, 10, limit)) return negate(*m);
  return std::nullopt;
}

using u128 = unsigned __int128;
using i128 = __int128;

// The float grammar: digits with an optional point (at least one digit), an
// optional exponent; the sign is handled by the caller.
bool float_syntax(std::string_view v) noexcept {
  std::size_t i = 0, n = v.size();
  if (i < n && (v[i] == '+' || v[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < n && v[i] >= '0' && v[i] <= '9') ++i, ++digits;
  if (i < n && v[i] == '.') {
    ++i;
    while (i < n && v[i] >= '0' && v[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < n && (v[i] == 'e' || v[i] == 'E')) {
    ++i;
    if (i < n && (v[i] == '+' || v[i] == '-')) ++i;
    std::size_t exp = 0;
    while (i < n && v[i] >= '0' && v[i] <= '9') ++i, ++exp;
    // An exponent letter needs at least one digit after it: "1e" and "1e+" fail.
    if (exp == 0) return false;
  }
  return i == n;
}

locale_t c_locale() {
  // Created once, with the C numeric rules, so strtod_l reads '.' as the point whatever the
  // process locale is.
  static locale_t loc = newlocale(LC_NUMERIC_MASK, "C", nullptr);
  return loc;
}

}  // namespace

std::optional<uint64_t> parse_unsigned(std::string_view v) noexcept {
  return unsigned_int<uint64_t>(v, UINT64_MAX);
}

std::optional<int64_t> parse_negative(std::string_view v) noexcept {
  // The limit 2^63 lets "-9223372036854775808" through, and one more fails in magnitude.
  return negative_int<int64_t, uint64_t>(v, uint64_t{1} << 63);
}

std::optional<unsigned __int128> parse_unsigned_wide(std::string_view v) noexcept {
  return unsigned_int<u128>(v, ~u128{0});
}

std::optional<__int128> parse_negative_wide(std::string_view v) noexcept {
  return negative_int<i128, u128>(v, u128{1} << 127);
}

std::optional<double> parse_float(std::string_view scalar) noexcept {
  std::string_view unpositive = scalar;
  if (!unpositive.empty() && unpositive[0] == '+') {
    unpositive.remove_prefix(1);
    if (starts_with_sign(unpositive)) return std::nullopt;
  }
  // Positive infinity may carry a "+", while negative infinity and NaN are matched on the whole
  // scalar, so "+.nan" is no float.
  if (unpositive == ".inf" || unpositive == ".Inf" || unpositive == ".INF") return HUGE_VAL;
  if (scalar == "-.inf" || scalar == "-.Inf" || scalar == "-.INF") return -HUGE_VAL;
  if (scalar == ".nan" || scalar == ".NaN" || scalar == ".NAN") return std::nan("");
  // The 4096 cap keeps the text and its terminator inside buf.
  if (!float_syntax(unpositive) || unpositive.size() > 4096) return std::nullopt;
  char buf[4100];
  std::memcpy(buf, unpositive.data(), unpositive.size());
  buf[unpositive.size()] = '\0';
  double d = strtod_l(buf, nullptr, c_locale());
  // Overflowing text such as "1e400" gives an infinity from strtod_l and is refused; underflow
  // keeps its zero or subnormal result.
  if (!std::isfinite(d)) return std::nullopt;
  return d;
}

}  // namespace qv::yaml
