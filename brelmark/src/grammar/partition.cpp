// The "auth partition" grammar.
#include "body.hpp"
#include "grammars.hpp"
#include "keyword_lines.hpp"
#include "brelmark/grammar.hpp"

namespace brelmark {
namespace {

using namespace lex;

// A route domain that is not a number fails the partition.
constexpr auto kPartitionProperties = body::property_table<ParsedPartition>({
    {"default-route-domain", body::required_number_line<&ParsedPartition::default_route_domain>},
    {"description", body::text_line<&ParsedPartition::description>},
});

}  // namespace

ParseResult<ParsedPartition> parse_partition(std::string_view text) {
  ParseContext cx(text);
  return ends_before_next_object(parse_partition_with(cx, text), text);
}

ParseResult<ParsedPartition> parse_partition_with(ParseContext& cx, std::string_view text) {
  // The name may touch its brace.
  auto header = object_header<ParsedPartition, HeaderRule{.name_ends_at_brace = true}>(text);
  if (!header) return header.error();

  body::Reading<ParsedPartition> p(cx);
  p.record.name = header.value();
  auto items = body::closed_items(header.rest(), kPartitionProperties, p);
  if (!items) return items.error();
  return {items.rest(), std::move(p).finish()};
}

}  // namespace brelmark
