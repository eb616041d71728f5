#pragma once
// The model's path accessors worked out again from the object-path pattern compiled by RE2
// (path_oracle.hpp), brelmark's service table and, for IPv6 paths, the C library's address
// reader, for the C++ tests and the fuzz target to check the model's accessors against. Test
// only, never in the module.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "ltm/ltm_path.hpp"

namespace qv::test {

// One accessor's outcome as text: its value, "-" for nothing, or "error <n>" for a PathError.
template <class T>
std::string outcome(const std::optional<T>& value) {
  if (!value) return "-";
  if constexpr (std::is_same_v<T, std::uint16_t>) {
    return std::to_string(*value);
  } else {
    return std::string("\"").append(*value) + "\"";
  }
}
template <class T>
std::string outcome(const ltm::PathResult<T>& result) {
  if (!result) return "error " + std::to_string(static_cast<int>(result.error()));
  if constexpr (std::is_same_v<T, std::uint16_t>) {
    return std::to_string(result.value());
  } else if constexpr (std::is_same_v<T, std::optional<std::string_view>>) {
    return outcome(result.value());
  } else {
    return std::string("\"").append(result.value()) + "\"";
  }
}

// Every accessor of `text` (with `default_partition` where one is taken), in one line.
std::string accessors(std::string_view text, std::optional<std::string_view> default_partition);

// The same line from the oracle.
std::string reference_accessors(std::string_view text, std::optional<std::string_view> default_partition);

}  // namespace qv::test
