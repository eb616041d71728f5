#pragma once
// Scalar resolution: the YAML 1.2 core schema as the readers apply it. Only
// the folder's sources (and the tests) include this header.
#include <cstdint>
#include <optional>
#include <string_view>

namespace qv::yaml {

bool is_null_word(std::string_view v) noexcept;          // ~ null Null NULL
std::optional<bool> parse_bool(std::string_view v) noexcept;
// Leading zeros followed by digits only: a text, not a number ("007").
bool digits_but_not_number(std::string_view v) noexcept;
// Decimal, 0x, 0o and 0b notations, an optional "+"; nothing beyond 64 bits.
std::optional<uint64_t> parse_unsigned(std::string_view v) noexcept;
std::optional<int64_t> parse_negative(std::string_view v) noexcept;
std::optional<unsigned __int128> parse_unsigned_wide(std::string_view v) noexcept;
std::optional<__int128> parse_negative_wide(std::string_view v) noexcept;
// The value of a digit, a letter counting from 10 ("a" and "A"); 99 for any
// other character. (The writer's styles read notations with it too.)
inline int digit_value(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}
// A finite float (decimal notation, optional exponent), or .inf / .nan forms.
std::optional<double> parse_float(std::string_view v) noexcept;

// The standard tags as libyaml resolves them.
inline constexpr std::string_view kTagNull = "tag:yaml.org,2002:null";
inline constexpr std::string_view kTagBool = "tag:yaml.org,2002:bool";
inline constexpr std::string_view kTagInt = "tag:yaml.org,2002:int";
inline constexpr std::string_view kTagFloat = "tag:yaml.org,2002:float";

}  // namespace qv::yaml
