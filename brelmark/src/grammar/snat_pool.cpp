// The "ltm snatpool" grammar. Its keyword and braces are streaming literals: text that
// ends inside them is Incomplete rather than a mismatch.
#include "body.hpp"
#include "entry_points.hpp"
#include "brelmark/grammar.hpp"

namespace brelmark {
namespace {

using namespace lex;

constexpr auto kSnatPoolProperties = body::property_table<ParsedSnatPool>({
    {"members", body::word_list<&ParsedSnatPool::members>},
    {"partition", body::text_line<&ParsedSnatPool::partition>},
});

}  // namespace

ParseResult<ParsedSnatPool> parse_snat_pool(std::string_view text) { return parse_object<ParsedSnatPool>(text); }

ParseResult<ParsedSnatPool> parse_snat_pool_with(ParseContext& cx, std::string_view text) {
  // The name may touch the keyword ("ltm snatpools {").
  constexpr HeaderRule kRule{.streaming = true, .gap_required = false};
  return parse_object_with<ParsedSnatPool, kRule, kSnatPoolProperties>(cx, text);
}

std::optional<std::string_view> ParsedSnatPool::partition_or(std::optional<std::string_view> dflt) const {
  if (name.partition(dflt) && !partition.empty()) return partition;
  return dflt;
}

}  // namespace brelmark
