#pragma once
// The object grammars as the whole-configuration parse calls them: each reading with the scans of
// the context of the parser call over the whole text, and their table, the kinds' rows
// (kObjectKindRows) with their grammars; the lists whose room each kind's records keep
// (KeptLists); and the header each grammar begins with, by its kind's rule (HeaderRule,
// object_header).
#include <string_view>
#include <tuple>
#include <type_traits>

#include "brelmark/grammar.hpp"
#include "lexer.hpp"

namespace brelmark {

// The object at the start of the text, as parse_<noun> reads it, with the scans of `cx` (the whole
// parse's); parse_<noun> makes a context of its own.
ParseResult<ParsedPartition> parse_partition_with(lex::ParseContext& cx, std::string_view text);
ParseResult<ParsedVirtualServer> parse_virtual_server_with(lex::ParseContext& cx, std::string_view text);
ParseResult<ParsedPool> parse_pool_with(lex::ParseContext& cx, std::string_view text);
ParseResult<ParsedSnatPool> parse_snat_pool_with(lex::ParseContext& cx, std::string_view text);

// A kind's row (its kind and keyword) with its grammar.
template <class Parsed>
struct ObjectGrammar : ObjectKindRow<Parsed> {
  using Parse = ParseResult<Parsed> (*)(lex::ParseContext& cx, std::string_view text);
  Parse parse;
  constexpr explicit ObjectGrammar(Parse grammar) noexcept
      : ObjectKindRow<Parsed>(std::get<ObjectKindRow<Parsed>>(kObjectKindRows)), parse(grammar) {}
};
template <class Parsed>
ObjectGrammar(ParseResult<Parsed> (*)(lex::ParseContext&, std::string_view)) -> ObjectGrammar<Parsed>;

// The kinds' grammars, in the order of kObjectKindRows, in which the whole-configuration parse
// tries them on an item.
inline constexpr std::tuple kObjectGrammars{
    ObjectGrammar{&parse_partition_with},
    ObjectGrammar{&parse_virtual_server_with},
    ObjectGrammar{&parse_pool_with},
    ObjectGrammar{&parse_snat_pool_with},
};
static_assert(std::is_same_v<WithObjectRecords<std::tuple>::type,
                             WithObjectRecords<std::tuple, std::remove_const_t<decltype(kObjectGrammars)>>::type>,
              "kObjectGrammars (src/grammar/grammars.hpp) has a grammar for each row of kObjectKindRows "
              "(brelmark/grammar.hpp), in its order: add the new kind's parse_<noun>_with there");

namespace lex {
// The lists of each kind's record whose room the parse keeps from one object to the next
// (fresh_record, spares.hpp): each kind names its own, none an empty tuple, so that a new kind's
// record fails to compile there until it does.
template <class Record>
struct KeptLists;
template <>
struct KeptLists<ParsedPartition> {
  static constexpr std::tuple<> fields{};
};
template <>
struct KeptLists<ParsedVirtualServer> {
  using V = ParsedVirtualServer;
  static constexpr std::tuple fields{&V::profiles, &V::vlans, &V::rules, &V::policies, &V::security_log_profiles};
};
template <>
struct KeptLists<ParsedPool> {
  static constexpr std::tuple fields{&ParsedPool::members};
};
template <>
struct KeptLists<ParsedSnatPool> {
  static constexpr std::tuple fields{&ParsedSnatPool::members};
};
}  // namespace lex

// The row of the kind whose record is `Parsed`.
template <class Parsed>
inline constexpr const ObjectGrammar<Parsed>& object_grammar = std::get<ObjectGrammar<Parsed>>(kObjectGrammars);

// What sets the header of one kind's objects apart from the others'.
struct HeaderRule {
  // A text that ends inside the keyword or before the "{" is Incomplete (as `streaming_literal`)
  // rather than a mismatch; and so is one that ends after whole items before the "}"
  // (parse_object_with, entry_points.hpp). The SNAT pool's rule.
  bool streaming = false;
  // White space stands between the keyword and the name (else "MultiSpace"); without it the name
  // may touch the keyword.
  bool gap_required = true;
  // The name ends at a "{" as well as at white space, so that it may touch its brace.
  bool name_ends_at_brace = false;
};

// The header of an object of the kind whose record is `Parsed`: [ws] its keyword (words apart by
// any run of blanks), the gap, a name, [ws] "{". The name, and the rest after the "{". Inlined in
// each grammar, where its steps fold with the rule's.
template <class Parsed, HeaderRule rule>
[[gnu::always_inline]] inline ParseResult<lex::Input> object_header(lex::Input text) {
  auto key = lex::keyword_words(lex::opt_ws(text), object_grammar<Parsed>.keyword, rule.streaming);
  if (!key) return key.error();
  lex::Input at = lex::opt_ws(key.rest());
  if (rule.gap_required && at.size() == key.rest().size()) {
    return ParseError::error(ParseErrorKind::MultiSpace, key.rest());
  }
  auto name = lex::run_outside(at, rule.name_ends_at_brace ? lex::kEntryNameStop : lex::kWhiteSpace);
  if (!name) return name.error();
  const lex::Input brace = lex::opt_ws_to_brace(name.rest());
  auto open = rule.streaming ? lex::streaming_literal(brace, "{") : lex::literal(brace, "{");
  if (!open) return open.error();
  return {open.rest(), name.value()};
}

}  // namespace brelmark
