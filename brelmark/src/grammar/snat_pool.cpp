// The "ltm snatpool" grammar. Its keyword and braces are streaming literals: text that
// ends inside them is Incomplete rather than a mismatch.
#include "body.hpp"
#include "grammars.hpp"
#include "keyword_lines.hpp"
#include "brelmark/grammar.hpp"

namespace brelmark {
namespace {

using namespace lex;
using SnatPoolReading = body::Reading<ParsedSnatPool>;

constexpr auto kSnatPoolProperties = body::property_table<ParsedSnatPool>({
    {"members", body::word_list<&ParsedSnatPool::members>},
    {"partition", body::text_line<&ParsedSnatPool::partition>},
});

}  // namespace

ParseResult<ParsedSnatPool> parse_snat_pool(std::string_view text) {
  ParseContext cx(text);
  return ends_before_next_object(parse_snat_pool_with(cx, text), text);
}

ParseResult<ParsedSnatPool> parse_snat_pool_with(ParseContext& cx, std::string_view text) {
  // The name may touch the keyword ("ltm snatpools {").
  auto header = object_header<ParsedSnatPool, HeaderRule{.streaming = true, .gap_required = false}>(text);
  if (!header) return header.error();

  SnatPoolReading s(cx);
  s.record.name = ObjectPath(header.value());
  auto items = body::closed_items(header.rest(), kSnatPoolProperties, s);
  if (!items) {
    // A body whose items are whole but whose "}" the text ends before is unfinished.
    if (items.error().input.empty() && !s.failed) return ParseError::incomplete(1);
    return items.error();
  }
  return {items.rest(), std::move(s).finish()};
}

std::optional<std::string_view> ParsedSnatPool::partition_or(std::optional<std::string_view> dflt) const {
  if (name.partition(dflt) && !partition.empty()) return partition;
  return dflt;
}

}  // namespace brelmark
