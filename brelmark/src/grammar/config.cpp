// The whole-configuration parser: one item of the item list, and the single parse of the list.
// The parse in pieces is in pieces.cpp.
#include <optional>
#include <string_view>
#include <utility>

#include "brelmark/grammar.hpp"
#include "brelmark/lexer.hpp"
#include "brelmark/support/scan.hpp"
#include "items.hpp"

namespace brelmark {
namespace {

using namespace items;

constexpr std::string_view kSnatPoolKeyword = "ltm snatpool";

// Tells the sink of an item at `at`, begun by the keyword of `kind`, whose grammar failed, where
// the keyword stands as a word of its own.
[[gnu::cold, gnu::noinline]] void report_skipped(Input at, ObjectKind kind, const ParseError& error,
                                                 ConfigSink& sink) {
  const Input after = drop(at, object_keyword(kind).size());
  if (!after.empty() && !is_space(after[0]) && after[0] != '{') return;
  const bool ended = error.type == ParseError::Type::Incomplete;
  sink.on_skipped({at.data(), ended ? nullptr : error.input.data(), kind, error.type, error.kind});
}

// Hands a parsed object to the sink and gives the rest; nothing when it did not parse, and then
// the sink is told of the object skipped.
template <class Record, class Deliver>
std::optional<Input> take(ParseResult<Record> r, Input at, ObjectKind kind, ConfigSink& sink, Deliver&& deliver) {
  if (!r) {
    report_skipped(at, kind, r.error(), sink);
    return std::nullopt;
  }
  Input rest = r.rest();
  deliver(std::move(r).value());
  return rest;
}

// True when the text agrees with the SNAT-pool keyword as far as both go.
bool may_be_snatpool(Input at) noexcept {
  return at.size() >= kSnatPoolKeyword.size() ? has_prefix(at, kSnatPoolKeyword) : has_prefix(kSnatPoolKeyword, at);
}

// How the lines of a named block end, read from just after its "{" where that takes at most
// kLines lines and kBytes bytes: at its "}" (`closed`, with the rest after the "}"), or where
// the block fails (a line not followed by white space, or the text ends first); else `longer`,
// with where the read stopped, and `skip_block` reads it. The lines (runs outside tab, line
// ends and "}") are those `skip_block` reads; its scan memory keeps only walks far longer than
// these, so a block read here would have left nothing there.
struct ShortBlock {
  enum End { closed, failed, longer } end;
  Input rest;  // closed: after the "}"; longer: from where the read stopped
};

ShortBlock short_block_lines(Input in) noexcept {
  constexpr std::size_t kLines = 8, kBytes = 256;
  const bool whole = in.size() <= kBytes;  // else ending the window is no end of the text
  const char* last = in.data() + in.size();
  auto rest = [&](Input from) { return Input(from.data(), static_cast<std::size_t>(last - from.data())); };
  Input at = in.substr(0, kBytes);
  for (std::size_t n = 0; n < kLines; ++n) {
    at = opt_ws(at);
    if (at.empty()) return {whole ? ShortBlock::failed : ShortBlock::longer, rest(at)};
    if (at[0] == '}') return {ShortBlock::closed, rest(drop(at, 1))};
    at = drop(at, span_outside(at, kBlockLineStop));
    if (at.empty()) return {whole ? ShortBlock::failed : ShortBlock::longer, rest(at)};
    if (at[0] == '}') return {ShortBlock::failed, {}};
  }
  return {ShortBlock::longer, rest(at)};
}

// An item at `at` that is none of the four objects: a skipped block, where a first word is
// followed by optional white space and "{"; else a braced list at "{"; else the rest of the
// line (all the text where no line end follows). The rest after it, or nothing where no
// item is left.
std::optional<Input> other_item(Input at, ItemWalks& walks) {
  FirstWord first = first_word(at);
  if (first.block_header()) {
    const ShortBlock block = at.data() < walks.longer_until ? ShortBlock{ShortBlock::longer, {}}
                                                            : short_block_lines(drop(first.after, 1));
    if (block.end == ShortBlock::closed) return block.rest;
    if (block.end == ShortBlock::longer) {
      if (block.rest.data() != nullptr) walks.longer_until = block.rest.data();
      if (auto taken = skip_block(at)) return taken.rest();
    }
  }
  if (at.starts_with('{')) {
    if (auto list = skip_braced_list(at)) return list.rest();
  }
  std::size_t line = first.line_length();  // rest_of_line_rest(at)
  if (line == 0) return std::nullopt;
  return drop(at, line);
}

// Fills the four lists of a ParsedConfig.
class CollectingSink final : public ConfigSink {
 public:
  explicit CollectingSink(ParsedConfig& config) : config_(config) {}
  void on_partition(ParsedPartition&& partition) override { config_.partitions.push_back(std::move(partition)); }
  void on_virtual(ParsedVirtual&& virtual_server) override { config_.virtuals.push_back(std::move(virtual_server)); }
  void on_pool(ParsedPool&& pool) override { config_.pools.push_back(std::move(pool)); }
  void on_snatpool(ParsedSnatPool&& pool) override { config_.snat_pools.push_back(std::move(pool)); }

