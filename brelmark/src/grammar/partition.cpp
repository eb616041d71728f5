// The "auth partition" grammar.
#include "body.hpp"
#include "entry_points.hpp"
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

ParseResult<ParsedPartition> parse_partition(std::string_view text) { return parse_object<ParsedPartition>(text); }

ParseResult<ParsedPartition> parse_partition_with(ParseContext& cx, std::string_view text) {
  // The name may touch its brace.
  return parse_object_with<ParsedPartition, HeaderRule{.name_ends_at_brace = true}, kPartitionProperties>(cx, text);
}

}  // namespace brelmark
