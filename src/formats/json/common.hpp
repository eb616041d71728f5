#pragma once
// What the JSON reader and writer share besides their face (json.hpp): the JSON text of strings and
// floats. Only the folder's sources (and the tests and their oracles) include it.
#include <string>
#include <string_view>

#include "formats/json/json.hpp"

namespace qv::json {

// Appends `text` as a JSON string: quotation mark and backslash escaped with a
// backslash, \b \f \n \r \t for those controls, \u00xx (lower-case hex) for the
// other characters below U+0020, every other byte as it is.
void append_escaped(std::string& out, std::string_view text);

// The JSON library's rendering of a floating-point number found where
// another kind was expected: floating point `1.0`, `1e20`, `1.5e-7`.
std::string unexpected_float(double d);

// The shortest digits that read back as `d`, in the layout of the JSON
// library's float printer: 1.0, 0.001, 1e20, 1.5e-7; NaN, inf, -inf.
std::string format_double(double d);

}  // namespace qv::json