 private:
  ParsedConfig& config_;
};

}  // namespace

std::optional<Input> items::config_item(Input at, ConfigSink& sink, ItemWalks& walks) {
  if (!at.empty() && at[0] != 'l' && at[0] != 'a') return other_item(at, walks);
  if (has_prefix(at, "ltm virtual")) {
    if (auto rest = take(parse_virtual(at), at, ObjectKind::virtual_server, sink,
                         [&](ParsedVirtual&& v) { sink.on_virtual(std::move(v)); })) {
      return rest;
    }
  }
  if (has_prefix(at, "ltm pool")) {
    if (auto rest = take(parse_pool(at), at, ObjectKind::pool, sink,
                         [&](ParsedPool&& p) { sink.on_pool(std::move(p)); })) {
      return rest;
    }
  }
  if (may_be_snatpool(at)) {
    auto snat = parse_snatpool(at);
    if (!snat && !snat.error().recoverable()) {
      if (at.size() >= kSnatPoolKeyword.size()) report_skipped(at, ObjectKind::snatpool, snat.error(), sink);
      return std::nullopt;
    }
    if (auto rest = take(std::move(snat), at, ObjectKind::snatpool, sink,
                         [&](ParsedSnatPool&& s) { sink.on_snatpool(std::move(s)); })) {
      return rest;
    }
  }
  if (has_prefix(at, "auth partition")) {
    if (auto rest = take(parse_partition(at), at, ObjectKind::partition, sink,
                         [&](ParsedPartition&& p) { sink.on_partition(std::move(p)); })) {
      return rest;
    }
  }
  return other_item(at, walks);
}

std::string_view object_keyword(ObjectKind kind) noexcept {
  switch (kind) {
    case ObjectKind::partition: return "auth partition";
    case ObjectKind::virtual_server: return "ltm virtual";
    case ObjectKind::pool: return "ltm pool";
    case ObjectKind::snatpool: return kSnatPoolKeyword;
  }
  return {};
}

ConfigCounts config_counts_estimate(std::string_view text) noexcept {
  text = skip_byte_order_mark(text);
  ConfigCounts counts;
  each_line_starting_l_or_a(text, [&](Input line) {
    if (has_prefix(line, "ltm virtual ")) {
      ++counts.virtuals;
    } else if (has_prefix(line, "ltm pool ")) {
      ++counts.pools;
    } else if (has_prefix(line, "ltm snatpool ")) {
      ++counts.snat_pools;
    } else if (has_prefix(line, "auth partition ")) {
      ++counts.partitions;
    }
  });
  ++counts.partitions;  // "Common", when the text names none
  return counts;
}

ParseResult<std::monostate> parse_config_into(std::string_view text, ConfigSink& sink) {
  ScanScope scope(text);
  NotingSink noting(sink);
  ItemWalks walks;
  Input at = opt_ws(skip_byte_order_mark(text));
  for (;;) {
    if (const char* next = after_line_item(at)) {
      at = text.substr(static_cast<std::size_t>(next - text.data()));
      continue;
    }
    auto rest = config_item(at, noting, walks);
    if (!rest) break;
    at = opt_ws(*rest);
  }
  if (!noting.saw_common()) sink.on_partition(ParsedPartition{kCommon, "", 0});
  return {at, std::monostate{}};
}

ParseResult<ParsedConfig> parse_config(std::string_view text) {
  ParsedConfig config;
  CollectingSink sink(config);
  auto r = parse_config_into(text, sink);
  if (!r) return r.error();
  return {r.rest(), std::move(config)};
}

}  // namespace brelmark
