#pragma once
// The pieces of the TOML record writer (write.cpp) that other TOML writers use
// too; only the folder's sources (and the tests' printer) include this header.
#include <span>
#include <string>
#include <string_view>

#include "formats/toml/toml.hpp"

namespace qv::toml {

// A basic string: quotation mark, backslash, the control characters and DEL
// escaped (\b \t \n \f \r \" \\, the others as \u00XX).
void append_string(std::string& out, std::string_view s);
// A key that may be written bare: not empty (an empty key must be quoted to be
// read back) and made of A-Z a-z 0-9 - _ only.
constexpr bool is_bare_key(std::string_view key) noexcept {
  if (key.empty()) return false;
  for (char c : key) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_')) {
      return false;
    }
  }
  return true;
}
// A key: bare when it may be, otherwise a basic string. (Inline: the printers
// write one per entry.)
inline void append_key(std::string& out, std::string_view key) {
  if (is_bare_key(key)) {
    out += key;
  } else {
    append_string(out, key);
  }
}
// A table header "[a.b]\n" or an array-of-tables header "[[a.b]]\n", after a
// blank line when `blank_line`.
void append_header(std::string& out, std::span<const std::string_view> path, bool array, bool blank_line);

// A value with no TOML form (a null).
inline formats::WriteError unsupported_type_error() {
  return formats::WriteError{"unsupported Rust type", "UnsupportedType"};
}

}  // namespace qv::toml
