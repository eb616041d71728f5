#pragma once
// The pointer text of the model's representations ("VS: 0x7f..., ...").
#include <charconv>
#include <cstdint>
#include <string>

namespace qv::ltm {

// "0x" and the pointer in lower-case hexadecimal digits without leading zeros.
inline void append_repr_pointer(std::string& out, const void* pointer) {
  char digits[2 * sizeof(std::uintptr_t)];
  auto result = std::to_chars(digits, digits + sizeof digits, reinterpret_cast<std::uintptr_t>(pointer), 16);
  out += "0x";
  out.append(digits, static_cast<std::size_t>(result.ptr - digits));
}

}  // namespace qv::ltm
