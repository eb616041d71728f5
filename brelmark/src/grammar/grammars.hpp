#pragma once
// The object grammars as the whole-configuration parse calls them: each reading with the scans of
// the context of the parser call over the whole text, and their table, the kinds' rows
// (kObjectKindRows) with their grammars.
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

// The row of the kind whose record is `Parsed`.
template <class Parsed>
inline constexpr const ObjectGrammar<Parsed>& object_grammar = std::get<ObjectGrammar<Parsed>>(kObjectGrammars);

}  // namespace brelmark
