#pragma once
// The two entry points of every kind's grammar, written once: the object read with the context of
// a whole parse (parse_<noun>_with, the grammars' table's) and the object alone over a text of its
// own (parse_<noun>, the text constructors'). A kind gives its header rule (grammars.hpp) and the
// table of its properties; past the header, the kinds differ only in the SNAT pool's rule for an
// unfinished object.
#include <string_view>
#include <utility>

#include "body.hpp"
#include "brelmark/grammar.hpp"
#include "grammars.hpp"
#include "keyword_lines.hpp"
#include "lexer.hpp"

namespace brelmark {

// The object of the kind whose record is `Parsed` at the start of the text (white space before it
// allowed), read with the scans of `cx`: its header by `rule`, then its body by `properties`.
template <class Parsed, HeaderRule rule, const auto& properties>
ParseResult<Parsed> parse_object_with(lex::ParseContext& cx, std::string_view text) {
  auto header = object_header<Parsed, rule>(text);
  if (!header) return header.error();

  body::Reading<Parsed> reading(cx);
  using Name = decltype(Parsed::name);  // an ObjectPath; a partition's name as written
  reading.record.name = Name(header.value());
  auto items = body::closed_items(header.rest(), properties, reading);
  if (!items) {
    // The one rule of a kind past its header: a streaming kind's object (the SNAT pool's) whose
    // items are whole but whose "}" the text ends before is unfinished, Incomplete, not failed.
    if constexpr (rule.streaming) {
      if (items.error().input.empty() && !reading.failed) return ParseError::incomplete(1);
    }
    return items.error();
  }
  return {items.rest(), std::move(reading).finish()};
}

// The object of the kind whose record is `Parsed`, alone over a text of its own: read by its
// grammar with a context of its own, and failing where it runs past a line that begins another
// object (ends_before_next_object).
template <class Parsed>
ParseResult<Parsed> parse_object(std::string_view text) {
  lex::ParseContext cx(text);
  return ends_before_next_object(object_grammar<Parsed>.parse(cx, text), text);
}

}  // namespace brelmark
