#pragma once
// Parse results and errors of the configuration grammars.
//
// Every parser takes the text that remains and returns either the text that remains
// after it (the rest) together with a value, or a ParseError. Texts in values and
// errors are views into the parsed text: nothing is copied while parsing.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <runtime/result.hpp>

namespace brelmark {

// Why a parser did not match; printed under the enumerator's name.
enum class ParseErrorKind : std::uint8_t {
  Tag,            // a literal that does not match
  IsNot,          // a run of characters outside a set that matched nothing
  IsA,            // missing blanks after a keyword or a key
  MultiSpace,     // required white space that is missing
  SeparatedList,  // a separator that consumed nothing
  Many0,          // an item of an any-number repetition that consumed nothing
  Many1,          // an item of an at-least-one repetition that consumed nothing
  Char,           // a single expected character that is missing
  Digit,          // a missing run of digits, or a value that is not a 16-bit number
};

// The printed name of a kind ("Tag", "IsNot", ...).
std::string_view kind_name(ParseErrorKind kind) noexcept;

struct ParseError {
  enum class Type : std::uint8_t {
    Error,       // recoverable: an enclosing alternative or repetition may go on
    Incomplete,  // the text ended inside a streaming literal: nothing may go on
  };

  Type type = Type::Error;
  ParseErrorKind kind = ParseErrorKind::Tag;  // Error only
  std::string_view input;                     // the text left at the failing step
  std::optional<std::size_t> needed;          // Incomplete only: characters missing, if known

  static ParseError error(ParseErrorKind kind, std::string_view input) noexcept {
    return {Type::Error, kind, input, std::nullopt};
  }
  static ParseError incomplete(std::optional<std::size_t> needed) noexcept {
    return {Type::Incomplete, ParseErrorKind::Tag, {}, needed};
  }

  bool recoverable() const noexcept { return type == Type::Error; }

  // The text under which the error reaches the user:
  //   Parsing Error: Error { input: "<rest, escaped>", code: <Kind> }
  //   Parsing requires <n> bytes/chars      (Incomplete with a count)
  //   Parsing requires more data            (Incomplete without a count)
  std::string to_string() const;
};

// What a parser that matched gives: the text that remains after it, and its value.
template <class T>
struct Parsed {
  std::string_view rest;
  T value;
};

// Success (the rest and the value) or a ParseError. It holds the runtime's Result over the pair
// and gives its parts, so that value() means what it means on every result: the value of a
// success (here the parser's T), never the pair.
template <class T>
class [[nodiscard]] ParseResult {
 public:
  ParseResult(std::string_view rest, T value) : result_(Parsed<T>{rest, std::move(value)}) {}
  ParseResult(ParseError error) : result_(error) {}  // NOLINT: implicit

  bool ok() const noexcept { return result_.ok(); }
  explicit operator bool() const noexcept { return ok(); }

  // The text after a success, and its value; the error of a failure.
  std::string_view rest() const noexcept { return result_.value().rest; }
  const T& value() const& noexcept { return result_.value().value; }
  T& value() & noexcept { return result_.value().value; }
  T&& value() && noexcept { return std::move(result_.value().value); }
  const ParseError& error() const noexcept { return result_.error(); }

 private:
  runtime::Result<Parsed<T>, ParseError> result_;
};

}  // namespace brelmark
