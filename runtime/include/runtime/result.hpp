#pragma once
// The one shape of a failure that a caller is to handle: a value, or the error that stopped making
// it; Result<void, E> below for a call with no value to give. Each part keeps its own error kind
// and names its results after it (brelmark's ParseResult, which holds one, with a ParseError; the
// model's PathResult with a PathError; the formats' ReadStatus and ReadResult with a message,
// WriteStatus and WriteResult with a WriteError). On all of them value() is the value of a success
// and error() the error of a failure; docs/errors.md tells which failures are results and which
// exceptions cross parts.
#include <cassert>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace runtime {

template <class T, class E>
class [[nodiscard]] Result {
  static_assert(!std::is_same_v<T, E>, "a value and an error of one type could not be told apart");

 public:
  // A success and a failure are made from their value and their error alike, as a function
  // returns them (`return value;`, `return PathError::no_port;`); failure() says it in words.
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit
  Result(E error) : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT: implicit
  static Result failure(E error) { return Result(std::move(error)); }

  bool ok() const noexcept { return state_.index() == 0; }
  explicit operator bool() const noexcept { return ok(); }

  // The value of a success; the error of a failure.
  const T& value() const& noexcept {
    assert(ok());
    return *std::get_if<0>(&state_);
  }
  T& value() & noexcept {
    assert(ok());
    return *std::get_if<0>(&state_);
  }
  T&& value() && noexcept {
    assert(ok());
    return std::move(*std::get_if<0>(&state_));
  }
  const E& error() const noexcept {
    assert(!ok());
    return *std::get_if<1>(&state_);
  }

  friend bool operator==(const Result&, const Result&) = default;

 private:
  std::variant<T, E> state_;
};

// A success with nothing to give, or the error that stopped it: a call that fills or appends to
// what its caller handed it. A success is made empty (`return {};`), a failure from its error.
template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  Result() = default;
  Result(E error) : error_(std::move(error)) {}  // NOLINT: implicit
  static Result failure(E error) { return Result(std::move(error)); }

  bool ok() const noexcept { return !error_.has_value(); }
  explicit operator bool() const noexcept { return ok(); }

  // The error of a failure; a success has no value().
  const E& error() const& noexcept {
    assert(!ok());
    return *error_;
  }
  E&& error() && noexcept {
    assert(!ok());
    return std::move(*error_);
  }

  friend bool operator==(const Result&, const Result&) = default;

 private:
  std::optional<E> error_;
};

}  // namespace runtime
