// The "auth partition" grammar.
#include "body.hpp"
#include "keyword_lines.hpp"
#include "brelmark/grammar.hpp"

namespace brelmark {
namespace {

using namespace lex;

constexpr CharSet kNameStop{" \t\r\n{"};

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
  auto key = keyword_words(opt_ws(text), object_grammar<ParsedPartition>.keyword);
  if (!key) return key.error();
  auto gap = required_ws(key.rest());
  if (!gap) return gap.error();
  auto name = run_outside(gap.rest(), kNameStop);
  if (!name) return name.error();
  auto open = literal(opt_ws(name.rest()), "{");
  if (!open) return open.error();

  body::Reading<ParsedPartition> p(cx);
  p.record.name = name.value();
  auto items = body::closed_items(open.rest(), kPartitionProperties, p);
  if (!items) return items.error();
  return {items.rest(), std::move(p).finish()};
}

}  // namespace brelmark
