#pragma once
// Helpers shared by the grammar tests.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "brelmark/grammar.hpp"
#include "brelmark/parse.hpp"
#include "grammar/entry_points.hpp"

namespace brelmark::test {

// True when `part` is a view of the end of `text` (not a copy of equal content).
inline bool is_tail_of(std::string_view part, std::string_view text) {
  return part.data() + part.size() == text.data() + text.size() && part.size() <= text.size();
}

// The expected outcome of a parse: the rest on success, or a recoverable error of
// `kind` whose input is `rest` (the tail of the text where the failing step began).
struct Outcome {
  bool ok;
  std::string_view rest;
  ParseErrorKind kind = ParseErrorKind::Tag;
};
inline Outcome Ok(std::string_view rest) { return {true, rest, ParseErrorKind::Tag}; }
inline Outcome Err(ParseErrorKind kind, std::string_view at) { return {false, at, kind}; }

template <class T>
void expect_outcome(const ParseResult<T>& r, std::string_view text, const Outcome& want) {
  if (want.ok) {
    ASSERT_TRUE(r.ok()) << r.error().to_string();
    EXPECT_EQ(r.rest(), want.rest);
    EXPECT_TRUE(is_tail_of(r.rest(), text)) << "rest is not a view into the text";
  } else {
    ASSERT_FALSE(r.ok()) << "parsed, rest: " << r.rest();
    const ParseError& e = r.error();
    EXPECT_EQ(e.type, ParseError::Type::Error);
    EXPECT_EQ(kind_name(e.kind), kind_name(want.kind));
    EXPECT_EQ(e.input, want.rest);
    EXPECT_TRUE(is_tail_of(e.input, text)) << "error input is not a view into the text";
  }
}

// The kinds, in the order of kObjectKindRows.
inline constexpr std::array<ObjectKind, kObjectKinds> kKinds =
    std::apply([](const auto&... row) { return std::array{row.kind...}; }, kObjectKindRows);

// Calls `f(parse)` with the parser of an object of `kind` over a text of its own and gives what it
// gives: the kind's parse_<noun>, which is parse_object of its record (entry_points.hpp). The kind is
// looked up among the rows of kObjectKindRows from `Row` on, so a new kind needs nothing here.
template <std::size_t Row = 0, class F>
decltype(auto) with_object_parser(ObjectKind kind, F&& f) {
  using Parsed = typename std::tuple_element_t<Row, std::remove_const_t<decltype(kObjectKindRows)>>::Record;
  // Every ObjectKind has a row (grammar.hpp), so the last row's kind is the one left.
  if constexpr (Row + 1 < kObjectKinds) {
    if (kind != std::get<Row>(kObjectKindRows).kind) return with_object_parser<Row + 1>(kind, std::forward<F>(f));
  }
  return f(&parse_object<Parsed>);
}

inline std::vector<std::string> strings(const std::vector<std::string_view>& views) {
  return {views.begin(), views.end()};
}

inline std::string opt(std::optional<std::string_view> v) { return v ? std::string(*v) : "<none>"; }

#ifdef BRELMARK_TEST_DATA
// The text of a listing of the test data.
inline std::string read_listing(const std::string& name) {
  std::ifstream in(std::string(BRELMARK_TEST_DATA) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << "missing test listing " << name;
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}
#endif

}  // namespace brelmark::test

namespace brelmark {

// A ConfigCounts in a failure's message, each count after its kind's keyword: "auth partition 1,
// ltm virtual 0, ..., skipped 0".
inline void PrintTo(const ConfigCounts& counts, std::ostream* os) {
  for (ObjectKind kind : test::kKinds) *os << object_keyword(kind) << " " << counts[kind] << ", ";
  *os << "skipped " << counts.skipped;
}

}  // namespace brelmark
