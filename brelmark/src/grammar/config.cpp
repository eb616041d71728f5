// The whole-configuration parser: one item of the item list, and the single parse of the list.
// The parse in pieces is in pieces.cpp.
#include <optional>
#include <string_view>
#include <utility>

#include "brelmark/grammar.hpp"
#include "body.hpp"
#include "brelmark/support/scan.hpp"
#include "items.hpp"
#include "lexer.hpp"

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

// True when the line at `line` begins an object: a keyword, blanks, a name and "{".
bool begins_object(Input line) noexcept {
  for (ObjectKind kind : {ObjectKind::virtual_server, ObjectKind::pool, ObjectKind::snatpool, ObjectKind::partition}) {
    const Input keyword = object_keyword(kind);
    if (!has_prefix(line, keyword)) continue;
    Input after = drop(line, keyword.size());
    std::size_t gap = 0;
    while (gap < after.size() && is_blank(after[gap])) ++gap;
    if (gap == 0) return false;
    Input name = drop(after, gap);
    const std::size_t n = span_outside(name, kEntryNameStop);
    return n != 0 && opt_ws(drop(name, n)).starts_with('{');
  }
  return false;
}

// The first line after `at` and before `end` that begins an object, or null: where an item at
// `at` that would run to `end` is cut short. With `quotes`, the item is an object, and a line
// within one of its quoted texts does not count.
const char* cut_within(ParseContext& cx, const ItemWalks& walks, Input at, const char* end, bool quotes) {
  const char* text_end = at.data() + at.size();
  const char* outside = at.data();  // the object is read outside quoted texts from here
  for (const char* const* h = walks.header; h != walks.headers_end && *h < end; ++h) {
    if (*h <= at.data() || !begins_object(Input(*h, static_cast<std::size_t>(text_end - *h)))) continue;
    if (!quotes) return *h;
    const char* close = lex::quote_around(cx, Input(outside, static_cast<std::size_t>(text_end - outside)), *h);
    if (!close) return *h;
    outside = close + 1;
    while (h + 1 != walks.headers_end && h[1] <= close) ++h;
  }
  return nullptr;
}

// Moves the walks' first line that may begin an object past the item at `at`.
inline void pass_headers(ItemWalks& walks, Input at) noexcept {
  while (walks.header != walks.headers_end && *walks.header <= at.data()) ++walks.header;
}

// Tells the sink that the item at `at` (an object of `kind`, or with `what` another item) ran past
// the line at `cut` that begins an object, and gives the text from that line on: the next item.
[[gnu::cold, gnu::noinline]] Input cut_short(Input at, const char* cut, ObjectKind kind, ConfigSink& sink,
                                             SkippedObject::What what = SkippedObject::What::object) {
  sink.on_skipped({at.data(), cut, kind, ParseError::Type::Error, ParseErrorKind::Tag, what});
  const char* end = at.data() + at.size();
  return Input(cut, static_cast<std::size_t>(end - cut));
}

