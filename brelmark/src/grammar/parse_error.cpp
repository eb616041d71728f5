/*
 * Turns a parse error into text: an incomplete one says how much more data it needs, and an error
 * gives its input, quoted by runtime::append_debug_quoted, and its kind's name.
 */
#include "brelmark/parse.hpp"

#include <runtime/unicode.hpp>

namespace brelmark {

std::string_view kind_name(ParseErrorKind kind) noexcept {
  switch (kind) {
    case ParseErrorKind::Tag: return "Tag";
    case ParseErrorKind::IsNot: return "IsNot";
    case ParseErrorKind::IsA: return "IsA";
    case ParseErrorKind::MultiSpace: return "MultiSpace";
    case ParseErrorKind::SeparatedList: return "SeparatedList";
    case ParseErrorKind::Many0: return "Many0";
    case ParseErrorKind::Many1: return "Many1";
    case ParseErrorKind::Char: return "Char";
    case ParseErrorKind::Digit: return "Digit";
  }
  // A value outside the named kinds is named "Tag".
  return "Tag";
}

std::string ParseError::to_string() const {
  std::string out;
  switch (type) {
    case Type::Incomplete:
      if (!needed) return "Parsing requires more data";
      return "Parsing requires " + std::to_string(*needed) + " bytes/chars";
    case Type::Error: out = "Parsing Error: "; break;
  }
  // The 40 covers the fixed words below plus the longest kind name, "SeparatedList".
  out.reserve(out.size() + input.size() + 40);
  out += "Error { input: ";
  runtime::append_debug_quoted(out, input);
  out += ", code: ";
  out += kind_name(kind);
  out += " }";
  return out;
}

}  // namespace brelmark
