// The header of an object of each kind, its keyword, name and "{", read by the kind's grammar
// over headers that bend or break it: what each kind reads, and where and how it fails.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>

#include "brelmark/grammar.hpp"
#include "grammar_test_util.hpp"

namespace brelmark {
namespace {

std::string name_of(const ParsedPartition& p) { return std::string(p.name); }
template <class Parsed>
std::string name_of(const Parsed& p) {
  return std::string(p.name.text());
}

// A result in a few words: "name N, R left" (the rest's length), "Kind, R left" (the length of the
// text left where the grammar failed), or "Incomplete N" (the characters still needed). A length
// left, unlike an offset, is the same for each kind once past the keyword.
template <class Parsed>
std::string outcome(const ParseResult<Parsed>& r) {
  if (r) return "name " + name_of(r.value()) + ", " + std::to_string(r.rest().size()) + " left";
  const ParseError& e = r.error();
  if (e.type == ParseError::Type::Incomplete) return "Incomplete " + (e.needed ? std::to_string(*e.needed) : "?");
  return std::string(kind_name(e.kind)) + ", " + std::to_string(e.input.size()) + " left";
}

// The object of `kind` at the start of `text`, read by its grammar, in a few words.
std::string outcome(ObjectKind kind, std::string_view text) {
  return test::with_object_parser(kind, [text](auto parse) { return outcome(parse(text)); });
}

// `shape` with the keyword of `kind` put in: "@" its first word, "#" its second, "~" its second
// without the last letter; and "$" a body that each kind reads (a virtual server's needs a
// property).
std::string with_keyword(std::string_view shape, ObjectKind kind) {
  const std::string_view keyword = object_keyword(kind);
  const std::size_t space = keyword.find(' ');
  const std::string_view first = keyword.substr(0, space), second = keyword.substr(space + 1);
  std::string text;
  for (char c : shape) {
    if (c == '@') text += first;
    else if (c == '#') text += second;
    else if (c == '~') text += second.substr(0, second.size() - 1);
    else if (c == '$') text += "\n description d\n}\n";
    else text += c;
  }
  return text;
}

// The outcomes of a case, one for each kind, in the order of kObjectKindRows. A std::array would
// take a row with a kind's cell missing and compare an empty text: a case without a cell for each
// kind does not compile.
struct Outcomes {
  std::array<std::string_view, kObjectKinds> of_kind;
  template <class... Cell>
    requires(std::is_convertible_v<const Cell&, std::string_view> && ...)
  constexpr Outcomes(const Cell&... cell) : of_kind{std::string_view(cell)...} {
    static_assert(sizeof...(Cell) == kObjectKinds,
                  "each case of ObjectHeaders.WhatEachKindReadsAndWhereItFails (test_object_headers.cpp) has an "
                  "outcome for each kind of kObjectKindRows, in its order: add the new kind's");
  }
};

TEST(ObjectHeaders, WhatEachKindReadsAndWhereItFails) {
  struct Case {
    std::string_view shape;
    Outcomes want;  // partition, virtual server, pool, SNAT pool
  };
  const Case cases[] = {
      {"@ # n {$", {"name n, 0 left", "name n, 0 left", "name n, 0 left", "name n, 0 left"}},
      {" \r\n\t@ # n {$", {"name n, 0 left", "name n, 0 left", "name n, 0 left", "name n, 0 left"}},
      {"@\t#\tn\t{$", {"name n, 0 left", "name n, 0 left", "name n, 0 left", "name n, 0 left"}},
      {"@ \t #  n  {$", {"name n, 0 left", "name n, 0 left", "name n, 0 left", "name n, 0 left"}},
      {"@ #\n n\n {$", {"name n, 0 left", "name n, 0 left", "name n, 0 left", "name n, 0 left"}},
      {"@ # n\r\n{$", {"name n, 0 left", "name n, 0 left", "name n, 0 left", "name n, 0 left"}},
      {"@\n# n {$", {"Tag, 36 left", "Tag, 33 left", "Tag, 30 left", "Tag, 34 left"}},
      {"@ #n {$", {"MultiSpace, 21 left", "MultiSpace, 21 left", "name n, 0 left", "name n, 0 left"}},
      {"@ #-x n {$", {"MultiSpace, 24 left", "MultiSpace, 24 left", "Tag, 21 left", "Tag, 21 left"}},
      {"@ # {$", {"IsNot, 19 left", "Tag, 16 left", "Tag, 16 left", "Tag, 16 left"}},
      {"@ # n{$", {"name n, 0 left", "Tag, 16 left", "Tag, 16 left", "Tag, 16 left"}},
      {"@ # a{b {$", {"Tag, 0 left", "name a{b, 0 left", "name a{b, 0 left", "name a{b, 0 left"}},
      {"@ # n x {$", {"Tag, 21 left", "Tag, 21 left", "Tag, 21 left", "Tag, 21 left"}},
      {"@ # n }$", {"Tag, 19 left", "Tag, 19 left", "Tag, 19 left", "Tag, 19 left"}},
      {"@ # /C/n\"q\" {$",
       {"name /C/n\"q\", 0 left", "name /C/n\"q\", 0 left", "name /C/n\"q\", 0 left", "name /C/n\"q\", 0 left"}},
      // the text ends inside the header
      {"", {"Tag, 0 left", "Tag, 0 left", "Tag, 0 left", "Incomplete 12"}},
      {"@", {"Tag, 4 left", "Tag, 3 left", "Tag, 3 left", "Incomplete 9"}},
      {"@ ", {"Tag, 5 left", "Tag, 4 left", "Tag, 4 left", "Incomplete 8"}},
      {"@\t", {"Tag, 5 left", "Tag, 4 left", "Tag, 4 left", "Incomplete 8"}},
      {"@ ~", {"Tag, 13 left", "Tag, 10 left", "Tag, 7 left", "Incomplete 1"}},
      {"@ #", {"MultiSpace, 0 left", "MultiSpace, 0 left", "IsNot, 0 left", "IsNot, 0 left"}},
      {"@ # ", {"IsNot, 0 left", "IsNot, 0 left", "IsNot, 0 left", "IsNot, 0 left"}},
      {"@ # n", {"Tag, 0 left", "Tag, 0 left", "Tag, 0 left", "Incomplete 1"}},
      {"@ # n \n", {"Tag, 0 left", "Tag, 0 left", "Tag, 0 left", "Incomplete 1"}},
      {"@ # n {", {"Tag, 0 left", "IsNot, 0 left", "Tag, 0 left", "Incomplete 1"}},
      {"@ # {", {"IsNot, 1 left", "Tag, 0 left", "Tag, 0 left", "Incomplete 1"}},
  };
  for (const Case& c : cases) {
    for (std::size_t k = 0; k < kObjectKinds; ++k) {
      const std::string text = with_keyword(c.shape, test::kKinds[k]);
      SCOPED_TRACE(text);
      EXPECT_EQ(outcome(test::kKinds[k], text), c.want.of_kind[k]);
    }
  }
}

}  // namespace
}  // namespace brelmark