// Hands a parsed object to the sink, with the properties it was read without, and gives the
// rest; nothing when it did not parse, and then the sink is told of the object skipped. An
// object that runs past a line beginning another is skipped, and the item ends at that line.
template <class Record, class Deliver>
std::optional<Input> take(ParseContext& cx, ParseResult<Record> r, Input at, ObjectKind kind, ConfigSink& sink,
                          ItemWalks& walks, Deliver&& deliver) {
  if (!r) {
    report_skipped(at, kind, r.error(), sink);
    return std::nullopt;
  }
  Input rest = r.rest();
  pass_headers(walks, at);
  const bool may_cut = walks.header != walks.headers_end && *walks.header < rest.data();
  if (const char* cut = may_cut ? cut_within(cx, walks, at, rest.data(), true) : nullptr) [[unlikely]] {
    return cut_short(at, cut, kind, sink);
  }
  Record& record = r.value();
  for (const DroppedProperty& d : record.dropped) {
    sink.on_skipped({at.data(), d.at, kind, ParseError::Type::Error, ParseErrorKind::Tag,
                     SkippedObject::What::dropped_property, d});
  }
  deliver(std::move(record));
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

// A block or braced list at `at` that would run to `rest`, cut short where it would run past a
// line that begins an object (and told to the sink as an unclosed item).
[[gnu::noinline]] Input cut_item(ParseContext& cx, Input at, Input rest, ConfigSink& sink, ItemWalks& walks) {
  pass_headers(walks, at);
  const char* cut = cut_within(cx, walks, at, rest.data(), false);
  if (!cut) return rest;
  return cut_short(at, cut, ObjectKind::pool, sink, SkippedObject::What::unclosed_item);
}
[[gnu::always_inline]] inline Input within(ParseContext& cx, Input at, Input rest, ConfigSink& sink, ItemWalks& walks) {
  if (walks.header == walks.headers_end || *walks.header >= rest.data()) [[likely]] return rest;
  return cut_item(cx, at, rest, sink, walks);
}

// An item at `at` that is none of the four objects: a skipped block, where a first word is
// followed by optional white space and "{"; else a braced list at "{"; else the rest of the
// line (all the text where no line end follows). The rest after it, or nothing where no
// item is left. A block or list ends at a line that begins an object (within).
std::optional<Input> other_item(ParseContext& cx, Input at, ConfigSink& sink, ItemWalks& walks) {
  FirstWord first = first_word(at);
  if (first.block_header()) {
    const ShortBlock block = at.data() < walks.longer_until ? ShortBlock{ShortBlock::longer, {}}
                                                            : short_block_lines(drop(first.after, 1));
    if (block.end == ShortBlock::closed) return within(cx, at, block.rest, sink, walks);
    if (block.end == ShortBlock::longer) {
      if (block.rest.data() != nullptr) walks.longer_until = block.rest.data();
      if (auto taken = skip_block(cx, at)) return within(cx, at, taken.rest(), sink, walks);
    }
  }
  if (at.starts_with('{')) {
    if (auto list = skip_braced_list(cx, at)) return within(cx, at, list.rest(), sink, walks);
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

std::optional<Input> items::config_item(ParseContext& cx, Input at, ConfigSink& sink, ItemWalks& walks) {
  if (!at.empty() && at[0] != 'l' && at[0] != 'a') return other_item(cx, at, sink, walks);
  if (has_prefix(at, "ltm virtual")) {
    if (auto rest = take(cx, parse_virtual(cx, at), at, ObjectKind::virtual_server, sink, walks,
                         [&](ParsedVirtual&& v) { sink.on_virtual(std::move(v)); })) {
      return rest;
    }
  }
  if (has_prefix(at, "ltm pool")) {
    if (auto rest = take(cx, parse_pool(cx, at), at, ObjectKind::pool, sink, walks,
                         [&](ParsedPool&& p) { sink.on_pool(std::move(p)); })) {
      return rest;
    }
  }
  if (may_be_snatpool(at)) {
    auto snat = parse_snatpool(cx, at);
    if (!snat && !snat.error().recoverable()) {
      // Unfinished: it ends the list where it runs to the end of the text, else at the next object.
      pass_headers(walks, at);
      const char* cut = cut_within(cx, walks, at, at.data() + at.size(), true);
      if (!cut) {
        if (at.size() >= kSnatPoolKeyword.size()) report_skipped(at, ObjectKind::snatpool, snat.error(), sink);
        return std::nullopt;
      }
      return cut_short(at, cut, ObjectKind::snatpool, sink);
    }
    if (auto rest = take(cx, std::move(snat), at, ObjectKind::snatpool, sink, walks,
                         [&](ParsedSnatPool&& s) { sink.on_snatpool(std::move(s)); })) {
      return rest;
    }
  }
  if (has_prefix(at, "auth partition")) {
    if (auto rest = take(cx, parse_partition(cx, at), at, ObjectKind::partition, sink, walks,
                         [&](ParsedPartition&& p) { sink.on_partition(std::move(p)); })) {
      return rest;
    }
  }
  return other_item(cx, at, sink, walks);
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

namespace {

// Out of the scan's loop, which stays small so.
[[gnu::noinline]] void note_header(HeaderLines& headers, const char* line) { headers.push_back(line); }

}  // namespace

ConfigCounts config_counts_estimate(std::string_view text, HeaderLines* headers) {
  text = skip_byte_order_mark(text);
  ConfigCounts counts;
  if (headers) headers->reserve(text.size() / 1024);
  each_line_starting_l_or_a(text, [&](Input line) {
    if (has_prefix(line, "ltm virtual ")) {
      ++counts.virtuals;
    } else if (has_prefix(line, "ltm pool ")) {
      ++counts.pools;
    } else if (has_prefix(line, "ltm snatpool ")) {
      ++counts.snat_pools;
    } else if (has_prefix(line, "auth partition ")) {
      ++counts.partitions;
    } else {
      return;
    }
    if (headers) note_header(*headers, line.data());
  });
  ++counts.partitions;  // "Common", when the text names none
  return counts;
}

ParseResult<std::monostate> parse_config_into(std::string_view text, ConfigSink& sink, const HeaderLines* headers) {
  ParseContext cx(text);
  NotingSink noting(sink);
  HeaderLines found;
  if (!headers) {
    (void)config_counts_estimate(text, &found);
    headers = &found;
  }
  ItemWalks walks(*headers, text.data());
  Input at = opt_ws(skip_byte_order_mark(text));
  for (;;) {
    if (const char* next = after_line_item(at)) {
      at = text.substr(static_cast<std::size_t>(next - text.data()));
      continue;
    }
    auto rest = config_item(cx, at, noting, walks);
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
